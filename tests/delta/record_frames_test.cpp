// SPDX-License-Identifier: GPL-3.0-or-later
// Records over a link: coded by the sending end against what it remembers,
// rebuilt by the receiving end into the very Data frame that was sent; one
// coding shared by the links that remember the same record; and what the
// receiving end refuses, leaving what it remembers as it was.
#include <gtest/gtest.h>

#include "delta/lounge_records.h"
#include "delta/record_frames.h"

namespace tarvik::net::delta {
namespace {

using testing::record_of;

SharedFrame data_frame(std::uint32_t from, std::uint32_t seq, const StatePacket& p) {
  return std::make_shared<const wire::Bytes>(wire::encode_data(from, seq, record_of(p)));
}

wire::Frame frame_of(const wire::Bytes& whole) {
  auto d = wire::decode_frame(whole);
  EXPECT_EQ(d.status, wire::DecodeStatus::Ok);
  return d.frame;
}

wire::RecordBase base_of(const SharedFrame& coded) { return wire::parse_record(frame_of(*coded).body)->base; }

// Both ends of one link.
struct Link {
  LinkRecords sent;
  LinkRecords received;
  explicit Link(std::size_t capacity = wire::kRecordSendersPerLink) : sent(capacity), received(capacity) {}

  // What the receiving end hands on of `frame`, sent through `coder`.
  wire::Bytes carry(RecordCoder& coder, const SharedFrame& frame) {
    const SharedFrame coded = coder.outgoing(frame, sent);
    wire::Bytes rebuilt;
    switch (take_incoming(frame_of(*coded), received, rebuilt)) {
      case Arrival::AsIs: return *coded;
      case Arrival::Rebuilt: return rebuilt;
      case Arrival::Broken: break;
    }
    ADD_FAILURE() << "the receiving end refused what the sending end made";
    return {};
  }
};

TEST(RecordFrames, EveryRecordArrivesAsTheDataFrameThatWasSent) {
  RecordCoder coder;
  Link link;
  const StatePacket a = testing::lobby_player("あきら");
  const StatePacket b = testing::lobby_player("ゆうこ");
  const std::vector<std::pair<std::uint32_t, StatePacket>> messages = {
      {7, testing::chat(a, "よろしく")},
      {9, testing::chat(b, "こちらこそ")},
      {7, testing::reversi_move(a, 0, 2, 3)},
      {9, testing::bingo_ball(b, 0, 33)},
      {7, testing::chat(testing::reversi_move(a, 0, 2, 3), "次は負けない")},
      {7, testing::chat(testing::reversi_move(a, 0, 2, 3), "次は負けない")},
  };
  std::uint32_t seq = 0;
  for (const auto& [from, packet] : messages) {
    const SharedFrame frame = data_frame(from, ++seq, packet);
    EXPECT_EQ(link.carry(coder, frame), *frame) << seq;
  }
  // Frames that are not records pass untouched, a Data frame of another size too.
  for (const wire::Bytes& other : {wire::encode_data(7, 99, wire::Bytes{1, 2, 3}), wire::encode_heartbeat(5),
                                   wire::encode_player_left(9)}) {
    auto frame = std::make_shared<const wire::Bytes>(other);
    EXPECT_EQ(coder.outgoing(frame, link.sent), frame);
    EXPECT_EQ(link.carry(coder, frame), other);
  }
}

TEST(RecordFrames, TheFirstRecordOfASenderOnALinkGoesAloneTheNextAgainstIt) {
  RecordCoder coder;
  LinkRecords sent;
  const StatePacket a = testing::lobby_player("まこと");
  EXPECT_EQ(base_of(coder.outgoing(data_frame(3, 1, a), sent)), wire::RecordBase::None);
  EXPECT_EQ(base_of(coder.outgoing(data_frame(3, 2, testing::chat(a, "やあ")), sent)), wire::RecordBase::Previous);
  EXPECT_EQ(base_of(coder.outgoing(data_frame(4, 1, a), sent)), wire::RecordBase::None);
  // A new connection remembers nothing: what is sent again there goes alone.
  LinkRecords fresh;
  EXPECT_EQ(base_of(coder.outgoing(data_frame(3, 2, testing::chat(a, "やあ")), fresh)), wire::RecordBase::None);
}

TEST(RecordFrames, LinksThatRememberTheSameRecordShareOneCoding) {
  RecordCoder coder;
  const StatePacket a = testing::lobby_player("ひろし");
  std::vector<LinkRecords> links(5);
  const SharedFrame first = data_frame(3, 1, a);
  for (int i = 0; i < 4; ++i) coder.outgoing(first, links[static_cast<std::size_t>(i)]);
  // links[4] joined later and never had the first record.
  const SharedFrame second = data_frame(3, 2, testing::chat(a, "みんな元気？"));
  std::vector<SharedFrame> coded;
  for (auto& link : links) coded.push_back(coder.outgoing(second, link));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(coded[static_cast<std::size_t>(i)], coded[0]) << i;
  EXPECT_NE(coded[4], coded[0]);
  EXPECT_EQ(base_of(coded[0]), wire::RecordBase::Previous);
  EXPECT_EQ(base_of(coded[4]), wire::RecordBase::None);
  // From here on all five remember the same record again.
  const SharedFrame third = data_frame(3, 3, testing::chat(a, "それでは"));
  coded.clear();
  for (auto& link : links) coded.push_back(coder.outgoing(third, link));
  for (const auto& c : coded) EXPECT_EQ(c, coded[0]);
}

TEST(RecordFrames, TheCoderKeepsNoFrameOfTheCallerAlive) {
  // A sender's own frame counts as its backlog until the links have written
  // it: the coder must not hold it any longer.
  RecordCoder coder;
  LinkRecords sent;
  SharedFrame frame = data_frame(3, 1, testing::lobby_player("けん"));
  std::weak_ptr<const wire::Bytes> watch = frame;
  SharedFrame coded = coder.outgoing(frame, sent);
  frame.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(RecordFrames, BothEndsForgetTheSameSenders) {
  RecordCoder coder;
  Link link(2);
  std::uint32_t seq = 0;
  for (std::uint32_t from : {1u, 2u, 3u, 1u, 3u, 2u, 2u, 1u}) {
    const SharedFrame frame = data_frame(from, ++seq, testing::chat(testing::lobby_player("だれか"), "ひとこと"));
    EXPECT_EQ(link.carry(coder, frame), *frame) << seq;
  }
  EXPECT_EQ(link.sent.senders(), 2u);
  EXPECT_EQ(link.received.senders(), 2u);
}

TEST(RecordFrames, TheReceivingEndRefusesWhatItCannotRebuildAndRemembersAsBefore) {
  RecordCoder coder;
  Link link;
  const StatePacket a = testing::lobby_player("さくら");
  link.carry(coder, data_frame(5, 1, a));
  const LinkRecords::Shared remembered = link.received.last(5);
  ASSERT_NE(remembered, nullptr);

  const wire::Bytes good_next = code_record(record_of(testing::chat(a, "ね")), remembered.get());
  wire::Bytes cut = good_next;
  cut.resize(cut.size() / 2);
  struct Case {
    const char* what;
    wire::Bytes frame;
  };
  const Case cases[] = {
      {"a Data frame with a record's size", wire::encode_data(5, 2, record_of(a))},
      {"against a record of a sender never heard",
       wire::encode_record(6, 1, wire::RecordBase::Previous, code_record(record_of(a), nullptr))},
      {"an unknown base", wire::encode_record(5, 2, static_cast<wire::RecordBase>(2), good_next)},
      {"a cut coding", wire::encode_record(5, 2, wire::RecordBase::Previous, cut)},
      {"not zstd at all", wire::encode_record(5, 2, wire::RecordBase::None, wire::Bytes(40, 0x33))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wire::Bytes rebuilt;
    EXPECT_EQ(take_incoming(frame_of(c.frame), link.received, rebuilt), Arrival::Broken);
    EXPECT_EQ(link.received.last(5), remembered);
    EXPECT_EQ(link.received.last(6), nullptr);
    EXPECT_EQ(link.received.senders(), 1u);
  }
  // And the good one still rebuilds on what it remembers.
  wire::Bytes rebuilt;
  EXPECT_EQ(take_incoming(frame_of(wire::encode_record(5, 2, wire::RecordBase::Previous, good_next)), link.received,
                          rebuilt),
            Arrival::Rebuilt);
  EXPECT_EQ(rebuilt, wire::encode_data(5, 2, record_of(testing::chat(a, "ね"))));
}

}  // namespace
}  // namespace tarvik::net::delta
