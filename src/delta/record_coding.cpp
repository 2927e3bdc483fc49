// SPDX-License-Identifier: GPL-3.0-or-later
#include "delta/record_coding.h"

#include <memory>
#include <zstd.h>

namespace tarvik::net::delta {
namespace {

static_assert(ZSTD_COMPRESSBOUND(wire::kRecordSize) <= wire::kMaxCodedRecord,
              "a coded record must fit its frame whatever the record holds");

// The fastest level: what changes between two records is a few scattered
// bytes among zeros, which no slower level codes much shorter.
constexpr int kLevel = 1;

struct CompressorFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DecompressorFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One context of each per thread, made on first use: making one costs far
// more than coding a record. Neither keeps anything of one frame for the next.
ZSTD_CCtx* compressor() {
  thread_local std::unique_ptr<ZSTD_CCtx, CompressorFree> c(ZSTD_createCCtx());
  return c.get();
}
ZSTD_DCtx* decompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, DecompressorFree> d(ZSTD_createDCtx());
  return d.get();
}

Record difference(const Record& a, const Record* b) {
  if (!b) return a;
  Record d;
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = a[i] ^ (*b)[i];
  return d;
}

}  // namespace

wire::Bytes code_record(const Record& record, const Record* previous) {
  const Record change = difference(record, previous);
  wire::Bytes out(ZSTD_COMPRESSBOUND(wire::kRecordSize));
  // Cannot fail: the room is the bound zstd gives for any input of this size.
  const std::size_t n = ZSTD_compressCCtx(compressor(), out.data(), out.size(), change.data(), change.size(), kLevel);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

std::optional<Record> rebuild_record(std::span<const std::uint8_t> coded, const Record* previous) {
  if (coded.empty() || coded.size() > wire::kMaxCodedRecord) return std::nullopt;
  // The size first, from the frame's header: exactly a record, declared.
  if (ZSTD_getFrameContentSize(coded.data(), coded.size()) != wire::kRecordSize) return std::nullopt;
  // One frame and nothing after it (a second frame would be decompressed too).
  if (ZSTD_findFrameCompressedSize(coded.data(), coded.size()) != coded.size()) return std::nullopt;
  Record change;
  const std::size_t n = ZSTD_decompressDCtx(decompressor(), change.data(), change.size(), coded.data(), coded.size());
  if (ZSTD_isError(n) || n != change.size()) return std::nullopt;
  return difference(change, previous);
}

}  // namespace tarvik::net::delta
