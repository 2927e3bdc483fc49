// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/port_mapping.h"

#include <string_view>

namespace tarvik {

bool port_mapping_enabled(std::optional<bool> saved, const char* env) {
  if (env) {
    std::string_view e = env;
    if (e == "off" || e == "0") return false;
    if (e == "on" || e == "1") return true;
  }
  return saved.value_or(true);
}

AddressView address_view(const portmap::MappingStatus& status, bool on, const SessionPorts& ports) {
  using portmap::Reason;
  AddressView v;
  if (!on) {
    v.note = "ルーターのポート開放は切ってあります（Config メニュー）。ＬＡＮ内からは参加できます。";
    return v;
  }
  if (ports.tcp == 0) {
    v.note = "セッションを作るか参加すると、アドレスが決まります。";
    return v;
  }
  if (!ports.hosting) {
    v.note = "参加用アドレスはホストの画面に出ます。";
    return v;
  }
  std::uint16_t search = status.external_of({portmap::Protocol::Udp, ports.search});
  bool session_open = status.external_of({portmap::Protocol::Tcp, ports.tcp}) != 0;
  if (search != 0 && session_open && !status.outside_address.empty()) {
    v.address = status.outside_address + ":" + std::to_string(search);
    v.note = "インターネットの友だちには、このアドレスを伝えてください（" + status.router_kind + "）。";
    return v;
  }
  switch (status.reason) {
    case Reason::None:
    case Reason::Searching:
      v.note = "ルーターを探しています…";
      break;
    case Reason::Off:
      v.note = "ルーターのポート開放は切ってあります。";
      break;
    case Reason::NoRouter:
      v.note = "ルーターが応答しません。外からは参加できません（ＬＡＮ内からは参加できます）。";
      break;
    case Reason::Refused:
      v.note = "ルーターがポートの割り当てを断りました。外からは参加できません。";
      break;
    case Reason::SharedOutside:
      v.note = "ルーターの外側のアドレス（" + status.outside_address +
               "）がプライベートまたは共有アドレスです（プロバイダのＮＡＴ）。同じＬＡＮの人だけが参加できます。";
      break;
    case Reason::BadAnswer:
      v.note = "ルーターの応答が正しくありません。外からは参加できません。";
      break;
    case Reason::RouterGone:
      v.note = "ルーターが応答しなくなりました。探し直しています…";
      break;
  }
  return v;
}

}  // namespace tarvik
