// SPDX-License-Identifier: GPL-3.0-or-later
// The relay lab's probe, on the relay named in TARVIK_RELAY:
//   relay_probe host            allocates, prints "relayed ADDRESS:PORT", then
//                               echoes one line on every connection that comes
//                               through the relay, until its input ends (then
//                               frees the allocation and prints "freed")
//   relay_probe connect ADDRESS:PORT TEXT [TIMES]
//                               connects there through the relay, sends TEXT
//                               and prints the line that comes back; again,
//                               from the same allocation, TIMES times in all,
//                               each time once the last connection has ended
//                               on both sides of the relay
//   relay_probe try             allocates once, frees, and prints what came of it
// Exits 1 with the reason when the relay does not serve it.
#include <unistd.h>

#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "relay/relay_allocation.h"

using namespace tarvik::relay;
using asio::ip::tcp;

namespace {

const char* failure_name(RelayFailure f) {
  switch (f) {
    case RelayFailure::None: return "none";
    case RelayFailure::WrongCredentials: return "wrong-credentials";
    case RelayFailure::Quota: return "quota";
    case RelayFailure::Forbidden: return "forbidden";
    case RelayFailure::Refused: return "refused";
    case RelayFailure::NoAnswer: return "no-answer";
    case RelayFailure::Garbage: return "garbage";
  }
  return "?";
}

std::string line_of(tcp::socket& s, asio::streambuf& buf) {
  asio::error_code ec;
  asio::read_until(s, buf, '\n', ec);
  std::string line;
  std::getline(std::istream(&buf) >> std::noskipws, line);
  return line;
}

// Reads until the peer's end of the stream. The relay holds one connection
// per peer address for an allocation, and refuses another (446) until it has
// let go of the last: it closes our data connection only after it dropped
// both halves of the relayed connection, so once the end is read a new
// connection to the same peer is taken.
void read_to_end(tcp::socket& s, asio::streambuf& buf) {
  asio::error_code ec;
  asio::read(s, buf, asio::transfer_all(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  auto setting = relay_from_environment();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!setting || (mode != "host" && mode != "try" && !(mode == "connect" && (argc == 4 || argc == 5)))) {
    std::fprintf(stderr, "usage: TARVIK_RELAY=turn:... relay_probe host | try | connect ADDRESS:PORT TEXT\n");
    return 2;
  }
  if (mode == "try") {
    auto s = try_relay(*setting);
    if (s.state != RelayAllocation::State::Ready) {
      std::printf("failed %s %d\n", failure_name(s.failure), s.code);
      return 1;
    }
    std::printf("relayed %s:%u\n", s.relayed->address().to_string().c_str(), s.relayed->port());
    return 0;
  }

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::shared_ptr<RelayAllocation> allocation;
  int result = 0;
  std::string target = mode == "connect" ? argv[2] : "";
  std::string text = mode == "connect" ? argv[3] : "";
  bool once = false;
  int times = mode == "connect" && argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
  std::function<void(tcp::endpoint)> connect_once;

  allocation = RelayAllocation::make(
      io, *setting, {},
      [](tcp::socket s, const tcp::endpoint&) {
        // Echo one line, on a thread of its own.
        std::thread([s = std::move(s)]() mutable {
          asio::streambuf buf;
          std::string line = line_of(s, buf) + "\n";
          asio::error_code ec;
          asio::write(s, asio::buffer(line), ec);
        }).detach();
      },
      [&](const RelayAllocation::Status& s) {
        if (s.state == RelayAllocation::State::Failed) {
          std::printf("failed %s %d\n", failure_name(s.failure), s.code);
          std::fflush(stdout);
          result = 1;
          allocation->stop([&] { work.reset(); });
          return;
        }
        if (s.state != RelayAllocation::State::Ready || once) return;
        once = true;
        if (mode == "host") {
          std::printf("relayed %s:%u\n", s.relayed->address().to_string().c_str(), s.relayed->port());
          std::fflush(stdout);
          std::thread([&] {
            std::string ignored;
            while (std::getline(std::cin, ignored)) {
            }
            asio::post(io, [&] { allocation->stop([&] { std::printf("freed\n"); work.reset(); }); });
          }).detach();
          return;
        }
        auto colon = target.rfind(':');
        tcp::endpoint peer(asio::ip::make_address(target.substr(0, colon)),
                           static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1))));
        connect_once = [&](tcp::endpoint to) {
          allocation->connect_to(to, [&, to](std::optional<tcp::socket> socket) {
            if (!socket) {
              std::printf("no connection\n");
              result = 1;
            } else {
              std::string line = text + "\n";
              asio::error_code ec;
              asio::write(*socket, asio::buffer(line), ec);
              asio::streambuf buf;
              std::printf("echo %s\n", line_of(*socket, buf).c_str());
              read_to_end(*socket, buf);
              socket->close(ec);
            }
            std::fflush(stdout);
            if (socket && --times > 0) return connect_once(to);
            allocation->stop([&] { work.reset(); });
          });
        };
        connect_once(peer);
      });
  allocation->start();
  io.run();
  std::fflush(stdout);
  return result;
}
