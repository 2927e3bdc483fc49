// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/router_finder.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <netdb.h>
#include <unistd.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "portmap/ipv6_address.h"

namespace tarvik::portmap {
namespace {

// The protocol as the UPnP port-mapping actions spell it; every value other than Tcp is sent as
// "UDP".
const char* protocol_name(Protocol p) { return p == Protocol::Tcp ? "TCP" : "UDP"; }

// A Router over the WAN connection service the library picked (data_.first); it owns urls_ from
// construction on and frees them once in its destructor, so whoever hands them in must not free
// them too.
class UpnpRouter : public Router {
 public:
  UpnpRouter(UPNPUrls urls, IGDdatas data, std::string lan, std::string description)
      : urls_(urls), data_(data), lan_(std::move(lan)), description_(std::move(description)) {}
  ~UpnpRouter() override { FreeUPNPUrls(&urls_); }

  const char* kind() const override { return "UPnP"; }
  std::string lan_address() const override { return lan_; }

  // Only an HTTP failure counts as no answer; any other error code means the gateway spoke but
  // gave no address, so answered is true and text stays empty.
  AddressAnswer outside_address() override {
    char text[64] = {0};
    int r = UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, text);
    AddressAnswer a;
    if (r == UPNPCOMMAND_HTTP_ERROR) return a;
    a.answered = true;
    if (r == UPNPCOMMAND_SUCCESS) a.text = text;  // an error code leaves no address: judged as none
    return a;
  }

  // Ports and lease go as decimal text, with a null remote host; the requested external port and
  // lease are reported back only when the code maps to Granted, so other results keep the
  // MapAnswer defaults.
  MapAnswer add(Protocol protocol, std::uint16_t internal_port, std::uint16_t external_port,
                std::chrono::seconds lease) override {
    std::string ext = std::to_string(external_port), in = std::to_string(internal_port);
    std::string duration = std::to_string(lease.count());
    int r = UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, ext.c_str(), in.c_str(), lan_.c_str(),
                                description_.c_str(), protocol_name(protocol), nullptr, duration.c_str());
    MapAnswer a;
    a.result = upnp_add_result(r);
    if (a.result == MapAnswer::Result::Granted) {
      a.external_port = external_port;
      a.lease = lease;
    }
    return a;
  }

  // UPnP identifies a mapping by external port and protocol (null remote host), so the internal
  // port is not needed; true only for UPNPCOMMAND_SUCCESS.
  bool remove(Protocol protocol, std::uint16_t, std::uint16_t external_port) override {
    std::string ext = std::to_string(external_port);
    return UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, ext.c_str(), protocol_name(protocol),
                                  nullptr) == UPNPCOMMAND_SUCCESS;
  }

 private:
  UPNPUrls urls_;
  IGDdatas data_;
  std::string lan_;
  std::string description_;
};

// The IPv6 address inside the brackets of a URL's host
// ("http://[2001:db8::1]:5000/x" or with a zone, "[fe80::1%25eth0]"), the
// zone as "%eth0"; "" when the host is not an IPv6 address.
std::string ipv6_host_of(const std::string& url) {
  auto open = url.find("://[");
  if (open == std::string::npos) return "";
  // The closing bracket is searched for from the opening one, so a ']' earlier in the URL cannot
  // cut the host short.
  auto close = url.find(']', open);
  if (close == std::string::npos) return "";
  std::string host = url.substr(open + 4, close - open - 4);
  // Removes the "25" after '%', turning the URL-escaped zone "%25eth0" into "%eth0".
  if (auto zone = host.find("%25"); zone != std::string::npos) host.erase(zone + 1, 2);
  return host;
}

// The address this machine would send from to host: the system's own
// choice, made by connecting a datagram socket (nothing is sent).
std::string source_address_towards(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  // Numeric only: the text is parsed as an address and never looked up by name; an empty host
  // returns "" before any lookup.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), "1900", &hints, &found) != 0) return "";
  std::string out;
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 local{};
  socklen_t len = sizeof local;
  // A failed socket, connect or getsockname leaves out empty; the socket and the lookup result are
  // released on every path past getaddrinfo.
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    Ipv6 a{};
    // Only the 16 address bytes are copied; the local zone index is not part of the text.
    std::memcpy(a.data(), &local.sin6_addr, a.size());
    out = format_ipv6(a);
  }
  if (fd >= 0) ::close(fd);
  freeaddrinfo(found);
  return out;
}

// An Ipv6Firewall over the gateway's IPv6 firewall control service (controlURL_6FC with IPv6FC);
// like UpnpRouter it owns and frees urls_.
class UpnpFirewall : public Ipv6Firewall {
 public:
  UpnpFirewall(UPNPUrls urls, IGDdatas data) : urls_(urls), data_(data) {}
  ~UpnpFirewall() override { FreeUPNPUrls(&urls_); }

  // The address pinholes should name: the source address towards the control URL's host, or ""
  // when that host is not a bracketed IPv6 literal.
  std::string own_address() override { return source_address_towards(ipv6_host_of(urls_.controlURL_6FC)); }

  PinholeAnswer open(Protocol protocol, const std::string& address, std::uint16_t port,
                     std::chrono::seconds lease) override {
    std::string in = std::to_string(port), duration = std::to_string(lease.count());
    char id[8] = {0};  // the library's size for it
    // Any remote host and port; the protocol by its IP number.
    int r = UPNP_AddPinhole(urls_.controlURL_6FC, data_.IPv6FC.servicetype, "", "0", address.c_str(), in.c_str(),
                            protocol == Protocol::Tcp ? "6" : "17", duration.c_str(), id);
    // The returned id text must be one to five digits no greater than 65535, else a success code
    // still becomes BadAnswer.
    return upnp_add_pinhole_answer(r, id);
  }

  // Hands back the id it was given along with the result; 704 maps to Expired, meaning the pinhole
  // must be opened anew.
  PinholeAnswer renew(std::uint16_t id, std::chrono::seconds lease) override {
    std::string unique = std::to_string(id), duration = std::to_string(lease.count());
    int r = UPNP_UpdatePinhole(urls_.controlURL_6FC, data_.IPv6FC.servicetype, unique.c_str(), duration.c_str());
    return {upnp_pinhole_result(r), id};
  }

  bool close(std::uint16_t id) override {
    std::string unique = std::to_string(id);
    return UPNP_DeletePinhole(urls_.controlURL_6FC, data_.IPv6FC.servicetype, unique.c_str()) == UPNPCOMMAND_SUCCESS;
  }

 private:
  UPNPUrls urls_;
  IGDdatas data_;
};

// The firewall control of a gateway the library has read, or nullptr (its
// URLs freed) when it offers none.
std::unique_ptr<Ipv6Firewall> firewall_of(UPNPUrls& urls, IGDdatas& data) {
  // A missing or empty control URL or an empty service type means no firewall control: the URLs
  // are freed here, so after this call the caller never frees them on either path.
  if (!urls.controlURL_6FC || !urls.controlURL_6FC[0] || !data.IPv6FC.servicetype[0]) {
    FreeUPNPUrls(&urls);
    return nullptr;
  }
  // Ownership of the URLs passes to the UpnpFirewall, which frees them in its destructor.
  return std::make_unique<UpnpFirewall>(urls, data);
}

// A Router over a libnatpmp handle, closed in the destructor; each request is sent and then waited
// for up to kWait before the next.
class NatPmpRouter : public Router {
 public:
  NatPmpRouter(natpmp_t n, std::string lan) : n_(n), lan_(std::move(lan)) {}
  ~NatPmpRouter() override { closenatpmp(&n_); }

  const char* kind() const override { return "NAT-PMP"; }
  std::string lan_address() const override { return lan_; }

  AddressAnswer outside_address() override {
    AddressAnswer a;
    natpmpresp_t resp{};
    if (sendpublicaddressrequest(&n_) < 0) return a;
    int r = wait_answer(n_, resp, kWait);
    // No answer at all (timeout, receive failure, no gateway support) leaves answered false; any
    // other error still counts as an answer, without an address.
    if (r == NATPMP_TRYAGAIN || r == NATPMP_ERR_RECVFROM || r == NATPMP_ERR_NOGATEWAYSUPPORT) return a;
    a.answered = true;
    if (r >= 0 && resp.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
      char text[INET_ADDRSTRLEN] = {0};
      inet_ntop(AF_INET, &resp.pnu.publicaddress.addr, text, sizeof text);
      a.text = text;
    }
    return a;
  }

  MapAnswer add(Protocol protocol, std::uint16_t internal_port, std::uint16_t external_port,
                std::chrono::seconds lease) override {
    MapAnswer a;
    // NAT-PMP has no "until removed": an hour stands in for it.
    std::uint32_t lifetime = lease.count() > 0 ? static_cast<std::uint32_t>(lease.count()) : 3600;
    int proto = protocol == Protocol::Tcp ? NATPMP_PROTOCOL_TCP : NATPMP_PROTOCOL_UDP;
    if (sendnewportmappingrequest(&n_, proto, internal_port, external_port, lifetime) < 0) return a;
    natpmpresp_t resp{};
    int r = wait_answer(n_, resp, kWait);
    // These mean no answer: the MapAnswer goes back as default-built.
    if (r == NATPMP_TRYAGAIN || r == NATPMP_ERR_RECVFROM || r == NATPMP_ERR_NOGATEWAYSUPPORT) return a;
    // Errors the gateway itself reported: it answered but refused the mapping.
    if (r == NATPMP_ERR_NOTAUTHORIZED || r == NATPMP_ERR_OUTOFRESOURCES || r == NATPMP_ERR_NETWORKFAILURE ||
        r == NATPMP_ERR_UNSUPPORTEDOPCODE || r == NATPMP_ERR_UNDEFINEDERROR) {
      a.result = MapAnswer::Result::Refused;
      return a;
    }
    int expected = protocol == Protocol::Tcp ? NATPMP_RESPTYPE_TCPPORTMAPPING : NATPMP_RESPTYPE_UDPPORTMAPPING;
    // Any other negative code, or a reply for the other protocol or request type, is an answer
    // that cannot be used.
    if (r < 0 || resp.type != expected) {
      a.result = MapAnswer::Result::BadAnswer;
      return a;
    }
    // natpmp_answer requires the echoed private port to match and a nonzero public port and
    // lifetime; the granted public port may differ from the one asked for.
    return natpmp_answer(internal_port, resp.pnu.newportmapping.privateport,
                         resp.pnu.newportmapping.mappedpublicport, resp.pnu.newportmapping.lifetime);
  }

  // NAT-PMP deletes by internal port with public port and lifetime 0, so the external port is
  // unused; any non-negative reply counts as removed.
  bool remove(Protocol protocol, std::uint16_t internal_port, std::uint16_t) override {
    int proto = protocol == Protocol::Tcp ? NATPMP_PROTOCOL_TCP : NATPMP_PROTOCOL_UDP;
    if (sendnewportmappingrequest(&n_, proto, internal_port, 0, 0) < 0) return false;
    natpmpresp_t resp{};
    return wait_answer(n_, resp, kWait) >= 0;
  }

  // Reads the answer to the request in flight, letting the library resend
  // it, for at most `wait`.
  static int wait_answer(natpmp_t& n, natpmpresp_t& resp, std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    int r = NATPMP_TRYAGAIN;
    // Each pass waits at most the smaller of the library's resend timeout and the time left, then
    // reads or lets the library resend; e.g. with 100 ms left and a 250 ms resend timeout, select
    // waits 100 ms.
    while (r == NATPMP_TRYAGAIN) {
      auto left = until - std::chrono::steady_clock::now();
      // On the deadline, or when the timeout cannot be read, r is still NATPMP_TRYAGAIN, which the
      // callers treat as no answer.
      if (left <= std::chrono::milliseconds(0)) break;
      timeval tv{};
      if (getnatpmprequesttimeout(&n, &tv) < 0) break;
      auto left_us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      long long lib_us = static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
      // A negative library timeout, meaning the resend time has passed, also waits the whole time
      // left.
      if (lib_us > left_us || lib_us < 0) lib_us = left_us;
      tv.tv_sec = static_cast<time_t>(lib_us / 1000000);
      tv.tv_usec = static_cast<suseconds_t>(lib_us % 1000000);
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(n.s, &fds);
      // The result of select is ignored: the read that follows tells whether a reply came.
      select(n.s + 1, &fds, nullptr, nullptr, &tv);
      r = readnatpmpresponseorretry(&n, &resp);
    }
    return r;
  }

  // The wait for each request made through a NatPmpRouter; natpmp_router waits the caller's time
  // for its first request instead.
  static constexpr std::chrono::milliseconds kWait{2000};

 private:
  natpmp_t n_;
  std::string lan_;
};

}  // namespace

SystemRouterFinder::SystemRouterFinder(std::string description) : description_(std::move(description)) {}

// UPnP is tried first; NAT-PMP is asked when no device answers, when the library finds no usable
// gateway (0), or when it finds a non-gateway device (3).
std::unique_ptr<Router> SystemRouterFinder::find(std::chrono::milliseconds wait) {
  int error = 0;
  // The search asks for each type in turn until one answers, waiting this
  // long for each; a router on the LAN answers within milliseconds.
  static const char* const kTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                       "urn:schemas-upnp-org:service:WANIPConnection:1", nullptr};
  // Half the wait per device type, at least 100 ms: a 2000 ms wait gives 1000 ms each, so two
  // types take about the whole wait; a 150 ms wait still gives 100 ms each.
  int per_type = std::max(100, static_cast<int>(wait.count() / 2));
  UPNPDev* devices =
      upnpDiscoverDevices(kTypes, per_type, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
  if (devices) {
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {0};
    int r = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
    // The device list is freed right away; urls and data do not point into it.
    freeUPNPDevlist(devices);
    // 1: connected, 2: not (yet) connected; both map ports. 3 is not a gateway.
    if (r == 1 || r == 2) return std::make_unique<UpnpRouter>(urls, data, lan, description_);
    // A 0 result leaves nothing allocated; only the 3 case has URLs to free here.
    if (r != 0) FreeUPNPUrls(&urls);
  }
  return natpmp_router(wait);
}

std::unique_ptr<Ipv6Firewall> SystemIpv6FirewallFinder::find(std::chrono::milliseconds wait) {
  std::vector<std::string> interfaces;
  // Each interface name once, in the order its first internet IPv6 address appears.
  for (const auto& a : internet_ipv6(local_ipv6()))
    if (std::find(interfaces.begin(), interfaces.end(), a.interface_name) == interfaces.end())
      interfaces.push_back(a.interface_name);
  if (interfaces.empty()) return nullptr;
  static const char* const kTypes[] = {"urn:schemas-upnp-org:service:WANIPv6FirewallControl:1", nullptr};
  // The library asks link-local, then site-local, waiting this long for each.
  auto per_interface = wait / static_cast<int>(interfaces.size());
  int per_group = std::max(100, static_cast<int>(per_interface.count() / 2));
  for (const auto& name : interfaces) {
    int error = 0;
    UPNPDev* devices =
        upnpDiscoverDevices(kTypes, per_group, name.c_str(), nullptr, UPNP_LOCAL_PORT_ANY, 1, 2, &error, 0);
    if (!devices) continue;
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {0};
    // 1 and 2: a gateway, connected or not on its IPv4 side (IPv6 alone, as
    // behind DS-Lite); 3: some other UPnP device. Each is judged by the
    // firewall control it offers.
    int r = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
    freeUPNPDevlist(devices);
    // 0 leaves nothing to free; for every other result firewall_of either keeps the URLs or frees
    // them, and the first interface that offers firewall control wins.
    if (r == 0) continue;
    if (auto firewall = firewall_of(urls, data)) return firewall;
  }
  return nullptr;
}

namespace {

// Reads the gateway description at url; false (nothing to free) when it is
// none. lan: this machine's address as the gateway sees it.
bool gateway_at(const std::string& url, UPNPUrls& urls, IGDdatas& data, std::string& lan) {
  char text[64] = {0};
  // Any result but 1 counts as no gateway.
  if (UPNP_GetIGDFromUrl(url.c_str(), &urls, &data, text, sizeof text) != 1) {
    FreeUPNPUrls(&urls);
    return false;
  }
  lan = text;
  return true;
}

}  // namespace

// The LAN address gateway_at reads is not needed for a firewall.
std::unique_ptr<Ipv6Firewall> upnp_firewall_at(const std::string& url) {
  UPNPUrls urls{};
  IGDdatas data{};
  std::string lan;
  if (!gateway_at(url, urls, data, lan)) return nullptr;
  return firewall_of(urls, data);
}

// The gateway is taken as soon as its description is read, with no check of its connection state.
std::unique_ptr<Router> upnp_router_at(const std::string& url, const std::string& description) {
  UPNPUrls urls{};
  IGDdatas data{};
  std::string lan;
  if (!gateway_at(url, urls, data, lan)) return nullptr;
  return std::make_unique<UpnpRouter>(urls, data, lan, description);
}

std::unique_ptr<Router> natpmp_router(std::chrono::milliseconds wait) {
  natpmp_t n{};
  // Zero arguments let the library find the default gateway itself.
  if (initnatpmp(&n, 0, 0) < 0) return nullptr;
  natpmpresp_t resp{};
  // A public address request answered within wait is the proof that a NAT-PMP gateway exists; any
  // failure closes the handle.
  if (sendpublicaddressrequest(&n) < 0 || NatPmpRouter::wait_answer(n, resp, wait) < 0) {
    closenatpmp(&n);
    return nullptr;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char lan[INET_ADDRSTRLEN] = {0};
  // The LAN address is the local address of the handle's socket; lan stays empty when getsockname
  // fails.
  if (getsockname(n.s, reinterpret_cast<sockaddr*>(&local), &len) == 0)
    inet_ntop(AF_INET, &local.sin_addr, lan, sizeof lan);
  return std::make_unique<NatPmpRouter>(n, lan);
}

}  // namespace tarvik::portmap
