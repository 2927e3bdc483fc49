// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records on a link: a Data frame whose payload is a record leaves as a
// Record frame coded against what the sending end remembers, and the
// receiving end turns it back into that very Data frame before anything else
// sees it. Everything else travels as it is.
//
// The memory belongs to one connection and starts empty on both ends, and
// TCP delivers its frames in order or not at all: so the receiving end always
// holds the record the sender coded against. Whatever is sent again (a
// resume, frames held through a host change, a sender's latest messages)
// goes on a new connection, where each sender's first record goes alone.
#include <cstdint>
#include <memory>
#include <vector>

#include "delta/link_records.h"
#include "wire/wire.h"

namespace tarvik::net {

using SharedFrame = std::shared_ptr<const wire::Bytes>;

namespace delta {

// The sending side. One coder serves every link of a session (on one
// thread): the links a frame goes to that remember the same previous record
// of its sender share one coding of it. A host relays each message to every
// member, and all of them usually remember the same record: one coding per
// message, not one per member.
class RecordCoder {
 public:
  // The frame as a link with memory `sent` carries it; `sent` then holds its
  // record.
  SharedFrame outgoing(const SharedFrame& frame, LinkRecords& sent);

 private:
  struct Coding {
    LinkRecords::Shared previous;
    std::weak_ptr<const wire::Bytes> frame;  // while a link has it queued
  };
  std::weak_ptr<const wire::Bytes> current_;  // the frame last coded
  LinkRecords::Shared record_;                // its record, shared by the links
  std::vector<Coding> codings_;               // of that record
};

// The receiving side: what the link hands on of a frame that came over it.
enum class Arrival {
  AsIs,     // not a record: hand it on as it came
  Rebuilt,  // a Record frame: hand on the Data frame rebuilt from it
  Broken,   // a violation: a Data frame with a record's size, or a record
            // that does not rebuild (then `received` is as it was)
};
// For a Record frame, `data_frame` gets the whole Data frame it stands for
// and `received` its record.
Arrival take_incoming(const wire::Frame& frame, LinkRecords& received, wire::Bytes& data_frame);

}  // namespace delta
}  // namespace tarvik::net
