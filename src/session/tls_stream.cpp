// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

namespace tarvik::net {
namespace {

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a
// connection the peer reset; this one sends with MSG_NOSIGNAL, and always
// uses the socket's current descriptor (none once it is closed).
asio::ip::tcp::socket& socket_of(BIO* b) { return *static_cast<asio::ip::tcp::socket*>(BIO_get_data(b)); }

// EINTR counts as "try again" along with EAGAIN: a send or recv cut short by a signal is retried
// once the socket is ready, not reported as a failure. Callers must read errno straight after the
// socket call.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// The retry flags are cleared first because OpenSSL checks BIO_should_retry after a failing call,
// and a flag left over from an earlier call would turn a real error into a wait. A short send
// returns fewer bytes than asked, and OpenSSL hands over the rest later.
int bio_write(BIO* b, const char* data, int length) {
  BIO_clear_retry_flags(b);
  ssize_t n = ::send(socket_of(b).native_handle(), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && would_block()) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

// A recv of 0 reaches OpenSSL as the end of the stream. A -1 with EAGAIN sets retry-read, which
// SSL_get_error reports as SSL_ERROR_WANT_READ and step_after turns into WaitRead.
int bio_read(BIO* b, char* data, int length) {
  BIO_clear_retry_flags(b);
  ssize_t n = ::recv(socket_of(b).native_handle(), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && would_block()) BIO_set_retry_read(b);
  return static_cast<int>(n);  // 0: the peer ended the stream
}

// A flush succeeds at once because send has already handed the bytes to the kernel; every other
// control command answers 0.
long bio_ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* socket_method() {
  // The method is built once, on first use, and shared by every stream (a function-local static is
  // initialised only once, even across threads). It is null when BIO_meth_new fails, and the
  // constructor treats that like running out of memory.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tarvik socket");
    if (m) {
      BIO_meth_set_write(m, bio_write);
      BIO_meth_set_read(m, bio_read);
      BIO_meth_set_ctrl(m, bio_ctrl);
    }
    return m;
  }();
  return method;
}

}  // namespace

TlsStream::TlsStream(asio::ip::tcp::socket socket, asio::ssl::context& tls)
    : socket_(std::move(socket)), ssl_(SSL_new(tls.native_handle())) {
  asio::error_code ignored;
  // Non-blocking, so send and recv return EAGAIN instead of stalling the I/O thread; that EAGAIN
  // is what turns into the waits below.
  socket_.native_non_blocking(true, ignored);
  BIO_METHOD* method = socket_method();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!ssl_ || !bio) {
    // Out of memory: the handshake fails at once on a stream with nothing under it.
    BIO_free(bio);
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  // The BIO holds a pointer to the member socket_, so it always sees the socket's current
  // descriptor; the stream must stay where it is (copying is deleted).
  BIO_set_data(bio, &socket_);
  BIO_set_init(bio, 1);
  // One BIO serves both directions; ssl_ takes ownership of it, so the SSL_free in the destructor
  // frees it too.
  SSL_set_bio(ssl_, bio, bio);
  // Writes go out record by record, and a write waiting for the socket is
  // tried again with what is left of the same buffer.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsStream::~TlsStream() { SSL_free(ssl_); }

TlsStream::Step TlsStream::step_after(int ok, asio::error_code& ec) {
  // errno is saved before SSL_get_error, which may change it; the SYSCALL case needs the value the
  // socket call left.
  const int saved_errno = errno;
  const int error = SSL_get_error(ssl_, ok);
  Step step = Step::Failed;
  switch (error) {
    case SSL_ERROR_NONE:
      step = Step::Done;
      break;
    case SSL_ERROR_WANT_READ:
      step = Step::WaitRead;
      break;
    case SSL_ERROR_WANT_WRITE:
      step = Step::WaitWrite;
      break;
    case SSL_ERROR_ZERO_RETURN:
      ec = asio::error::eof;
      break;
    // A queued OpenSSL error is preferred, then the socket's errno. With neither, the peer closed
    // without close_notify, which is reported as eof, the same as a clean close.
    case SSL_ERROR_SYSCALL:
      if (unsigned long code = ERR_get_error())
        ec = asio::error_code(static_cast<int>(code), asio::error::get_ssl_category());
      else if (saved_errno != 0)
        ec = asio::error_code(saved_errno, asio::error::get_system_category());
      else
        ec = asio::error::eof;
      break;
    default:
      // A code of 0 would make ec test false and look like success to the caller, so fault is used
      // instead.
      ec = asio::error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category());
      if (!ec) ec = asio::error::fault;
      break;
  }
  // The queue is emptied so the next call's SSL_get_error sees only its own errors.
  ERR_clear_error();
  return step;
}

template <typename Retry, typename Fail>
void TlsStream::wait(Step step, Retry retry, Fail fail) {
  auto kind = step == Step::WaitRead ? asio::socket_base::wait_read : asio::socket_base::wait_write;
  // The handler captures this, so the stream must outlive the wait; the caller's handler keeps its
  // owner alive.
  socket_.async_wait(kind, [this, retry = std::move(retry), fail = std::move(fail)](const asio::error_code& ec) {
    // Closed after the wait was over but before this ran: the descriptor
    // is gone (and its number may already be another socket's).
    if (ec || !socket_.is_open()) return fail(ec ? ec : asio::error::operation_aborted);
    retry();
  });
}

void TlsStream::async_handshake(bool as_server, Done done) {
  if (!ssl_) {
    // Posted, not called, so the completion never runs inside async_handshake itself.
    asio::post(get_executor(), [done] { done(asio::error::no_memory); });
    return;
  }
  if (as_server)
    SSL_set_accept_state(ssl_);
  else
    SSL_set_connect_state(ssl_);
  asio::post(get_executor(), [this, done] { handshake_step(done); });
}

void TlsStream::handshake_step(Done done) {
  if (!socket_.is_open()) return done(asio::error::operation_aborted);
  // SSL_get_error reads the thread's error queue, so the queue is cleared before each OpenSSL
  // call.
  ERR_clear_error();
  asio::error_code ec;
  Step step = step_after(SSL_do_handshake(ssl_), ec);
  if (step == Step::Done || step == Step::Failed) return done(ec);
  wait(step, [this, done] { handshake_step(done); }, [done](const asio::error_code& e) { done(e); });
}

void TlsStream::async_read_some(asio::mutable_buffer into, DoneBytes done) {
  asio::post(get_executor(), [this, into, done] { read_step(into, done); });
}

void TlsStream::read_step(asio::mutable_buffer into, DoneBytes done) {
  if (!ssl_ || !socket_.is_open()) return done(asio::error::operation_aborted, 0);
  // A zero-length read completes at once with 0 bytes, without calling OpenSSL.
  if (into.size() == 0) return done({}, 0);
  ERR_clear_error();
  std::size_t n = 0;
  asio::error_code ec;
  Step step = step_after(SSL_read_ex(ssl_, into.data(), into.size(), &n), ec);
  if (step == Step::Done) return done({}, n);
  if (step == Step::Failed) return done(ec, 0);
  // The retry reads into the same buffer and hands the same completion on.
  wait(step, [this, into, done] { read_step(into, done); }, [done](const asio::error_code& e) { done(e, 0); });
}

void TlsStream::async_write(asio::const_buffer from, DoneBytes done) {
  asio::post(get_executor(), [this, from, done] { write_step(from, 0, done); });
}

void TlsStream::write_step(asio::const_buffer from, std::size_t written, DoneBytes done) {
  // In partial-write mode SSL_write_ex may take only part of the buffer, so the loop goes on from
  // the offset. For example, 40000 bytes might go as 16384 first, after which the next call starts
  // at from+16384.
  while (written < from.size()) {
    if (!ssl_ || !socket_.is_open()) return done(asio::error::operation_aborted, written);
    ERR_clear_error();
    std::size_t n = 0;
    asio::error_code ec;
    Step step = step_after(
        SSL_write_ex(ssl_, static_cast<const char*>(from.data()) + written, from.size() - written, &n), ec);
    if (step == Step::Failed) return done(ec, written);
    if (step != Step::Done) {
      // The retry carries `written`, so it resumes from the same pointer. On failure the
      // completion reports the bytes already sent.
      wait(step, [this, from, written, done] { write_step(from, written, done); },
           [done, written](const asio::error_code& e) { done(e, written); });
      return;
    }
    written += n;
  }
  done({}, written);
}

}  // namespace tarvik::net
