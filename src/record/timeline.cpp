// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/timeline.h"

#include <utility>

namespace tarvik {

// Inside a step, only what that same step has already queued counts. So a step that calls frame()
// and then then() makes the plain step wait for that frame, while items queued before the step
// began do not hold it back.
bool Timeline::nothing_before() const {
  if (waiting_) return false;
  return depth_ > 0 ? queued_by_step_.empty() : queue_.empty();
}

// Items queued inside a step are kept apart until run() splices them in front of queue_; queuing
// them straight into queue_ would put them behind older items.
void Timeline::enqueue(Item item) {
  if (depth_ > 0) {
    queued_by_step_.push_back(std::move(item));
    return;
  }
  queue_.push_back(std::move(item));
  wake();
}

void Timeline::wake() {
  if (!advancing_ && !waiting_ && !queue_.empty()) window_.request_frames();
}

void Timeline::frame(Step change) { enqueue({Kind::Frame, std::move(change)}); }

// With nothing pending, then(a) runs a before returning; after frame(f), a waits until f's frame
// has run.
void Timeline::then(Step step) {
  if (nothing_before())
    run(step);
  else
    enqueue({Kind::Plain, std::move(step)});
}

void Timeline::ask(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons,
                   Answered answered) {
  Question q{text, caption, icon, buttons};
  if (nothing_before()) {
    show(q, std::move(answered));
    return;
  }
  // The question is copied into the step, so the caller's strings need not outlive the call.
  enqueue({Kind::Ask, [this, q, answered = std::move(answered)] { show(q, answered); }});
}

// Example: the queue holds [A, B] and running A queues X and Y; afterwards it is [X, Y, B]. Nested
// runs only splice at depth zero, so an inner step's items stay in order with its caller's.
void Timeline::run(const Step& step) {
  ++depth_;
  step();
  --depth_;
  if (depth_ == 0 && !queued_by_step_.empty()) {
    queue_.insert(queue_.begin(), std::make_move_iterator(queued_by_step_.begin()),
                  std::make_move_iterator(queued_by_step_.end()));
    queued_by_step_.clear();
    wake();
  }
}

void Timeline::show(const Question& q, Answered answered) {
  waiting_ = true;
  window_.message_box(q.text, q.caption, q.icon, q.buttons,
                      [this, answered = std::move(answered)](MsgAnswer a) { answer(a, answered); });
}

// waiting_ is cleared first, so the callback may ask again or run steps at once; run() puts
// whatever it queues ahead of the older items.
void Timeline::answer(MsgAnswer a, const Answered& answered) {
  waiting_ = false;
  if (answered) run([&] { answered(a); });
  carry_on();
}

void Timeline::carry_on() {
  // A step in progress, or the frame loop, goes on by itself.
  if (depth_ > 0 || advancing_ || waiting_) return;
  if (queue_.empty()) {
    if (idle_listener_) idle_listener_();
  } else {
    wake();
  }
}

// Re-entry from inside a step or another advance() is refused. Example: [P1, F1, P2, F2] runs P1,
// F1, redraws, runs P2, and stops before F2, returning true.
bool Timeline::advance() {
  if (advancing_ || depth_ > 0) return false;
  advancing_ = true;
  bool drew = false;
  while (!queue_.empty() && !waiting_) {
    const bool is_frame = queue_.front().kind == Kind::Frame;
    if (is_frame && drew) break;  // the next frame is the next call's
    Item item = std::move(queue_.front());
    queue_.pop_front();
    run(item.step);
    if (is_frame) {
      window_.redraw();
      drew = true;
    }
  }
  advancing_ = false;
  if (idle() && idle_listener_) idle_listener_();
  return drew;
}

// depth_ and advancing_ are left alone, and the idle listener is not called.
void Timeline::clear() {
  queue_.clear();
  queued_by_step_.clear();
  waiting_ = false;
}

}  // namespace tarvik
