// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reversi/reversi_rules.h"
#include "support/fake_window.h"

namespace tarvik {
namespace {

// A board from eight strings of '.', 'R' (red) and 'W' (white); row y is
// string y, column x is character x.
void set_board(Context& ctx, int t, const std::vector<std::string>& rows) {
  // Reads exactly eight rows of eight characters, so every string must be at least eight long. Any
  // character other than 'R' or 'W' becomes kEmpty, so a placeholder such as 'X' is left empty
  // until the test overwrites it.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      char ch = rows[y][x];
      // t picks one of the tables, and only that table's cells are written.
      ctx.sp.cell(x, y, t) = ch == 'R' ? kRed : ch == 'W' ? kWhite : kEmpty;
    }
}

// The inverse of set_board. A cell holding anything but kRed, kWhite or kEmpty, such as a stone
// left mid-turn, shows as '#' so that a comparison fails visibly.
std::vector<std::string> board_of(const Context& ctx, int t) {
  std::vector<std::string> rows(8, std::string(8, '?'));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int v = ctx.sp.cell(x, y, t);
      rows[y][x] = v == kRed ? 'R' : v == kWhite ? 'W' : v == kEmpty ? '.' : '#';
    }
  return rows;
}

// The rules on a scripted window that also records, at each redraw, the
// cell being watched and input_ready.
struct Fixture : ::testing::Test {
  Fixture() {
    // The hook runs once per redraw, so both vectors end with exactly one entry for each frame
    // drawn.
    window.on_redraw = [this] {
      // watch_x stays -1 unless a test sets a cell to watch; until then nothing is recorded here.
      if (watch_x >= 0) watched.push_back(ctx.sp.cell(watch_x, watch_y, watch_t));
      input_ready_at_redraw.push_back(ctx.input_ready);
    };
  }
  // Each sound with the number of redraws before it.
  std::vector<std::pair<int, int>> sounds() const {
    // Pairs window.sounds[i] with redraws_at_sound[i] by index, so the two vectors must grow
    // together.
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < window.sounds.size(); ++i)
      out.emplace_back(window.sounds[i], window.redraws_at_sound[i]);
    return out;
  }

  // Members are built in declaration order: window first, then ctx, which takes it, then rules,
  // which takes ctx. Reordering them would hand an unbuilt object on.
  testing::FakeWindow window;
  Context ctx{window};
  ReversiRules rules{ctx};
  int watch_x = -1, watch_y = 0, watch_t = 0;
  std::vector<int> watched;
  std::vector<bool> input_ready_at_redraw;
};

using Rules = Fixture;

TEST_F(Rules, StartPosition) {
  // Marks (0,0) red on tables 0 to 4, so the checks below catch both a setup that leaves cells
  // behind and one that spills onto another table.
  for (int t = 0; t < 5; ++t) ctx.sp.cell(0, 0, t) = kRed;
  rules.set_up_board(2);
  // Besides the centre four, (0,0) of table 2 must read '.', so setting up clears the whole table.
  EXPECT_EQ(board_of(ctx, 2), (std::vector<std::string>{
                                  "........", "........", "........", "...WR...",
                                  "...RW...", "........", "........", "........"}));
  EXPECT_EQ(ctx.sp.cell(0, 0, 1), kRed) << "other tables untouched";
}

TEST_F(Rules, Legality) {
  struct Case {
    const char* what;
    std::vector<std::string> board;
    int own_colour, x, y;
    bool legal;
  };
  const Case cases[] = {
      {"opening move of red", {"........", "........", "........", "...WR...", "...RW...",
                               "........", "........", "........"}, kRed, 5, 4, true},
      {"opening cell that brackets nothing", {"........", "........", "........", "...WR...",
                                              "...RW...", "........", "........", "........"},
       kRed, 5, 3, false},
      {"occupied cell", {"........", "........", "........", "...WR...", "...RW...",
                         "........", "........", "........"}, kRed, 3, 3, false},
      {"line reaching the edge unbracketed", {"........", "........", "........", "........",
                                              "........", "........", "........", "..RWWWWW"},
       kRed, 1, 7, false},
      {"line broken by a gap", {"........", "........", "........", "........", "........",
                                "........", "........", ".W.R...."}, kRed, 0, 7, false},
      {"diagonal down-right", {"........", ".W......", "..R.....", "........", "........",
                               "........", "........", "........"}, kRed, 0, 0, true},
      {"diagonal up-right", {"........", "........", "........", "........", "........",
                             "..R.....", ".W......", "........"}, kRed, 0, 7, true},
      {"white brackets red", {"........", "........", "........", "...WR...", "...RW...",
                              "........", "........", "........"}, kWhite, 4, 2, true},
      {"neighbour of own colour", {"........", "........", "........", "........", "........",
                                   "........", "........", "RRW....."}, kWhite, 3, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto board = c.board;
    // resize pads any shorter row with '.' and cuts a longer one, so set_board always gets eight
    // characters.
    for (auto& r : board) r.resize(8, '.');
    set_board(ctx, 0, board);
    rules.own_colour = c.own_colour;
    EXPECT_EQ(rules.is_legal_move(c.x, c.y, 0), c.legal);
  }
}

TEST_F(Rules, TurnFramesCountAsOpposingStones) {
  // The 'X' becomes kEmpty here and is replaced by a turn-frame value just below.
  set_board(ctx, 0, {"........", "........", "........", "........", "........", "........",
                     "........", ".XR....."});
  // 25 lies in 21..28, the frame values a stone shows while turning white in the turning-stone
  // test. A legal result means such a cell counts as an opposing stone.
  ctx.sp.cell(1, 7, 0) = 25;  // a stone in the middle of turning white
  rules.own_colour = kRed;
  EXPECT_TRUE(rules.is_legal_move(0, 7, 0));
}

TEST_F(Rules, MoveTurnsEveryBracketedLineWithOneSoundEach) {
  // Red plays (3,3): up is bracketed by (3,1), right by (6,3), down-left by
  // (1,5); up-left runs into the edge over whites and turns nothing.
  set_board(ctx, 1, {"W.......", ".W.R....", "..WW....", "....WWR.", "..W.....", ".R......",
                     "........", "........"});
  ctx.sp.screen = 0;  // this client watches the lobby: the board still follows
  // The last argument names the screen. Here screen 2 is the one for table 1, the table checked
  // below.
  rules.play_stone(3, 3, kRed, 2);
  // The stones turn as the timeline runs, so the board is only compared after the frames are
  // played.
  window.run_frames(ctx.timeline);
  EXPECT_EQ(board_of(ctx, 1), (std::vector<std::string>{
                                  "W.......", ".W.R....", "..WR....", "...RRRR.", "..R.....",
                                  ".R......", "........", "........"}));
  // One frame for the placed stone, nine per animated cell; the bracketing
  // stone of each line is animated too.
  const int up = 2, right = 3, down_left = 2;
  // 1 + 9 * (2 + 3 + 2) = 64 redraws. Up turns (3,2) and animates (3,1), right turns (4,3) and
  // (5,3) and animates (6,3), and down-left turns (2,4) and animates (1,5).
  EXPECT_EQ(window.redraws, 1 + 9 * (up + right + down_left));
  const std::vector<std::pair<int, int>> sounds = {
      {0, 1 + 9 * up}, {0, 1 + 9 * (up + right)}, {0, 1 + 9 * (up + right + down_left)}};
  EXPECT_EQ(this->sounds(), sounds) << "one sound 0 after each line, in direction order";
  EXPECT_TRUE(ctx.input_ready);
}

TEST_F(Rules, OneTurningStoneShowsEightFramesThenItsColour) {
  // White plays (3,7): leftwards lie red (2,7), red (1,7) and the bracketing
  // white (0,7), which is animated too.
  set_board(ctx, 0, {"........", "........", "........", "........", "........", "........",
                     "........", "WRR....."});
  // Set so that the placing frame records true and the first expected entry holds.
  ctx.input_ready = true;
  watch_x = 1;
  watch_y = 7;
  rules.play_stone(3, 7, kWhite, 1);
  window.run_frames(ctx.timeline);
  // The placing frame, then (2,7)'s nine frames while (1,7) is still red,
  // then (1,7)'s eight turn frames and its final colour.
  std::vector<int> expect = {kRed};
  for (int k = 0; k < 9; ++k) expect.push_back(kRed);
  for (int k = 1; k <= 8; ++k) expect.push_back(20 + k);
  expect.push_back(kWhite);
  // Only the first 19 frames are compared: 1 + 9 + 9. The last nine belong to (0,7), during which
  // the watched cell stays white.
  EXPECT_EQ(std::vector<int>(watched.begin(), watched.begin() + 19), expect);
  // input_ready is off for every turn frame and back on for each final colour.
  std::vector<bool> ready = {true};
  // Three animated cells of nine frames each, plus the placing frame, give 28 entries, one per
  // redraw.
  for (int cell = 0; cell < 3; ++cell) {
    for (int k = 0; k < 8; ++k) ready.push_back(false);
    ready.push_back(true);
  }
  EXPECT_EQ(input_ready_at_redraw, ready);
  // The bracketing (0,7) is animated but ends white, as it began.
  EXPECT_EQ(board_of(ctx, 0)[7], "WWWW....");
  // One bracketed line gives one sound.
  EXPECT_EQ(window.sounds.size(), 1u);
}

TEST_F(Rules, NeighbourOfTheMoversColourTurnsNothing) {
  // Both neighbours of (2,7) are already white, so neither direction has an opposing stone to
  // bracket.
  set_board(ctx, 0, {"........", "........", "........", "........", "........", "........",
                     "........", "RW.W...."});
  rules.play_stone(2, 7, kWhite, 1);
  window.run_frames(ctx.timeline);
  EXPECT_EQ(board_of(ctx, 0)[7], "RWWW....");
  EXPECT_TRUE(window.sounds.empty());
  EXPECT_EQ(window.redraws, 1);
}

TEST_F(Rules, CountAtTheEndOfAGame) {
  struct Case {
    const char* what;
    int red, white;  // stones on the board (rest empty)
    int own_colour;
    int screen;      // the table is screen 3
    bool ends;
    GameResult result;
    int points;      // gained by this client
  };
  // Points depend on more than the winner. For example, white winning 44 to 20 gives white 3 and
  // red 1, but red winning 40 to 24 gives red 2 and white 0. A draw gives 1.
  const Case cases[] = {
      {"game goes on", 10, 12, kRed, 3, false, GameResult::None, 0},
      {"red wiped out, white player", 0, 12, kWhite, 3, true, GameResult::WhiteWon, 2},
      {"red wiped out, red player", 0, 12, kRed, 3, true, GameResult::WhiteWon, 0},
      {"white wiped out, red player", 9, 0, kRed, 3, true, GameResult::RedWon, 2},
      {"32 to 32", 32, 32, kRed, 3, true, GameResult::Draw, 1},
      {"full board, red ahead, red player", 40, 24, kRed, 3, true, GameResult::RedWon, 2},
      {"full board, red ahead, white player", 40, 24, kWhite, 3, true, GameResult::RedWon, 0},
      {"full board, white ahead, white player", 20, 44, kWhite, 3, true, GameResult::WhiteWon, 3},
      {"full board, white ahead, red spectator", 20, 44, kRed, 3, true, GameResult::WhiteWon, 1},
      {"all white, white player", 0, 64, kWhite, 3, true, GameResult::WhiteWon, 5},
      {"all white, red player", 0, 64, kRed, 3, true, GameResult::WhiteWon, 1},
      {"all red, red player", 64, 0, kRed, 3, true, GameResult::RedWon, 4},
      {"full board elsewhere", 40, 24, kRed, 0, false, GameResult::None, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a blank packet so that cells, screen and points do not carry over.
    // game_over and result are reset next because end_if_over sets them.
    ctx.sp = StatePacket{};
    rules.game_over = false;
    rules.result = GameResult::None;
    const std::size_t captions_before = window.captions.size();
    int n = 0;
    // Cells fill column by column, with x outer and y inner. The first c.red cells are red, the
    // next c.white are white and the rest are empty, so only the counts matter. For example, red
    // 10 fills column 0 and (1,0), (1,1).
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y, ++n)
        ctx.sp.cell(x, y, 2) = n < c.red ? kRed : n < c.red + c.white ? kWhite : kEmpty;
    rules.own_colour = c.own_colour;
    // Set true so that clearing them shows the game ended.
    rules.seated = true;
    rules.own_turn = true;
    ctx.sp.screen = c.screen;
    // Starting from 10 makes any gain visible as 10 + points.
    ctx.sp.points = 10;
    int before = window.redraws;
    // Screen 3 is the one for table 2, the table filled above. In the last case ctx.sp.screen is
    // 0, and the same full board ends nothing.
    rules.end_if_over(3);
    EXPECT_EQ(rules.game_over, c.ends);
    EXPECT_EQ(rules.seated, !c.ends);
    EXPECT_EQ(rules.own_turn, !c.ends);
    EXPECT_EQ(rules.result, c.result);
    EXPECT_EQ(ctx.sp.points, 10 + c.points);
    EXPECT_EQ(window.captions.size() > captions_before, c.points > 0) << "every change of points is shown";
    // Exactly one redraw happens in every case, including when the game goes on.
    EXPECT_EQ(window.redraws, before + 1);
  }
}

}  // namespace
}  // namespace tarvik
