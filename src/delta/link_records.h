// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one end of a link remembers to code records against: the last record
// of each sender that went over the link. Both ends keep the same records in
// the same order, so they remember and forget the same ones: at most
// `capacity` senders, the one whose record went over longest ago forgotten
// first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "delta/record_coding.h"

namespace tarvik::net::delta {

class LinkRecords {
 public:
  // Shared: a host's links that carried the same record hold one copy of it,
  // and by that copy tell which of them code the next record alike.
  using Shared = std::shared_ptr<const Record>;

  explicit LinkRecords(std::size_t capacity = wire::kRecordSendersPerLink) : capacity_(capacity) {}

  // The last record of `sender` on this link; none when it sent none yet, or
  // was forgotten.
  Shared last(std::uint32_t sender) const;
  void keep(std::uint32_t sender, Shared record);
  std::size_t senders() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t sender;
    Shared record;
  };
  std::size_t capacity_;
  std::vector<Entry> entries_;  // the latest kept last
};

}  // namespace tarvik::net::delta
