// SPDX-License-Identifier: GPL-3.0-or-later
// Config › 中継サーバー…: what is kept of the relay, where, and what a try says.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/main_window.h"
#include "shell/relay_dialog.h"
#include "support/coturn.h"
#include "support/ports.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/widgets.h"

namespace tarvik {
namespace {

using testing::child;
using testing::read_bytes;

class RelaySettingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application has to exist before any widget is built, and clearing TARVIK_RELAY on the
    // next line leaves the dialog as the only source of a relay setting.
    testing::qt_app();
    ::unsetenv("TARVIK_RELAY");
    restart();
  }
  // A new window in the same folder, as the program started again.
  void restart() {
    // The old window is destroyed before the new one is built, so two windows never share the
    // settings folder at once.
    form_.reset();
    form_ = std::make_unique<MainWindow>();
    form_->start();
  }
  RelayDialog& open_dialog() {
    // The dialog is opened through the menu action, as a user would open it, and is then looked up
    // by its object name.
    child<QAction>(*form_, "relay_action").trigger();
    return child<RelayDialog>(*form_, "relay_dialog");
  }
  QLineEdit& field(const char* name) { return child<QLineEdit>(*form_, name); }
  void click(const char* name) { child<QPushButton>(*form_, name).click(); }
  QString status() { return child<QLabel>(*form_, "relay_status").text(); }
  // Runs the event loop until the try has answered (a try ends within a
  // few of the relay's request time-outs).
  void wait_for_try() {
    auto& button = child<QPushButton>(*form_, "relay_try");
    // The loop counts the try button being enabled again as the end of the try, and gives up after
    // 600 rounds of 50 ms, about 30 s.
    for (int i = 0; i < 600 && !button.isEnabled(); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // ASSERT in a void helper returns only from this helper, so the calling test goes on and fails
    // at its next check.
    ASSERT_TRUE(button.isEnabled()) << "the try never answered";
  }

  // cwd_ is declared before form_, so it is destroyed after it: the window is gone before its
  // folder is removed.
  testing::TempCwd cwd_{"relay-dialog"};
  std::unique_ptr<MainWindow> form_;
};

TEST_F(RelaySettingWindow, ThePasswordIsHeldForTheRunAndNeverWritten) {
  EXPECT_FALSE(form_->settings().relay_in_use()) << "no relay until one is set";
  RelayDialog& dialog = open_dialog();
  EXPECT_TRUE(dialog.isVisible());
  field("relay_server").setText("127.0.0.1:3478");
  field("relay_user").setText("alice");
  field("relay_password").setText("hunter2");
  EXPECT_EQ(child<QLabel>(*form_, "relay_user_note").text(),
            "このパスワードは参加者に渡しません（参加者それぞれに中継サーバーの設定が要ります）");
  click("relay_keep");
  EXPECT_FALSE(dialog.isVisible());
  // The file holds host, port, the kind "user" and the user name, one per CRLF line, and no
  // password.
  EXPECT_EQ(read_bytes(settings::kRelayFile), "127.0.0.1\r\n3478\r\nuser\r\nalice\r\n");
  auto in_use = form_->settings().relay_in_use();
  ASSERT_TRUE(in_use);
  EXPECT_EQ(in_use->host, "127.0.0.1");
  EXPECT_EQ(in_use->port, 3478);
  EXPECT_EQ(in_use->long_term, relay::Credentials("alice", "hunter2"));

  // Opened again: the server and the user, and only that a password is set.
  open_dialog();
  EXPECT_EQ(field("relay_server").text(), "127.0.0.1:3478");
  EXPECT_EQ(field("relay_user").text(), "alice");
  // On reopening, the password box is empty and its placeholder shows that a password is held, so
  // keeping with an empty box leaves the held one in place.
  EXPECT_TRUE(field("relay_password").text().isEmpty());
  EXPECT_FALSE(field("relay_password").placeholderText().isEmpty());
  click("relay_keep");  // the password left empty: the one held stays
  EXPECT_EQ(form_->settings().relay_in_use()->long_term.password, "hunter2");

  // The next run knows the server and the user, not the password: no relay
  // until it is typed again.
  restart();
  // After a restart no relay is in use, because the password was only ever held in memory.
  EXPECT_FALSE(form_->settings().relay_in_use());
  open_dialog();
  EXPECT_EQ(field("relay_server").text(), "127.0.0.1:3478");
  EXPECT_EQ(field("relay_user").text(), "alice");
  // An empty placeholder here means no password is held for this run.
  EXPECT_TRUE(field("relay_password").placeholderText().isEmpty());
  field("relay_password").setText("hunter3");
  click("relay_keep");
  EXPECT_EQ(form_->settings().relay_in_use()->long_term.password, "hunter3");
}

TEST_F(RelaySettingWindow, TheSharedSecretAndNoRelayAtAll) {
  open_dialog();
  // A bracketed IPv6 address without a port: the file stores it without brackets, with the port
  // 3478 filled in, and the dialog shows it as "[2001:db8::7]:3478".
  field("relay_server").setText("[2001:db8::7]");
  child<QRadioButton>(*form_, "relay_with_secret").setChecked(true);
  EXPECT_FALSE(field("relay_user").isEnabled());
  EXPECT_EQ(child<QLabel>(*form_, "relay_user_note").text(), "") << "the secret is never passed on, only what lapses";
  field("relay_secret").setText("north-wind");
  click("relay_keep");
  // In secret mode the file records only the kind "secret", never the secret itself.
  EXPECT_EQ(read_bytes(settings::kRelayFile), "2001:db8::7\r\n3478\r\nsecret\r\n");
  ASSERT_TRUE(form_->settings().relay_in_use());
  EXPECT_EQ(form_->settings().relay_in_use()->secret, "north-wind");

  restart();
  open_dialog();
  EXPECT_EQ(field("relay_server").text(), "[2001:db8::7]:3478");
  EXPECT_TRUE(child<QRadioButton>(*form_, "relay_with_secret").isChecked()) << "known from the file";
  // Choosing no relay deletes the file rather than writing an empty one.
  click("relay_none");
  EXPECT_FALSE(std::filesystem::exists(settings::kRelayFile));
  EXPECT_FALSE(form_->settings().relay_in_use());
}

TEST_F(RelaySettingWindow, SomethingMissingKeepsTheDialogOpenAndNothingSaved) {
  struct Case {
    const char* what;
    const char* server;
    const char* user;
    const char* password;
  };
  // 99999 is above 65535, so no port can have that number; every case must keep the dialog open,
  // show a status and write nothing.
  const Case cases[] = {
      {"no server", "", "alice", "pw"},
      {"a port that is none", "relay.example.org:99999", "alice", "pw"},
      {"no user", "relay.example.org", "", "pw"},
      {"no password", "relay.example.org", "alice", ""},
  };
  for (const auto& c : cases) {
    RelayDialog& dialog = open_dialog();
    field("relay_server").setText(c.server);
    field("relay_user").setText(c.user);
    field("relay_password").setText(c.password);
    click("relay_keep");
    EXPECT_TRUE(dialog.isVisible()) << c.what;
    EXPECT_FALSE(status().isEmpty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(settings::kRelayFile)) << c.what;
    // Cancel closes the dialog so that the next case opens it fresh.
    click("relay_cancel");
  }
}

TEST_F(RelaySettingWindow, ATrySaysWhatCameOfIt) {
  // Nobody there.
  open_dialog();
  // free_port gives a port with nobody listening, so the try ends as "no answer" after its
  // time-outs.
  field("relay_server").setText("127.0.0.1:" + QString::number(testing::free_port()));
  field("relay_user").setText("alice");
  field("relay_password").setText("pw");
  click("relay_try");
  wait_for_try();
  EXPECT_EQ(status(), "中継サーバーが応答しません");
  // The skip comes after the first part, so the no-answer check still runs on machines without
  // coturn.
  if (!testing::Coturn::available()) GTEST_SKIP() << "coturn's turnserver is not installed";

  // coturn is started with long-term credentials for user alice, password pw.
  testing::Coturn server({"--lt-cred-mech", "-u", "alice:pw"});
  field("relay_server").setText("127.0.0.1:" + QString::number(server.port()));
  field("relay_password").setText("wrong");
  click("relay_try");
  wait_for_try();
  EXPECT_EQ(status(), "中継サーバーに断られました：ユーザー名かパスワードが違います (401)");
  field("relay_password").setText("pw");
  click("relay_try");
  wait_for_try();
  // Only the prefix is compared, because the relay address's port is picked by the server.
  EXPECT_TRUE(status().startsWith("中継サーバーにつながりました（中継アドレス 127.0.0.1:")) << status().toStdString();
  // What was typed for the try is what OK keeps.
  click("relay_keep");
  EXPECT_EQ(form_->settings().relay_in_use()->long_term.password, "pw");
}

// A plain test with no window: each status, including a Ready one with an IPv6 endpoint shown in
// brackets, maps to exactly one text.
TEST(RelayStatusText, EachStateAndRefusal) {
  using relay::RelayFailure;
  using State = relay::RelayAllocation::State;
  struct Case {
    relay::RelayAllocation::Status status;
    const char* text;
  };
  const Case cases[] = {
      {{State::Failed, RelayFailure::WrongCredentials, 401, {}},
       "中継サーバーに断られました：ユーザー名かパスワードが違います (401)"},
      {{State::Failed, RelayFailure::Quota, 486, {}}, "中継サーバーに断られました：このユーザーの割り当てがいっぱいです (486)"},
      {{State::Failed, RelayFailure::Forbidden, 403, {}}, "中継サーバーに断られました：許可されていません (403)"},
      {{State::Failed, RelayFailure::Refused, 508, {}}, "中継サーバーに断られました (508)"},
      {{State::Failed, RelayFailure::NoAnswer, 0, {}}, "中継サーバーが応答しません"},
      {{State::Failed, RelayFailure::Garbage, 0, {}}, "中継サーバーの応答が読めません"},
      {{State::Allocating, RelayFailure::None, 0, {}}, "中継サーバーにつないでいます…"},
      {{State::Ready, RelayFailure::None, 0, asio::ip::tcp::endpoint(asio::ip::make_address("2001:db8::9"), 50123)},
       "中継サーバーにつながりました（中継アドレス [2001:db8::9]:50123）"},
      {{State::Stopped, RelayFailure::None, 0, {}}, "中継サーバーを使っていません"},
  };
  // The expected text is also printed as the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(relay_status_text(c.status).toStdString(), c.text) << c.text;
}

}  // namespace
}  // namespace tarvik
