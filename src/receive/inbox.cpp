// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/inbox.h"

#include <utility>

#include "record/timeline.h"

namespace tarvik {

Inbox::Inbox(Source source, Handler handler, Timeline& timeline)
    : source_(std::move(source)), handler_(std::move(handler)), timeline_(timeline) {
  timeline_.set_idle_listener([this] { handle_waiting(); });
}

void Inbox::start() {
  started_ = true;
  handle_waiting();
}

void Inbox::reset() {
  started_ = false;
  pending_ = false;
  held_actions_.clear();
}

bool Inbox::busy() const { return handling_ || !timeline_.idle(); }

void Inbox::notify() {
  pending_ = true;
  handle_waiting();
}

void Inbox::run_action(std::function<void()> action) {
  held_actions_.push_back(std::move(action));
  handle_waiting();
}

// One message or action at a time, each after the timeline has finished
// what the one before started, so a held action runs right after the
// message it waited for.
void Inbox::handle_waiting() {
  if (handling_) return;  // the loop below is already on it
  // Not handling any more when this returns, also when a handler throws.
  struct Handling {
    bool& flag;
    explicit Handling(bool& f) : flag(f) { flag = true; }
    ~Handling() { flag = false; }
  } handling(handling_);
  while (timeline_.idle()) {
    if (!held_actions_.empty()) {
      std::function<void()> action = std::move(held_actions_.front());
      held_actions_.pop_front();
      action();
    } else if (started_ && pending_) {
      std::uint32_t from = 0;
      if (source_(from, buffer_))
        handler_(from, buffer_);
      else
        pending_ = false;
    } else {
      break;
    }
  }
}

}  // namespace tarvik
