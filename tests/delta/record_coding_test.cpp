// SPDX-License-Identifier: GPL-3.0-or-later
// One record coded alone or against the previous one, and rebuilt; and every
// kind of coded bytes that must not rebuild a record.
#include <gtest/gtest.h>

#include <random>
#include <zstd.h>

#include "delta/lounge_records.h"
#include "delta/record_coding.h"

namespace tarvik::net::delta {
namespace {

using testing::record_of;

Record noise(unsigned seed) {
  std::mt19937 rng(seed);
  Record r;
  for (auto& b : r) b = static_cast<std::uint8_t>(rng());
  return r;
}

TEST(RecordCoding, RebuildsEveryRecordExactlyAloneAndOnItsPrevious) {
  const StatePacket lobby = testing::lobby_player("たろう");
  const StatePacket talking = testing::chat(lobby, "こんにちは、みなさん");
  struct Case {
    const char* what;
    Record previous;
    Record record;
  };
  const Case cases[] = {
      {"a chat line after the lobby", record_of(lobby), record_of(talking)},
      {"a shorter chat line after a longer one", record_of(talking), record_of(testing::chat(lobby, "はい"))},
      {"a Reversi move", record_of(talking), record_of(testing::reversi_move(lobby, 2, 5, 4))},
      {"a Bingo ball", record_of(lobby), record_of(testing::bingo_ball(lobby, 3, 47))},
      {"the same record again", record_of(talking), record_of(talking)},
      {"noise after noise", noise(1), noise(2)},
      {"zeros after noise", noise(3), Record{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const wire::Bytes alone = code_record(c.record, nullptr);
    const wire::Bytes against = code_record(c.record, &c.previous);
    for (const auto* coded : {&alone, &against}) {
      ASSERT_FALSE(coded->empty());
      EXPECT_LE(coded->size(), wire::kMaxCodedRecord);
    }
    auto rebuilt_alone = rebuild_record(alone, nullptr);
    ASSERT_TRUE(rebuilt_alone);
    EXPECT_EQ(*rebuilt_alone, c.record);
    auto rebuilt = rebuild_record(against, &c.previous);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, c.record);
  }
}

TEST(RecordCoding, WhatDidNotChangeCostsAlmostNothing) {
  const Record previous = record_of(testing::chat(testing::lobby_player("はなこ"), "ではまた"));
  const Record record = record_of(testing::bingo_ball(testing::lobby_player("はなこ"), 0, 12));
  // The point of coding against the previous record: a message costs what
  // it changed, not the record.
  EXPECT_LT(code_record(record, &previous).size(), wire::kRecordSize / 20);
  EXPECT_LT(code_record(record, &record).size(), code_record(record, nullptr).size());
}

// A zstd frame of `content`, as another coder might make it.
wire::Bytes zstd_frame(std::span<const std::uint8_t> content, bool declare_size = true) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
  wire::Bytes out(ZSTD_compressBound(content.size()) + 16);
  std::size_t n;
  if (declare_size) {
    n = ZSTD_compress2(c, out.data(), out.size(), content.data(), content.size());
  } else {
    // Streamed without a pledged size: the frame does not say how large it is.
    ZSTD_inBuffer in{content.data(), content.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    n = ZSTD_compressStream2(c, &o, &in, ZSTD_e_end);
    n = ZSTD_isError(n) ? n : o.pos;
  }
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

wire::Bytes joined(wire::Bytes a, const wire::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RecordCoding, RefusesWhatDoesNotRebuildARecord) {
  const Record record = record_of(testing::chat(testing::lobby_player("じろう"), "またね"));
  const wire::Bytes good = code_record(record, nullptr);
  const wire::Bytes short_content(wire::kRecordSize - 1, 7);
  const wire::Bytes long_content(wire::kRecordSize + 1, 7);
  const wire::Bytes huge_content(1 << 20, 0);
  wire::Bytes truncated = good;
  truncated.pop_back();
  // A skippable frame: magic, length, then bytes zstd passes over.
  wire::Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
  wire::Bytes padded_to_the_bound = good;
  padded_to_the_bound.resize(wire::kMaxCodedRecord + 1, 0);

  struct Case {
    const char* what;
    wire::Bytes coded;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"not zstd", wire::Bytes(64, 0xAB)},
      {"a record's size less one", zstd_frame(short_content)},
      {"a record's size and one more", zstd_frame(long_content)},
      {"a megabyte of zeros", zstd_frame(huge_content)},
      {"a size not declared", zstd_frame(record, false)},
      {"two frames", joined(good, good)},
      {"a byte after the frame", joined(good, {0})},
      {"a skippable frame before", joined(skippable, good)},
      {"a skippable frame alone", skippable},
      {"cut short", truncated},
      {"past the bound", padded_to_the_bound},
  };
  for (const auto& c : cases) EXPECT_FALSE(rebuild_record(c.coded, nullptr)) << c.what;
  // The same bytes against a previous record fare no better.
  for (const auto& c : cases) EXPECT_FALSE(rebuild_record(c.coded, &record)) << c.what;
}

}  // namespace
}  // namespace tarvik::net::delta
