// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/connection.h"

#include <cstring>

#include "wire/tunables.h"

namespace tarvik::net {

Connection::Connection(asio::ip::tcp::socket socket, std::atomic<std::uint64_t>* writes)
    : socket_(std::move(socket)), close_timer_(socket_.get_executor()),
      gate_timer_(socket_.get_executor()), in_(kMaxFrame + wire::kLengthSize + 4096),
      last_received_(std::chrono::steady_clock::now()), writes_(writes) {
  asio::error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) {
    remote_address_ = ep.address();
    if (remote_address_.is_v6() && remote_address_.to_v6().is_v4_mapped())
      remote_address_ = asio::ip::make_address_v4(asio::ip::v4_mapped, remote_address_.to_v6());
  }
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void Connection::start(FrameHandler on_frame, CloseHandler on_closed) {
  on_frame_ = std::move(on_frame);
  on_closed_ = std::move(on_closed);
  read_more();
}

void Connection::read_more() {
  auto self = shared_from_this();
  if (read_gate_ && !read_gate_()) {
    gated_at_ = std::chrono::steady_clock::now();
    gate_timer_.expires_after(std::chrono::milliseconds(2));
    gate_timer_.async_wait([this, self](const asio::error_code& ec) {
      if (!ec && open_) read_more();
    });
    return;
  }
  socket_.async_read_some(asio::buffer(in_.data() + filled_, in_.size() - filled_),
                          [this, self](const asio::error_code& ec, std::size_t n) {
                            if (!open_) return;
                            if (ec) return fail();
                            filled_ += n;
                            last_received_ = std::chrono::steady_clock::now();
                            if (closing_) {
                              filled_ = 0;  // closing, it only waits for the peer's end
                              return read_more();
                            }
                            std::size_t used = 0;
                            while (open_) {
                              auto d = wire::decode_frame({in_.data() + used, filled_ - used});
                              if (d.status == wire::DecodeStatus::Bad) return fail();
                              if (d.status == wire::DecodeStatus::NeedMore) break;
                              used += d.consumed;
                              on_frame_(d.frame);
                            }
                            if (!open_) return;
                            std::memmove(in_.data(), in_.data() + used, filled_ - used);
                            filled_ -= used;
                            read_more();
                          });
}

void Connection::send(SharedFrame frame) {
  if (!open_ || closing_) return;
  queued_bytes_ += frame->size();
  queue_.push_back(std::move(frame));
  if (queued_bytes_ > kMaxQueuedBytes) return fail();
  write_more();
}

void Connection::write_more() {
  if (writing_ || !open_) return;
  if (queue_.empty()) {
    // All written: the peer reads it up to our end of the stream, then
    // closes too (closing at once could reset the connection under it).
    asio::error_code ec;
    if (closing_) socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    return;
  }
  // What is queued goes out in gathered writes of about 64 KiB, so that a
  // slow but living peer is seen to take something within the keep-alive time.
  std::size_t gathered = 0;
  while (!queue_.empty() && (in_flight_.empty() || gathered + queue_.front()->size() <= 64 * 1024)) {
    gathered += queue_.front()->size();
    in_flight_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(in_flight_.size());
  for (auto& f : in_flight_) buffers.emplace_back(asio::buffer(*f));
  writing_ = true;
  write_started_at_ = std::chrono::steady_clock::now();
  if (writes_) writes_->fetch_add(1, std::memory_order_relaxed);
  auto self = shared_from_this();
  asio::async_write(socket_, buffers, [this, self](const asio::error_code& ec, std::size_t) {
    writing_ = false;
    if (!open_) return;
    if (ec) return fail();
    for (auto& f : in_flight_) queued_bytes_ -= f->size();
    in_flight_.clear();
    write_more();
  });
}

void Connection::close_after_flush(std::chrono::milliseconds limit) {
  if (!open_ || closing_) return;
  closing_ = true;
  close_timer_.expires_after(limit);
  close_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (!ec) self->close();
  });
  write_more();
}

void Connection::close() {
  if (!open_) return;
  open_ = false;
  close_timer_.cancel();
  gate_timer_.cancel();
  asio::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  queue_.clear();
}

void Connection::fail() {
  if (!open_) return;
  close();
  if (closing_) return;  // the end we asked for
  // Posted, so the owner never sees a connection vanish in the middle of a
  // loop over its connections.
  if (on_closed_) asio::post(socket_.get_executor(), [self = shared_from_this(), handler = std::move(on_closed_)] { handler(); });
  on_closed_ = nullptr;
}

}  // namespace tarvik::net
