// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/inbox.h"

#include <utility>

namespace tarvik {
namespace {

// Marks the inbox busy for as long as it lives, also when a handler throws.
class Busy {
 public:
  explicit Busy(int& depth) : depth_(depth) { ++depth_; }
  ~Busy() { --depth_; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  int& depth_;
};

}  // namespace

Inbox::Inbox(Source source, Handler handler)
    : source_(std::move(source)), handler_(std::move(handler)) {}

void Inbox::start() {
  started_ = true;
  if (!busy()) settle();
}

void Inbox::reset() {
  started_ = false;
  pending_ = false;
  held_actions_.clear();
}

void Inbox::notify() {
  pending_ = true;
  if (!busy()) settle();
}

void Inbox::exclusive(std::function<void()> action) {
  held_actions_.push_back(std::move(action));
  if (!busy()) settle();
}

void Inbox::when_idle(std::function<void()> command) {
  idle_commands_.push_back(std::move(command));
  if (!busy()) run_idle();
}

// Commands that waited for the inbox to be idle. One may run an event loop in
// which the inbox is busy again: the rest wait for it to settle once more.
void Inbox::run_idle() {
  while (!busy() && !idle_commands_.empty()) {
    std::function<void()> command = std::move(idle_commands_.front());
    idle_commands_.pop_front();
    command();
  }
}

// Runs what was held back, until nothing is left; only when not busy. A
// handler that opens a nested event loop may come back through notify() or
// exclusive(): that only holds the news, so the buffer stays the handler's.
// Then the commands that waited for this.
void Inbox::settle() {
  handle_held();
  run_idle();
}

void Inbox::handle_held() {
  Busy busy(depth_);
  for (;;) {
    if (!held_actions_.empty()) {
      std::function<void()> action = std::move(held_actions_.front());
      held_actions_.pop_front();
      action();
    } else if (started_ && pending_) {
      // One message at a time, so a held-back action runs right after the
      // message it waited for.
      std::uint32_t from = 0;
      if (source_(from, buffer_))
        handler_(from, buffer_);
      else
        pending_ = false;
    } else {
      return;
    }
  }
}

}  // namespace tarvik
