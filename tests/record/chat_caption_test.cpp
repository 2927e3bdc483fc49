// SPDX-License-Identifier: GPL-3.0-or-later
// The chat line, the input cut and the caption.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "record/caption.h"
#include "record/chat.h"
#include "record/context.h"
#include "record/message_types.h"
#include "record/sjis.h"
#include "support/fake_window.h"

namespace tarvik {
namespace {

using testing::FakeWindow;

// Reinterprets a char8_t literal as a char string without changing its bytes, so UTF-8
// expectations compare directly with std::string results.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }
// Test inputs written as UTF-8 literals are turned into the sjis form, the form in which the
// context and chat calls take names and texts; "あ" comes out as two bytes, as the chat tests
// count.
std::string sj(const char8_t* s) { return sjis::from_utf8(u8s(s)); }

// --- caption ---

struct CaptionCase {
  int players;
  bool host;
  std::int32_t points;
  const char8_t* caption;
};

class CaptionTest : public ::testing::TestWithParam<CaptionCase> {};

// show_caption builds the caption from the room title, the player count right-aligned in two
// columns before "/ 50", "HOST" only when hosting, and the points in eight columns after "p:",
// then puts players and points on the side panel as plain decimals.
TEST_P(CaptionTest, WritesCaptionAndSidePanel) {
  const CaptionCase& c = GetParam();
  FakeWindow win;
  Context ctx(win);
  ctx.room_title = sj(u8"待合室");
  ctx.player_count = c.players;
  ctx.hosts_session = c.host;
  ctx.sp.points = c.points;
  show_caption(ctx);
  EXPECT_EQ(win.caption(), u8s(c.caption));
  ASSERT_EQ(win.side_values.size(), 1u);
  EXPECT_EQ(win.side_values[0].first, std::to_string(c.players));
  EXPECT_EQ(win.side_values[0].second, std::to_string(c.points));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, CaptionTest,
    ::testing::Values(CaptionCase{3, 1, 12, u8"待合室 3/ 50　HOST　p:      12"},
                      CaptionCase{3, 0, 12, u8"待合室 3/ 50　p:      12"},
                      CaptionCase{3, 1, 0, u8"待合室 3/ 50　HOST　p:       0"},
                      CaptionCase{9, 0, 0, u8"待合室 9/ 50　p:       0"},
                      CaptionCase{50, 0, 0, u8"待合室50/ 50　p:       0"},
                      CaptionCase{1, 0, 123456789, u8"待合室 1/ 50　p:********"},
                      CaptionCase{1, 0, -5, u8"待合室 1/ 50　p:      -5"},
                      CaptionCase{1, 0, INT_MIN, u8"待合室 1/ 50　p:?????"},
                      CaptionCase{1, 1, INT_MAX, u8"待合室 1/ 50　HOST　p:?????"}));

// --- chat ---

TEST(ChatLine, IsNameThenTextCutToTheShownLength) {
  EXPECT_EQ(chat_line("ab", "cd"), "ab>cd");
  EXPECT_EQ(chat_line("", ""), ">");
  EXPECT_EQ(chat_line(std::string(14, 'n'), std::string(270, 't')).size(), kChatLineMax);
  // A two-byte character that would straddle byte 255 is left out whole.
  const std::string name(13, 'n');                    // 13 + 1 = 14 bytes before the text
  const std::string text = std::string(240, 't') + sj(u8"あ");  // bytes 255 and 256 are "あ"
  const std::string line = chat_line(name, text);
  // 13 + 1 + 240 = 254 bytes; the two-byte "あ" would end at byte 256, past the 255 of
  // kChatLineMax, so it is dropped and the line ends on a "t".
  EXPECT_EQ(line.size(), 254u);
  EXPECT_EQ(line.back(), 't');
}

struct LimitCase {
  std::size_t name_bytes;
  std::size_t limit;
};

class ChatLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ChatLimitTest, KeepsTextAndShownLineInBounds) {
  const std::string name(GetParam().name_bytes, 'n');
  const std::size_t limit = chat_input_limit(name);
  EXPECT_EQ(limit, GetParam().limit);
  EXPECT_LE(limit, kTextMax);
  EXPECT_LE(name.size() + 1 + limit, kChatLineMax);
}

// Each limit is 255 - 1 - name bytes: a 14-byte name leaves 240, and a 254-byte name leaves
// nothing for text.
INSTANTIATE_TEST_SUITE_P(Names, ChatLimitTest,
                         ::testing::Values(LimitCase{14, 240}, LimitCase{0, 254}, LimitCase{1, 253},
                                           LimitCase{254, 0}));

TEST(FitChatInput, CutsAtAWholeCharacterOfTheCp932Form) {
  EXPECT_EQ(fit_chat_input("abc", 3), "abc");
  EXPECT_EQ(fit_chat_input("abcd", 3), "abc");
  // "あ" takes 2 bytes in CP932 (3 in UTF-8): 3 bytes hold "aあ", not "aあい".
  EXPECT_EQ(fit_chat_input(u8s(u8"aあい"), 3), u8s(u8"aあ"));
  // fit_chat_input returns the longest prefix of whole characters whose CP932 form fits the
  // budget: 4 bytes hold "a" (1) and "あ" (2), but "い" would need 2 more.
  EXPECT_EQ(fit_chat_input(u8s(u8"aあい"), 4), u8s(u8"aあ"));
  EXPECT_EQ(fit_chat_input(u8s(u8"aあい"), 5), u8s(u8"aあい"));
  // Half-width katakana is one byte in CP932.
  EXPECT_EQ(fit_chat_input(u8s(u8"ｱｲｳｴ"), 3), u8s(u8"ｱｲｳ"));
  // A character CP932 lacks goes as one "?".
  EXPECT_EQ(fit_chat_input(u8s(u8"😀ab"), 2), u8s(u8"😀a"));
  EXPECT_EQ(fit_chat_input("", 10), "");
  EXPECT_EQ(fit_chat_input("abc", 0), "");
}

class SendChatTest : public ::testing::Test {
 protected:
  SendChatTest() {
    ctx.own_name = sj(u8"たろう");
    ctx.sp.screen = 3;
  }
  FakeWindow win;
  Context ctx{win};
};

TEST_F(SendChatTest, EchoesLocallyThenSendsTypeZero) {
  ASSERT_TRUE(send_chat(ctx, sj(u8"やあ")));
  EXPECT_EQ(win.chat, std::vector<std::string>{u8s(u8"たろう>やあ")});
  EXPECT_EQ(win.sounds, std::vector<int>{3});
  ASSERT_EQ(win.sent_types(), std::vector<int>{MSG_CHAT});
  EXPECT_EQ(win.sent[0].chat_text(), sj(u8"やあ"));
  EXPECT_EQ(win.sent[0].screen, 3);
  EXPECT_TRUE(win.boxes.empty());
}

// Empty text is refused before anything is shown or sent.
TEST_F(SendChatTest, EmptyTextSendsNothing) {
  EXPECT_FALSE(send_chat(ctx, ""));
  EXPECT_TRUE(win.chat.empty());
  EXPECT_TRUE(win.sent.empty());
}

// 200 "あ" make 400 bytes; the limit of 248 is even, so the cut falls between characters, and the
// shown line is 6 + 1 + 248 = 255 bytes once converted back.
TEST_F(SendChatTest, OverlongTextIsCutToWhatFits) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += sj(u8"あ");  // 400 bytes
  ASSERT_TRUE(send_chat(ctx, text));
  const std::size_t limit = chat_input_limit(ctx.own_name);  // 255 - 7 = 248
  EXPECT_EQ(win.sent[0].chat_text().size(), limit);
  EXPECT_EQ(win.sent[0].chat_text(), text.substr(0, limit));
  EXPECT_EQ(sjis::from_utf8(win.chat[0]).size(), kChatLineMax);
}

// With send_result -1 the send fails, yet send_chat still returns true; the local echo stays and
// one warning box is shown.
TEST_F(SendChatTest, AFailedSendWarnsAndKeepsTheOwnLine) {
  win.send_result = -1;
  EXPECT_TRUE(send_chat(ctx, "hi"));
  EXPECT_EQ(win.chat.size(), 1u);
  ASSERT_EQ(win.boxes.size(), 1u);
  EXPECT_EQ(win.boxes[0].text, u8s(u8"通常メッセージ送信失敗"));
  EXPECT_EQ(win.boxes[0].caption, u8s(u8"ぷれいや～"));
  EXPECT_EQ(win.boxes[0].icon, MsgIcon::Warning);
}

TEST(ChatLog, ClearEmptiesIt) {
  FakeWindow win;
  Context ctx(win);
  add_chat_line(ctx, "a>b");
  clear_chat_log(ctx);
  EXPECT_TRUE(win.chat.empty());
  EXPECT_EQ(win.chat_clears, 1);
}

}  // namespace
}  // namespace tarvik
