// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who runs each of the five Old Maid tables, as this client knows it, and
// how a table's opening message (type 17) is judged when its host is known,
// unknown or has vanished. Tables are numbered 0..4 here.
#include <array>
#include <cstdint>

#include "record/state_packet.h"

namespace tarvik {

class TableHosts {
 public:
  // The host of table t; 0 unknown.
  std::uint32_t host(int t) const { return host_[t]; }
  // The known host's claim said the table was in use.
  bool claimed_in_use(int t) const { return in_use_[t]; }

  // id runs table t, its claim in use or fresh. A claim of a table in use
  // ends the wait for a vanished host's successor.
  void set(int t, std::uint32_t id, bool in_use) {
    host_[t] = id;
    in_use_[t] = in_use;
    if (in_use) vanished_[t] = false;
  }
  // id runs table t; what its claim said stays as it was.
  void set_host(int t, std::uint32_t id) { host_[t] = id; }
  // This client announces that it runs table t.
  void announce(int t, std::uint32_t own_id, bool in_use) {
    host_[t] = own_id;
    in_use_[t] = in_use;
    vanished_[t] = false;
  }
  // The host of table t left the session: unknown until a successor speaks.
  void host_left(int t) {
    vanished_[t] = true;
    host_[t] = 0;
    in_use_[t] = false;
  }
  // Table t's host left and no host has spoken since.
  bool awaits_successor(int t) const { return vanished_[t] && host_[t] == 0; }
  // Table t closed: nothing is known of it.
  void forget(int t) {
    host_[t] = 0;
    in_use_[t] = false;
    vanished_[t] = false;
  }

  // The table's host vanished and this is the first word of a host whose
  // table is in use: its successor. It beats a fresh opening of the table
  // made meanwhile by somebody who took the table for closed, whatever the
  // ids, so that nobody's game is lost to an empty table.
  bool is_successor(int t, bool in_use) const { return in_use && vanished_[t] && !in_use_[t]; }
  // For a client away from table t: the first claim, the known host's own
  // word, a successor, or a lower id claiming a table as used as the known
  // one's.
  bool claim_counts_away(int t, std::uint32_t sender, bool in_use) const {
    const std::uint32_t known = host_[t];
    return known == 0 || sender == known || is_successor(t, in_use) || (sender < known && in_use == in_use_[t]);
  }

 private:
  std::array<std::uint32_t, kOldMaidTables> host_{};
  std::array<bool, kOldMaidTables> in_use_{};
  std::array<bool, kOldMaidTables> vanished_{};  // no host of a table in use has spoken since
};

}  // namespace tarvik
