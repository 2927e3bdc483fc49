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

namespace tarvik {
namespace {

using portmap::MappingStatus;
using portmap::Protocol;
using portmap::Reason;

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
  auto dir = std::filesystem::temp_directory_path() / ("tarvik-portmap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / settings::kPortMapFile;
  EXPECT_FALSE(settings::load_port_mapping(file)) << "missing";
  ASSERT_TRUE(settings::save_port_mapping(file, false));
  EXPECT_EQ(settings::load_port_mapping(file), false);
  ASSERT_TRUE(settings::save_port_mapping(file, true));
  EXPECT_EQ(settings::load_port_mapping(file), true);
  for (const char* odd : {"", "maybe\r\n", "o", "offf", "\xff\xfe"}) {
    std::ofstream(file, std::ios::binary) << odd;
    EXPECT_FALSE(settings::load_port_mapping(file)) << odd;
  }
  std::ofstream(file, std::ios::binary) << "  off \n";
  EXPECT_EQ(settings::load_port_mapping(file), false);
  std::filesystem::remove_all(dir);
}

MappingStatus mapped_status() {
  MappingStatus s;
  s.reason = Reason::None;
  s.router_kind = "UPnP";
  s.outside_address = "61.10.0.1";
  s.mapped = {{{Protocol::Tcp, 27830}, 27831}, {{Protocol::Udp, 27830}, 27830}};
  return s;
}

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
  EXPECT_EQ(address_view(s, true, {40001, 27830, true}).address, "") << "session port not open";
  s.mapped = {{{Protocol::Tcp, 27830}, 27830}};
  EXPECT_EQ(address_view(s, true, {27830, 27830, true}).address, "") << "search port not open";
}

QApplication& app() {
  static int argc = 1;
  static char name[] = "shell-test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

TEST(ShareAddressDialog, FollowsTheStatusAndCopiesTheAddress) {
  app();
  AddressView now{"", "ルーターを探しています…"};
  ShareAddressDialog d([&] { return now; });
  EXPECT_EQ(d.address_edit()->text(), "");
  EXPECT_FALSE(d.copy_button()->isEnabled());
  now = {"61.10.0.1:27830", "伝えてください"};
  d.refresh();
  EXPECT_EQ(d.address_edit()->text(), "61.10.0.1:27830");
  EXPECT_EQ(d.note_label()->text(), "伝えてください");
  ASSERT_TRUE(d.copy_button()->isEnabled());
  QGuiApplication::clipboard()->setText("before");
  d.copy_button()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "61.10.0.1:27830");
}

}  // namespace
}  // namespace tarvik
