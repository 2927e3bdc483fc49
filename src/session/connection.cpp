// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/connection.h"

#include <cstring>

#include "session/tls_context.h"
#include "wire/tunables.h"

namespace tarvik::net {
namespace {

// A host keeps one connection per member: the buffers are sized for the
// frames a lounge sends (a few KiB), and only a larger frame makes the read
// buffer grow, up to the largest frame there is, for as long as it takes.
constexpr std::size_t kReadBuffer = 8 * 1024;
constexpr std::size_t kLargestRead = kMaxFrame + wire::kLengthSize + 4096;
// Frames gathered into one write: at most one TLS record's worth.
constexpr std::size_t kGatheredWrite = 16 * 1024;

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, asio::ssl::context& tls, delta::RecordCoder& coder,
                       std::atomic<std::uint64_t>* writes)
    : stream_(std::move(socket), tls), coder_(coder), close_timer_(stream_.get_executor()),
      gate_timer_(stream_.get_executor()), in_(kReadBuffer),
      last_received_(std::chrono::steady_clock::now()), writes_(writes) {
  asio::error_code ec;
  auto ep = tcp().remote_endpoint(ec);
  if (!ec) {
    remote_address_ = ep.address();
    if (remote_address_.is_v6() && remote_address_.to_v6().is_v4_mapped())
      remote_address_ = asio::ip::make_address_v4(asio::ip::v4_mapped, remote_address_.to_v6());
  }
  tcp().set_option(asio::ip::tcp::no_delay(true), ec);
}

void Connection::read_plain(std::function<void(std::optional<PlainFrame>)> done) {
  auto self = shared_from_this();
  constexpr std::size_t kHead = wire::kLengthSize + 1;
  // The length and kind first: a frame too long or of no kind ends it there.
  asio::async_read(tcp(), asio::buffer(in_.data(), kHead), [this, self, done](const asio::error_code& ec, std::size_t) {
    if (!open_) return;
    if (ec) return done(std::nullopt);
    auto head = wire::decode_frame({in_.data(), kHead});
    if (head.status == wire::DecodeStatus::Bad) return done(std::nullopt);
    std::size_t length = 0;
    for (std::size_t i = 0; i < wire::kLengthSize; ++i) length |= static_cast<std::size_t>(in_[i]) << (8 * i);
    if (wire::kLengthSize + length > in_.size()) in_.resize(wire::kLengthSize + length);  // checked by decode_frame
    asio::async_read(tcp(), asio::buffer(in_.data() + kHead, length - 1),
                     [this, self, done, length](const asio::error_code& ec2, std::size_t) {
                       if (!open_) return;
                       if (ec2) return done(std::nullopt);
                       auto d = wire::decode_frame({in_.data(), wire::kLengthSize + length});
                       if (d.status != wire::DecodeStatus::Ok) return done(std::nullopt);
                       done(PlainFrame{d.frame.kind, {d.frame.body.begin(), d.frame.body.end()}});
                     });
  });
}

void Connection::write_plain(wire::Bytes frame, std::function<void(bool ok)> done) {
  auto self = shared_from_this();
  auto bytes = std::make_shared<wire::Bytes>(std::move(frame));
  asio::async_write(tcp(), asio::buffer(*bytes), [this, self, bytes, done](const asio::error_code& ec, std::size_t) {
    if (!open_) return;
    done(!ec);
  });
}

void Connection::handshake(bool as_host, std::shared_ptr<const LoungeKey> key,
                           std::function<void(const asio::error_code&)> done) {
  auto self = shared_from_this();
  handshake_key_ = std::move(key);
  set_handshake_key(stream_.native_handle(), handshake_key_.get());
  stream_.async_handshake(as_host, [this, self, done](const asio::error_code& ec) {
    // The key is needed no longer on this connection.
    set_handshake_key(stream_.native_handle(), nullptr);
    handshake_key_.reset();
    if (!open_) return;
    done(ec);
  });
}

void Connection::start(FrameHandler on_frame, CloseHandler on_closed) {
  started_ = true;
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
  stream_.async_read_some(asio::buffer(in_.data() + filled_, in_.size() - filled_),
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
                              wire::Frame frame = d.frame;
                              switch (delta::take_incoming(frame, received_records_, rebuilt_)) {
                                case delta::Arrival::Broken: return fail();
                                case delta::Arrival::Rebuilt:
                                  frame = {wire::Kind::Data, std::span(rebuilt_).subspan(wire::kLengthSize + 1)};
                                  break;
                                case delta::Arrival::AsIs: break;
                              }
                              on_frame_(frame);
                            }
                            if (!open_) return;
                            std::memmove(in_.data(), in_.data() + used, filled_ - used);
                            filled_ -= used;
                            if (filled_ == in_.size()) {
                              // A frame larger than the buffer (never beyond
                              // kMaxFrame: decode_frame refuses longer ones).
                              in_.resize(std::min(2 * in_.size(), kLargestRead));
                            } else if (in_.size() > kReadBuffer && filled_ <= kReadBuffer) {
                              in_.resize(kReadBuffer);
                              in_.shrink_to_fit();
                            }
                            read_more();
                          });
}

void Connection::send(SharedFrame frame) {
  if (!open_ || closing_) return;
  queued_bytes_ += frame->size();
  // Coded as it is queued, in the order it goes out: the links a frame goes
  // to one after another share the coding when they remember alike.
  SharedFrame sent = coder_.outgoing(frame, sent_records_);
  queue_.push_back({std::move(sent), std::move(frame), std::chrono::steady_clock::now()});
  if (queued_bytes_ > kMaxQueuedBytes) return fail();
  write_more();
}

void Connection::write_more() {
  if (writing_ || !open_) return;
  if (queue_.empty()) {
    // All written: the peer reads it up to our end of the stream, then
    // closes too (closing at once could reset the connection under it).
    asio::error_code ec;
    // The end of the TCP stream, not TLS's close_notify (which would need a
    // read of its own beside the one running); all written is read first.
    if (closing_) tcp().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    return;
  }
  // What is queued goes out in writes of at most one TLS record's worth:
  // several small frames are copied into one buffer, so that they go out as
  // one record and one socket write; a larger frame goes alone from its own.
  // Writes that small also show a slow but living peer taking something
  // within the keep-alive time, and a host's links never churn through
  // buffers of every size up to the largest frame.
  std::size_t gathered = 0;
  while (!queue_.empty() && (in_flight_.empty() || gathered + queue_.front().sent->size() <= kGatheredWrite)) {
    gathered += queue_.front().sent->size();
    in_flight_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  asio::const_buffer buffer = asio::buffer(*in_flight_.front().sent);
  if (in_flight_.size() > 1) {
    out_.clear();
    out_.reserve(kGatheredWrite);  // kept while there is more to send
    for (auto& f : in_flight_) out_.insert(out_.end(), f.sent->begin(), f.sent->end());
    buffer = asio::buffer(out_);
  }
  writing_ = true;
  write_started_at_ = std::chrono::steady_clock::now();
  if (writes_) writes_->fetch_add(1, std::memory_order_relaxed);
  auto self = shared_from_this();
  stream_.async_write(buffer, [this, self](const asio::error_code& ec, std::size_t) {
    writing_ = false;
    if (!open_) return;
    if (ec) return fail();
    for (auto& f : in_flight_) queued_bytes_ -= f.given->size();
    in_flight_.clear();
    // A link with nothing more to send keeps no write buffer: a host holds
    // one link per member, most of them idle most of the time.
    if (queue_.empty()) std::vector<std::uint8_t>().swap(out_);
    write_more();
  });
}

std::chrono::steady_clock::duration Connection::unsent_age(std::chrono::steady_clock::time_point now) const {
  if (!in_flight_.empty()) return now - in_flight_.front().at;
  if (!queue_.empty()) return now - queue_.front().at;
  return {};
}

void Connection::close_after_flush(std::chrono::milliseconds limit) {
  if (!open_ || closing_) return;
  if (!started_) return close();  // nothing of the session was said yet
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
  tcp().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  tcp().close(ec);
  queue_.clear();
}

void Connection::abort() {
  asio::error_code ec;
  // With no time to linger, the close resets the connection.
  if (open_) tcp().set_option(asio::socket_base::linger(true, 0), ec);
  close();
}

void Connection::fail() {
  if (!open_) return;
  close();
  if (closing_) return;  // the end we asked for
  // Posted, so the owner never sees a connection vanish in the middle of a
  // loop over its connections.
  if (on_closed_) asio::post(stream_.get_executor(), [self = shared_from_this(), handler = std::move(on_closed_)] { handler(); });
  on_closed_ = nullptr;
}

}  // namespace tarvik::net
