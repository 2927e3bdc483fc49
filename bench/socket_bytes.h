// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the kernel counts on TCP sockets, read through sock_diag: the bytes
// sent over every connection whose local port is `port` (a session host's
// connections to its members), TLS records and all, as they went on the wire.
#include <cstdint>
#include <optional>

namespace tarvik::bench {

struct SocketBytes {
  std::uint64_t sent = 0;      // TCP payload bytes sent (tcp_info's bytes_sent)
  std::uint64_t segments = 0;  // segments sent, each with its TCP/IP headers
  int connections = 0;
};

// nullopt when the kernel does not answer.
std::optional<SocketBytes> bytes_sent_from_port(std::uint16_t port);

}  // namespace tarvik::bench
