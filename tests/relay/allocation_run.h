// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A RelayAllocation on an I/O thread of its own for tests: every status it
// reports, the data connections peers opened to it, and bounded waits on
// them.
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "relay/relay_allocation.h"

namespace tarvik::relay::testing {

using Status = RelayAllocation::Status;
using State = RelayAllocation::State;
using asio::ip::tcp;

class AllocationRun {
 public:
  AllocationRun(RelaySetting setting, net::RelayTimes times = {})
      : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {
    allocation_ = RelayAllocation::make(
        io_, std::move(setting), times,
        [this](tcp::socket s, const tcp::endpoint& peer) {
          std::lock_guard lock(mutex_);
          incoming_.push_back(std::move(s));
          incoming_peers_.push_back(peer);
          cv_.notify_all();
        },
        [this](const Status& s) {
          std::lock_guard lock(mutex_);
          statuses_.push_back(s);
          cv_.notify_all();
        });
    asio::post(io_, [a = allocation_] { a->start(); });
  }
  ~AllocationRun() {
    stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // Frees the allocation and waits until it is given back.
  void stop() {
    std::promise<void> done;
    auto stopped = done.get_future();
    asio::post(io_, [&] { allocation_->stop([&] { done.set_value(); }); });
    stopped.wait();
  }

  // The first status since `from` (an index into all reported) that pred takes.
  std::optional<Status> wait_status(std::function<bool(const Status&)> pred, std::size_t from = 0,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    std::optional<Status> found;
    cv_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < statuses_.size(); ++i)
        if (pred(statuses_[i])) {
          found = statuses_[i];
          return true;
        }
      return false;
    });
    return found;
  }
  std::optional<Status> wait_ready(std::size_t from = 0) {
    return wait_status([](const Status& s) { return s.state == State::Ready; }, from);
  }
  std::optional<Status> wait_failed(std::size_t from = 0) {
    return wait_status([](const Status& s) { return s.state == State::Failed; }, from);
  }
  std::size_t status_count() {
    std::lock_guard lock(mutex_);
    return statuses_.size();
  }

  // A connection out through the relay; nullopt when it could not be made.
  std::optional<tcp::socket> connect_to(const tcp::endpoint& peer) {
    std::promise<std::optional<tcp::socket>> got;
    auto result = got.get_future();
    asio::post(io_, [&] {
      allocation_->connect_to(peer, [&](std::optional<tcp::socket> s) { got.set_value(std::move(s)); });
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return result.get();
  }

  std::optional<tcp::socket> wait_incoming(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [&] { return !incoming_.empty(); })) return std::nullopt;
    auto s = std::move(incoming_.front());
    incoming_.pop_front();
    last_incoming_peer_ = incoming_peers_.front();
    incoming_peers_.pop_front();
    return s;
  }
  // The peer the relay named for the connection wait_incoming took last.
  tcp::endpoint last_incoming_peer() {
    std::lock_guard lock(mutex_);
    return last_incoming_peer_;
  }

  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::shared_ptr<RelayAllocation> allocation_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Status> statuses_;
  std::deque<tcp::socket> incoming_;
  std::deque<tcp::endpoint> incoming_peers_;
  tcp::endpoint last_incoming_peer_;
  std::thread thread_;  // last: starts once everything above exists
};

// Blocking writes and reads on a bound data connection, for the test thread
// (the socket's own I/O thread is not used for them).
inline void write_all(tcp::socket& s, std::string_view text) { asio::write(s, asio::buffer(text.data(), text.size())); }
inline std::string read_exactly(tcp::socket& s, std::size_t n) {
  std::string out(n, '\0');
  asio::read(s, asio::buffer(out.data(), n));
  return out;
}

}  // namespace tarvik::relay::testing
