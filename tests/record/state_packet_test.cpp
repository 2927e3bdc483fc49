// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "record/sjis.h"
#include "record/state_packet.h"

namespace tarvik {
namespace {

// Every field of the record, where it lies on the wire and how big it is.
struct FieldCase {
  const char* name;
  std::size_t offset;
  std::size_t size;
  // The offset and size the compiler actually gave the member, filled in by offsetof and sizeof
  // through FIELD.
  std::size_t actual_offset;
  std::size_t actual_size;
};

#define FIELD(f, off, sz) FieldCase{#f, off, sz, offsetof(StatePacket, f), sizeof(StatePacket::f)}
// Listed in wire order, each field starts where the last one ended: name at 4 plus 21 bytes gives
// text's offset of 25, and old_maid_spare2 at 2242 plus 2 ends the record at 2244.
const FieldCase kFields[] = {
    FIELD(type, 0, 4),           FIELD(name, 4, 21),
    FIELD(text, 25, 271),        FIELD(sender_dpid, 296, 4),
    FIELD(marker, 300, 4),       FIELD(screen, 304, 4),
    FIELD(param1, 308, 4),       FIELD(param2, 312, 4),
    FIELD(param3, 316, 4),       FIELD(points, 320, 4),
    FIELD(board, 324, 1280),     FIELD(table_state, 1604, 20),
    FIELD(seat_name, 1624, 210), FIELD(bingo_open, 1834, 1),
    FIELD(bingo_new_game, 1835, 1), FIELD(bingo_hall_host, 1836, 4),
    FIELD(bingo_balls, 1840, 44), FIELD(bingo_stage, 1884, 4),
    FIELD(old_maid_table_state, 1888, 20), FIELD(old_maid_seat_name, 1908, 84),
    FIELD(old_maid_cards, 1992, 224),  FIELD(old_maid_dealt, 2216, 1),
    FIELD(old_maid_spare, 2217, 3),    FIELD(old_maid_seat_or_turn, 2220, 4),
    FIELD(old_maid_target, 2224, 4),   FIELD(old_maid_pick_marks, 2228, 14),
    FIELD(old_maid_spare2, 2242, 2),
};
#undef FIELD

// The walk fails on any gap or overlap between neighbours, and the final sizeof check rules out
// padding beyond kPacketSize.
TEST(StatePacketLayout, EveryFieldAtItsOffsetWithItsSize) {
  std::size_t next = 0;
  for (const auto& f : kFields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.actual_offset, f.offset);
    EXPECT_EQ(f.actual_size, f.size);
    EXPECT_EQ(f.offset, next) << "gap or overlap before this field";
    next = f.offset + f.size;
  }
  EXPECT_EQ(next, kPacketSize);
  EXPECT_EQ(sizeof(StatePacket), 2244u);
}

// Indexed accessors land on the bytes the wire layout names.
TEST(StatePacketLayout, IndexedCellsLandOnTheirBytes) {
  struct Case {
    const char* what;
    std::size_t offset;
    void (*write)(StatePacket&);
  };
  // Board cells step 160 bytes per column, 20 per row and 4 per table, so 8 columns fill the 1280
  // bytes; table states, bingo balls and old maid table states step 4, old maid cards 16 per slot
  // and 4 per seat, pick marks 1. The "table 3" and "old maid table 5" labels count from one, the
  // indices from zero.
  const Case cases[] = {
      {"board column 0 row 0 table 0", 324, [](StatePacket& p) { p.cell(0, 0, 0) = 7; }},
      {"board column 1 row 0 table 0", 324 + 160, [](StatePacket& p) { p.cell(1, 0, 0) = 7; }},
      {"board column 0 row 1 table 0", 324 + 20, [](StatePacket& p) { p.cell(0, 1, 0) = 7; }},
      {"board column 0 row 0 table 4", 324 + 16, [](StatePacket& p) { p.cell(0, 0, 4) = 7; }},
      {"board column 7 row 7 table 4", 324 + 160 * 7 + 20 * 7 + 16,
       [](StatePacket& p) { p.cell(7, 7, 4) = 7; }},
      {"table state of table 3", 1604 + 8, [](StatePacket& p) { p.table_state[2] = 7; }},
      {"bingo ball 10", 1840 + 40, [](StatePacket& p) { p.bingo_balls[10] = 7; }},
      {"old maid table 5", 1888 + 16, [](StatePacket& p) { p.old_maid_table_state[4] = 7; }},
      {"old maid slot 0 seat 1", 1992 + 4, [](StatePacket& p) { p.old_maid_card(0, 1) = 7; }},
      {"old maid slot 1 seat 0", 1992 + 16, [](StatePacket& p) { p.old_maid_card(1, 0) = 7; }},
      {"old maid slot 13 seat 3", 1992 + 16 * 13 + 12, [](StatePacket& p) { p.old_maid_card(13, 3) = 7; }},
      {"pick highlight 13", 2241, [](StatePacket& p) { p.old_maid_pick_marks[13] = 7; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatePacket p{};
    c.write(p);
    auto bytes = p.bytes();
    EXPECT_EQ(bytes[c.offset], 7);
    int nonzero = 0;
    for (auto b : bytes) nonzero += b != 0;
    // Exactly one nonzero byte shows the write touched no neighbouring field.
    EXPECT_EQ(nonzero, 1);
  }
}

TEST(StatePacketLayout, SeatNameOffsets) {
  StatePacket p{};
  p.set_seat_name(3, 1, "ab");
  // Seat names step 42 bytes a table and 21 a seat, which makes 5 tables of 2 seats in the
  // 210-byte field; old maid seat names step 21, four of them in 84 bytes.
  EXPECT_EQ(p.bytes()[1624 + 42 * 3 + 21], 'a');
  p.set_old_maid_seat_name(2, "x");
  EXPECT_EQ(p.bytes()[1908 + 42], 'x');
}

TEST(StatePacketText, ReadsStopAtTheFieldEndWithoutTerminator) {
  StatePacket p{};
  std::memset(&p, 'A', sizeof p);  // no zero anywhere, as a hostile peer might send
  // Each read returns the whole field when no zero byte ends it: 21 bytes of name, 271 of text.
  EXPECT_EQ(p.name_text(), std::string(21, 'A'));
  EXPECT_EQ(p.chat_text(), std::string(271, 'A'));
  EXPECT_EQ(p.seat_name_text(4, 1), std::string(21, 'A'));
  EXPECT_EQ(p.old_maid_seat_name_text(3), std::string(21, 'A'));
}

TEST(StatePacketText, WritesCutAtACharacterBoundary) {
  struct Case {
    const char* what;
    std::string utf8;
    std::size_t expect_bytes;
  };
  const Case cases[] = {
      // 20 ASCII bytes: the name keeps 14.
      {"ascii", "abcdefghijklmnopqrst", 14},
      // 10 kanji (20 bytes): 7 whole characters fit in 14 bytes.
      {"kanji", "漢字漢字漢字漢字漢字", 14},
      // One ASCII then kanji: 1 + 6 * 2 = 13 bytes; the seventh kanji would cut.
      {"mixed", "a漢字漢字漢字漢字", 13},
      // Half-width katakana are single bytes.
      {"half-width kana", "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatePacket p{};
    std::string sj = sjis::from_utf8(c.utf8);
    // set_name keeps at most 14 bytes and backs off to the last whole character, so a kanji that
    // would take bytes 14 and 15 is left out.
    p.set_name(sj);
    std::string got = p.name_text();
    EXPECT_EQ(got.size(), c.expect_bytes);
    EXPECT_EQ(got, sj.substr(0, c.expect_bytes));
    // Finding the replacement-character bytes in the UTF-8 form fails the case.
    EXPECT_EQ(sjis::to_utf8(got).find("\xEF\xBF\xBD"), std::string::npos) << "broken character";
  }
}

TEST(StatePacketText, LongTextsFitTheirFields) {
  StatePacket p{};
  // Filling with 'Z' (0x5A) makes both a missing terminator and any write past a field visible.
  std::memset(&p, 'Z', sizeof p);
  std::string kanji = sjis::from_utf8(std::string(200, 'x') + "漢字漢字漢字漢字漢字漢字漢字漢字");
  p.set_chat_text(kanji);                 // 200 + 32 bytes: fits
  EXPECT_EQ(p.chat_text(), kanji);
  std::string long_text = sjis::from_utf8("あ") + std::string(400, 'y');
  p.set_chat_text(long_text);
  // The text field keeps 270 bytes and a zero at index 270: "あ" takes two, so 268 of the "y" fit.
  EXPECT_EQ(p.chat_text().size(), 270u);
  EXPECT_EQ(p.text[270], 0);
  EXPECT_EQ(p.sender_dpid, 0x5A5A5A5Au) << "write ran past the text field";
  p.set_seat_name(0, 0, std::string(30, 'n'));
  EXPECT_EQ(p.seat_name_text(0, 0).size(), 20u);
  // A seat name keeps 20 bytes plus its terminator inside its 21, leaving the next seat's first
  // byte as it was.
  EXPECT_EQ(p.seat_name[0][1][0], 'Z') << "write ran into the next seat";
}

TEST(StatePacketWire, OnlyAWholeRecordIsTaken) {
  StatePacket src{};
  src.type = 7;
  src.points = -3;
  StatePacket dst{};
  auto b = src.bytes();
  EXPECT_TRUE(StatePacket::from_bytes(b, dst));
  EXPECT_EQ(dst.type, 7);
  EXPECT_EQ(dst.points, -3);
  StatePacket untouched{};
  untouched.type = 99;
  // from_bytes accepts exactly the record's 2244 bytes; a short or empty span returns false and
  // leaves the target untouched.
  EXPECT_FALSE(StatePacket::from_bytes(b.first(2243), untouched));
  EXPECT_EQ(untouched.type, 99);
  EXPECT_FALSE(StatePacket::from_bytes({}, untouched));
}

}  // namespace
}  // namespace tarvik
