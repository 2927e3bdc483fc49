// SPDX-License-Identifier: GPL-3.0-or-later
#include "tform1.h"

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

// One QApplication serves the whole test binary; it is built on the first call and never deleted,
// and argc and argv are static because QApplication keeps using them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "hostpeek-test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// A machine whose interface list the test changes while the window runs.
struct FakeMachine {
  // What the form's source returns on each tick; the tests change it between ticks to dial, redial
  // and hang up.
  std::vector<InterfaceAddress> interfaces;
  // Replaces the whole list with a single ppp0 that is up and running, so a second dial moves to
  // the new address and does not add a second link.
  void dial(const char* address) {
    InterfaceAddress ppp{"ppp0", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, AF_INET, {}};
    inet_pton(AF_INET, address, &ppp.ipv4);
    interfaces = {ppp};
  }
  void hang_up() { interfaces.clear(); }
  // The lambda captures this and copies the list on every call, so the form sees changes made
  // after it was built; the fixture's machine outlives the form, which each test makes on its own
  // stack.
  TForm1::InterfaceSource source() {
    return [this] { return interfaces; };
  }
};

class HostpeekWindow : public ::testing::Test {
 protected:
  // Makes sure the application exists before any test builds a widget, because Qt widgets need
  // one.
  HostpeekWindow() { app(); }
  FakeMachine machine;
};

// Pins down the window as designed: size() is the client area, equal minimum and maximum sizes
// make it fixed, and only the title hint is set, so it has no close, minimise or maximise button.
TEST_F(HostpeekWindow, LayoutAsDesigned) {
  TForm1 form(machine.source());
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

  EXPECT_EQ(form.Edit1->geometry(), QRect(5, 8, 270, 20));
  EXPECT_EQ(form.Edit2->geometry(), QRect(5, 32, 270, 20)) << "the IPv6 address under the other";
  EXPECT_EQ(form.Button1->text(), "OK");
  EXPECT_EQ(form.Button1->geometry(), QRect(214, 60, 57, 25));
  EXPECT_EQ(form.Button2->text(), "コピー");
  EXPECT_EQ(form.Button2->geometry(), QRect(8, 60, 57, 25));
  EXPECT_EQ(form.Button3->text(), "IPv6 をコピー");
  EXPECT_EQ(form.Button3->geometry(), QRect(66, 60, 90, 25));
  // The longest IPv6 address fits its field.
  EXPECT_LE(form.Edit2->fontMetrics().horizontalAdvance("2400:4050:a1b2:c3d4:e5f6:7890:abcd:ef01") + 8,
            form.Edit2->width());
  // The timer runs from construction at 1000 ms, so the window updates itself even when no test
  // calls Timer1Timer.
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 1000);
}

// Calling Timer1Timer directly gives one deterministic tick at a time: the placeholder before the
// first tick, the failure text with no link, then each new address as it appears.
TEST_F(HostpeekWindow, FieldFollowsTheLinkTickByTick) {
  TForm1 form(machine.source());
  EXPECT_EQ(form.Edit1->text(), "検索中") << "before the first tick";
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->text(), "Get失敗！検索中") << "no link";
  machine.dial("203.0.113.45");
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->text(), "203.0.113.45");
  machine.dial("198.51.100.7");
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->text(), "198.51.100.7") << "a new address after redialling";
  machine.hang_up();
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->text(), "Get失敗！検索中") << "link gone";
}

// Here no test code ticks: events are processed in 50 ms slices, for up to 10 s, until the running
// timer replaces the placeholder.
TEST_F(HostpeekWindow, TimerShowsTheAddressOnItsOwn) {
  machine.dial("192.0.2.10");
  TForm1 form(machine.source());
  QElapsedTimer waited;
  waited.start();
  while (form.Edit1->text() == "検索中" && waited.elapsed() < 10000) app().processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(form.Edit1->text(), "192.0.2.10");
}

// The copy button copies Edit1 verbatim, including the placeholder and failure texts; the
// clipboard is first set to something else so that a copy which did nothing would be caught.
TEST_F(HostpeekWindow, CopyTakesWhateverTheFieldShows) {
  TForm1 form(machine.source());
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText("stale");
  form.Button2Click();
  EXPECT_EQ(clipboard->text(), "検索中") << "before the first tick";

  form.Timer1Timer();
  form.Button2->click();
  EXPECT_EQ(clipboard->text(), "Get失敗！検索中");

  machine.dial("203.0.113.45");
  form.Timer1Timer();
  form.Button2->click();
  EXPECT_EQ(clipboard->text(), "203.0.113.45");
  EXPECT_EQ(form.Edit1->selectedText(), "203.0.113.45") << "the whole field is left selected";
}

TEST_F(HostpeekWindow, TheIpv6LineFollowsTheMachineAndCopiesOnItsOwn) {
  std::string ipv6;
  // The third argument asks the router and the fourth gives the IPv6 text; the fourth reads ipv6
  // by reference, so changing it between ticks changes what the next tick shows in Edit2.
  TForm1 form(machine.source(), nullptr, [] { return std::string(); }, [&] { return ipv6; });
  machine.dial("203.0.113.45");
  form.Timer1Timer();
  EXPECT_EQ(form.Edit2->text(), "IPv6 がありません");
  ipv6 = "2001:db8:2:2::2";
  form.Timer1Timer();
  EXPECT_EQ(form.Edit2->text(), "2001:db8:2:2::2");
  EXPECT_EQ(form.Edit1->text(), "203.0.113.45") << "the point-to-point address stays above it";
  QClipboard* clipboard = QApplication::clipboard();
  form.Button3->click();
  EXPECT_EQ(clipboard->text(), "2001:db8:2:2::2");
  form.Button2->click();
  EXPECT_EQ(clipboard->text(), "203.0.113.45");
  ipv6 = "2001:db8:9:2::2";  // a new prefix
  form.Timer1Timer();
  EXPECT_EQ(form.Edit2->text(), "2001:db8:9:2::2");
  ipv6.clear();
  form.Timer1Timer();
  EXPECT_EQ(form.Edit2->text(), "IPv6 がありません");
}

// A tick that finds the same address must leave the field alone; rewriting it would lose the
// user's selection of the first three characters.
TEST_F(HostpeekWindow, TickKeepsTheUsersSelectionWhenNothingChanged) {
  machine.dial("203.0.113.45");
  TForm1 form(machine.source());
  form.Timer1Timer();
  form.Edit1->setSelection(0, 3);
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->selectedText(), "203");
}

TEST_F(HostpeekWindow, OkClosesTheWindow) {
  TForm1 form(machine.source());
  form.show();
  ASSERT_TRUE(form.isVisible());
  form.Button1->click();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(HostpeekWindow, WithoutADialUpLinkTheRoutersAddressShows) {
  // The router takes its time: the window goes on meanwhile.
  std::atomic<bool> release{false};
  std::atomic<int> asked{0};
  std::string answer = "61.10.0.1";
  // This router lookup blocks until release is set and counts its calls, so the form must ask it
  // away from the GUI thread: Timer1Timer returns while the lookup waits, forty more ticks start
  // no second lookup, and the answer reaches Edit1 only through the event loop.
  TForm1 form(machine.source(), nullptr, [&] {
    ++asked;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return answer;
  });
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->text(), "Get失敗！検索中") << "no answer yet";
  QElapsedTimer waited;
  waited.start();
  while (asked == 0 && waited.elapsed() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < 40; ++i) form.Timer1Timer();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(asked.load(), 1) << "one question at a time";
  release = true;
  waited.restart();
  // The answer is delivered as an event, so events must be processed before Edit1 can show it.
  while (form.Edit1->text() != "61.10.0.1" && waited.elapsed() < 10000)
    app().processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(form.Edit1->text(), "61.10.0.1");
  // A dial-up link, when there is one, comes first.
  machine.dial("203.0.113.45");
  form.Timer1Timer();
  EXPECT_EQ(form.Edit1->text(), "203.0.113.45");
}

TEST_F(HostpeekWindow, ARouterWithoutAnAnswerLeavesTheSearchText) {
  // An empty router answer is not an address: after 300 ms of processed events, the failure text
  // is still shown.
  TForm1 form(machine.source(), nullptr, [] { return std::string(); });
  form.Timer1Timer();
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) app().processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(form.Edit1->text(), "Get失敗！検索中");
}

TEST(HostpeekRouter, OnlyDottedDecimalCountsAsAnAddress) {
  // Only exactly four dotted decimal parts, each 0 to 255, with nothing around them count; three
  // parts, 999, a name, a trailing space and IPv6 all fail.
  const std::pair<const char*, bool> cases[] = {{"61.10.0.1", true}, {"", false},         {"1.2.3", false},
                                                {"999.1.1.1", false}, {"router", false},  {"1.2.3.4 ", false},
                                                {"::1", false}};
  for (auto [text, ok] : cases) EXPECT_EQ(is_ipv4_text(text), ok) << text;
}

}  // namespace
}  // namespace hostpeek
