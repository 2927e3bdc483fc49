// SPDX-License-Identifier: GPL-3.0-or-later
// Maps one TCP port on whatever router this machine sits behind and opens it
// in the router's IPv6 firewall, prints the results as two lines, keeps them
// until its input ends, then removes them and says so. For the router lab.
//   portmap_probe PORT
// prints "mapped OUTSIDE:EXT KIND" or "none REASON", then "pinhole ADDRESS",
// "unconfirmed REASON ADDRESS" or "no-ipv6", then "released".
//   portmap_probe PORT at-once
// asks for the mapping and ends straight away, as a program closed while the
// router is still being searched for; prints "ended in N ms".
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "portmap/mapper.h"
#include "portmap/router_finder.h"

using namespace tarvik::portmap;

namespace {
const char* reason_name(Reason r) {
  switch (r) {
    case Reason::None: return "none";
    case Reason::Searching: return "searching";
    case Reason::Off: return "off";
    case Reason::NoRouter: return "no-router";
    case Reason::Refused: return "refused";
    case Reason::SharedOutside: return "shared-outside";
    case Reason::BadAnswer: return "bad-answer";
    case Reason::RouterGone: return "router-gone";
  }
  return "?";
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "at-once")) {
    std::cerr << "usage: portmap_probe PORT [at-once]\n";
    return 2;
  }
  const Wanted w{Protocol::Tcp, static_cast<std::uint16_t>(std::stoi(argv[1]))};
  if (argc == 3) {
    auto mapper = std::make_unique<PortMapper>(std::make_unique<SystemRouterFinder>("Tarvik probe"),
                                               std::make_unique<SystemIpv6FirewallFinder>());
    mapper->want({w});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the search is under way
    auto ending = std::chrono::steady_clock::now();
    mapper.reset();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ending);
    std::cout << "ended in " << ms.count() << " ms" << std::endl;
    return 0;
  }
  std::mutex m;
  std::condition_variable cv;
  auto started = std::chrono::steady_clock::now();
  {
    PortMapper mapper(std::make_unique<SystemRouterFinder>("Tarvik probe"),
                      std::make_unique<SystemIpv6FirewallFinder>(), {}, [&] { cv.notify_all(); });
    mapper.want({w});
    MappingStatus s;
    {
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::seconds(15), [&] {
        s = mapper.status();
        return s.reason != Reason::Searching && s.ipv6.state != Ipv6State::Searching;
      });
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (s.reason == Reason::None)
      std::cout << "mapped " << s.outside_address << ':' << s.external_of(w) << ' ' << s.router_kind << ' '
                << ms.count() << "ms" << std::endl;
    else
      std::cout << "none " << reason_name(s.reason) << ' ' << s.outside_address << std::endl;
    switch (s.ipv6.state) {
      case Ipv6State::Opened: std::cout << "pinhole " << s.ipv6.address << std::endl; break;
      case Ipv6State::NoAddress: std::cout << "no-ipv6" << std::endl; break;
      default:
        std::cout << "unconfirmed " << reason_name(s.ipv6.reason) << ' ' << s.ipv6.address << std::endl;
        break;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  std::cout << "released" << std::endl;
  return 0;
}
