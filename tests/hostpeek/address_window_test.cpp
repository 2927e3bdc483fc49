// SPDX-License-Identifier: GPL-3.0-or-later
#include "address_window.h"

#include <atomic>
#include <thread>

#include "router_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace hostpeek {
namespace {

// Builds one QApplication on the first call and keeps it for the whole test binary, never deleting
// it; argc and argv are static because QApplication holds on to them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "hostpeek-test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// A machine whose interface list the test changes while the window runs.
struct FakeMachine {
  // The list that source() hands back on every call, so a change made here shows in the window at
  // its next refresh.
  std::vector<InterfaceAddress> interfaces;
  void dial(const char* address) {
    // Replaces the whole list with a single interface that is up, running and point-to-point, with
    // the given dotted text parsed by inet_pton into its IPv4 field.
    InterfaceAddress ppp{"ppp0", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, AF_INET, {}};
    inet_pton(AF_INET, address, &ppp.ipv4);
    interfaces = {ppp};
  }
  void hang_up() { interfaces.clear(); }
  // The lambda captures this, so the machine has to outlive any window built on it; in the fixture
  // the machine is a member and each window is a local of the test body, destroyed first.
  AddressWindow::InterfaceSource source() {
    return [this] { return interfaces; };
  }
};

// The window's parts, by object name, as a user's tools would find them.
template <class Widget>
Widget* part(QWidget& window, const char* name) {
  // findChild searches all descendants by object name; a missing part records a failure that names
  // it and comes back as nullptr.
  Widget* w = window.findChild<Widget*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}
QLineEdit* address_edit(QWidget& w) { return part<QLineEdit>(w, "address_edit"); }
QLineEdit* ipv6_edit(QWidget& w) { return part<QLineEdit>(w, "ipv6_edit"); }
QPushButton* ok_button(QWidget& w) { return part<QPushButton>(w, "ok_button"); }
QPushButton* copy_button(QWidget& w) { return part<QPushButton>(w, "copy_button"); }
QPushButton* copy_ipv6_button(QWidget& w) { return part<QPushButton>(w, "copy_ipv6_button"); }
QTimer* refresh_timer(QWidget& w) { return part<QTimer>(w, "refresh_timer"); }

class HostpeekWindow : public ::testing::Test {
 protected:
  // Calling app() here means a QApplication exists before any widget in a test is constructed.
  HostpeekWindow() { app(); }
  FakeMachine machine;
};

TEST_F(HostpeekWindow, LayoutAsDesigned) {
  AddressWindow form(machine.source());
  EXPECT_EQ(form.windowTitle(), "Hostpeek");
  EXPECT_EQ(form.pos(), QPoint(478, 251));
  EXPECT_EQ(form.size(), QSize(280, 93)) << "the client area inside the 286 x 117 outer frame";
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
  Qt::WindowFlags f = form.windowFlags();
  EXPECT_TRUE(f & Qt::WindowTitleHint);
  EXPECT_FALSE(f & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
  EXPECT_EQ(form.font().family(), "IPAPGothic");
  EXPECT_EQ(form.font().pixelSize(), 12);

  EXPECT_EQ(address_edit(form)->geometry(), QRect(5, 8, 270, 20));
  EXPECT_EQ(ipv6_edit(form)->geometry(), QRect(5, 32, 270, 20)) << "the IPv6 address under the other";
  EXPECT_EQ(ok_button(form)->text(), "OK");
  EXPECT_EQ(ok_button(form)->geometry(), QRect(214, 60, 57, 25));
  EXPECT_EQ(copy_button(form)->text(), "コピー");
  EXPECT_EQ(copy_button(form)->geometry(), QRect(8, 60, 57, 25));
  EXPECT_EQ(copy_ipv6_button(form)->text(), "IPv6 をコピー");
  EXPECT_EQ(copy_ipv6_button(form)->geometry(), QRect(66, 60, 90, 25));
  // The longest IPv6 address fits its field.
  EXPECT_LE(ipv6_edit(form)->fontMetrics().horizontalAdvance("2400:4050:a1b2:c3d4:e5f6:7890:abcd:ef01") + 8,
            ipv6_edit(form)->width());
  // The timer is already running when the constructor returns, which is what
  // TimerShowsTheAddressOnItsOwn depends on.
  EXPECT_TRUE(refresh_timer(form)->isActive());
  EXPECT_EQ(refresh_timer(form)->interval(), 1000);
}

TEST_F(HostpeekWindow, FieldFollowsTheLinkTickByTick) {
  AddressWindow form(machine.source());
  // The search text is there until the first refresh; a refresh that finds no interface and has no
  // router answer puts the failure text in its place.
  EXPECT_EQ(address_edit(form)->text(), "検索中") << "before the first tick";
  form.refresh();
  EXPECT_EQ(address_edit(form)->text(), "Get失敗！検索中") << "no link";
  machine.dial("203.0.113.45");
  form.refresh();
  EXPECT_EQ(address_edit(form)->text(), "203.0.113.45");
  machine.dial("198.51.100.7");
  form.refresh();
  EXPECT_EQ(address_edit(form)->text(), "198.51.100.7") << "a new address after redialling";
  machine.hang_up();
  form.refresh();
  EXPECT_EQ(address_edit(form)->text(), "Get失敗！検索中") << "link gone";
}

TEST_F(HostpeekWindow, TimerShowsTheAddressOnItsOwn) {
  machine.dial("192.0.2.10");
  // The link is dialled before the window exists, so the first tick of the timer, not a call to
  // refresh, has to find it; events are pumped in 50 ms slices until the text changes or 10 s have
  // passed.
  AddressWindow form(machine.source());
  QElapsedTimer waited;
  waited.start();
  while (address_edit(form)->text() == "検索中" && waited.elapsed() < 10000) app().processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(address_edit(form)->text(), "192.0.2.10");
}

TEST_F(HostpeekWindow, CopyTakesWhateverTheFieldShows) {
  AddressWindow form(machine.source());
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText("stale");
  // Copy takes the field's text as it is, so each placeholder ends up on the clipboard too.
  copy_button(form)->click();
  EXPECT_EQ(clipboard->text(), "検索中") << "before the first tick";

  form.refresh();
  copy_button(form)->click();
  EXPECT_EQ(clipboard->text(), "Get失敗！検索中");

  machine.dial("203.0.113.45");
  form.refresh();
  copy_button(form)->click();
  EXPECT_EQ(clipboard->text(), "203.0.113.45");
  EXPECT_EQ(address_edit(form)->selectedText(), "203.0.113.45") << "the whole field is left selected";
}

TEST_F(HostpeekWindow, TheIpv6LineFollowsTheMachineAndCopiesOnItsOwn) {
  std::string ipv6;
  // The third argument answers the router question and the fourth gives the IPv6 text; an empty
  // IPv6 string shows the no-IPv6 text instead.
  AddressWindow form(machine.source(), nullptr, [] { return std::string(); }, [&] { return ipv6; });
  machine.dial("203.0.113.45");
  form.refresh();
  EXPECT_EQ(ipv6_edit(form)->text(), "IPv6 がありません");
  ipv6 = "2001:db8:2:2::2";
  form.refresh();
  EXPECT_EQ(ipv6_edit(form)->text(), "2001:db8:2:2::2");
  EXPECT_EQ(address_edit(form)->text(), "203.0.113.45") << "the point-to-point address stays above it";
  QClipboard* clipboard = QApplication::clipboard();
  copy_ipv6_button(form)->click();
  EXPECT_EQ(clipboard->text(), "2001:db8:2:2::2");
  copy_button(form)->click();
  EXPECT_EQ(clipboard->text(), "203.0.113.45");
  ipv6 = "2001:db8:9:2::2";  // a new prefix
  form.refresh();
  EXPECT_EQ(ipv6_edit(form)->text(), "2001:db8:9:2::2");
  ipv6.clear();
  form.refresh();
  EXPECT_EQ(ipv6_edit(form)->text(), "IPv6 がありません");
}

TEST_F(HostpeekWindow, TickKeepsTheUsersSelectionWhenNothingChanged) {
  machine.dial("203.0.113.45");
  AddressWindow form(machine.source());
  form.refresh();
  // Selects the first three characters, "203"; a refresh that finds the same address must leave
  // the field alone, since rewriting it would drop the selection.
  address_edit(form)->setSelection(0, 3);
  form.refresh();
  EXPECT_EQ(address_edit(form)->selectedText(), "203");
}

TEST_F(HostpeekWindow, OkClosesTheWindow) {
  AddressWindow form(machine.source());
  form.show();
  ASSERT_TRUE(form.isVisible());
  ok_button(form)->click();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(HostpeekWindow, WithoutADialUpLinkTheRoutersAddressShows) {
  // The router takes its time: the window goes on meanwhile.
  std::atomic<bool> release{false};
  std::atomic<int> asked{0};
  std::string answer = "61.10.0.1";
  // The router lookup blocks until release is set, and asked counts how many times it was started.
  AddressWindow form(machine.source(), nullptr, [&] {
    ++asked;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return answer;
  });
  form.refresh();
  EXPECT_EQ(address_edit(form)->text(), "Get失敗！検索中") << "no answer yet";
  QElapsedTimer waited;
  waited.start();
  while (asked == 0 && waited.elapsed() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Forty refreshes while the first question is still open must not start a second one; after 50
  // ms more, asked must still be 1.
  for (int i = 0; i < 40; ++i) form.refresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(asked.load(), 1) << "one question at a time";
  release = true;
  waited.restart();
  // The answer reaches the field through the event loop, so events are pumped until it shows or 10
  // s pass.
  while (address_edit(form)->text() != "61.10.0.1" && waited.elapsed() < 10000)
    app().processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(address_edit(form)->text(), "61.10.0.1");
  // A dial-up link, when there is one, comes first.
  machine.dial("203.0.113.45");
  // Once a point-to-point interface exists, the next refresh shows its address over the router's
  // answer.
  form.refresh();
  EXPECT_EQ(address_edit(form)->text(), "203.0.113.45");
}

TEST_F(HostpeekWindow, ARouterWithoutAnAnswerLeavesTheSearchText) {
  // The router answers with an empty string; after 300 ms of pumped events the field still holds
  // the failure text, so an empty answer is never shown.
  AddressWindow form(machine.source(), nullptr, [] { return std::string(); });
  form.refresh();
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) app().processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(address_edit(form)->text(), "Get失敗！検索中");
}

TEST(HostpeekRouter, OnlyDottedDecimalCountsAsAnAddress) {
  // A missing octet, an octet over 255, a trailing space, a word, the empty string and an IPv6
  // address are all refused; of these cases only the exact four-octet text passes.
  const std::pair<const char*, bool> cases[] = {{"61.10.0.1", true}, {"", false},         {"1.2.3", false},
                                                {"999.1.1.1", false}, {"router", false},  {"1.2.3.4 ", false},
                                                {"::1", false}};
  for (auto [text, ok] : cases) EXPECT_EQ(is_ipv4_text(text), ok) << text;
}

}  // namespace
}  // namespace hostpeek
