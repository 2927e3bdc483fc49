// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A home router that maps ports, as the mapper sees it, and what its answers
// mean. The real ones speak UPnP IGD or NAT-PMP (router_finder.h); tests put
// their own in. Every call may block on the network: only the mapper's own
// thread makes them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The meaning of a UPnP AddPortMapping result: 0 or an error code of the
// protocol (718 taken, 725 permanent leases only, ...), or one of
// miniupnpc's negative codes (-3: no HTTP answer).
MapAnswer::Result upnp_add_result(int code);

// Checks a NAT-PMP mapping answer against the request: the private port it
// names must be ours and the public port and the lifetime set.
MapAnswer natpmp_answer(std::uint16_t asked_private, std::uint16_t private_port, std::uint16_t public_port,
                        std::uint32_t lifetime_s);

}  // namespace tarvik::portmap
