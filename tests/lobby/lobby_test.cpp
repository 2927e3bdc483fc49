// SPDX-License-Identifier: GPL-3.0-or-later
// The waiting room: its pointer and click rules as tables of cases, the
// routing of the mouse by screen, and probes of what it draws.
#include "support/qt_app.h"
#include "lobby/lobby.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <string>
#include <vector>

#include "lobby/screen_router.h"
#include "media/frame_target.h"
#include "media/media_engine.h"
#include "media/media_fixtures.h"
#include "support/fake_window.h"

namespace tarvik {
namespace {

// Drives the waiting room through a ScreenRouter. The router hands an event to the Lobby only
// while input is ready, the point lies inside the play area, and the screen number falls in the
// range the Lobby was added for. LobbyFixture shares one Context, FakeWindow and Lobby across
// steps. Each table case resets the page, menu, row, reservation and table state, sends one event,
// then checks the resulting state, the hand-over called and the sounds played. The drawing cases
// paint through a MediaEngine loaded with a doctored parts sheet and probe single pixels of its
// back surface; L, R and M name the buttons in the tables.
constexpr auto L = MouseButton::Left;
constexpr auto R = MouseButton::Right;
constexpr auto M = MouseButton::Other;

// A lobby on a scripted window, with every hand-over recorded by name.
class LobbyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without input_ready the router passes nothing to the lobby: the routing cases show a false
    // flag drops both moves and releases.
    ctx_.input_ready = true;
    router_.add(kScreenLobby, kScreenLobby, &lobby_);
    // Each hand-over is a recorder for one name; when called it notes whether the last sound was 2
    // and appends the name, so tests can check that at most one hand-over ran and that it ran
    // after the sound.
    auto record = [this](const char* name) {
      return [this, name] {
        // Sound 2 has started before the game takes over.
        sound_before_ = !win_.sounds.empty() && win_.sounds.back() == 2;
        called_.push_back(name);
      };
    };
    LobbyHandovers& h = lobby_.handovers();
    h.reserve_reversi_seat = record("reserve_reversi_seat");
    h.cancel_reversi_reservation = record("cancel_reversi_reservation");
    h.watch_reversi = record("watch_reversi");
    h.enter_bingo_hall = record("enter_bingo_hall");
    h.open_old_maid_table = record("open_table");
  }
  // The state on the table the menu refers to (row `row`) of the page.
  void set_table(int page, int row, int state) {
    // Rows outside 1..5 leave the packet alone, so a case with selected_row 0 keeps every table at
    // its default state.
    if (row < 1 || row > 5) return;
    if (page == 0) ctx_.sp.table_state[row - 1] = state;
    // The Bingo page has a single flag, so any row from 1 to 5 writes bingo_open.
    if (page == 1) ctx_.sp.bingo_open = static_cast<std::uint8_t>(state);
    if (page == 2) ctx_.sp.old_maid_table_state[row - 1] = state;
  }
  // Only the latest hand-over name, or "" when none ran, to match want_handover.
  std::string called() const { return called_.empty() ? "" : called_.back(); }

  testing::FakeWindow win_;
  Context ctx_{win_};
  Lobby lobby_{ctx_};
  ScreenRouter router_{ctx_};
  std::vector<std::string> called_;
  bool sound_before_ = false;
};

// One click case: the fields marked before go into the context, the release at (x, y) goes through
// the router, and the fields marked after are compared.
struct Click {
  const char* what;
  // state goes to the table of selected_row on page: the case names take 0 as free, 1 as a player
  // waiting and 2 as in play, 3 as unknown and a negative value as free.
  int page, menu_open, selected_row, holds_reservation, state;  // before
  MouseButton button;
  int x, y;
  int want_sel_row, want_menu_open, want_page;  // after
  const char* want_handover;                    // "" for none
  int want_sound;                               // sounds played
};

// The cases rely on this geometry. Rows are 32 pixels tall, with a one-pixel line on each multiple
// of 32, so row k spans y 32k+1 to 32k+31; for example, y 112 lies in row 3 (97..127). The menu is
// the right half from x 241, with its items on the same rows. On page 0 an item lights from x 241
// but acts only from 281; on pages 1 and 2 a click at 241 already acts. The left arrow covers x
// 1..31 and the right one x 449..479, both at y 1..31.
TEST_F(LobbyFixture, ClickRules) {
  const Click cases[] = {
      // page 0, menu closed
      {"row opens the menu", 0, 0, 3, 0, 0, L, 100, 112, 3, 1, 0, "", 1},
      {"no row under the pointer", 0, 0, 0, 0, 0, L, 100, 112, 0, 0, 0, "", 0},
      {"right button opens nothing", 0, 0, 3, 1, 0, R, 100, 112, 3, 0, 0, "", 0},
      {"middle button does nothing", 0, 0, 3, 0, 0, M, 100, 112, 3, 0, 0, "", 0},
      {"x 240 is not the left half", 0, 0, 3, 0, 0, L, 240, 112, 3, 0, 0, "", 0},
      {"right arrow", 0, 0, 0, 0, 0, L, 460, 16, 0, 0, 1, "", 1},
      {"right arrow right edge", 0, 0, 0, 0, 0, L, 479, 31, 0, 0, 1, "", 1},
      {"beside right arrow", 0, 0, 0, 0, 0, L, 448, 16, 0, 0, 0, "", 0},
      {"no left arrow on page 0", 0, 0, 0, 0, 0, L, 16, 16, 0, 0, 0, "", 0},
      {"arrow with the right button", 0, 0, 0, 0, 0, R, 460, 16, 0, 0, 0, "", 1},
      {"right click closes though nothing is open", 0, 0, 2, 0, 0, R, 300, 200, 0, 0, 0, "", 1},
      // page 0, menu open
      {"reserve an empty table", 0, 1, 2, 0, 0, L, 300, 48, 2, 1, 0, "reserve_reversi_seat", 1},
      {"reserve beside a waiting player", 0, 1, 2, 0, 1, L, 479, 33, 2, 1, 0, "reserve_reversi_seat", 1},
      {"no reserving a table in play", 0, 1, 2, 0, 2, L, 300, 48, 2, 1, 0, "", 0},
      {"no reserving twice", 0, 1, 2, 1, 0, L, 300, 48, 2, 1, 0, "", 0},
      {"items answer from x 281", 0, 1, 2, 0, 0, L, 281, 48, 2, 1, 0, "reserve_reversi_seat", 1},
      {"x 280 lights up but does nothing", 0, 1, 2, 0, 0, L, 280, 48, 2, 1, 0, "", 0},
      {"x 241 does nothing", 0, 1, 2, 0, 0, L, 241, 48, 2, 1, 0, "", 0},
      {"line between items", 0, 1, 2, 0, 0, L, 300, 64, 2, 1, 0, "", 0},
      {"cancel a reservation", 0, 1, 4, 1, 1, L, 300, 80, 4, 1, 0, "cancel_reversi_reservation", 1},
      {"nothing to cancel", 0, 1, 4, 0, 1, L, 300, 80, 4, 1, 0, "", 0},
      {"watch a game", 0, 1, 5, 0, 2, L, 300, 112, 5, 1, 0, "watch_reversi", 1},
      {"nothing to watch", 0, 1, 5, 0, 1, L, 300, 112, 5, 1, 0, "", 0},
      {"unknown state: no reserving, no watching", 0, 1, 2, 0, 3, L, 300, 48, 2, 1, 0, "", 0},
      {"negative state counts as free", 0, 1, 2, 0, -1, L, 300, 48, 2, 1, 0, "reserve_reversi_seat", 1},
      {"right click closes the menu", 0, 1, 3, 0, 0, R, 300, 48, 0, 0, 0, "", 1},
      {"waiting for an opponent keeps it open", 0, 1, 3, 1, 1, R, 300, 48, 3, 1, 0, "", 0},
      {"arrows sleep while the menu is open", 0, 1, 3, 0, 0, L, 460, 16, 3, 1, 0, "", 0},
      {"left half again re-opens", 0, 1, 3, 0, 0, L, 100, 200, 3, 1, 0, "", 1},
      // page 1
      {"hall row opens the menu", 1, 0, 1, 0, 0, L, 100, 48, 1, 1, 1, "", 1},
      {"left arrow to page 0", 1, 0, 0, 0, 0, L, 1, 1, 0, 0, 0, "", 1},
      {"right arrow to page 2", 1, 0, 0, 0, 0, L, 449, 1, 0, 0, 2, "", 1},
      {"enter the hall", 1, 1, 1, 0, 1, L, 241, 48, 1, 1, 1, "enter_bingo_hall", 1},
      {"only the first item", 1, 1, 1, 0, 0, L, 300, 80, 1, 1, 1, "", 0},
      {"not while holding a seat", 1, 1, 1, 1, 0, L, 300, 48, 1, 1, 1, "", 0},
      {"right click closes", 1, 1, 1, 0, 0, R, 300, 48, 0, 0, 1, "", 1},
      {"right click stays while seated", 1, 1, 1, 1, 0, R, 300, 48, 1, 1, 1, "", 0},
      {"right click with the menu closed", 1, 0, 1, 0, 0, R, 100, 48, 1, 0, 1, "", 0},
      // page 2
      {"table row opens the menu", 2, 0, 5, 0, 0, L, 100, 176, 5, 1, 2, "", 1},
      {"left arrow to page 1", 2, 0, 0, 0, 0, L, 31, 31, 0, 0, 1, "", 1},
      {"no right arrow on page 2", 2, 0, 0, 0, 0, L, 460, 16, 0, 0, 2, "", 0},
      {"sit down", 2, 1, 4, 0, 1, L, 241, 48, 4, 1, 2, "open_table", 1},
      {"not while holding a Reversi seat", 2, 1, 4, 1, 0, L, 300, 48, 4, 1, 2, "", 0},
      {"right click closes even when seated", 2, 1, 4, 1, 0, R, 300, 48, 0, 0, 2, "", 1},
      {"second item does nothing", 2, 1, 4, 0, 0, L, 300, 80, 4, 1, 2, "", 0},
  };
  // Per the cases, a right click plays sound 2 and clears selected_row and menu_open unless a
  // reservation is held. On page 0 it does this even with the menu closed, on page 1 only with the
  // menu open, and on page 2, with the menu open, even while a reservation is held.
  for (const Click& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the recording hand-overs, with the window, the log and the packet
    // cleared, so the sounds and calls counted belong to this one click.
    SetUp();
    win_ = testing::FakeWindow{};
    called_.clear();
    ctx_.sp = StatePacket{};
    lobby_.set_page(c.page);
    ctx_.menu_open = c.menu_open;
    ctx_.lit_menu_item = 0;
    ctx_.selected_row = c.selected_row;
    ctx_.holds_reservation = c.holds_reservation;
    set_table(c.page, c.selected_row, c.state);
    // The router checks input_ready and the play area before the lobby sees the release.
    router_.button_released(c.button, c.x, c.y);
    EXPECT_EQ(ctx_.selected_row, c.want_sel_row);
    EXPECT_EQ(ctx_.menu_open, c.want_menu_open);
    EXPECT_EQ(lobby_.page(), c.want_page);
    EXPECT_EQ(called(), c.want_handover);
    EXPECT_LE(called_.size(), 1u);
    if (!called_.empty()) {
      // sound_before_ is taken inside the recorder, so this proves the sound came before the
      // hand-over.
      EXPECT_TRUE(sound_before_);
    }
    EXPECT_EQ(static_cast<int>(win_.sounds.size()), c.want_sound);
    // Opening, closing, turning a page and every hand-over all use the same sound 2; want_sound
    // counts them.
    for (int s : win_.sounds) EXPECT_EQ(s, 2);
  }
}

// One pointer case: want_menu_item is the lit item (0 none, 1 reserve or join, 2 cancel, 3 watch),
// and the arrow flags count only with the menu closed.
struct Move {
  const char* what;
  int page, menu_open, selected_row, holds_reservation, state;  // before
  int x, y;
  int want_sel_row, want_menu_item;
  bool want_left_hot, want_right_hot;
};

// With the menu closed, the row under the pointer on the left half (x below 240) becomes
// selected_row, and anything else, the title bar and the dividing lines included, clears it. With
// the menu open, selected_row is frozen and an item lights only when it could act: reserve while
// the table is not in play and no seat is held, cancel while a seat is held, and watch while a
// game is on. The Bingo join lights even when seated; the Old Maid join does not.
TEST_F(LobbyFixture, PointerRules) {
  const Move cases[] = {
      // menu closed: rows follow the pointer on the left half
      {"row 1 top", 0, 0, 0, 0, 0, 100, 33, 1, 0, false, false},
      {"row 1 bottom", 0, 0, 0, 0, 0, 100, 63, 1, 0, false, false},
      {"line between rows", 0, 0, 3, 0, 0, 100, 64, 0, 0, false, false},
      {"row 5", 0, 0, 0, 0, 0, 239, 190, 5, 0, false, false},
      {"below the rows", 0, 0, 5, 0, 0, 100, 200, 0, 0, false, false},
      {"title bar clears the row", 0, 0, 2, 0, 0, 100, 16, 0, 0, false, false},
      {"right half clears the row", 0, 0, 2, 0, 0, 240, 48, 0, 0, false, false},
      {"left arrow lights up", 0, 0, 0, 0, 0, 1, 31, 0, 0, true, false},
      {"right arrow lights up", 0, 0, 0, 0, 0, 479, 1, 0, 0, false, true},
      {"just below the arrow", 0, 0, 0, 0, 0, 460, 32, 0, 0, false, false},
      {"bingo has one row", 1, 0, 0, 0, 0, 100, 48, 1, 0, false, false},
      {"bingo row 2 is nothing", 1, 0, 0, 0, 0, 100, 80, 0, 0, false, false},
      {"old maid row 4", 2, 0, 0, 0, 0, 100, 150, 4, 0, false, false},
      // menu open: selected_row stays, the items light up
      {"reserve lights up", 0, 1, 2, 0, 1, 241, 48, 2, 1, false, false},
      {"x 240 is not the menu", 0, 1, 2, 0, 1, 240, 48, 2, 0, false, false},
      {"reserve dark for a game in play", 0, 1, 2, 0, 2, 300, 48, 2, 0, false, false},
      {"reserve dark while seated", 0, 1, 2, 1, 0, 300, 48, 2, 0, false, false},
      {"cancel lights up while seated", 0, 1, 2, 1, 1, 300, 80, 2, 2, false, false},
      {"cancel dark when not seated", 0, 1, 2, 0, 1, 300, 80, 2, 0, false, false},
      {"watch lights up for a game", 0, 1, 2, 0, 2, 300, 112, 2, 3, false, false},
      {"watch dark without a game", 0, 1, 2, 0, 1, 300, 112, 2, 0, false, false},
      {"left half keeps selected_row", 0, 1, 2, 0, 0, 100, 112, 2, 0, false, false},
      {"bingo join lights up even when seated", 1, 1, 1, 1, 0, 300, 48, 1, 1, false, false},
      {"old maid join dark while seated", 2, 1, 3, 1, 0, 300, 48, 3, 0, false, false},
      {"old maid join lights up", 2, 1, 3, 0, 0, 300, 48, 3, 1, false, false},
  };
  for (const Move& c : cases) {
    SCOPED_TRACE(c.what);
    win_ = testing::FakeWindow{};
    ctx_.sp = StatePacket{};
    lobby_.set_page(c.page);
    ctx_.menu_open = c.menu_open;
    ctx_.lit_menu_item = 0;
    ctx_.selected_row = c.selected_row;
    ctx_.holds_reservation = c.holds_reservation;
    set_table(c.page, c.selected_row, c.state);
    router_.pointer_moved(c.x, c.y);
    EXPECT_EQ(ctx_.selected_row, c.want_sel_row);
    EXPECT_EQ(ctx_.lit_menu_item, c.want_menu_item);
    if (!c.menu_open) {
      EXPECT_EQ(lobby_.arrow_left_hot(), c.want_left_hot);
      EXPECT_EQ(lobby_.arrow_right_hot(), c.want_right_hot);
    }
    // Every move asks for exactly one redraw, whether or not anything changed.
    EXPECT_EQ(win_.redraws, 1);
  }
}

TEST_F(LobbyFixture, PageChosenByArrowShowsAtOnceAndIsKept) {
  // The move lights the right arrow (x 460, y 16 on page 0), and the release turns to page 1; one
  // redraw comes from each, hence the 2 below.
  router_.pointer_moved(460, 16);
  router_.button_released(L, 460, 16);
  EXPECT_EQ(lobby_.page(), 1);
  EXPECT_EQ(win_.redraws, 2) << "the new page is drawn without waiting for the pointer";
  // A game takes the client away; what happens there does not reach the
  // lobby, and back in the lobby the Bingo page is still up.
  ctx_.sp.screen = 6;
  // Only screen 0 has a screen added here, so on screen 6 this click on the left arrow and the
  // move never reach the lobby, and page 1 stays.
  router_.button_released(L, 1, 16);
  router_.pointer_moved(100, 80);
  ctx_.sp.screen = 0;
  EXPECT_EQ(lobby_.page(), 1);
  // y 80 is row 2, which page 0 has and the Bingo page lacks, so selected_row 0 shows the page
  // really is 1.
  router_.pointer_moved(100, 80);
  EXPECT_EQ(ctx_.selected_row, 0) << "the Bingo page has no second row";
}

TEST_F(LobbyFixture, BrowseMenuThenWaitForOpponent) {
  // Point at table 2, open the menu, reserve, and the menu cannot be closed
  // until the reservation is cancelled.
  lobby_.handovers().reserve_reversi_seat = [this] { ctx_.holds_reservation = true; };
  // In the click cases a cancel leaves the menu open, so closing it here is this hand-over's own
  // doing.
  lobby_.handovers().cancel_reversi_reservation = [this] {
    ctx_.holds_reservation = false;
    ctx_.menu_open = false;
  };
  // y 80 selects row 2, and the click on the left half opens its menu.
  router_.pointer_moved(100, 80);
  router_.button_released(L, 100, 80);
  ASSERT_TRUE(ctx_.menu_open);
  router_.pointer_moved(100, 150);
  EXPECT_EQ(ctx_.selected_row, 2) << "frozen while the menu is open";
  // y 40 is in item 1, reserve, and table 2 is still at its default state 0, so reserving is
  // allowed.
  router_.button_released(L, 300, 40);
  ASSERT_TRUE(ctx_.holds_reservation);
  // While a reservation is held, a right click neither closes the menu nor clears the row.
  router_.button_released(R, 300, 40);
  EXPECT_TRUE(ctx_.menu_open);
  // y 70 is in item 2, cancel, which lights only while a seat is held.
  router_.pointer_moved(300, 70);
  EXPECT_EQ(ctx_.lit_menu_item, 2);
  router_.button_released(L, 300, 70);
  EXPECT_FALSE(ctx_.holds_reservation);
  EXPECT_FALSE(ctx_.menu_open);
}

TEST_F(LobbyFixture, ReopenedMenuLightsNoItemUntilThePointerGetsThere) {
  // Item 1 is lit, the menu is closed, and then a menu is opened on another page (y 150 is row 4
  // there); the lit item must not carry over.
  router_.pointer_moved(100, 48);
  router_.button_released(L, 100, 48);
  router_.pointer_moved(300, 48);
  ASSERT_EQ(ctx_.lit_menu_item, 1);
  router_.button_released(R, 300, 48);
  lobby_.set_page(2);
  router_.pointer_moved(100, 150);
  router_.button_released(L, 100, 150);
  ASSERT_TRUE(ctx_.menu_open);
  EXPECT_EQ(ctx_.lit_menu_item, 0);
}

TEST_F(LobbyFixture, UnsetHandOversDoNothing) {
  // With every hand-over empty, a reserve click on table 1 (state 0) must still play sound 2 once
  // and leave the screen at 0.
  lobby_.handovers() = LobbyHandovers{};
  ctx_.menu_open = true;
  ctx_.selected_row = 1;
  router_.button_released(L, 300, 48);
  EXPECT_EQ(ctx_.sp.screen, 0);
  EXPECT_EQ(win_.sounds, std::vector<int>{2});
}

// --- routing ---

// Records what reaches one kind of screen.
struct RecordingScreen : Screen {
  void paint(int screen, MediaEngine&) override { painted.push_back(screen); }
  void mouse_move(int screen, int x, int y) override { moves.push_back({screen, x, y}); }
  void mouse_up(int screen, MouseButton, int x, int y) override { ups.push_back({screen, x, y}); }
  // Each entry is {screen, x, y}, so the routing tests can check which screen numbers and
  // coordinates arrived.
  std::vector<std::array<int, 3>> moves, ups;
  std::vector<int> painted;
};

TEST(ScreenRouting, InputOnlyWhenReadyAndInsideThePlayArea) {
  testing::FakeWindow win;
  Context ctx{win};
  RecordingScreen lobby;
  ScreenRouter router(ctx);
  router.add(kScreenLobby, kScreenLobby, &lobby);
  struct Case {
    bool ready;
    int x, y;
    bool taken;
  };
  // Accepted points are x 1..479 and y 1..279; 0, 480 and 280 on either axis, negative points, and
  // any point while input_ready is false are dropped for both moves and releases.
  const Case cases[] = {
      {1, 1, 1, true},    {1, 479, 279, true}, {1, 0, 100, false}, {1, 100, 0, false},
      {1, 480, 100, false}, {1, 100, 280, false}, {1, -5, -5, false}, {0, 100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ready) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    lobby.moves.clear();
    lobby.ups.clear();
    ctx.input_ready = c.ready;
    router.pointer_moved(c.x, c.y);
    router.button_released(L, c.x, c.y);
    EXPECT_EQ(lobby.moves.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(lobby.ups.size(), c.taken ? 1u : 0u);
  }
}

TEST(ScreenRouting, BranchOnScreenNumber) {
  testing::FakeWindow win;
  Context ctx{win};
  ctx.input_ready = true;
  RecordingScreen lobby, reversi, bingo, oldmaid;
  ScreenRouter router(ctx);
  router.add(kScreenLobby, kScreenLobby, &lobby);
  router.add(1, kReversiTables, &reversi);
  router.add(kScreenBingo, kScreenBingo, &bingo);
  router.add(kScreenOldMaidFirst, kScreenOldMaidFirst + kOldMaidTables - 1, &oldmaid);
  MediaEngine engine;  // never set up: the recorders do not draw
  // Each screen from -1 to 12 gets a release, a move and a paint. The expectations show that each
  // add covers its inclusive range: Reversi 1..5, Bingo 6 and Old Maid 7..11, while -1 and 12
  // reach no screen.
  for (int screen = -1; screen <= 12; ++screen) {
    ctx.sp.screen = screen;
    router.button_released(L, 10, 20);
    router.pointer_moved(10, 20);
    router.paint(screen, engine);
  }
  auto screens = [](const std::vector<std::array<int, 3>>& v) {
    std::vector<int> s;
    for (auto& e : v) s.push_back(e[0]);
    return s;
  };
  EXPECT_EQ(screens(lobby.ups), std::vector<int>{0});
  EXPECT_EQ(screens(reversi.ups), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(screens(bingo.moves), std::vector<int>{6});
  EXPECT_EQ(screens(oldmaid.moves), (std::vector<int>{7, 8, 9, 10, 11}));
  EXPECT_EQ(reversi.painted, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(lobby.painted, std::vector<int>{0});
  // The release reaches the lobby with its coordinates unchanged.
  EXPECT_EQ(lobby.ups[0][1], 10);
  EXPECT_EQ(lobby.ups[0][2], 20);
}

TEST(ScreenRouting, ScreensNotThereYetTakeNothing) {
  testing::FakeWindow win;
  Context ctx{win};
  ctx.input_ready = true;
  Lobby lobby(ctx);
  ScreenRouter router(ctx);
  router.add(kScreenLobby, kScreenLobby, &lobby);
  ctx.sp.screen = 3;  // a Reversi table, before its game is built
  // Screen 3 has no screen added, so its input is dropped; the Lobby, added for screen 0 only,
  // neither selects a row nor redraws.
  router.button_released(L, 100, 48);
  router.pointer_moved(100, 48);
  EXPECT_EQ(ctx.selected_row, 0);
  EXPECT_EQ(win.redraws, 0);
}

// --- drawing ---

using testing::gui_app;

// Frames go nowhere; the tests read the engine's back surface instead.
struct NullTarget : FrameTarget {
  void present_frame(const QImage&, int, int) override {}
};

// Green is the key colour around the arrow tiles, pink marks a lit row, item or arrow, teal is the
// menu's ground and black the title bar.
const QColor kGreen(1, 129, 1), kBlack(4, 0, 5), kPink(255, 0, 132), kTeal(1, 65, 65);
const QColor kArrow(250, 220, 0);

class LobbyDrawing : public LobbyFixture {
 protected:
  void SetUp() override {
    LobbyFixture::SetUp();
    gui_app();
    ASSERT_TRUE(assets_.ok());
    // The parts sheet with its swatches and two arrows: a yellow square on
    // the key colour.
    QImage parts = testing::AssetDir::parts_sheet();
    // Two 32x32 tiles at y 64..95 of the sheet, x 0..31 and 32..63; in each, the centre 16x16
    // square (8..23) is yellow and the rest green.
    for (int a = 0; a < 2; ++a)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          bool arrow = x >= 8 && x < 24 && y >= 8 && y < 24;
          parts.setPixelColor(32 * a + x, 64 + y, arrow ? kArrow : kGreen);
        }
    ASSERT_TRUE(assets_.write_sheet(101, parts));
    engine_.set_asset_dir(assets_.path());
    engine_.set_frame_interval(std::chrono::nanoseconds(0));
    ASSERT_TRUE(engine_.init_devices(0, &target_));
    ASSERT_TRUE(engine_.load_bitmap(0, "#101"));
    engine_.set_color_key(0, -1);
  }
  const QImage& draw() {
    // Paints screen 0 through the router, as play does, rather than calling the lobby directly.
    router_.paint(0, engine_);
    return engine_.back_surface();
  }
  static QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }
  // Pixels of the text colour (white, 255, 255, 254) in a rectangle.
  static int white_pixels(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFE) ++n;
    return n;
  }

  testing::AssetDir assets_;
  MediaEngine engine_;
  NullTarget target_;
};

TEST_F(LobbyDrawing, PinkHighlightUnderTheRowOnly) {
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    ctx_.selected_row = k;
    const QImage& img = draw();
    for (int row = 1; row <= 5; ++row)
      EXPECT_EQ(at(img, 230, 32 * row + 16), row == k ? kPink : kGreen) << "row " << row;
    EXPECT_EQ(at(img, 250, 32 * k + 16), kGreen) << "the highlight stops at x 240";
  }
}

TEST_F(LobbyDrawing, BingoPageHighlightsOnlyItsRow) {
  lobby_.set_page(1);
  // A row 3 left over from page 0 must neither light up (x 230, y 112 stays green) nor bring a
  // third line of text onto the one-row Bingo page.
  ctx_.selected_row = 3;  // left over from another page
  const QImage& img = draw();
  EXPECT_EQ(at(img, 230, 112), kGreen);
  EXPECT_EQ(white_pixels(img, QRect(0, 96, 240, 32)), 0) << "no third row";
  EXPECT_GT(white_pixels(img, QRect(0, 32, 240, 32)), 0);
}

TEST_F(LobbyDrawing, MenuItemsOnlyWhileTheMenuIsOpen) {
  // The reserve item covers x 240..479 and y 33..63. With the menu open, its ground is teal, the
  // lit item 2 at y 80 is pink, and y 16 stays black under the title bar.
  const QRect reserve_item(240, 33, 240, 31);
  EXPECT_EQ(white_pixels(draw(), reserve_item), 0) << "予約 without the menu";
  EXPECT_EQ(at(draw(), 470, 48), kGreen);
  ctx_.menu_open = true;
  ctx_.selected_row = 1;
  ctx_.lit_menu_item = 2;
  const QImage& img = draw();
  EXPECT_GT(white_pixels(img, reserve_item), 0);
  EXPECT_EQ(at(img, 470, 48), kTeal);
  EXPECT_EQ(at(img, 470, 80), kPink) << "item 2 lit";
  EXPECT_EQ(at(img, 400, 16), kBlack) << "the title bar covers the menu's top";
  EXPECT_EQ(at(img, 470, 250), kTeal);
}

TEST_F(LobbyDrawing, ArrowsOnlyWhereThereIsAPageToGoTo) {
  struct Case {
    int page;
    bool left, right;
  };
  // Page 0 has only a right arrow, page 2 only a left one and page 1 both. (16, 16) and (464, 16)
  // fall on the yellow centres of the arrow tiles.
  for (Case c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}}) {
    SCOPED_TRACE(c.page);
    lobby_.set_page(c.page);
    const QImage& img = draw();
    EXPECT_EQ(at(img, 16, 16), c.left ? kArrow : kBlack);
    EXPECT_EQ(at(img, 464, 16), c.right ? kArrow : kBlack);
    EXPECT_EQ(at(img, 4, 4), kBlack) << "the arrow's key colour lets the bar through";
  }
}

TEST_F(LobbyDrawing, LitArrowStandsOnPink) {
  lobby_.set_page(1);
  // (10, 10) is on the left arrow and lights it; its pink square starts at x 2, while the right
  // arrow, not under the pointer, keeps the black bar around its yellow.
  router_.pointer_moved(10, 10);
  const QImage& img = draw();
  EXPECT_EQ(at(img, 4, 4), kPink);
  EXPECT_EQ(at(img, 1, 4), kBlack) << "the lit square starts at x 2";
  EXPECT_EQ(at(img, 452, 4), kBlack) << "the right one is not lit";
}

TEST_F(LobbyDrawing, StatusWordsFollowTheTables) {
  // A status is drawn for known states only: its text lands right of x 74.
  const QRect status_of_row1(74, 33, 160, 31);
  // State 7 is unknown, so no status is drawn. States 0 and 2 both draw text, but different words,
  // told apart by their differing counts of white pixels.
  ctx_.sp.table_state[0] = 7;
  EXPECT_EQ(white_pixels(draw(), status_of_row1), 0);
  ctx_.sp.table_state[0] = 2;
  const int playing = white_pixels(draw(), status_of_row1);
  ctx_.sp.table_state[0] = 0;
  const int empty = white_pixels(draw(), status_of_row1);
  EXPECT_GT(playing, 0);
  EXPECT_GT(empty, 0);
  EXPECT_NE(playing, empty);
}

}  // namespace
}  // namespace tarvik
