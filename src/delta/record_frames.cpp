// SPDX-License-Identifier: GPL-3.0-or-later
#include "delta/record_frames.h"

#include <algorithm>

namespace tarvik::net::delta {
namespace {

// Two weak or shared pointers are equal when neither owner_before the other.
bool same_object(const std::weak_ptr<const wire::Bytes>& a, const SharedFrame& b) {
  // Compared by owner: an expired pointer still holds its control block, so
  // a new frame can never pass for the one before.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

SharedFrame RecordCoder::outgoing(const SharedFrame& frame, LinkRecords& sent) {
  const std::span<const std::uint8_t> whole(*frame);
  // The byte right after the length prefix is the frame kind; anything that is not a Data frame
  // travels unchanged.
  if (whole.size() <= wire::kLengthSize || whole[wire::kLengthSize] != static_cast<std::uint8_t>(wire::Kind::Data))
    return frame;
  auto data = wire::parse_data(whole.subspan(wire::kLengthSize + 1));
  if (!data || data->payload.size() != wire::kRecordSize) return frame;
  // A new frame object replaces the cached record and its codings. The same frame sent to another
  // link keeps them, so that link can reuse a coding.
  if (!same_object(current_, frame)) {
    current_ = frame;
    Record r;
    std::copy(data->payload.begin(), data->payload.end(), r.begin());
    record_ = std::make_shared<const Record>(r);
    codings_.clear();
  }
  LinkRecords::Shared previous = sent.last(data->from);
  // Codings are matched by which shared copy of the previous record a link remembers, not by its
  // bytes. A null previous matches the coding that stands alone.
  auto known = std::find_if(codings_.begin(), codings_.end(), [&](const Coding& c) { return c.previous == previous; });
  // A coding is reused only while some link still holds its frame. Once that frame has expired, it
  // is coded again and the existing entry is pointed at the new frame.
  SharedFrame coded = known != codings_.end() ? known->frame.lock() : nullptr;
  if (!coded) {
    coded = std::make_shared<const wire::Bytes>(
        wire::encode_record(data->from, data->seq, previous ? wire::RecordBase::Previous : wire::RecordBase::None,
                            code_record(*record_, previous.get())));
    if (known != codings_.end())
      known->frame = coded;
    else
      codings_.push_back({previous, coded});
  }
  // Every link keeps the one shared record_ copy. At the next frame of this sender, links that
  // were sent alike therefore find equal previous pointers.
  sent.keep(data->from, record_);
  return coded;
}

Arrival take_incoming(const wire::Frame& frame, LinkRecords& received, wire::Bytes& data_frame) {
  // A record-sized payload must come as a Record frame, so a Data frame of exactly that size is a
  // violation. Any other Data frame passes.
  if (frame.kind == wire::Kind::Data)
    return frame.body.size() == wire::kDataHeaderSize + wire::kRecordSize ? Arrival::Broken : Arrival::AsIs;
  if (frame.kind != wire::Kind::Record) return Arrival::AsIs;
  auto r = wire::parse_record(frame.body);
  if (!r) return Arrival::Broken;
  LinkRecords::Shared previous;
  if (r->base == wire::RecordBase::Previous) {
    previous = received.last(r->from);
    if (!previous) return Arrival::Broken;  // a record this end never had
  }
  auto record = rebuild_record(r->coded, previous.get());
  if (!record) return Arrival::Broken;
  data_frame = wire::encode_data(r->from, r->seq, *record);
  // The record is kept only after it has rebuilt. Each receiving link holds its own copy.
  received.keep(r->from, std::make_shared<const Record>(*record));
  return Arrival::Rebuilt;
}

}  // namespace tarvik::net::delta
