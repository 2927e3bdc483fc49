// SPDX-License-Identifier: GPL-3.0-or-later
// Writes seed inputs for record_fuzz into the folder given: frames as a
// link's receiving end meets them, coded by the real coder against the
// records that end remembers, and the coded sizes at and past each bound.
//
// Usage: record_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zstd.h>

#include "delta/record_frames.h"
#include "record_link.h"

using namespace tarvik::net;
using namespace tarvik::net::delta;

namespace {

// Concatenates the frames in order, so one seed holds several frames back to back, as a connection
// reads them.
wire::Bytes joined(std::initializer_list<wire::Bytes> frames) {
  wire::Bytes out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Takes the record by value and returns the copy with one byte set, leaving the caller's record as
// it was.
Record changed(Record r, std::size_t at, std::uint8_t v) {
  r[at] = v;
  return r;
}

// zstd's own frame of `size` zero bytes.
wire::Bytes zeros_frame(std::size_t size) {
  std::vector<std::uint8_t> zeros(size, 0);
  wire::Bytes out(ZSTD_compressBound(size));
  // The buffer is sized by ZSTD_compressBound and then cut to the length ZSTD_compress reports, at
  // level 1.
  out.resize(ZSTD_compress(out.data(), out.size(), zeros.data(), zeros.size(), 1));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const wire::Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  };

  // These are the exact records remember_stored keeps for senders 1 and 2, so deltas coded against
  // them match what the receiving end holds.
  const Record one = fuzzing::stored_record(1);
  const Record two = fuzzing::stored_record(2);
  const Record one_next = changed(one, 300, 0x41);
  // delta codes r against previous and marks the base Previous; alone below codes r with no base
  // and marks it None.
  auto delta = [](std::uint32_t from, std::uint32_t seq, const Record& r, const Record& previous) {
    return wire::encode_record(from, seq, wire::RecordBase::Previous, code_record(r, &previous));
  };
  auto alone = [](std::uint32_t from, std::uint32_t seq, const Record& r) {
    return wire::encode_record(from, seq, wire::RecordBase::None, code_record(r, nullptr));
  };

  // The second frame is coded against the first frame's record, not the stored one, so it decodes
  // right only if the receiver chains them.
  write("delta_on_stored", joined({delta(1, 5, one_next, one), delta(1, 6, changed(one_next, 7, 1), one_next)}));
  // Sender 9 has nothing stored; its first frame stands alone and gives it a record for the
  // following delta.
  write("alone_then_delta", joined({alone(9, 1, two), delta(9, 2, changed(two, 2000, 9), two)}));
  // Sender 8 has nothing stored, so this delta has no previous record to apply to.
  write("delta_of_a_stranger", delta(8, 1, one_next, one));
  write("data_with_a_record", wire::encode_data(2, 3, two));
  write("data_small", wire::encode_data(2, 3, wire::Bytes{1, 2, 3}));
  // The content unpacks to one byte short of kRecordSize here, and to one byte past it on the next
  // line.
  write("record_size_less_one", wire::encode_record(1, 2, wire::RecordBase::Previous, zeros_frame(wire::kRecordSize - 1)));
  write("record_size_and_one", wire::encode_record(1, 2, wire::RecordBase::Previous, zeros_frame(wire::kRecordSize + 1)));
  // One mebibyte of zeros unpacks far past any record while the zstd frame itself stays small.
  write("content_far_too_large", wire::encode_record(1, 2, wire::RecordBase::None, zeros_frame(1 << 20)));
  write("coded_at_the_bound", wire::encode_record(3, 2, wire::RecordBase::None, wire::Bytes(wire::kMaxCodedRecord, 0)));
  wire::Bytes past = wire::encode_record(3, 2, wire::RecordBase::None, wire::Bytes(wire::kMaxCodedRecord, 0));
  // The appended byte makes the frame as long as its raised length claims.
  past.push_back(0);
  past[0] += 1;  // the length says one more
  write("coded_past_the_bound", past);
  // A real delta coding with a middle byte flipped and its last byte dropped.
  wire::Bytes bad = code_record(one_next, &one);
  bad[bad.size() / 2] ^= 0xFF;
  bad.pop_back();
  write("bad_coding", wire::encode_record(1, 2, wire::RecordBase::Previous, bad));
  write("unknown_base", [&] {
    wire::Bytes f = delta(1, 2, one_next, one);
    // Overwrites the base byte, which follows the length field, the kind byte and the data header,
    // with 7.
    f[wire::kLengthSize + 1 + wire::kDataHeaderSize] = 7;
    return f;
  }());
  // For the sending script: senders and changes.
  write("script", wire::Bytes{1, 3, 0x2c, 0x01, 0x55, 0, 0, 9, 2, 1, 10, 0, 7, 0x83, 1, 0, 1, 70, 0});
  return 0;
}
