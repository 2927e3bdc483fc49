// SPDX-License-Identifier: GPL-3.0-or-later
// TLS straight on the socket: writes far larger than the socket takes at
// once, both ways at the same time; a peer that resets the connection under
// a write; a close under a waiting read.
#include "session/tls_stream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <numeric>
#include <vector>

#include "session/lounge_key.h"
#include "session/tls_context.h"

namespace tarvik::net {
namespace {

class TlsStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What a program gets unless it says otherwise: SIGPIPE ends it.
    previous_ = std::signal(SIGPIPE, SIG_DFL);
    key_ = LoungeKey::derive("pass", Guid{}, 10);
    ASSERT_NE(key_, nullptr);
    connect_pair();
  }
  void TearDown() override { std::signal(SIGPIPE, previous_); }

  // A host's and a member's stream over loopback, their handshake done.
  void connect_pair() {
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket near(io_), far(io_);
    near.connect(acceptor.local_endpoint());
    acceptor.accept(far);
    host_ = std::make_unique<TlsStream>(std::move(far), tls_.host());
    member_ = std::make_unique<TlsStream>(std::move(near), tls_.connector());
    set_handshake_key(host_->native_handle(), key_.get());
    set_handshake_key(member_->native_handle(), key_.get());
    asio::error_code host_ec = asio::error::would_block, member_ec = asio::error::would_block;
    host_->async_handshake(true, [&](const asio::error_code& ec) { host_ec = ec; });
    member_->async_handshake(false, [&](const asio::error_code& ec) { member_ec = ec; });
    run_until([&] { return host_ec != asio::error::would_block && member_ec != asio::error::would_block; });
    ASSERT_FALSE(host_ec) << host_ec.message();
    ASSERT_FALSE(member_ec) << member_ec.message();
  }

  template <typename Done>
  void run_until(Done done) {
    io_.restart();
    for (int i = 0; i < 200000 && !done(); ++i) io_.run_one_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(done());
  }

  // Reads into `got` in small pieces until `want` bytes are there or an error.
  static void read_all(TlsStream& s, std::vector<std::uint8_t>& got, std::size_t want, asio::error_code& error) {
    auto piece = std::make_shared<std::array<std::uint8_t, 1000>>();
    s.async_read_some(asio::buffer(*piece), [&s, &got, want, &error, piece](const asio::error_code& ec, std::size_t n) {
      if (ec) {
        error = ec;
        return;
      }
      got.insert(got.end(), piece->begin(), piece->begin() + static_cast<std::ptrdiff_t>(n));
      if (got.size() < want) read_all(s, got, want, error);
    });
  }

  static std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t start) {
    std::vector<std::uint8_t> v(size);
    std::iota(v.begin(), v.end(), start);
    return v;
  }

  asio::io_context io_;
  TlsContexts tls_;
  std::shared_ptr<const LoungeKey> key_;
  std::unique_ptr<TlsStream> host_, member_;
  void (*previous_)(int) = nullptr;
};

TEST_F(TlsStreamTest, LargeWritesBothWaysAtOnceArriveWholeAndInOrder) {
  // Far more than the socket buffers hold: each write waits for the socket
  // many times, while the same stream also waits to read.
  const auto to_member = pattern(6 << 20, 1), to_host = pattern(5 << 20, 7);
  std::vector<std::uint8_t> at_member, at_host;
  asio::error_code read_error_member, read_error_host;
  std::size_t wrote_host = 0, wrote_member = 0;
  asio::error_code write_error_host = asio::error::would_block, write_error_member = asio::error::would_block;
  host_->async_write(asio::buffer(to_member), [&](const asio::error_code& ec, std::size_t n) {
    write_error_host = ec;
    wrote_host = n;
  });
  member_->async_write(asio::buffer(to_host), [&](const asio::error_code& ec, std::size_t n) {
    write_error_member = ec;
    wrote_member = n;
  });
  read_all(*member_, at_member, to_member.size(), read_error_member);
  read_all(*host_, at_host, to_host.size(), read_error_host);
  run_until([&] {
    return (at_member.size() >= to_member.size() && at_host.size() >= to_host.size() &&
            write_error_host != asio::error::would_block && write_error_member != asio::error::would_block) ||
           read_error_member || read_error_host;
  });
  EXPECT_FALSE(read_error_member) << read_error_member.message();
  EXPECT_FALSE(read_error_host) << read_error_host.message();
  EXPECT_FALSE(write_error_host);
  EXPECT_FALSE(write_error_member);
  EXPECT_EQ(wrote_host, to_member.size());
  EXPECT_EQ(wrote_member, to_host.size());
  EXPECT_TRUE(at_member == to_member);
  EXPECT_TRUE(at_host == to_host);
}

// Each time a write finds the connection gone, it ends with an error; the
// socket never raises SIGPIPE, which would end the whole program.
TEST_F(TlsStreamTest, AWriteToAConnectionGoneEndsWithAnErrorNotTheProcess) {
  asio::error_code ignored;
  member_->next_layer().set_option(asio::socket_base::linger(true, 0), ignored);
  member_->next_layer().close(ignored);  // a reset, not an orderly end
  const auto big = pattern(8 << 20, 3);
  asio::error_code write_error = asio::error::would_block;
  host_->async_write(asio::buffer(big), [&](const asio::error_code& ec, std::size_t) { write_error = ec; });
  run_until([&] { return write_error != asio::error::would_block; });
  EXPECT_TRUE(write_error);
  // A read after it hears the end too.
  std::vector<std::uint8_t> got;
  asio::error_code read_error;
  read_all(*host_, got, 1, read_error);
  run_until([&] { return static_cast<bool>(read_error); });
  EXPECT_TRUE(got.empty());

  // A socket that can send no more (the end of the stream was sent).
  connect_pair();
  host_->next_layer().shutdown(asio::socket_base::shutdown_send, ignored);
  write_error = asio::error::would_block;
  host_->async_write(asio::buffer(big.data(), 100), [&](const asio::error_code& ec, std::size_t) { write_error = ec; });
  run_until([&] { return write_error != asio::error::would_block; });
  EXPECT_TRUE(write_error);
}

TEST_F(TlsStreamTest, ClosingUnderAWaitingReadEndsItWithAnError) {
  std::vector<std::uint8_t> got;
  asio::error_code read_error;
  read_all(*host_, got, 1, read_error);
  io_.restart();
  io_.poll();  // the read has asked and now waits for the socket
  EXPECT_FALSE(read_error);
  asio::error_code ignored;
  host_->next_layer().close(ignored);
  run_until([&] { return static_cast<bool>(read_error); });
  EXPECT_EQ(read_error, asio::error::operation_aborted);
  // The member's end of the stream, then, comes as an error too.
  asio::error_code member_error;
  std::vector<std::uint8_t> member_got;
  read_all(*member_, member_got, 1, member_error);
  run_until([&] { return static_cast<bool>(member_error); });
  EXPECT_TRUE(member_got.empty());
}

}  // namespace
}  // namespace tarvik::net
