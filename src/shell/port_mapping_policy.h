// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which ports this client asks its home router to open, and where it tells
// the others it can be reached. The mapper follows the lounge twice a second:
// as host the session port (TCP) and the search port (UDP), as a member the
// port where it would host. The mapper works on a thread of its own; this
// only tells it what to want and reads its status.
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "portmap/mapper.h"
#include "portmap/reach_order.h"
#include "shell/port_mapping.h"

namespace tarvik {

class Lounge;

class PortMappingPolicy {
 public:
  explicit PortMappingPolicy(Lounge& lounge);
  ~PortMappingPolicy();

  // Starts following the lounge, mapping or not as on says.
  void start(bool on);
  // The setting changed: mapping starts, or what was mapped is removed.
  void set_on(bool on);
  bool on() const { return on_; }
  // Removes the mappings before the program ends.
  void stop();

  portmap::MappingStatus status() const;
  // What the address dialog shows now.
  AddressView address_view() const;
  // Where this client takes connections, most useful first, as last told to the session.
  const std::vector<portmap::Reachable>& reach() const { return reach_; }

 private:
  void follow();

  Lounge& lounge_;
  bool on_ = true;
  std::unique_ptr<portmap::PortMapper> mapper_;
  QTimer follow_timer_;
  std::vector<portmap::Reachable> reach_;
  std::vector<std::string> reach_told_;  // the address list last given to the session
};

}  // namespace tarvik
