// SPDX-License-Identifier: GPL-3.0-or-later
// The Reversi table screen: what it asks the engine to draw, read from the
// engine's recorded drawing calls (where each text and sprite goes, and when).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "media/frame_target.h"
#include "media/media_engine.h"
#include "reversi/table_bus.h"
#include "support/qt_app.h"

namespace tarvik {
namespace {

using testing::Bus;
using testing::TableClient;
using Call = MediaEngine::DrawOp;

struct NullTarget : FrameTarget {
  void present_frame(const QImage&, int, int) override {}
};

constexpr int kStoneSheet = 1;

// Ann (1) and Ben (2) play at table 4; the screen drawn is Ben's.
class TableScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::gui_app();
    engine_.set_frame_interval(std::chrono::nanoseconds(0));
    ASSERT_TRUE(engine_.init_devices(0, &target_));
    for (int slot = 0; slot < 3; ++slot) ASSERT_TRUE(engine_.load_bitmap(slot, slot == 0 ? "#101" : slot == 1 ? "#102" : "#103"));
    ann_.reserve(4);
    bus_.deliver();
    ben_.reserve(4);
    bus_.deliver();
  }
  const std::vector<Call>& draw() {
    engine_.present(0, 0, 480, 280, 0, 0, 480, 280);  // starts a fresh list of calls
    ben_.screen.paint(4, engine_);
    return engine_.frame_calls();
  }
  // The texts drawn at (x, y), as UTF-8.
  std::vector<std::string> texts_at(int x, int y) {
    std::vector<std::string> found;
    for (const Call& c : draw())
      if (!c.text.empty() && c.args[0] == x && c.args[1] == y) found.push_back(sjis::to_utf8(c.text));
    return found;
  }
  // The stone-sheet sprites drawn with their top-left at (x, y).
  std::vector<Call> stones_at(int x, int y) {
    std::vector<Call> found;
    for (const Call& c : draw())
      if (c.text.empty() && c.args[4] == kStoneSheet && c.args[0] == x && c.args[1] == y) found.push_back(c);
    return found;
  }
  static Call sprite(int dx, int dy, int dw, int dh, int slot, int sx, int sy, int sw, int sh) {
    return {{dx, dy, dw, dh, slot, sx, sy, sw, sh, kBlitKeySrc}, {}};
  }

  MediaEngine engine_;
  NullTarget target_;
  Bus bus_;
  TableClient& ann_ = bus_.add(1, "Ann");
  TableClient& ben_ = bus_.add(2, "Ben");
};

TEST_F(TableScreen, SeatNamesButtonsAndWaitOnlyOutsideTheTurn) {
  EXPECT_EQ(texts_at(320, 8), std::vector<std::string>{"Ann"});
  EXPECT_EQ(texts_at(320, 40), std::vector<std::string>{"Ben"});
  EXPECT_EQ(texts_at(280, 100), std::vector<std::string>{"パス"});
  EXPECT_EQ(texts_at(280, 248), std::vector<std::string>{"退室"});
  for (bool turn : {false, true}) {
    SCOPED_TRACE(turn);
    ben_.rules.own_turn = turn;
    EXPECT_EQ(texts_at(280, 150), turn ? std::vector<std::string>{} : std::vector<std::string>{"...Wait"});
  }
}

// The placing cursor marks an empty cell under the pointer, legal or not,
// and only in this client's turn.
TEST_F(TableScreen, TheCursorMarksAnEmptyCellInThisClientsTurnOnly) {
  struct Case {
    const char* what;
    bool turn;
    int cell_x, cell_y;
    bool drawn;
  };
  const Case cases[] = {
      {"empty and legal", 1, 5, 3, true},
      {"empty, not bracketing", 1, 0, 7, true},
      {"occupied", 1, 3, 3, false},
      {"empty, the opponent's turn", 0, 5, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ben_.rules.own_turn = k.turn;
    ben_.screen.cursor_x = 34 * k.cell_x + 10;
    ben_.screen.cursor_y = 34 * k.cell_y + 30;
    const int x = 34 * k.cell_x + 5, y = 34 * k.cell_y + 5;
    const Call cursor = sprite(x, y, 32, 32, kStoneSheet, 67, 0, 32, 32);
    const auto at_cell = stones_at(x, y);
    EXPECT_EQ(std::count(at_cell.begin(), at_cell.end(), cursor), k.drawn ? 1 : 0);
  }
}

// A turning stone is drawn from the tall frames: 32 x 64 reaching up into
// the row above, only the lower half on the top row.
TEST_F(TableScreen, TurningStonesUseTheTallFrames) {
  struct Case {
    int value, x, y;
    Call expected;
  };
  const Case cases[] = {
      {13, 2, 5, sprite(73, 34 * 5 - 27, 32, 64, kStoneSheet, 99, 35, 32, 64)},
      {28, 6, 1, sprite(209, 7, 32, 64, kStoneSheet, 264, 100, 32, 64)},
      {10, 0, 0, sprite(5, 5, 32, 32, kStoneSheet, 0, 67, 32, 32)},
      {29, 7, 0, sprite(243, 5, 32, 32, kStoneSheet, 297, 132, 32, 32)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    ben_.ctx.sp.cell(k.x, k.y, 3) = k.value;
    const auto drawn = stones_at(k.expected.args[0], k.expected.args[1]);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), k.expected), 1);
    ben_.ctx.sp.cell(k.x, k.y, 3) = kEmpty;
  }
}

TEST_F(TableScreen, TheResultNamesTheWinnerOrADraw) {
  ben_.rules.game_over = true;
  ben_.rules.result = GameResult::WhiteWon;
  EXPECT_EQ(texts_at(96, 140), std::vector<std::string>{"勝者"});
  EXPECT_EQ(texts_at(32, 210), std::vector<std::string>{"Ben"});
  ben_.rules.result = GameResult::Draw;
  EXPECT_EQ(texts_at(80, 140), std::vector<std::string>{"ドロー"});
  EXPECT_TRUE(texts_at(32, 210).empty());
}

}  // namespace
}  // namespace tarvik
