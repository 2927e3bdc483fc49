// SPDX-License-Identifier: GPL-3.0-or-later
#include "delta/link_records.h"

#include <algorithm>

namespace tarvik::net::delta {

// A linear search, over at most capacity_ entries.
LinkRecords::Shared LinkRecords::last(std::uint32_t sender) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.sender == sender; });
  return it == entries_.end() ? nullptr : it->record;
}

// Erasing first keeps each sender at most once, and the push puts the latest at the back. The
// front is therefore the oldest, which the capacity check drops. Both ends call this in the same
// order, so they drop the same sender.
void LinkRecords::keep(std::uint32_t sender, Shared record) {
  std::erase_if(entries_, [&](const Entry& e) { return e.sender == sender; });
  entries_.push_back({sender, std::move(record)});
  if (entries_.size() > capacity_) entries_.erase(entries_.begin());
}

}  // namespace tarvik::net::delta
