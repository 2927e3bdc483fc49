// SPDX-License-Identifier: GPL-3.0-or-later
// The port-mapping setting and what the address dialog shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "shell/port_mapping.h"
#include "shell/settings_files.h"
#include "shell/share_address_dialog.h"
#include "support/widgets.h"

namespace tarvik {
namespace {

using portmap::MappingStatus;
using portmap::Protocol;
using portmap::Reason;
using testing::child;

// saved is the value from the file, with nullopt when there is none; env is the environment text,
// with nullptr when unset. "off" or "0" turns mapping off even when the file says on. "on" or "1"
// turns it on over a saved off. "junk" with a saved off stays off. An empty value with nothing
// saved keeps the default, on.
TEST(PortMappingSetting, OnUnlessTheFileOrTheEnvironmentSaysOff) {
  struct Case {
    std::optional<bool> saved;
    const char* env;
    bool on;
  };
  const Case cases[] = {{std::nullopt, nullptr, true}, {false, nullptr, false}, {true, nullptr, true},
                        {true, "off", false},          {true, "0", false},      {false, "on", true},
                        {false, "1", true},            {false, "junk", false},  {std::nullopt, "", true}};
  for (const auto& c : cases)
    EXPECT_EQ(port_mapping_enabled(c.saved, c.env), c.on)
        << (c.saved ? (*c.saved ? "on" : "off") : "none") << " / " << (c.env ? c.env : "unset");
}

TEST(PortMappingSetting, FileRoundTripsAndOddContentKeepsTheDefault) {
  // A per-pid directory, so concurrent runs do not collide.
  auto dir = std::filesystem::temp_directory_path() / ("tarvik-portmap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / settings::kPortMapFile;
  // The loader returns an optional. A missing file gives nullopt, which EXPECT_FALSE tests.
  EXPECT_FALSE(settings::load_port_mapping(file)) << "missing";
  ASSERT_TRUE(settings::save_port_mapping(file, false));
  EXPECT_EQ(settings::load_port_mapping(file), false);
  ASSERT_TRUE(settings::save_port_mapping(file, true));
  EXPECT_EQ(settings::load_port_mapping(file), true);
  // Empty, unknown, truncated, over-long and non-text contents all give nullopt, so the caller's
  // default applies.
  for (const char* odd : {"", "maybe\r\n", "o", "offf", "\xff\xfe"}) {
    std::ofstream(file, std::ios::binary) << odd;
    EXPECT_FALSE(settings::load_port_mapping(file)) << odd;
  }
  // Surrounding spaces and a bare LF are accepted around "off".
  std::ofstream(file, std::ios::binary) << "  off \n";
  EXPECT_EQ(settings::load_port_mapping(file), false);
  std::filesystem::remove_all(dir);
}

// A mapped status with outside address 61.10.0.1. TCP inside port 27830 is mapped to outside
// 27831, and UDP 27830 to outside 27830.
MappingStatus mapped_status() {
  MappingStatus s;
  s.reason = Reason::None;
  s.router_kind = "UPnP";
  s.outside_address = "61.10.0.1";
  s.mapped = {{{Protocol::Tcp, 27830}, 27831}, {{Protocol::Udp, 27830}, 27830}};
  return s;
}

// Every case yields an empty address, and the note must contain the given phrase. The SessionPorts
// ports are the TCP session port, the UDP search port, and whether this machine hosts. Empty ports
// mean no session. "member" has hosting false.
TEST(AddressView, ShowsTheMappedAddressOrWhyThereIsNone) {
  struct Case {
    const char* what;
    Reason reason;
    std::string outside;
    bool on;
    SessionPorts ports;
    std::string address;
    std::string note_has;
  };
  const Case cases[] = {
      {"off", Reason::None, "", false, {27830, 27830, true}, "", "切ってあります"},
      {"no session", Reason::None, "", true, {}, "", "セッションを作るか参加すると"},
      {"searching", Reason::Searching, "", true, {27830, 27830, true}, "", "探しています"},
      {"no router", Reason::NoRouter, "", true, {27830, 27830, true}, "", "ルーターが応答しません"},
      {"refused", Reason::Refused, "61.10.0.1", true, {27830, 27830, true}, "", "断りました"},
      {"provider NAT", Reason::SharedOutside, "100.64.1.2", true, {27830, 27830, true}, "", "100.64.1.2"},
      {"garbage", Reason::BadAnswer, "", true, {27830, 27830, true}, "", "正しくありません"},
      {"gone", Reason::RouterGone, "", true, {27830, 27830, true}, "", "応答しなくなりました"},
      {"member", Reason::None, "61.10.0.1", true, {40000, 27830, false}, "", "ホストの画面"},
  };
  for (const auto& c : cases) {
    MappingStatus s;
    s.reason = c.reason;
    s.outside_address = c.outside;
    // c.on is the port-mapping setting. With it false, the note reports mapping switched off.
    AddressView v = address_view(s, c.on, c.ports);
    EXPECT_EQ(v.address, c.address) << c.what;
    EXPECT_NE(v.note.find(c.note_has), std::string::npos) << c.what << ": " << v.note;
  }
  // The outside port the router granted for the search port, which is what
  // friends type; the session port must be open too.
  MappingStatus s = mapped_status();
  s.mapped = {{{Protocol::Tcp, 27830}, 27830}, {{Protocol::Udp, 27830}, 27833}};
  EXPECT_EQ(address_view(s, true, {27830, 27830, true}).address, "61.10.0.1:27833");
  s.mapped = {{{Protocol::Tcp, 40000}, 40000}, {{Protocol::Udp, 27830}, 27830}};
  EXPECT_EQ(address_view(s, true, {40000, 27830, true}).address, "61.10.0.1:27830") << "host after a change";
  // Session port 40001 has no TCP mapping, so no address is shown even though the search port is
  // mapped.
  EXPECT_EQ(address_view(s, true, {40001, 27830, true}).address, "") << "session port not open";
  s.mapped = {{{Protocol::Tcp, 27830}, 27830}};
  EXPECT_EQ(address_view(s, true, {27830, 27830, true}).address, "") << "search port not open";
}

// A failed IPv4 mapping closes the way in from outside only where the IPv6
// line offers no address of its own.
TEST(AddressView, AFailedMappingClosesOnlyTheIpv4WayWhenTheIpv6LineHasAnAddress) {
  using portmap::Ipv6State;
  // Host ports are session 27830 and search 27830.
  const SessionPorts host{27830, 27830, true};
  const std::string ipv4_only = "IPv4 では外から参加できません";
  struct Case {
    Reason reason;
    std::string without_ipv6;  // the note where there is no IPv6 either
  };
  const Case cases[] = {
      {Reason::NoRouter, "ルーターが応答しません。外からは参加できません（ＬＡＮ内からは参加できます）。"},
      {Reason::Refused, "ルーターがポートの割り当てを断りました。外からは参加できません。"},
      {Reason::SharedOutside,
       "ルーターの外側のアドレス（100.64.1.2）がプライベートまたは共有アドレスです（プロバイダのＮＡＴ）。"
       "同じＬＡＮの人だけが参加できます。"},
      {Reason::BadAnswer, "ルーターの応答が正しくありません。外からは参加できません。"},
  };
  for (const auto& c : cases) {
    MappingStatus s;
    s.reason = c.reason;
    // Only the provider-NAT case carries an outside address, which its note quotes.
    s.outside_address = c.reason == Reason::SharedOutside ? "100.64.1.2" : "";
    s.ipv6.state = Ipv6State::NoAddress;
    EXPECT_EQ(address_view(s, true, host).note, c.without_ipv6);
    // With an IPv6 address present, in any of these three states, the note switches to the
    // IPv4-only wording. Neither the general refusal nor the LAN-only sentence may remain.
    for (Ipv6State state : {Ipv6State::Opened, Ipv6State::NotConfirmed, Ipv6State::Searching}) {
      s.ipv6.state = state;
      s.ipv6.reason = state == Ipv6State::NotConfirmed ? Reason::NoRouter : Reason::None;
      s.ipv6.address = "2001:db8:2:2::2";
      s.ipv6.addresses = {s.ipv6.address};
      const AddressView v = address_view(s, true, host);
      ASSERT_FALSE(v.ipv6_address.empty());
      EXPECT_NE(v.note.find(ipv4_only), std::string::npos) << v.note;
      EXPECT_EQ(v.note.find("外からは参加できません"), std::string::npos) << v.note;
      EXPECT_EQ(v.note.find("同じＬＡＮの人だけ"), std::string::npos) << v.note;
    }
  }
}

// The IPv6 line shows the host's own address in brackets with the search port. With host ports
// {27830, 27831}, it reads [address]:27831. Members and sessions not joined show no address.
TEST(AddressView, TheIpv6LineShowsTheHostsOwnAddressAndWhetherTheRouterOpenedIt) {
  using portmap::Ipv6State;
  struct Case {
    const char* what;
    Ipv6State state;
    Reason reason;
    std::string address;
    SessionPorts ports;
    std::string shown;
    std::string state_is;
  };
  // The search port differs from the session port here, so the port in the shown address can be
  // told apart.
  const SessionPorts host{27830, 27831, true};
  const std::string opened = "ルーターが開けました";
  const std::string not_confirmed = "ルーターは開けませんでしたが、届くかもしれません";
  const Case cases[] = {
      {"opened", Ipv6State::Opened, Reason::None, "2001:db8:2:2::2", host, "[2001:db8:2:2::2]:27831", opened},
      {"no firewall control", Ipv6State::NotConfirmed, Reason::NoRouter, "2001:db8::2", host, "[2001:db8::2]:27831",
       not_confirmed + "（IPv6 のポートを開けるルーターが見つかりません。）"},
      {"refused", Ipv6State::NotConfirmed, Reason::Refused, "2001:db8::2", host, "[2001:db8::2]:27831",
       not_confirmed + "（ルーターが断りました。）"},
      {"garbage", Ipv6State::NotConfirmed, Reason::BadAnswer, "2001:db8::2", host, "[2001:db8::2]:27831",
       not_confirmed + "（ルーターの応答が正しくありません。）"},
      {"router gone", Ipv6State::NotConfirmed, Reason::RouterGone, "2001:db8::2", host, "[2001:db8::2]:27831",
       not_confirmed + "（ルーターが応答しなくなりました。）"},
      {"mapping off", Ipv6State::NotConfirmed, Reason::Off, "2001:db8::2", host, "[2001:db8::2]:27831",
       not_confirmed + "（ルーターのポート開放は切ってあります。）"},
      {"still asking", Ipv6State::Searching, Reason::Searching, "2001:db8::2", host, "[2001:db8::2]:27831",
       "ルーターを探しています…"},
      {"nothing known yet", Ipv6State::Searching, Reason::Searching, "", host, "", ""},
      {"no IPv6", Ipv6State::NoAddress, Reason::None, "", host, "", "IPv6 がありません"},
      {"no IPv6, not in a session", Ipv6State::NoAddress, Reason::None, "", {}, "", "IPv6 がありません"},
      {"member", Ipv6State::Opened, Reason::None, "2001:db8::2", {40000, 27831, false}, "", ""},
      {"not in a session", Ipv6State::NotConfirmed, Reason::NoRouter, "2001:db8::2", {}, "", ""},
  };
  for (const auto& c : cases) {
    MappingStatus s = mapped_status();
    s.ipv6.state = c.state;
    s.ipv6.reason = c.reason;
    s.ipv6.address = c.address;
    // An empty address leaves addresses empty, as for a machine where nothing is known yet.
    if (!c.address.empty()) s.ipv6.addresses = {c.address};
    AddressView v = address_view(s, true, c.ports);
    EXPECT_EQ(v.ipv6_address, c.shown) << c.what;
    EXPECT_EQ(v.ipv6_state, c.state_is) << c.what;
  }
  // With mapping off the IPv4 line says so and the IPv6 one still shows the
  // machine's address.
  MappingStatus off;
  off.reason = Reason::Off;
  // With no local addresses, unasked_ipv6_status gives NoAddress, and the line says so even with
  // mapping off.
  off.ipv6 = unasked_ipv6_status({});
  EXPECT_EQ(address_view(off, false, host).ipv6_state, "IPv6 がありません");
}

TEST(AddressView, WithoutARouterTheMachinesBestGlobalAddressIsNotConfirmed) {
  // Builds one local address. parse_ipv6 returns an optional, dereferenced here for the known-good
  // literals.
  auto local = [](const char* text, bool temporary, bool deprecated) {
    portmap::LocalIpv6 a;
    a.address = *portmap::parse_ipv6(text);
    a.temporary = temporary;
    a.deprecated = deprecated;
    return a;
  };
  // Of these four, fd00::2 is unique-local and 2001:db8::1 is deprecated, so both are left out.
  // The stable 2001:db8::2 leads, followed by the temporary 2001:db8::77.
  auto s = unasked_ipv6_status({local("fd00::2", false, false), local("2001:db8::77", true, false),
                                local("2001:db8::1", false, true), local("2001:db8::2", false, false)});
  EXPECT_EQ(s.state, portmap::Ipv6State::NotConfirmed);
  EXPECT_EQ(s.reason, Reason::Off);
  EXPECT_EQ(s.address, "2001:db8::2") << "stable before temporary; not the one being withdrawn";
  EXPECT_EQ(s.addresses, (std::vector<std::string>{"2001:db8::2", "2001:db8::77"}));
  EXPECT_EQ(unasked_ipv6_status({local("fd00::2", false, false), local("fe80::1", false, false)}).state,
            portmap::Ipv6State::NoAddress)
      << "neither unique-local nor link-local is for the Internet";
}

// A function-local QApplication that is created once and never deleted. argc and argv are static
// because QApplication keeps referring to them for its whole life.
QApplication& app() {
  static int argc = 1;
  static char name[] = "shell-test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The dialog pulls its text from the two lambdas. Changing now or invite has no effect until
// refresh() is called.
TEST(ShareAddressDialog, FollowsTheStatusAndCopiesEachLineOnItsOwn) {
  app();
  AddressView now{"", "ルーターを探しています…", "", "", "", ""};
  InviteView invite{"", "接続先のアドレスがまだありません。"};
  ShareAddressDialog d([&] { return now; }, [&] { return invite; });
  auto& address = child<QLineEdit>(d, "share_address");
  auto& copy = child<QPushButton>(d, "share_copy");
  auto& ipv6_address = child<QLineEdit>(d, "share_ipv6_address");
  auto& ipv6_state = child<QLabel>(d, "share_ipv6_state");
  auto& ipv6_copy = child<QPushButton>(d, "share_ipv6_copy");
  EXPECT_EQ(address.text(), "");
  // With an empty address, each copy button starts disabled.
  EXPECT_FALSE(copy.isEnabled());
  EXPECT_FALSE(ipv6_copy.isEnabled());

  now = {"61.10.0.1:27830", "伝えてください", "[2001:db8::2]:27830", "ルーターが開けました", "", ""};
  d.refresh();
  EXPECT_EQ(address.text(), "61.10.0.1:27830");
  EXPECT_EQ(child<QLabel>(d, "share_note").text(), "伝えてください");
  EXPECT_EQ(ipv6_address.text(), "[2001:db8::2]:27830");
  EXPECT_EQ(ipv6_state.text(), "ルーターが開けました");
  ASSERT_TRUE(copy.isEnabled());
  ASSERT_TRUE(ipv6_copy.isEnabled());
  // Seeded first so each click visibly replaces the clipboard text.
  QGuiApplication::clipboard()->setText("before");
  copy.click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "61.10.0.1:27830");
  ipv6_copy.click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "[2001:db8::2]:27830");

  // The address goes (a new prefix on its way): the line empties, its
  // button with it, and the IPv4 line stays.
  now = {"61.10.0.1:27830", "伝えてください", "", "IPv6 がありません", "", ""};
  d.refresh();
  EXPECT_EQ(ipv6_address.text(), "");
  EXPECT_EQ(ipv6_state.text(), "IPv6 がありません");
  EXPECT_FALSE(ipv6_copy.isEnabled());
  EXPECT_TRUE(copy.isEnabled());

  // The invite link: its own line, button and note; Enter copies it only
  // where there is no IPv4 address to copy.
  auto& link = child<QLineEdit>(d, "invite_link");
  auto& link_copy = child<QPushButton>(d, "invite_copy");
  EXPECT_FALSE(link_copy.isEnabled());
  EXPECT_EQ(child<QLabel>(d, "invite_note").text(), "接続先のアドレスがまだありません。");
  invite = {"tarvik:AQ", "誰でも参加できます"};
  d.refresh();
  EXPECT_EQ(link.text(), "tarvik:AQ");
  // The line keeps the link as its text but must not display it.
  EXPECT_EQ(link.displayText().indexOf("tarvik"), -1) << "the link is a way in: never shown";
  EXPECT_EQ(child<QLabel>(d, "invite_note").text(), "誰でも参加できます");
  ASSERT_TRUE(link_copy.isEnabled());
  link_copy.click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "tarvik:AQ");
  // Enter copies the IPv4 address while there is one. Once the IPv4 address empties, the invite
  // button becomes the default.
  EXPECT_TRUE(copy.isDefault());
  EXPECT_FALSE(link_copy.isDefault());
  now = {"", "ルーターがありません", "", "IPv6 がありません", "", ""};
  d.refresh();
  EXPECT_FALSE(copy.isDefault());
  EXPECT_TRUE(link_copy.isDefault());
}

}  // namespace
}  // namespace tarvik
