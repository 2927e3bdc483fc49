// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A home router that maps ports, and one that opens its IPv6 firewall, as the
// mapper sees them, and what their answers mean. The real ones speak UPnP IGD
// or NAT-PMP (router_finder.h); tests put their own in. Every call may block
// on the network: only the mapper's own threads make them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::portmap {

enum class Protocol { Tcp, Udp };

// Why there is no mapping.
enum class Reason {
  None,
  Searching,       // not known yet: the router is still being asked
  Off,             // mapping turned off by the user
  NoRouter,        // no router answered
  Refused,         // the router refused the mapping
  SharedOutside,   // the router's own outside address is private or shared
  BadAnswer,       // the router answered something that makes no sense
  RouterGone,      // the router stopped answering
};

// What a router said to a mapping request.
struct MapAnswer {
  enum class Result { Granted, Taken, PermanentOnly, Refused, BadAnswer, NoAnswer };
  Result result = Result::NoAnswer;
  std::uint16_t external_port = 0;   // Granted: the port the router opened
  std::chrono::seconds lease{0};     // Granted: 0 means until removed
};

// What a router said its outside address is: the text as it came, or nothing
// when it did not answer.
struct AddressAnswer {
  bool answered = false;
  std::string text;
};

class Router {
 public:
  virtual ~Router() = default;
  virtual const char* kind() const = 0;  // "UPnP" or "NAT-PMP"
  // This machine's address as the router sees it (where mappings point).
  virtual std::string lan_address() const = 0;
  virtual AddressAnswer outside_address() = 0;
  virtual MapAnswer add(Protocol protocol, std::uint16_t internal_port, std::uint16_t external_port,
                        std::chrono::seconds lease) = 0;
  virtual bool remove(Protocol protocol, std::uint16_t internal_port, std::uint16_t external_port) = 0;
};

class RouterFinder {
 public:
  virtual ~RouterFinder() = default;
  // Blocks at most about `wait`; nullptr when no router answered.
  virtual std::unique_ptr<Router> find(std::chrono::milliseconds wait) = 0;
};

// What a router said to a request to open (or keep open) a pinhole in its
// IPv6 firewall.
struct PinholeAnswer {
  enum class Result {
    Opened,
    FirewallOff,  // the router lets every inbound connection through: nothing to open
    Expired,      // the pinhole to renew is not there any more (its lease ran out)
    Refused,
    BadAnswer,
    NoAnswer,
  };
  Result result = Result::NoAnswer;
  std::uint16_t id = 0;  // Opened by an add: the router's number for the pinhole
};

// The IPv6 firewall of a router (UPnP IGD version 2, WANIPv6FirewallControl).
// It opens a pinhole only for the address a request comes from, and only for
// ports of 1024 and up.
class Ipv6Firewall {
 public:
  virtual ~Ipv6Firewall() = default;
  // The address this machine's requests reach the router from now (the
  // system picks it, and picks anew when the prefix changes); "" when the
  // router cannot be reached over IPv6.
  virtual std::string own_address() = 0;
  virtual PinholeAnswer open(Protocol protocol, const std::string& address, std::uint16_t port,
                             std::chrono::seconds lease) = 0;
  virtual PinholeAnswer renew(std::uint16_t id, std::chrono::seconds lease) = 0;
  virtual bool close(std::uint16_t id) = 0;
};

class Ipv6FirewallFinder {
 public:
  virtual ~Ipv6FirewallFinder() = default;
  // Blocks at most about `wait`; nullptr when no router offers one.
  virtual std::unique_ptr<Ipv6Firewall> find(std::chrono::milliseconds wait) = 0;
};

// The meaning of a UPnP AddPinhole or UpdatePinhole result code, read as
// AddPortMapping's (0 done, the protocol's error codes, miniupnpc's negative
// ones).
PinholeAnswer::Result upnp_pinhole_result(int code);
// An AddPinhole answer: its code and the UniqueID the router gave, which a
// sound answer always carries (a number 0..65535).
PinholeAnswer upnp_add_pinhole_answer(int code, std::string_view unique_id);

// The meaning of a UPnP AddPortMapping result: 0 or an error code of the
// protocol (718 taken, 725 permanent leases only, ...), or one of
// miniupnpc's negative codes (-3: no HTTP answer).
MapAnswer::Result upnp_add_result(int code);

// Checks a NAT-PMP mapping answer against the request: the private port it
// names must be ours and the public port and the lifetime set.
MapAnswer natpmp_answer(std::uint16_t asked_private, std::uint16_t private_port, std::uint16_t public_port,
                        std::uint32_t lifetime_s);

}  // namespace tarvik::portmap
