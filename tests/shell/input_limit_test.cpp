// SPDX-License-Identifier: GPL-3.0-or-later
// The byte limit of the edit boxes: what an edit puts in is cut, never what
// was there, and never inside a character.
#include <gtest/gtest.h>

#include <QString>

#include "shell/input_limit.h"

namespace tarvik {
namespace {

TEST(FitCp932Edit, CutsOnlyWhatTheEditPutIn) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    std::size_t bytes;
    const char* kept;
    int cursor;  // -1: text unchanged
  };
  const Case cases[] = {
      {"fits", "abc", "abc漢字", 14, "abc漢字", -1},
      {"commit lands whole at the limit", "abcdefghij", "abcdefghij漢字", 14, "abcdefghij漢字", -1},
      {"commit cut at a character", "abcdefghijk", "abcdefghijk漢字", 14, "abcdefghijk漢", 12},
      {"no half character", "abcdefghijklm", "abcdefghijklm漢", 14, "abcdefghijklm", 13},
      {"commit in the middle keeps the end", "abXY", "ab漢字XY", 7, "ab漢XY", 3},
      {"replacing a selection", "ab--XY", "ab漢字かなXY", 9, "ab漢字XY", 4},
      {"emoji counts as its stand-in", "abcdefghijklm", "abcdefghijklm😀", 14, "abcdefghijklm😀", -1},
      {"emoji never split", "abcdefghijklmn", "abcdefghijklmn😀", 14, "abcdefghijklmn", 14},
      {"pairs that share a high half", "😀", "😁😀", 1, "😀", 0},
      {"room shrank: the end goes", "abcdef", "abcdefg", 4, "abcd", 4},
      {"whole text set", "", "一二三四五六七八", 14, "一二三四五六七", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FittedText f = fit_cp932_edit(QString::fromUtf8(c.before), QString::fromUtf8(c.after), c.bytes);
    EXPECT_EQ(f.text, QString::fromUtf8(c.kept));
    EXPECT_EQ(f.cursor, c.cursor);
  }
}

}  // namespace
}  // namespace tarvik
