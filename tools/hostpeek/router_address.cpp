// SPDX-License-Identifier: GPL-3.0-or-later
#include "router_address.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hostpeek {
namespace {

std::string upnp_address(std::chrono::milliseconds wait) {
  static const char* const kTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                       "urn:schemas-upnp-org:service:WANIPConnection:1", nullptr};
  int error = 0;
  // Each of the two device types gets half the wait, but at least 100 ms: 2000 ms gives 1000 each,
  // and 150 ms gives 100.
  int per_type = std::max(100, static_cast<int>(wait.count() / 2));
  UPNPDev* devices = upnpDiscoverDevices(kTypes, per_type, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
  if (!devices) return {};
  UPNPUrls urls{};
  IGDdatas data{};
  char lan[64] = {0};
  int r = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
  freeUPNPDevlist(devices);
  std::string out;
  // Only results 1 and 2 mean a gateway was chosen whose control URL can be asked.
  if (r == 1 || r == 2) {
    char text[64] = {0};
    if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, text) == UPNPCOMMAND_SUCCESS) out = text;
  }
  // The URLs are freed only when r is nonzero, the case in which UPNP_GetValidIGD filled them.
  if (r != 0) FreeUPNPUrls(&urls);
  return out;
}

std::string natpmp_address(std::chrono::milliseconds wait) {
  natpmp_t n{};
  // Both zeros leave the gateway to the library's default.
  if (initnatpmp(&n, 0, 0) < 0) return {};
  std::string out;
  if (sendpublicaddressrequest(&n) >= 0) {
    auto until = std::chrono::steady_clock::now() + wait;
    natpmpresp_t resp{};
    int r = NATPMP_TRYAGAIN;
    // The loop ends at the deadline or on any result other than NATPMP_TRYAGAIN; a 2000 ms wait
    // allows about twenty rounds.
    while (r == NATPMP_TRYAGAIN && std::chrono::steady_clock::now() < until) {
      timeval tv{0, 100000};  // looks again every tenth of a second; the library resends
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(n.s, &fds);
      // Waits up to 100 ms for the socket to become readable; the read after it runs either way.
      select(n.s + 1, &fds, nullptr, nullptr, &tv);
      r = readnatpmpresponseorretry(&n, &resp);
    }
    // A successful read of another response type yields "".
    if (r >= 0 && resp.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
      char text[INET_ADDRSTRLEN] = {0};
      inet_ntop(AF_INET, &resp.pnu.publicaddress.addr, text, sizeof text);
      out = text;
    }
  }
  closenatpmp(&n);
  return out;
}

}  // namespace

bool is_ipv4_text(const std::string& text) {
  in_addr a{};
  // inet_pton takes exactly four dotted decimal numbers for AF_INET.
  return !text.empty() && inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::string router_outside_address(std::chrono::milliseconds wait) {
  // "off" and "0" both skip every network request.
  if (const char* env = std::getenv("TARVIK_PORTMAP"); env && (std::strcmp(env, "off") == 0 || std::strcmp(env, "0") == 0))
    return {};
  std::string address = upnp_address(wait);
  // NAT-PMP is asked only when UPnP gave nothing, and it gets its own full wait.
  if (address.empty()) address = natpmp_address(wait);
  // Any answer that is not dotted-decimal IPv4, including an empty one, becomes "".
  return is_ipv4_text(address) ? address : std::string();
}

}  // namespace hostpeek
