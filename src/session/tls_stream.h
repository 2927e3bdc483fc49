// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TLS right on a connected socket: OpenSSL reads and writes the socket
// itself, without blocking, and the stream waits for the socket to be ready
// whenever OpenSSL asks to. Nothing sits between TLS and the socket, so a
// connection keeps no buffers of its own beside OpenSSL's records (freed
// while idle): a host holds one connection per member.
//
// Lives on one I/O thread. At most one read and one write run at a time;
// every completion is posted, never called from the call that started it.
// The handler given keeps whatever owns the stream alive until it runs.
#include <openssl/ssl.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cstddef>
#include <functional>

namespace tarvik::net {

class TlsStream {
 public:
  using Done = std::function<void(const asio::error_code&)>;
  using DoneBytes = std::function<void(const asio::error_code&, std::size_t)>;

  TlsStream(asio::ip::tcp::socket socket, asio::ssl::context& tls);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  asio::ip::tcp::socket& next_layer() { return socket_; }
  SSL* native_handle() { return ssl_; }
  asio::any_io_executor get_executor() { return socket_.get_executor(); }

  // Errors are asio's: TLS failures in the ssl category with OpenSSL's
  // code, asio::error::eof when the peer ended the stream.
  void async_handshake(bool as_server, Done done);
  // Reads what is there, at least one byte.
  void async_read_some(asio::mutable_buffer into, DoneBytes done);
  // Writes all of `from`, which stays untouched until done runs.
  void async_write(asio::const_buffer from, DoneBytes done);

 private:
  enum class Step { Done, WaitRead, WaitWrite, Failed };
  // What OpenSSL's answer `ok` (with SSL_get_error's help) means for the call.
  Step step_after(int ok, asio::error_code& ec);
  void handshake_step(Done done);
  void read_step(asio::mutable_buffer into, DoneBytes done);
  void write_step(asio::const_buffer from, std::size_t written, DoneBytes done);
  // Waits for the socket, then calls again, or hands on the wait's error.
  template <typename Retry, typename Fail>
  void wait(Step step, Retry retry, Fail fail);

  asio::ip::tcp::socket socket_;
  SSL* ssl_ = nullptr;
};

}  // namespace tarvik::net
