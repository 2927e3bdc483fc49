// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: records over a link.
//
// The input is read twice. First as frames arriving at a link's receiving
// end that remembers a record of players 1, 2 and 3 (record_link.h): every
// record it hands on is exactly its own previous record of that sender (or
// none, for a record sent alone) combined with what the coded bytes
// decompress to on their own, of exactly a record's size; everything it
// refuses leaves what it remembers as it was; nothing else passes as a
// record.
//
// Then as a script for a sending end: each step a sender (more than a link
// remembers), a few bytes of its record changed, and whether the second of
// two links is a new connection; every record sent arrives on both links
// exactly as sent. The first kMaxSteps steps count: coding is what costs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <zstd.h>

#include "delta/record_frames.h"
#include "record_link.h"

using namespace tarvik::net;
using namespace tarvik::net::delta;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// What the coded bytes decompress to, by a zstd context of this target's own.
std::optional<Record> decompressed(std::span<const std::uint8_t> coded) {
  static ZSTD_DCtx* const own = ZSTD_createDCtx();
  Record out;
  const std::size_t n = ZSTD_decompressDCtx(own, out.data(), out.size(), coded.data(), coded.size());
  if (ZSTD_isError(n) || n != out.size()) return std::nullopt;
  return out;
}

void receive(std::span<const std::uint8_t> in) {
  LinkRecords received;
  fuzzing::remember_stored(received);
  std::map<std::uint32_t, LinkRecords::Shared> expected;  // what it should remember
  for (std::uint32_t s = 1; s <= fuzzing::kStoredSenders; ++s) expected[s] = received.last(s);
  std::size_t used = 0;
  for (;;) {
    auto d = wire::decode_frame(in.subspan(used));
    if (d.status != wire::DecodeStatus::Ok) break;
    used += d.consumed;
    const wire::Frame& f = d.frame;
    auto record = f.kind == wire::Kind::Record ? wire::parse_record(f.body) : std::nullopt;
    const LinkRecords::Shared previous = record ? received.last(record->from) : nullptr;
    wire::Bytes data_frame;
    switch (take_incoming(f, received, data_frame)) {
      case Arrival::AsIs:
        require(f.kind != wire::Kind::Record);
        require(f.kind != wire::Kind::Data || f.body.size() != wire::kDataHeaderSize + wire::kRecordSize);
        break;
      case Arrival::Broken:
        if (record) require(received.last(record->from) == previous);
        break;
      case Arrival::Rebuilt: {
        require(record.has_value());
        require(record->base == wire::RecordBase::None || previous != nullptr);
        auto change = decompressed(record->coded);
        require(change.has_value());
        Record built = *change;
        if (record->base == wire::RecordBase::Previous)
          for (std::size_t i = 0; i < built.size(); ++i) built[i] ^= (*previous)[i];
        require(data_frame == wire::encode_data(record->from, record->seq, built));
        require(received.last(record->from) && *received.last(record->from) == built);
        expected[record->from] = received.last(record->from);
        break;
      }
    }
    // Nothing else it remembers changed (a sender may have been forgotten).
    for (const auto& [sender, kept] : expected) {
      auto now = received.last(sender);
      require(!now || now == kept);
    }
    require(received.senders() <= wire::kRecordSendersPerLink);
  }
}

constexpr int kMaxSteps = 100;

void send(std::span<const std::uint8_t> in) {
  RecordCoder coder;
  LinkRecords a_sent, a_received, b_sent, b_received;
  std::map<std::uint32_t, Record> records;
  std::uint32_t seq = 0;
  std::size_t pos = 0;
  auto next = [&]() -> std::uint8_t { return pos < in.size() ? in[pos++] : 0; };
  for (int steps = 0; steps < kMaxSteps && pos + 2 <= in.size(); ++steps) {
    const std::uint32_t sender = 1 + next() % (wire::kRecordSendersPerLink + 8);
    const std::uint8_t step = next();
    if (step & 0x80) b_sent = b_received = LinkRecords();  // a new connection
    Record& r = records.try_emplace(sender, fuzzing::stored_record(sender)).first->second;
    for (int k = step & 7; k > 0 && pos + 3 <= in.size(); --k) {
      const std::size_t at = (next() | (next() << 8)) % r.size();
      r[at] = next();
    }
    auto frame = std::make_shared<const wire::Bytes>(wire::encode_data(sender, ++seq, r));
    for (auto [sent, received] : {std::pair{&a_sent, &a_received}, std::pair{&b_sent, &b_received}}) {
      const SharedFrame coded = coder.outgoing(frame, *sent);
      auto d = wire::decode_frame(*coded);
      require(d.status == wire::DecodeStatus::Ok && d.frame.kind == wire::Kind::Record);
      wire::Bytes data_frame;
      require(take_incoming(d.frame, *received, data_frame) == Arrival::Rebuilt);
      require(data_frame == *frame);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  receive(in);
  send(in);
  return 0;
}
