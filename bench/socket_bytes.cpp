// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart: the kernel's tcp_info (linux/tcp.h, with bytes_sent) and the C
// library's (netinet/tcp.h, which the session's headers pull in) cannot meet
// in one file.
#include "socket_bytes.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstring>

namespace tarvik::bench {
namespace {

constexpr int kEstablished = 1;  // TCP_ESTABLISHED in the kernel's numbering

// Sends one sock_diag dump request for a single address family and adds the tcp_info counters of
// every established TCP socket on local port `port` into `out`; it returns true only once
// NLMSG_DONE arrives, and false on a failed send, a failed or empty recv, NLMSG_ERROR, or a short
// tcp_info.
bool add_family(int fd, int family, std::uint16_t port, SocketBytes& out) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  // The header and request go out as one struct, so the length covers both.
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = static_cast<std::uint8_t>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  // idiag_states is a bitmask indexed by state number: 1u << 1 asks for established sockets only.
  ask.request.idiag_states = 1u << kEstablished;
  // Extension bits are numbered from attribute minus one; this asks for tcp_info on each socket.
  ask.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
  if (::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) return false;
  alignas(nlmsghdr) char buffer[32768];
  // A dump can span several datagrams, so reading goes on until NLMSG_DONE.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The kernel gives the port in network byte order.
      if (ntohs(m->id.idiag_sport) != port) continue;
      int attr_left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      for (auto* a = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(m) + 1); RTA_OK(a, attr_left);
           a = RTA_NEXT(a, attr_left)) {
        if (a->rta_type != INET_DIAG_INFO) continue;
        tcp_info info{};
        // A shorter tcp_info from the kernel leaves the tail zero; the next check then fails the
        // reading rather than count a zero.
        std::memcpy(&info, RTA_DATA(a), std::min<std::size_t>(RTA_PAYLOAD(a), sizeof info));
        if (RTA_PAYLOAD(a) < offsetof(tcp_info, tcpi_bytes_sent) + sizeof info.tcpi_bytes_sent) return false;
        // Sums rather than assigns, so one total spans all matching connections in both families.
        out.sent += info.tcpi_bytes_sent;
        out.segments += info.tcpi_segs_out;
        ++out.connections;
      }
    }
  }
}

}  // namespace

std::optional<SocketBytes> bytes_sent_from_port(std::uint16_t port) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  SocketBytes out;
  // The IPv6 dump is asked only when the IPv4 one succeeded.
  const bool ok = add_family(fd, AF_INET, port, out) && add_family(fd, AF_INET6, port, out);
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace tarvik::bench
