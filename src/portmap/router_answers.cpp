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

PinholeAnswer::Result upnp_pinhole_result(int code) {
  using R = PinholeAnswer::Result;
  switch (code) {
    case 0: return R::Opened;
    case 702: return R::FirewallOff;  // FirewallDisabled
    case 704: return R::Expired;      // NoSuchEntry
    case -3: return R::NoAnswer;      // no HTTP answer at all
    default: break;
  }
  // 606 not authorized (not the asking address, or a port below 1024), 701
  // no room, 703 no inbound pinholes, 705..708 what the router does not
  // take, 402, 501...
  return code > 0 ? R::Refused : R::BadAnswer;
}

PinholeAnswer upnp_add_pinhole_answer(int code, std::string_view unique_id) {
  PinholeAnswer a;
  a.result = upnp_pinhole_result(code);
  if (a.result != PinholeAnswer::Result::Opened) return a;
  // The library counts any answer without an error code as done: garbage
  // shows in the missing or odd number.
  unsigned value = 0;
  bool number = !unique_id.empty() && unique_id.size() <= 5;
  for (char c : unique_id) {
    number = number && c >= '0' && c <= '9';
    if (number) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!number || value > 65535) {
    a.result = PinholeAnswer::Result::BadAnswer;
    return a;
  }
  a.id = static_cast<std::uint16_t>(value);
  return a;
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
