// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "media/media_engine.h"
#include "record/sjis.h"
#include "oldmaid/old_maid_screen.h"

namespace tarvik {
namespace {

// Inclusive on both ends: in(3, 0, 3) is true and in(4, 0, 3) is false. It serves both seat-index
// checks and pointer hit bands.
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

constexpr int kParts = 0;
constexpr int kCards = 5;
constexpr int kCardW = 32;
constexpr int kCardH = 47;

struct Texts {
  std::string seat[kOldMaidSeats] = {sjis::from_utf8("１："), sjis::from_utf8("２："), sjis::from_utf8("３："),
                                     sjis::from_utf8("４：")};
  std::string join = sjis::from_utf8("参加");
  std::string start = sjis::from_utf8("ゲーム開始");
  std::string leave = sjis::from_utf8("退室");
  std::string title = sjis::from_utf8("ババ抜き待合室");
  std::string pick = sjis::from_utf8("↓カードを選択してください↓");
};
// The function-local static builds each converted string once, on first use. The c_str() pointers
// handed to draw_text therefore stay valid across every paint.
const Texts& texts() {
  static const Texts t;
  return t;
}

// A swatch of the parts sheet (a 32 x 32 square at sx, sy) stretched over a rectangle.
void stretch(MediaEngine& e, int sx, int sy, int x, int y, int w, int h) {
  // The source is always a 32 x 32 square while the target is w x h. So stretch(e, 0, 0, 0, 0,
  // 480, 280) scales one swatch over the whole panel.
  e.draw_sprite(x, y, w, h, kParts, sx, sy, 32, 32, 0);
}

// The face of a card, the joker or, with back set, the card's back.
void draw_card(MediaEngine& e, int x, int y, int code, bool back) {
  // The back image is the default. Only with back false does a joker move to row 0, or a code in
  // 0..kJoker-1 move to its own face.
  int sx = 416, sy = 47;
  if (!back && code == kJoker) sy = 0;
  if (!back && code >= 0 && code < kJoker) {
    // Faces form a grid, with the rank as column and the suit as row. A card of rank 2 and suit 1
    // comes from (64, 47).
    sx = kCardW * rank_of(code);
    sy = kCardH * suit_of(code);
  }
  e.draw_sprite(x, y, kCardW, kCardH, kCards, sx, sy, kCardW, kCardH, kBlitKeySrc);
}

}  // namespace

OldMaidScreen::OldMaidScreen(Context& ctx, OldMaidTables& tables) : ctx_(ctx), tables_(tables) {
  // A table set up afresh shows no button lit from before.
  tables_.seats_cleared = [this] { hot_first_button = hot_start_button = hot_leave_button = false; };
}

void OldMaidScreen::paint(int /*screen*/, MediaEngine& e) {
  // The same dealt flag picks the branch in mouse_move and mouse_up, so the layout drawn matches
  // the one hit-tested.
  if (ctx_.sp.old_maid_dealt == 1)
    paint_game(e);
  else
    paint_waiting(e);
}

void OldMaidScreen::paint_waiting(MediaEngine& e) {
  const auto& sp = ctx_.sp;
  const Texts& tx = texts();
  stretch(e, 0, 0, 0, 0, 480, 280);
  // The next free seat's row is lit at y = 32 + 32 * s, so seat 2 is lit at 96. Once all four
  // seats are taken the index leaves 0..3 and no row is lit.
  if (in(sp.next_free_seat(), 0, 3)) stretch(e, 0, 32, 0, 32 + 32 * sp.next_free_seat(), 240, 32);
  for (int s = 0; s < kOldMaidSeats; ++s) {
    e.draw_text(0, 32 + 32 * s, 32, kTextWhite, tx.seat[s].c_str());
    e.draw_text(32, 32 + 32 * s, 32, kTextWhite, sp.old_maid_seat_name_text(s).c_str());
  }
  stretch(e, 32, 32, 240, 0, 240, 280);
  // The three button rows at y 32, 96 and 160 line up with the hit bands 33..63, 97..127 and
  // 161..191 in move_waiting.
  if (hot_first_button) stretch(e, 0, 32, 240, 32, 240, 32);
  if (hot_start_button) stretch(e, 0, 32, 240, 96, 240, 32);
  if (hot_leave_button) stretch(e, 0, 32, 240, 160, 240, 32);
  if (!tables_.seated) e.draw_text(240, 32, 32, kTextWhite, tx.join.c_str());
  if (tables_.hosts_table) e.draw_text(240, 96, 32, kTextWhite, tx.start.c_str());
  if (!tables_.seated) e.draw_text(240, 160, 32, kTextWhite, tx.leave.c_str());
  // The title bar is painted after the panels, so it covers their top 32 pixels.
  stretch(e, 32, 0, 0, 0, 480, 32);
  e.draw_text(120, 0, 32, kTextWhite, tx.title.c_str());
}

void OldMaidScreen::paint_game(MediaEngine& e) {
  const auto& sp = ctx_.sp;
  const Texts& tx = texts();
  // Both seat values come from the shared packet, so they are checked before they are used to
  // place rows.
  const bool turn_ok = is_seat(sp.turn_seat()), target_ok = is_seat(sp.old_maid_target);
  stretch(e, 0, 0, 0, 0, 480, 280);
  if (turn_ok) e.draw_sprite(0, 70 * sp.turn_seat(), 480, 16, kParts, 0, 32, 32, 16, 0);
  if (target_ok) {
    for (int k = 0; k < kOldMaidSlots; ++k)
      if (sp.old_maid_pick_marks[k])
        e.draw_sprite(16 + 32 * k, 72 * sp.old_maid_target + 16, 32, 47, kParts, 0, 32, 32, 16, 0);
    if (tables_.own_phase == TurnPhase::Pick)
      e.draw_text(150, 72 * sp.old_maid_target, 16, kTextWhite, tx.pick.c_str());
  }
  // The arrange controls appear only while this client's own phase is Arrange. They sit on the
  // turn seat's row.
  if (tables_.own_phase == TurnPhase::Arrange && turn_ok) {
    const int y0 = 70 * sp.turn_seat();
    e.draw_sprite(0, y0 + 18, 15, 43, kParts, 527, 0, 15, 43, 0);
    if (hot_rotate_left) e.draw_sprite(0, y0 + 18, 15, 43, kParts, 512, 0, 15, 43, 0);
    e.draw_sprite(464, y0 + 18, 15, 43, kParts, 557, 0, 15, 43, 0);
    if (hot_rotate_right) e.draw_sprite(464, y0 + 18, 15, 43, kParts, 542, 0, 15, 43, 0);
    e.draw_sprite(200, y0, 43, 16, kParts, 572, 0, 43, 15, 0);
    if (hot_shuffle) e.draw_sprite(200, y0, 43, 16, kParts, 572, 15, 43, 15, 0);
    e.draw_sprite(300, y0, 43, 16, kParts, 572, 30, 43, 15, 0);
    if (hot_done) e.draw_sprite(300, y0, 43, 16, kParts, 572, 45, 43, 15, 0);
  }
  // A seated player sees its own hand and the backs of the others; everybody
  // else (spectators, players gone out, all after the end) sees every face.
  for (int s = 0; s < kOldMaidSeats; ++s)
    for (int j = 0; j < kOldMaidSlots; ++j) {
      const int v = sp.old_maid_card(j, s);
      // Slots outside 0..kJoker are empty and are skipped.
      if (v < 0 || v > kJoker) continue;
      draw_card(e, 16 + 32 * j, 16 + 72 * s, v, tables_.seated && s != tables_.own_seat);
    }
  const CardFlight& flight = tables_.flight;
  if (flight.active) {
    // A seated viewer sees the flying card's face only when it leaves or enters that viewer's own
    // hand.
    const bool back = tables_.seated && flight.drawer != tables_.own_seat && flight.source != tables_.own_seat;
    draw_card(e, flight.x, flight.y, flight.card, back);
  }
  for (int s = 0; s < kOldMaidSeats; ++s) e.draw_text(0, 70 * s, 16, kTextWhite, sp.old_maid_seat_name_text(s).c_str());
  // After the end, the right panel offers only the leave label, lit through hot_first_button.
  if (tables_.game_over) {
    stretch(e, 32, 32, 240, 0, 240, 280);
    if (hot_first_button) stretch(e, 0, 32, 240, 32, 240, 32);
    e.draw_text(240, 32, 32, kTextWhite, tx.leave.c_str());
  }
}

void OldMaidScreen::mouse_move(int /*screen*/, int x, int y) {
  if (ctx_.sp.old_maid_dealt == 1)
    move_game(x, y);
  else
    move_waiting(x, y);
  // Every pointer move asks for a repaint, since any highlight may have changed.
  ctx_.win.redraw();
}

void OldMaidScreen::move_waiting(int x, int y) {
  // All flags are reset before testing, so a pointer outside the column x 281..479 leaves nothing
  // lit.
  hot_first_button = hot_start_button = hot_leave_button = false;
  if (!in(x, 281, 479)) return;
  hot_first_button = tables_.knows_seats && in(y, 33, 63) && !tables_.seated;
  hot_start_button = tables_.knows_seats && in(y, 97, 127) && tables_.hosts_table;
  // Leaving needs no seat data: a table whose host never answers can be left.
  hot_leave_button = in(y, 161, 191) && !tables_.seated;
}

void OldMaidScreen::move_game(int x, int y) {
  auto& sp = ctx_.sp;
  hot_rotate_left = hot_rotate_right = hot_shuffle = hot_done = false;
  if (tables_.own_phase == TurnPhase::Arrange && is_seat(sp.turn_seat())) {
    const int y0 = 70 * sp.turn_seat();
    const bool arrow_band = y0 + 18 < y && y < y0 + 61;
    const bool button_band = y0 < y && y < y0 + 16;
    hot_rotate_left = 0 < x && x < 16 && arrow_band;
    hot_rotate_right = 464 < x && x < 480 && arrow_band;
    hot_shuffle = 200 < x && x < 243 && button_band;
    hot_done = 300 < x && x < 343 && button_band;
  }
  // Marks are cleared on each move, so at most the slot under the pointer stays marked. click_game
  // reads that mark from the packet.
  for (auto& h : sp.old_maid_pick_marks) h = 0;
  if (tables_.own_phase == TurnPhase::Pick && is_seat(sp.old_maid_target)) {
    const int t = sp.old_maid_target;
    const int n = hand_size(sp, t);
    // With n from hand_size, only held slots can be marked. Slot 0 spans 16 < x < 48.
    if (70 * t + 16 < y && y < 70 * t + 63)
      for (int k = 0; k < n; ++k)
        if (16 + 32 * k < x && x < 48 + 32 * k) sp.old_maid_pick_marks[k] = 1;
  }
  // After the end, the first button's band is reused for leaving.
  hot_first_button = tables_.game_over && in(x, 281, 479) && in(y, 33, 63);
}

void OldMaidScreen::mouse_up(int /*screen*/, MouseButton button, int /*x*/, int /*y*/) {
  if (button != MouseButton::Left) return;
  if (ctx_.sp.old_maid_dealt == 1)
    click_game();
  else
    click_waiting();
}

void OldMaidScreen::click_waiting() {
  Timeline& timeline = ctx_.timeline;
  if (hot_first_button && tables_.knows_seats && !tables_.seated) {
    tables_.sit_down();
    // The sound is queued after whatever sit_down itself put on the timeline.
    timeline.then([this] { ctx_.win.sound(2); });
  } else if (hot_start_button && tables_.hosts_table) {
    tables_.deal_and_start();
    timeline.then([this] { ctx_.win.sound(2); });
  } else if (hot_leave_button && !tables_.seated) {
    tables_.close_table();
    ctx_.win.sound(2);
    // close_locally has already repainted the lobby, so the queued redraw below is skipped.
    return;  // the lobby is drawn
  }
  // The redraw is queued last, so it shows the state after the steps queued above.
  timeline.then([this] { ctx_.win.redraw(); });
}

// A second release on a button that has already acted (a double click) finds
// the phase moved on and does nothing. Each part looks at the table as the
// part before left it, its flights landed.
void OldMaidScreen::click_game() {
  // A player who has gone out is no longer seated, so its controls stop acting even if still lit.
  const bool arranging = tables_.own_phase == TurnPhase::Arrange && tables_.seated;
  if (hot_rotate_left && arranging) {
    // Left passes direction 1 to rotate_hand and right passes 0.
    tables_.rotate_hand_and_send(1, tables_.own_seat);
    ctx_.win.sound(2);
  }
  if (hot_rotate_right && arranging) {
    tables_.rotate_hand_and_send(0, tables_.own_seat);
    ctx_.win.sound(2);
  }
  if (hot_shuffle && arranging) {
    tables_.shuffle_hand_and_send(tables_.own_seat);
    ctx_.win.sound(2);
  }
  // end_turn moves own_phase off Arrange, so a repeated release is ignored.
  if (hot_done && arranging) tables_.end_turn();
  Timeline& timeline = ctx_.timeline;
  // The pick waits for the earlier queued steps. pick_card clears the marks, and the break stops
  // it after the first marked slot.
  timeline.then([this] {
    if (tables_.own_phase != TurnPhase::Pick) return;
    for (int k = 0; k < kOldMaidSlots; ++k)
      if (ctx_.sp.old_maid_pick_marks[k]) {
        tables_.pick_card(k);
        break;
      }
  });
  timeline.then([this] {
    // Returning to the waiting room is only possible once the game is over.
    if (hot_first_button && tables_.game_over) tables_.back_to_waiting();
    ctx_.win.redraw();
  });
}

}  // namespace tarvik
