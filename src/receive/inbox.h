// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands received messages to the core one at a time, on the UI thread.
//
// The session's I/O thread only signals; the UI thread then calls notify(),
// which takes every waiting message and handles each one completely before
// the next. A handler may open a nested event loop (a message box, an
// animation): a notification or a user action that arrives inside it is held
// back, not run, and runs as soon as the handler in progress returns. User
// actions that touch the shared state go through exclusive(), so they and
// the received messages never overlap either. No lock anywhere: everything
// here runs on one thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace tarvik {

class Inbox {
 public:
  // Takes the next waiting message; false when none waits.
  using Source = std::function<bool(std::uint32_t& from, std::vector<std::uint8_t>& data)>;
  using Handler = std::function<void(std::uint32_t from, std::span<const std::uint8_t> data)>;

  Inbox(Source source, Handler handler);

  // Messages are handled only from now on; notifications before are kept.
  void start();
  bool started() const { return started_; }

  // Messages wait: handles them all now, or as soon as the handler in
  // progress returns.
  void notify();

  // Runs a user action now, or, while a message or another action is being
  // handled, right after it.
  void exclusive(std::function<void()> action);

  // Back to how it was made: not started, nothing noted, nothing held. Only
  // while not busy.
  void reset();

  // True while a message or a user action is being handled.
  bool busy() const { return depth_ > 0; }

  // Runs a command now, or, while a message or an action is being handled,
  // once everything in progress has returned. Unlike exclusive() it does not
  // run as part of the handling: it may keep an event loop of its own going
  // (a dialog, the full-screen loop) while messages go on being handled.
  void when_idle(std::function<void()> command);

 private:
  void settle();
  void handle_held();
  void run_idle();

  Source source_;
  Handler handler_;
  bool started_ = false;
  bool pending_ = false;
  int depth_ = 0;
  std::deque<std::function<void()>> held_actions_;
  std::deque<std::function<void()>> idle_commands_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tarvik
