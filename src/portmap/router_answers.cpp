// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/router.h"

namespace tarvik::portmap {

MapAnswer::Result upnp_add_result(int code) {
  using R = MapAnswer::Result;
  switch (code) {
    case 0: return R::Granted;
    case 718: return R::Taken;          // ConflictInMappingEntry
    case 725: return R::PermanentOnly;  // OnlyPermanentLeasesSupported
    case -3: return R::NoAnswer;        // no HTTP answer at all
    case -1: return R::BadAnswer;       // an answer miniupnpc could not read
    default: break;
  }
  // 402 invalid args, 501 action failed, 606 not authorized, 724 same port
  // values required, 726/727 wildcards, 728 no port maps available...
  if (code > 0) return R::Refused;
  return R::BadAnswer;
}

MapAnswer natpmp_answer(std::uint16_t asked_private, std::uint16_t private_port, std::uint16_t public_port,
                        std::uint32_t lifetime_s) {
  MapAnswer a;
  if (private_port != asked_private || public_port == 0 || lifetime_s == 0) {
    a.result = MapAnswer::Result::BadAnswer;
    return a;
  }
  a.result = MapAnswer::Result::Granted;
  a.external_port = public_port;
  a.lease = std::chrono::seconds(lifetime_s);
  return a;
}

}  // namespace tarvik::portmap
