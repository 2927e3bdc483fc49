// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/port_mapping.h"

#include <string_view>

namespace tarvik {

// The variable wins only when it is one of its four words; otherwise the saved setting decides,
// and with none saved mapping is on. For example, TARVIK_PORTMAP="yes" with a saved false gives
// false, and no variable with nothing saved gives true.
bool port_mapping_enabled(std::optional<bool> saved, const char* env) {
  if (env) {
    std::string_view e = env;
    if (e == "off" || e == "0") return false;
    if (e == "on" || e == "1") return true;
  }
  return saved.value_or(true);
}

namespace {

// The IPv4 line: the router's outside address and the port it opened.
// ipv6_shown: the IPv6 line gives friends an address, so a failed mapping
// closes only the IPv4 way in.
void show_ipv4(AddressView& v, const portmap::MappingStatus& status, bool on, const SessionPorts& ports,
               bool ipv6_shown) {
  using portmap::Reason;
  // The checks run from the broadest reason down: mapping off, no session yet, a member (whose
  // friends join the host), and only then the router's answer.
  if (!on) {
    v.note = "ルーターのポート開放は切ってあります（Config メニュー）。ＬＡＮ内からは参加できます。";
    return;
  }
  if (ports.tcp == 0) {
    v.note = "セッションを作るか参加すると、アドレスが決まります。";
    return;
  }
  if (!ports.hosting) {
    v.note = "参加用アドレスはホストの画面に出ます。";
    return;
  }
  std::uint16_t search = status.external_of({portmap::Protocol::Udp, ports.search});
  bool session_open = status.external_of({portmap::Protocol::Tcp, ports.tcp}) != 0;
  if (search != 0 && session_open && !status.outside_address.empty()) {
    v.address = status.outside_address + ":" + std::to_string(search);
    v.note = "インターネットの友だちには、このアドレスを伝えてください（" + status.router_kind + "）。";
    return;
  }
  // When the IPv6 line already gives an address, only the IPv4 way in is said to be closed.
  const std::string closed = ipv6_shown ? "IPv4 では外から参加できません" : "外からは参加できません";
  switch (status.reason) {
    case Reason::None:
    case Reason::Searching:
      v.note = "ルーターを探しています…";
      break;
    case Reason::Off:
      v.note = "ルーターのポート開放は切ってあります。";
      break;
    case Reason::NoRouter:
      v.note = "ルーターが応答しません。" + closed + "（ＬＡＮ内からは参加できます）。";
      break;
    case Reason::Refused:
      v.note = "ルーターがポートの割り当てを断りました。" + closed + "。";
      break;
    // A provider's NAT: with IPv6 shown the note says IPv4 is closed; without it, the note says
    // only the same LAN can join.
    case Reason::SharedOutside:
      v.note = "ルーターの外側のアドレス（" + status.outside_address +
               "）がプライベートまたは共有アドレスです（プロバイダのＮＡＴ）。" +
               (ipv6_shown ? closed + "。" : std::string("同じＬＡＮの人だけが参加できます。"));
      break;
    case Reason::BadAnswer:
      v.note = "ルーターの応答が正しくありません。" + closed + "。";
      break;
    case Reason::RouterGone:
      v.note = "ルーターが応答しなくなりました。探し直しています…";
      break;
  }
}

// Why a router did not open the IPv6 address, after the state.
std::string why_not_opened(portmap::Reason reason) {
  using portmap::Reason;
  // Empty for None, Searching and SharedOutside, so show_ipv6 adds no bracketed reason for them.
  switch (reason) {
    case Reason::Off:
      return "ルーターのポート開放は切ってあります。";
    case Reason::NoRouter:
      return "IPv6 のポートを開けるルーターが見つかりません。";
    case Reason::Refused:
      return "ルーターが断りました。";
    case Reason::BadAnswer:
      return "ルーターの応答が正しくありません。";
    case Reason::RouterGone:
      return "ルーターが応答しなくなりました。";
    case Reason::None:
    case Reason::Searching:
    case Reason::SharedOutside:
      break;
  }
  return "";
}

// The IPv6 line: this machine's own global address, whether the router
// opened it or not; a member shows none (friends join the host).
void show_ipv6(AddressView& v, const portmap::Ipv6Status& status, const SessionPorts& ports) {
  using portmap::Ipv6State;
  // No global address: the line says there is no IPv6, unless the state is still Searching, where
  // it stays blank.
  if (status.state == Ipv6State::NoAddress || status.address.empty()) {
    if (status.state != Ipv6State::Searching) v.ipv6_state = "IPv6 がありません";
    return;
  }
  // Outside a session, or as a member, the address and its state both stay empty.
  if (ports.tcp == 0 || !ports.hosting) return;
  // The search port itself, since no router translates the IPv6 port.
  v.ipv6_address = "[" + status.address + "]:" + std::to_string(ports.search);
  switch (status.state) {
    case Ipv6State::Opened:
      v.ipv6_state = "ルーターが開けました";
      break;
    case Ipv6State::Searching:
      v.ipv6_state = "ルーターを探しています…";
      break;
    case Ipv6State::NotConfirmed:
    case Ipv6State::NoAddress:
      v.ipv6_state = "ルーターは開けませんでしたが、届くかもしれません";
      if (auto why = why_not_opened(status.reason); !why.empty()) v.ipv6_state += "（" + why + "）";
      break;
  }
}

}  // namespace

// IPv6 goes first because the IPv4 note is worded by whether the IPv6 line ended with an address.
AddressView address_view(const portmap::MappingStatus& status, bool on, const SessionPorts& ports) {
  AddressView v;
  show_ipv6(v, status.ipv6, ports);
  show_ipv4(v, status, on, ports, !v.ipv6_address.empty());
  return v;
}

// With no router asked, each address internet_ipv6 picks is listed and the first becomes the shown
// one. Reason Off makes the IPv6 line say that port mapping is off.
portmap::Ipv6Status unasked_ipv6_status(const std::vector<portmap::LocalIpv6>& machine) {
  portmap::Ipv6Status s;
  for (const auto& a : portmap::internet_ipv6(machine)) s.addresses.push_back(portmap::format_ipv6(a.address));
  if (s.addresses.empty()) {
    s.state = portmap::Ipv6State::NoAddress;
    s.reason = portmap::Reason::None;
    return s;
  }
  s.state = portmap::Ipv6State::NotConfirmed;
  s.reason = portmap::Reason::Off;
  s.address = s.addresses.front();
  return s;
}

}  // namespace tarvik
