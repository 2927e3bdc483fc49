// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands received messages and the user's actions to the core one at a time,
// on the UI thread.
//
// The session's I/O thread only signals; the UI thread then calls notify(),
// which takes every waiting message and handles each one completely before
// the next. User actions that touch the shared state (a click, a chat line,
// the hall clock) go through run_action(), so they and the received messages
// never overlap either. No handler waits inside itself: what a message or an
// action starts that lasts longer (an animation, a box awaiting its answer)
// runs on the core's timeline, and until the timeline is idle again the next
// message and the next action wait here. No lock anywhere: everything here
// runs on one thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace tarvik {

class Timeline;

class Inbox {
 public:
  // Takes the next waiting message; false when none waits.
  using Source = std::function<bool(std::uint32_t& from, std::vector<std::uint8_t>& data)>;
  using Handler = std::function<void(std::uint32_t from, std::span<const std::uint8_t> data)>;

  // Messages and actions wait while timeline is not idle; the inbox goes on
  // as soon as it is.
  Inbox(Source source, Handler handler, Timeline& timeline);

  // Messages are handled only from now on; notifications before are kept.
  void start();
  bool started() const { return started_; }

  // Messages wait: handles them all now, or as soon as what is in progress
  // has ended.
  void notify();

  // Runs a user action now, or, while a message, another action or the
  // timeline is in progress, right after it.
  void run_action(std::function<void()> action);

  // Back to how it was made: not started, nothing noted, nothing held.
  void reset();

  // True while a message or a user action is being handled, or the
  // timeline is not idle.
  bool busy() const;

 private:
  void handle_waiting();

  Source source_;
  Handler handler_;
  Timeline& timeline_;
  bool started_ = false;
  bool pending_ = false;
  bool handling_ = false;
  std::deque<std::function<void()>> held_actions_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tarvik
