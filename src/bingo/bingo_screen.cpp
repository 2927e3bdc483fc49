// SPDX-License-Identifier: GPL-3.0-or-later
#include "bingo/bingo_screen.h"

#include <string>

#include "media/frame_loop.h"
#include "media/media_engine.h"
#include "record/number_field.h"
#include "record/sjis.h"

namespace tarvik {
namespace {

// Sprite sheet slots.
constexpr int kParts = 0;
constexpr int kNumbers = 3;
constexpr int kBackdrop = 4;

// Both bounds are excluded: between(x, 128, 160) holds for 129 to 159 only.
bool between(int v, int lo, int hi) { return v > lo && v < hi; }  // exclusive bounds

// The screen's texts, in CP932 once.
struct Texts {
  // Each text is converted to CP932 only once, because texts() keeps one function-local static
  // instance built on first call.
  std::string play = "Play";
  std::string player_wait = "Player Wait";
  std::string time_left = sjis::from_utf8("残り時間＞約");
  std::string closing = sjis::from_utf8("終了処理中");
  // Index 0 is never filled, so the index is the stage number, and only stages 1 to kBingoBalls
  // have a text.
  std::string waiting[kBingoBalls + 1];  // stage s: waiting for ball s
  Texts() {
    // The empty first entry lines each fullwidth numeral up with its ball number. This local array
    // hides the sprite-sheet slot of the same name inside the constructor only.
    static const char* const kNumbers[] = {"",   "１", "２", "３", "４",   "５",
                                           "６", "７", "８", "９", "１０", "１１"};
    for (int s = 1; s <= kBingoBalls; ++s)
      waiting[s] = sjis::from_utf8(std::string(kNumbers[s]) + "番目のボールを待っています");
  }
};
const Texts& texts() {
  static const Texts t;
  return t;
}

// Where the prize row of stage q (2..12) lies: beside ball q - 1.
struct Spot {
  int x, y, h;
};
// Stages 2 to 7 fill the left column at x 328 from y 71 in steps of 35, and stage 7's row is one
// pixel taller. Stages 8 to 12 restart at y 71 in the column at x 422. For example, q 9 gives
// {422, 106, 31}.
Spot prize_row(int q) {
  if (q <= 7) return {328, 71 + 35 * (q - 2), q == 7 ? 32 : 31};
  return {422, 71 + 35 * (q - 8), 31};
}

// The prize texts at their places.
struct PrizeText {
  int x, y;
  const char* text;
};
// Eight amounts: three lie in the left column of prize rows and five in the right column.
constexpr PrizeText kPrizeTexts[] = {{328, 176, "100"}, {328, 211, "50"}, {328, 246, "25"},
                                     {422, 71, "10"},   {422, 106, "5"},  {422, 141, "2"},
                                     {422, 175, "1"},   {422, 210, "1"}};

// The arrows of a complete line: two parts-sheet tiles and where they go.
struct LineArrows {
  int sx1, dx1, dy1, sx2, dx2, dy2;
};
LineArrows arrows_of(int line) {
  if (line < 5) return {384, 64 + 32 * line, 11, 384, 64 + 32 * line, 213};
  if (line < 10) return {416, 27, 48 + 32 * (line - 5), 416, 229, 48 + 32 * (line - 5)};
  if (line == 10) return {448, 22, 6, 448, 234, 218};
  return {480, 234, 6, 480, 22, 218};
}

// A card cell or ball outside 0 to kBingoCells - 1 would index past the numbers sheet, so it is
// skipped rather than drawn.
bool valid_code(int v) { return v >= 0 && v < kBingoCells; }

}  // namespace

// Card clicks count only once this client has entered the hall. The leave click below is checked
// whether or not it has.
void BingoScreen::mouse_up(int /*screen*/, MouseButton button, int x, int y) {
  const int s = ctx_.sp.bingo_stage;
  if (hall_.entered_hall) {
    if (s == kStageCountdown && button == MouseButton::Left && between(x, 128, 160) &&
        between(y, 112, 144))
      hall_.new_card();
    // Rows slide in stages 0 to 4 whatever the button. The y band picks row r, for example y 90
    // gives r 1. The left band (x 65 to 127) slides it with 1, the right band (x 161 to 222) with
    // 0, and the centre column between them does nothing.
    if (s >= 0 && s <= 4) {
      for (int r = 0; r < 5; ++r) {
        if (!between(y, 48 + 32 * r, 80 + 32 * r)) continue;
        if (between(x, 64, 128)) hall_.card.slide_row(r, 1);
        if (between(x, 160, 223)) hall_.card.slide_row(r, 0);
      }
    }
  }
  if (s == kStageCountdown && button == MouseButton::Left && between(x, 388, 476) &&
      between(y, 211, 277))
    hall_.leave();
}

// Draw order is layer order: backdrop, card, hits, centre and drum, prizes, status text, leave
// button, balls out, then line arrows over everything.
void BingoScreen::paint(int /*screen*/, MediaEngine& e) {
  const auto& sp = ctx_.sp;
  const int stage = sp.bingo_stage;
  const Texts& tx = texts();

  e.draw_sprite(0, 0, 480, 280, kBackdrop, 0, 0, 480, 280, 0);

  // The card, with the hit tile over every number that is out.
  for (int c = 0; c < 5; ++c) {
    for (int r = 0; r < 5; ++r) {
      const int v = hall_.card.at(c, r);
      if (!valid_code(v)) continue;
      // The plain number comes from sheet row y 64. The hit tile at y 0 is drawn over it at the
      // same place.
      e.draw_sprite(64 + 32 * c, 48 + 32 * r, 32, 32, kNumbers, 32 * v, 64, 32, 32, 0);
      // Stage s waits for ball s, so only balls 1 to s - 1 are out. At stage 4, for example, k 0
      // to 2 count and k 3 does not yet.
      for (int k = 0; k < kBingoBalls; ++k)
        if (stage > k + 1 && sp.bingo_balls[k] == v)
          e.draw_sprite(64 + 32 * c, 48 + 32 * r, 32, 32, kNumbers, 32 * v, 0, 32, 32, 0);
    }
  }

  // Without a frame loop both animations stay at frame 0.
  const int centre = frames ? frames->centre_frame() : 0;
  const int drum = frames ? frames->drum_frame() : 0;
  e.draw_sprite(128, 112, 32, 32, kParts, 64 + 32 * centre, 64, 32, 32, 0);
  // The drum is the only sprite here drawn with kBlitKeySrc.
  e.draw_sprite(280, 0, 200, 66, kParts, 0, 97 + 66 * drum, 200, 66, kBlitKeySrc);

  // prize_lit is indexed by stage, from 2 up to kBingoLastStage, and each lit stage gets a
  // highlight tile under its amount.
  for (int q = 2; q <= kBingoLastStage; ++q) {
    if (!hall_.card.prize_lit[q]) continue;
    const Spot p = prize_row(q);
    e.draw_sprite(p.x, p.y, 58, p.h, kParts, 0, 32, 32, 32, 0);
  }
  for (const auto& t : kPrizeTexts) e.draw_text(t.x, t.y, 30, kTextBlack, t.text);

  e.draw_text(0, 258, 20, kTextWhite, (hall_.has_played ? tx.play : tx.player_wait).c_str());

  // While counting_down holds in any stage other than 0, the status area stays empty. In stage 0
  // it shows the ticks left: a clock of 15 shows 45.
  if (hall_.counting_down) {
    if (stage == kStageCountdown) {
      e.draw_text(130, 258, 20, kTextWhite, tx.time_left.c_str());
      e.draw_text(250, 258, 20, kTextWhite, number_field(kHallClockLimit - hall_.stage_clock, 3).c_str());
    }
  } else if (stage >= 1 && stage <= kBingoBalls) {
    // This text is drawn at size 10 where the others use 20.
    e.draw_text(130, 258, 10, kTextWhite, tx.waiting[stage].c_str());
  } else if (stage == kStageClosing) {
    e.draw_text(130, 258, 20, kTextWhite, tx.closing.c_str());
  }

  // The leave button uses a different sheet tile during the entry countdown, the only stage in
  // which mouse_up acts on it.
  e.draw_sprite(388, 246, 89, 32, kParts, 201, stage == kStageCountdown ? 129 : 97, 89, 32, 0);

  // Ball k is out once the stage passes k. Balls 1 to 6 go down the column at x 294 and balls 7 to
  // 11 down x 388, each on the same y as prize_row(k + 1).
  for (int k = 1; k <= kBingoBalls; ++k) {
    const int v = sp.bingo_balls[k - 1];
    if (stage <= k || !valid_code(v)) continue;
    const int x = k <= 6 ? 294 : 388;
    const int y = k <= 6 ? 71 + 35 * (k - 1) : 71 + 35 * (k - 7);
    e.draw_sprite(x, y, 32, 32, kNumbers, 32 * v, 64, 32, 32, 0);
  }

  for (int l = 0; l < kBingoLines; ++l) {
    if (!hall_.card.line_complete[l]) continue;
    const LineArrows a = arrows_of(l);
    e.draw_sprite(a.dx1, a.dy1, 32, 32, kParts, a.sx1, 0, 32, 32, 0);
    e.draw_sprite(a.dx2, a.dy2, 32, 32, kParts, a.sx2, 32, 32, 32, 0);
  }
}

}  // namespace tarvik
