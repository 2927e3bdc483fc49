// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the core does over more than one frame, or once the player has
// answered a question: the stone turn of a Reversi move, a card's flight,
// a box that must be answered before the game goes on. Nothing waits for
// them inside a handler: the handler queues steps here and returns, the
// window runs them, one frame at a time, from its own event loop, and the
// inbox hands out the next message or user action only once the timeline is
// idle again, so nothing can overlap them.
//
// Steps run in the order plain synchronous code would run them: what a step
// queues runs before the steps queued earlier that are still waiting, and a
// plain step (then) runs at once when nothing is pending.
#include <deque>
#include <functional>
#include <string>

#include "record/window_port.h"

namespace tarvik {

class Timeline {
 public:
  using Step = std::function<void()>;
  using Answered = std::function<void(MsgAnswer)>;

  explicit Timeline(WindowPort& window) : window_(window) {}
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // A change the screen shows: it runs on a frame of its own, which is
  // drawn right after it.
  void frame(Step change);
  // A step without a frame of its own: now when nothing is pending, else
  // right after what is.
  void then(Step step);
  // A box over the window (UTF-8 texts): what follows waits for its answer,
  // which answered (when set) gets first.
  void ask(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons,
           Answered answered);
  // An OK box that only tells.
  void tell(const std::string& text, const std::string& caption, MsgIcon icon) {
    ask(text, caption, icon, MsgButtons::Ok, nullptr);
  }

  // Nothing to run and no box awaiting its answer.
  bool idle() const { return queue_.empty() && !waiting_; }
  // A box awaits its answer: no frame runs until then.
  bool waiting() const { return waiting_; }
  // The window's frame: runs the steps up to the next frame step, that
  // step, draws its frame, and runs the steps after it up to the next
  // frame step. True when a frame was drawn.
  bool advance();
  // Called each time the timeline has become idle.
  void set_idle_listener(std::function<void()> listener) { idle_listener_ = std::move(listener); }
  // Forgets what is pending, for a client going back to the set-up.
  void clear();

 private:
  enum class Kind { Frame, Plain, Ask };
  struct Item {
    Kind kind;
    Step step;
  };
  struct Question {
    std::string text, caption;
    MsgIcon icon;
    MsgButtons buttons;
  };

  // Nothing queued before in the step now running (or, outside any step,
  // nothing pending at all): a new step may run at once.
  bool nothing_before() const;
  void enqueue(Item item);
  // Runs a step; what it queues goes before the steps already waiting.
  void run(const Step& step);
  void show(const Question& q, Answered answered);
  void answer(MsgAnswer a, const Answered& answered);
  // After an answer outside advance(): more frames, or idle.
  void carry_on();
  // Asks the window for frames while steps wait to run.
  void wake();

  WindowPort& window_;
  std::deque<Item> queue_;
  std::deque<Item> queued_by_step_;  // by the step now running, in order
  int depth_ = 0;                    // steps running, one inside the other
  bool waiting_ = false;
  bool advancing_ = false;
  std::function<void()> idle_listener_;
};

}  // namespace tarvik
