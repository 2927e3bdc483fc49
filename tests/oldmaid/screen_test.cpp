// SPDX-License-Identifier: GPL-3.0-or-later
// The Old Maid table screen: what each kind of client sees of the hands and
// the flying card, which items and highlights appear, and the pointer bands.
// Drawn with the program's own sheets onto the engine's back surface.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>

#include "media/frame_target.h"
#include "media/media_engine.h"
#include "oldmaid/old_maid_bus.h"
#include "support/qt_app.h"

namespace tarvik {
namespace {

using testing::MaidBus;
using testing::MaidClient;

struct NullTarget : FrameTarget {
  void present_frame(const QImage&, int, int) override {}
};

constexpr int kCardSheet = 5;

// Alice hosts table 1 at seat 0, Bob sits at seat 1, Sue watches; started.
class TableScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::gui_app();
    engine_.set_frame_interval(std::chrono::nanoseconds(0));
    ASSERT_TRUE(engine_.init_devices(0, &target_));
    const char* sheets[] = {"#101", "#102", "#103", "#104", "#105", "#106"};
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(engine_.load_bitmap(i, sheets[i]));
      engine_.set_color_key(i, -1);
    }
    alice.open(1);
    bus.deliver();
    bob.open(1);
    sue.open(1);
    bus.deliver();
  }
  void start() {
    alice.sit();
    bus.deliver();
    bob.sit();
    bus.deliver();
    alice.start();
    bus.deliver();
  }
  const QImage& draw(MaidClient& c) {
    c.router.paint(c.ctx.sp.screen, engine_);
    return engine_.back_surface();
  }
  // True when the 32 x 47 card at (x, y) shows the sheet's image at (sx, sy):
  // every pixel of the image that is not the key colour is there.
  bool shows(const QImage& img, int x, int y, int sx, int sy) {
    const QImage* sheet = engine_.sheet(kCardSheet);
    const QRgb key = sheet->pixel(0, 0);
    int compared = 0;
    for (int j = 0; j < 47; ++j)
      for (int i = 0; i < 32; ++i) {
        const QRgb s = sheet->pixel(sx + i, sy + j);
        if (s == key) continue;
        ++compared;
        if ((img.pixel(x + i, y + j) & 0xFFFFFF) != (s & 0xFFFFFF)) return false;
      }
    return compared > 0;
  }
  bool shows_face(const QImage& img, int x, int y, int code) {
    if (code == kJoker) return shows(img, x, y, 416, 0);
    return shows(img, x, y, 32 * rank_of(code), 47 * suit_of(code));
  }
  bool shows_back(const QImage& img, int x, int y) { return shows(img, x, y, 416, 47); }
  // Pixels of the text colour (255, 255, 254) in a rectangle.
  static int white_pixels(const QImage& img, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        if ((img.pixel(i, j) & 0xFFFFFF) == 0xFFFFFE) ++n;
    return n;
  }
  // Whether the hand of seat s is drawn face up on c's screen (every card),
  // face down (every card), or neither.
  enum class Shown { Faces, Backs, Mixed };
  Shown hand_on(MaidClient& c, int s) {
    const QImage& img = draw(c);
    bool faces = true, backs = true;
    for (int j = 0; j < hand_size(c.ctx.sp, s); ++j) {
      const int x = 16 + 32 * j, y = 16 + 72 * s;
      faces = faces && shows_face(img, x, y, c.ctx.sp.old_maid_card(j, s));
      backs = backs && shows_back(img, x, y);
    }
    return faces ? Shown::Faces : backs ? Shown::Backs : Shown::Mixed;
  }

  MaidBus bus;
  MaidClient& alice = bus.add(10, "Alice", 5);
  MaidClient& bob = bus.add(20, "Bob", 6);
  MaidClient& sue = bus.add(30, "Sue", 7);
  MediaEngine engine_;
  NullTarget target_;
};

TEST_F(TableScreen, WaitingScreenItemsFollowTheRole) {
  struct Row {
    MaidClient* who;
    bool join, start, leave;
  };
  bob.sit();
  bus.deliver();
  for (const Row& r : {Row{&alice, true, true, true}, Row{&bob, false, false, false}, Row{&sue, true, false, true}}) {
    const QImage& img = draw(*r.who);
    EXPECT_EQ(white_pixels(img, 240, 32, 240, 32) > 0, r.join) << r.who->id();
    EXPECT_EQ(white_pixels(img, 240, 96, 240, 32) > 0, r.start) << r.who->id();
    EXPECT_EQ(white_pixels(img, 240, 160, 240, 32) > 0, r.leave) << r.who->id();
  }
}

TEST_F(TableScreen, EachClientSeesTheHandsItMaySee) {
  start();
  // Alice and Bob see their own faces and the others' backs; Sue sees all.
  EXPECT_EQ(hand_on(alice, 0), Shown::Faces);
  EXPECT_EQ(hand_on(alice, 1), Shown::Backs);
  EXPECT_EQ(hand_on(alice, 2), Shown::Backs);
  EXPECT_EQ(hand_on(bob, 1), Shown::Faces);
  EXPECT_EQ(hand_on(bob, 3), Shown::Backs);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(hand_on(sue, s), Shown::Faces) << "seat " << s;
  // A player who has gone out watches with every hand open.
  bob.tables.seated = false;
  for (int s = 0; s < 4; ++s) EXPECT_EQ(hand_on(bob, s), Shown::Faces) << "seat " << s;
}

TEST_F(TableScreen, TheFlyingCardIsOpenOnlyToItsTwoPlayers) {
  start();
  // Seat 2 draws from seat 3: a back for both humans, a face for Sue.
  struct Seen {
    MaidClient* who;
    bool face;
  };
  std::vector<Seen> checks;
  for (auto* c : {&bob, &sue}) {
    c->win.during_events = [this, c, &checks] {
      if (!c->tables.flight.active || c->win.processed != 50) return;
      const QImage& img = draw(*c);
      const CardFlight& f = c->tables.flight;
      if (shows_face(img, f.x, f.y, f.card)) checks.push_back({c, true});
      if (shows_back(img, f.x, f.y)) checks.push_back({c, false});
    };
  }
  alice.tables.move_card(2, 0, 3);
  alice.frames();
  bus.deliver();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].who, &bob);
  EXPECT_FALSE(checks[0].face);
  EXPECT_EQ(checks[1].who, &sue);
  EXPECT_TRUE(checks[1].face);
  // From Bob's own hand: he sees it.
  checks.clear();
  bob.win.processed = sue.win.processed = 0;
  alice.tables.move_card(2, 0, 1);
  alice.frames();
  bus.deliver();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_TRUE(checks[0].face);
}

TEST_F(TableScreen, ThePickPromptAndBandsBelongToThePicker) {
  start();
  alice.end_turn();
  bus.deliver();
  ASSERT_EQ(bob.tables.own_phase, TurnPhase::Pick);
  EXPECT_GT(white_pixels(draw(bob), 150, 0, 330, 16), 0) << "the prompt over Alice's hand";
  EXPECT_EQ(white_pixels(draw(sue), 150, 0, 330, 16), 0);
  // The band of a target is measured 70 pixels a seat: seat 3's is Y 227..272.
  struct Band {
    int target, y;
    bool hot;
  };
  for (const Band& b : {Band{0, 17, true}, Band{0, 16, false}, Band{0, 62, true}, Band{0, 63, false},
                        Band{3, 227, true}, Band{3, 226, false}, Band{3, 272, true}, Band{3, 273, false}}) {
    bob.ctx.sp.old_maid_target = b.target;
    bob.move(40, b.y);
    EXPECT_EQ(bob.ctx.sp.old_maid_pick_marks[0] == 1, b.hot) << "target " << b.target << " y " << b.y;
  }
  bob.ctx.sp.old_maid_target = 0;
  const int n = hand_size(bob.ctx.sp, 0);
  bob.move(16 + 32 * n + 10, 40);  // beyond the last card
  for (int k = 0; k < kOldMaidSlots; ++k) EXPECT_EQ(bob.ctx.sp.old_maid_pick_marks[k], 0);
}

TEST_F(TableScreen, ArrangingButtonsOnlyOnTheTurnPlayersScreen) {
  start();
  ASSERT_EQ(alice.tables.own_phase, TurnPhase::Arrange);
  alice.move(320, 8);
  EXPECT_TRUE(alice.screen.hot_done);
  const QImage& a = draw(alice);
  const QImage lit = a.copy(300, 0, 43, 16);
  alice.move(100, 200);
  EXPECT_FALSE(alice.screen.hot_done);
  EXPECT_NE(draw(alice).copy(300, 0, 43, 16), lit) << "the lit button differs";
  bob.move(320, 8);
  EXPECT_FALSE(bob.screen.hot_done) << "not Bob's turn";
}

}  // namespace
}  // namespace tarvik
