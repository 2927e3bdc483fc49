// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One connection of the session: first one greeting each way in the clear,
// then the TLS handshake with the lounge's key, then frames inside TLS: reads
// them into a fixed buffer and hands each one on, writes queued frames with
// one write in flight. A record that fails TLS's check ends the connection
// before any of its bytes is handed on.
//
// Lounge records travel coded (delta/record_frames.h): each against the
// previous record of its sender on this connection, which both ends remember
// from the connection's start on. What goes in and what comes out are the
// plain Data frames: nothing above the connection sees the coding, and
// whatever is sent again goes on another connection, coded there afresh.
// Lives on the session's I/O thread; every member is called there only.
#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "delta/record_frames.h"
#include "session/lounge_key.h"
#include "session/tls_context.h"
#include "session/tls_stream.h"
#include "wire/wire.h"

namespace tarvik::net {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using FrameHandler = std::function<void(const wire::Frame&)>;
  using CloseHandler = std::function<void()>;
  struct PlainFrame {
    wire::Kind kind;
    wire::Bytes body;
  };

  // tls: the host's or the connector's context, whichever side this is.
  // coder: the session's, shared by all its connections (see RecordCoder).
  // writes, when given, counts every socket write begun (for measurements).
  Connection(asio::ip::tcp::socket socket, asio::ssl::context& tls, delta::RecordCoder& coder,
             std::atomic<std::uint64_t>* writes = nullptr);

  // Before TLS: reads exactly one frame in the clear (nullopt when the peer
  // closes or sends something that is no frame), or writes one.
  void read_plain(std::function<void(std::optional<PlainFrame>)> done);
  void write_plain(wire::Bytes frame, std::function<void(bool ok)> done);
  // The TLS handshake with key, as the side that accepted (as_host) or not.
  void handshake(bool as_host, std::shared_ptr<const LoungeKey> key,
                 std::function<void(const asio::error_code&)> done);

  // After the handshake, starts reading frames. on_frame gets every
  // well-formed frame, a record as the Data frame it was sent as; on_closed
  // is called once, posted to the I/O thread, when the peer goes away or
  // breaks the protocol (a record that does not rebuild included; never
  // after close()).
  void start(FrameHandler on_frame, CloseHandler on_closed);

  // Queues a whole frame; the buffer is shared, not copied. A record goes
  // coded, and the frame as given is held until its coding is written: it
  // counts towards what waits at its own size. A peer that lets more than
  // kMaxQueuedBytes pile up is dropped.
  void send(SharedFrame frame);
  void send(wire::Bytes frame) { send(std::make_shared<const wire::Bytes>(std::move(frame))); }
  // Sends what is queued, ends the stream and closes once the peer has
  // closed its side; closes anyway after `limit` (a peer that reads nothing
  // must not keep the socket open). on_closed is not called.
  void close_after_flush(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
  // Closes at once; on_closed is not called.
  void close();
  // Closes at once with a reset: nothing queued here or in the kernel waits
  // for a peer that cannot take it, and the peer learns at once.
  void abort();

  // While gate() says no, nothing more is read (it is asked again shortly):
  // the host stops taking messages that it could only queue.
  void set_read_gate(std::function<bool()> gate) { read_gate_ = std::move(gate); }

  bool is_open() const { return open_; }
  std::size_t queued_bytes() const { return queued_bytes_; }
  // How long the oldest frame not yet handed to the socket has waited here;
  // zero when none waits.
  std::chrono::steady_clock::duration unsent_age(std::chrono::steady_clock::time_point now) const;
  // When the peer last sent something; time spent not reading because of
  // the gate does not count as its silence.
  std::chrono::steady_clock::time_point last_received() const { return std::max(last_received_, gated_at_); }
  // True when a write has been waiting for the peer to take it for `limit`.
  bool write_stalled(std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit) const {
    return writing_ && now - write_started_at_ > limit;
  }
  // The peer's address, IPv4-mapped addresses turned back into IPv4.
  asio::ip::address remote_address() const { return remote_address_; }

 private:
  void read_more();
  void write_more();
  void fail();
  asio::ip::tcp::socket& tcp() { return stream_.next_layer(); }

  TlsStream stream_;
  std::shared_ptr<const LoungeKey> handshake_key_;  // held while the handshake runs
  bool started_ = false;                            // frames flow (the handshake is done)
  delta::RecordCoder& coder_;
  delta::LinkRecords sent_records_;                 // the last record of each sender this end sent
  delta::LinkRecords received_records_;             // and received
  wire::Bytes rebuilt_;                             // the Data frame of the record just received
  std::vector<std::uint8_t> out_;                   // several queued frames gathered into one write
  asio::steady_timer close_timer_;
  asio::steady_timer gate_timer_;
  std::function<bool()> read_gate_;
  asio::ip::address remote_address_;
  FrameHandler on_frame_;
  CloseHandler on_closed_;
  std::vector<std::uint8_t> in_;  // grows for a frame larger than it, never beyond kMaxFrame plus a header
  std::size_t filled_ = 0;
  struct Queued {
    SharedFrame sent;   // what goes on the wire
    SharedFrame given;  // the frame as send() had it
    std::chrono::steady_clock::time_point at;  // when it was queued
  };
  std::deque<Queued> queue_;
  std::vector<Queued> in_flight_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool open_ = true;
  bool closing_ = false;
  std::chrono::steady_clock::time_point last_received_;
  std::chrono::steady_clock::time_point gated_at_;
  std::chrono::steady_clock::time_point write_started_at_;
  std::atomic<std::uint64_t>* writes_ = nullptr;
};

}  // namespace tarvik::net
