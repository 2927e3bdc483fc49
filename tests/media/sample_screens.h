// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draw sequences as heavy as the real screens' worst cases, step by step as
// those screens draw: for benchmarks and for looking at the display engine
// before the screens themselves are there.
#include <string>

#include "media/media_engine.h"
#include "record/sjis.h"

namespace tarvik::testing {

inline void text(MediaEngine& m, int x, int y, int h, int colour, const char* utf8) {
  m.draw_text(x, y, h, colour, sjis::from_utf8(utf8).c_str());
}
// Stretches a 32 x 32 square of the parts sheet over a rectangle.
inline void swatch(MediaEngine& m, int sx, int sy, int x, int y, int w, int h) {
  m.draw_sprite(x, y, w, h, 0, sx, sy, 32, 32, 0);
}

// The waiting room, Reversi page, a row selected and the menu open.
inline void lobby_menu_open(MediaEngine& m) {
  swatch(m, 0, 0, 0, 0, 480, 280);
  swatch(m, 0, 32, 0, 96, 240, 32);
  const char* labels[] = {"１：", "２：", "３：", "４：", "５："};
  const char* states[] = {"空席", "募集", "プレイ中", "空席", "プレイ中"};
  for (int k = 1; k <= 5; ++k) {
    text(m, 10, 32 * k, 32, 0, labels[k - 1]);
    text(m, 74, 32 * k, 32, 0, states[k - 1]);
  }
  swatch(m, 32, 32, 240, 0, 240, 280);
  swatch(m, 0, 32, 240, 64, 240, 32);
  text(m, 240, 32, 32, 0, "予約");
  text(m, 240, 64, 32, 0, "予約取消");
  text(m, 240, 96, 32, 0, "観戦");
  swatch(m, 32, 0, 0, 0, 480, 32);
  text(m, 192, 0, 32, 0, "リバーシ");
  m.draw_sprite(448, 0, 30, 32, 0, 0, 32, 30, 32, 0);
  m.draw_sprite(448, 0, 32, 32, 0, 32, 64, 32, 32, kBlitKeySrc);
}

// A Reversi table with all 64 cells taken and the game decided.
inline void reversi_full_board(MediaEngine& m) {
  swatch(m, 0, 0, 0, 0, 480, 280);
  m.draw_sprite(4, 4, 272, 272, 2, 0, 0, 272, 272, 0);
  swatch(m, 32, 32, 280, 0, 200, 280);
  m.draw_sprite(280, 0, 32, 32, 1, 33, 0, 32, 32, kBlitKeySrc);
  m.draw_sprite(280, 32, 32, 32, 1, 0, 0, 32, 32, kBlitKeySrc);
  text(m, 320, 8, 16, 0, "たろう");
  text(m, 320, 40, 16, 0, "はなこ");
  swatch(m, 0, 32, 280, 248, 200, 32);
  text(m, 280, 100, 32, 0, "パス");
  text(m, 280, 150, 32, 0, "...Wait");
  text(m, 280, 248, 32, 0, "退室");
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y)
      m.draw_sprite(34 * x + 5, 34 * y + 5, 32, 32, 1, (x + y) % 2 ? 33 : 0, 0, 32, 32, kBlitKeySrc);
  text(m, 101, 145, 64, 2, "勝者");
  text(m, 96, 140, 64, 3, "勝者");
  text(m, 37, 217, 32, 2, "たろう");
  text(m, 32, 210, 32, 3, "たろう");
}

// The Bingo hall with all eleven balls out, every line and prize lit.
inline void bingo_all_balls(MediaEngine& m) {
  m.draw_sprite(0, 0, 480, 280, 4, 0, 0, 480, 280, 0);
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 5; ++r) {
      const int v = 5 * c + r;
      m.draw_sprite(64 + 32 * c, 48 + 32 * r, 32, 32, 3, 32 * v, 64, 32, 32, 0);
      m.draw_sprite(64 + 32 * c, 48 + 32 * r, 32, 32, 3, 32 * v, 0, 32, 32, 0);
    }
  m.draw_sprite(128, 112, 32, 32, 0, 64 + 32 * 7, 64, 32, 32, 0);
  m.draw_sprite(280, 0, 200, 66, 0, 0, 97 + 66 * 3, 200, 66, kBlitKeySrc);
  for (int q = 2; q <= 12; ++q) {
    const int x = q <= 7 ? 328 : 422, y = 71 + 35 * ((q <= 7 ? q - 2 : q - 8));
    swatch(m, 0, 32, x, y, 58, q == 7 ? 32 : 31);
  }
  const char* prizes[] = {"100", "50", "25", "10", "5", "2", "1", "1"};
  const int px[] = {328, 328, 328, 422, 422, 422, 422, 422};
  const int py[] = {176, 211, 246, 71, 106, 141, 175, 210};
  for (int i = 0; i < 8; ++i) text(m, px[i], py[i], 30, 2, prizes[i]);
  text(m, 0, 258, 20, 0, "Play");
  text(m, 130, 258, 20, 0, "終了処理中");
  m.draw_sprite(388, 246, 89, 32, 0, 201, 97, 89, 32, 0);
  for (int k = 1; k <= 11; ++k) {
    const int x = k <= 6 ? 294 : 388, y = 71 + 35 * (k <= 6 ? k - 1 : k - 7);
    m.draw_sprite(x, y, 32, 32, 3, 32 * (k * 2), 64, 32, 32, 0);
  }
  for (int c = 0; c < 5; ++c) {
    m.draw_sprite(64 + 32 * c, 11, 32, 32, 0, 384, 0, 32, 32, 0);
    m.draw_sprite(64 + 32 * c, 213, 32, 32, 0, 384, 32, 32, 32, 0);
    m.draw_sprite(27, 48 + 32 * c, 32, 32, 0, 416, 0, 32, 32, 0);
    m.draw_sprite(229, 48 + 32 * c, 32, 32, 0, 416, 32, 32, 32, 0);
  }
  m.draw_sprite(22, 6, 32, 32, 0, 448, 0, 32, 32, 0);
  m.draw_sprite(234, 218, 32, 32, 0, 448, 32, 32, 32, 0);
  m.draw_sprite(234, 6, 32, 32, 0, 480, 0, 32, 32, 0);
  m.draw_sprite(22, 218, 32, 32, 0, 480, 32, 32, 32, 0);
}

// An Old Maid table in play: four full hands, a card in flight, the turn
// controls lit.
inline void oldmaid_four_hands(MediaEngine& m) {
  swatch(m, 0, 0, 0, 0, 480, 280);
  m.draw_sprite(0, 70, 480, 16, 0, 0, 32, 32, 16, 0);
  for (int k = 0; k < 14; ++k) m.draw_sprite(16 + 32 * k, 72 * 2 + 16, 32, 47, 0, 0, 32, 32, 16, 0);
  text(m, 150, 144, 16, 0, "↓カードを選択してください↓");
  const int y0 = 70;
  m.draw_sprite(0, y0 + 18, 15, 43, 0, 527, 0, 15, 43, 0);
  m.draw_sprite(0, y0 + 18, 15, 43, 0, 512, 0, 15, 43, 0);
  m.draw_sprite(464, y0 + 18, 15, 43, 0, 557, 0, 15, 43, 0);
  m.draw_sprite(464, y0 + 18, 15, 43, 0, 542, 0, 15, 43, 0);
  m.draw_sprite(200, y0, 43, 16, 0, 572, 0, 43, 15, 0);
  m.draw_sprite(200, y0, 43, 16, 0, 572, 15, 43, 15, 0);
  m.draw_sprite(300, y0, 43, 16, 0, 572, 30, 43, 15, 0);
  m.draw_sprite(300, y0, 43, 16, 0, 572, 45, 43, 15, 0);
  for (int s = 0; s < 4; ++s)
    for (int j = 0; j < 14; ++j) {
      const int v = (13 * s + j) % 53;
      const int sx = s == 1 ? 32 * (v % 13) : 416, sy = s == 1 ? 47 * (v / 13 % 4) : 47;
      m.draw_sprite(16 + 32 * j, 16 + 72 * s, 32, 47, 5, sx, sy, 32, 47, kBlitKeySrc);
    }
  m.draw_sprite(200, 120, 32, 47, 5, 416, 0, 32, 47, kBlitKeySrc);
  const char* names[] = {"たろう", "はなこ", "ＣＯＭ１", "ＣＯＭ２"};
  for (int s = 0; s < 4; ++s) text(m, 0, 70 * s, 16, 0, names[s]);
}

}  // namespace tarvik::testing
