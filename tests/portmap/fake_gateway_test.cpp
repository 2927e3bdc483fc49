// SPDX-License-Identifier: GPL-3.0-or-later
// The UPnP client against a gateway on loopback that answers what a test
// tells it: a sound one, garbage, an address that is none, and one that has
// gone away; and its IPv6 firewall control, reached over IPv6 loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "portmap/mapper.h"
#include "portmap/router_finder.h"

namespace tarvik::portmap {
namespace {

using namespace std::chrono_literals;

// A device description for a version-1 gateway with one WANIPConnection service, whose control URL
// is /ctl. The fake serves it for every request that names no known action.
constexpr const char* kDescription =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>"
    "</service></serviceList></device></deviceList></device></deviceList></device></root>";

// Wraps a body in a SOAP envelope; every action reply from the fake gateway is built through it.
std::string soap(const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

// The address is inserted unchecked, so tests can send malformed ones too.
std::string address_reply(const std::string& address) {
  return soap("<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
              "<NewExternalIPAddress>" + address + "</NewExternalIPAddress></u:GetExternalIPAddressResponse>");
}

// An empty response element is what a granted add returns here.
std::string add_reply() {
  return soap("<u:AddPortMappingResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"/>");
}

// An HTTP server on 127.0.0.1 (or ::1) with one answer function: request ->
// body.
class Gateway {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  // Binds a loopback socket with port zero, so the system picks a free port; getsockname reads it
  // back. Listening and the serving thread start in the constructor.
  explicit Gateway(Answer answer, int family = AF_INET) : answer_(std::move(answer)), family_(family) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      len = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a4;
    }
    // EXPECT rather than ASSERT, because a constructor cannot return early from a test.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // The chosen port sits at a different place for each address family.
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    ::listen(fd_, 8);
    // Started last, once the socket, port and answer are in place, since serve reads them.
    thread_ = std::thread([this] { serve(); });
  }
  ~Gateway() { stop(); }
  // Can be called more than once: after the join, the thread is no longer joinable and later calls
  // return at once.
  void stop() {
    if (!thread_.joinable()) return;
    // Set before the socket is shut down, so serve ends even if accept had just returned a
    // connection.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  // An IPv6 literal must be bracketed in a URL; the path matches the GET the garbage test looks
  // for.
  std::string url() const {
    return std::string(family_ == AF_INET6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) +
           "/desc.xml";
  }

 private:
  // Serves one request per connection: it reads the headers, then the body by Content-Length,
  // answers 200 and closes.
  void serve() {
    while (!stopping_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      // Headers, then as much body as they announce.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      auto header_end = request.find("\r\n\r\n");
      // Matches only these two spellings of the header name.
      auto cl = request.find("Content-Length:");
      if (cl == std::string::npos) cl = request.find("Content-length:");
      if (header_end != std::string::npos && cl != std::string::npos && cl < header_end) {
        // 15 is the length of "Content-Length:", and stoul skips the space after it. For
        // "Content-Length: 312", reading goes on until the request holds header_end + 4 + 312
        // bytes.
        std::size_t want = std::stoul(request.substr(cl + 15));
        while (request.size() < header_end + 4 + want) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
      }
      // Runs on the serving thread, so an answer that records requests must guard them, as the
      // firewall test does with a mutex.
      std::string body = answer_(request);
      // Every reply is 200 OK, even a SOAP fault, so the client must read the outcome from the
      // body.
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  Answer answer_;
  int family_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because stop writes it on the test's thread while serve reads it on its own.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A plain substring search over the whole request, headers and body alike.
bool asks(const std::string& request, const char* action) { return request.find(action) != std::string::npos; }

struct UrlFinder : RouterFinder {
  std::string url;
  // Every search goes straight to the given URL, so the engine under test talks to the loopback
  // gateway.
  std::unique_ptr<Router> find(std::chrono::milliseconds) override { return upnp_router_at(url, "Tarvik"); }
};

// One step with the real clock: search, check the outside address, and try to map one TCP port.
MappingStatus map_once(const std::string& url) {
  UrlFinder f;
  f.url = url;
  MappingEngine e(f);
  e.want({{Protocol::Tcp, 27830}});
  e.step(Clock::now());
  return e.status();
}

struct GatewayCase {
  const char* what;
  Gateway::Answer answer;
  Reason reason;
};

TEST(UpnpGateway, AnswersBecomeAMappingOrAReason) {
  const GatewayCase cases[] = {
      {"sound gateway",
       [](const std::string& r) {
         // Action names are checked first; anything else, including the description GET, gets the
         // description.
         if (asks(r, "GetExternalIPAddress")) return address_reply("198.51.100.20");
         if (asks(r, "AddPortMapping")) return add_reply();
         return std::string(kDescription);
       },
       Reason::None},
      {"garbage everywhere", [](const std::string&) { return std::string("\x01\x02<<<&&& not xml"); },
       Reason::BadAnswer},
      {"garbage to the SOAP calls",
       [](const std::string& r) {
         if (asks(r, "GET /desc.xml")) return std::string(kDescription);
         return std::string("<html>router login</html>");
       },
       Reason::BadAnswer},
      {"outside address that is not one",
       [](const std::string& r) {
         if (asks(r, "GetExternalIPAddress")) return address_reply("999.1.2.x");
         if (asks(r, "AddPortMapping")) return add_reply();
         return std::string(kDescription);
       },
       Reason::BadAnswer},
      {"mapping refused",
       [](const std::string& r) {
         if (asks(r, "GetExternalIPAddress")) return address_reply("198.51.100.20");
         if (asks(r, "AddPortMapping"))
           return soap("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                       "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>606</errorCode>"
                       "<errorDescription>Action not authorized</errorDescription></UPnPError></detail>"
                       "</s:Fault>");
         return std::string(kDescription);
       },
       Reason::Refused},
  };
  // Each case gets its own gateway on a fresh port, stopped when g goes out of scope at the end of
  // the iteration.
  for (const auto& c : cases) {
    Gateway g(c.answer);
    MappingStatus s = map_once(g.url());
    EXPECT_EQ(s.reason, c.reason) << c.what;
    // A mapping is expected exactly when no reason is given.
    EXPECT_EQ(s.mapped.empty(), c.reason != Reason::None) << c.what;
  }
}

TEST(UpnpGateway, AGatewayThatVanishesIsLost) {
  UrlFinder f;
  auto g = std::make_unique<Gateway>([](const std::string& r) {
    if (asks(r, "GetExternalIPAddress")) return address_reply("198.51.100.20");
    if (asks(r, "AddPortMapping")) return add_reply();
    return std::string(kDescription);
  });
  f.url = g->url();
  MappingEngine e(f);
  e.want({{Protocol::Tcp, 27830}});
  auto now = Clock::now();
  e.step(now);
  ASSERT_EQ(e.status().reason, Reason::None);
  // Destroying the gateway closes its listening socket, so the renewal at 30 minutes finds nobody.
  g.reset();  // the router is switched off
  e.step(now + 30min);
  EXPECT_EQ(e.status().reason, Reason::RouterGone);
  EXPECT_TRUE(e.status().mapped.empty());
}

TEST(UpnpGateway, NobodyListeningIsNoRouter) {
  std::string url;
  {
    // The gateway is started and stopped at once, which leaves a loopback URL with nobody
    // listening.
    Gateway g([](const std::string&) { return std::string(); });
    url = g.url();
  }
  // Nothing ever answered, so the test expects NoRouter rather than RouterGone.
  EXPECT_EQ(map_once(url).reason, Reason::NoRouter);
}

// The same gateway in version 2, with IPv6 firewall control.
constexpr const char* kDescriptionWithFirewall =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:2</deviceType><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
    "<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>"
    "</service><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPv6FirewallControl:1</serviceType>"
    "<controlURL>/fw</controlURL><eventSubURL>/fwevt</eventSubURL><SCPDURL>/fw.xml</SCPDURL>"
    "</service></serviceList></device></deviceList></device></deviceList></device></root>";

// A UPnP error reply carrying the given code, so each case can show which codes lead to which
// result.
std::string fault(int code) {
  return soap("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
              "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
              std::to_string(code) + "</errorCode><errorDescription>x</errorDescription></UPnPError></detail>"
              "</s:Fault>");
}

// The ID goes in as text, so tests can send values out of range or not numbers at all.
std::string pinhole_reply(const std::string& unique_id) {
  return soap("<u:AddPinholeResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPv6FirewallControl:1\">"
              "<UniqueID>" + unique_id + "</UniqueID></u:AddPinholeResponse>");
}

// The value of an argument in a SOAP request ("" when it is not there).
std::string argument(const std::string& request, const std::string& name) {
  // Looks only at the first element with this name. An empty element gives "", the same as a
  // missing one.
  auto open = request.find("<" + name + ">");
  if (open == std::string::npos) return "";
  open += name.size() + 2;
  // If no closing tag follows, find returns npos and substr takes the rest of the request.
  return request.substr(open, request.find("</" + name + ">", open) - open);
}

TEST(UpnpFirewall, AskedOverIpv6FromTheAddressItOpens) {
  std::mutex m;
  std::vector<std::string> requests;
  Gateway g(
      [&](const std::string& r) {
        // The answer runs on the gateway's thread; the mutex keeps the list consistent for the
        // reads after the calls.
        std::lock_guard lock(m);
        requests.push_back(r);
        if (asks(r, "#AddPinhole")) return pinhole_reply("12");
        if (asks(r, "#UpdatePinhole")) return soap("<u:UpdatePinholeResponse/>");
        if (asks(r, "#DeletePinhole")) return soap("<u:DeletePinholeResponse/>");
        return std::string(kDescriptionWithFirewall);
      },
      AF_INET6);
  auto firewall = upnp_firewall_at(g.url());
  ASSERT_TRUE(firewall);
  // Over IPv6 loopback, the requests come from ::1.
  EXPECT_EQ(firewall->own_address(), "::1") << "the address the requests come from";

  PinholeAnswer opened = firewall->open(Protocol::Udp, "2001:db8:2:2::2", 27830, std::chrono::seconds(3600));
  EXPECT_EQ(opened.result, PinholeAnswer::Result::Opened);
  // The "12" in the reply is parsed into the number 12.
  EXPECT_EQ(opened.id, 12);
  EXPECT_EQ(firewall->renew(12, std::chrono::seconds(3600)).result, PinholeAnswer::Result::Opened);
  EXPECT_TRUE(firewall->close(12));

  // Keeps the last request of each action; the test makes one of each.
  std::lock_guard lock(m);
  std::string add, update, remove;
  for (const auto& r : requests) {
    if (asks(r, "#AddPinhole")) add = r;
    if (asks(r, "#UpdatePinhole")) update = r;
    if (asks(r, "#DeletePinhole")) remove = r;
  }
  // The trailing space keeps this from matching paths that only begin with /fw, such as /fw.xml.
  EXPECT_TRUE(asks(add, "POST /fw ")) << "to the firewall control, not the IPv4 one";
  EXPECT_EQ(argument(add, "InternalClient"), "2001:db8:2:2::2");
  EXPECT_EQ(argument(add, "InternalPort"), "27830");
  // UDP goes as its IP protocol number.
  EXPECT_EQ(argument(add, "Protocol"), "17");
  EXPECT_EQ(argument(add, "LeaseTime"), "3600");
  // An empty remote host and a remote port of 0 leave the pinhole open to any sender.
  EXPECT_EQ(argument(add, "RemoteHost"), "") << "anyone may come in";
  EXPECT_EQ(argument(add, "RemotePort"), "0");
  EXPECT_EQ(argument(update, "UniqueID"), "12");
  EXPECT_EQ(argument(remove, "UniqueID"), "12");
}

TEST(UpnpFirewall, AnswersBecomeAPinholeOrAReason) {
  using PR = PinholeAnswer::Result;
  struct Case {
    const char* what;
    std::function<std::string()> add_answer;
    PR result;
  };
  const Case cases[] = {
      {"sound", [] { return pinhole_reply("3"); }, PR::Opened},
      {"not this address (or a low port)", [] { return fault(606); }, PR::Refused},
      {"no inbound pinholes at all", [] { return fault(703); }, PR::Refused},
      {"firewall switched off", [] { return fault(702); }, PR::FirewallOff},
      {"a login page instead", [] { return std::string("<html>router login</html>"); }, PR::BadAnswer},
      {"binary junk", [] { return std::string("\x01\x02<<<&&&"); }, PR::BadAnswer},
      {"a number too large", [] { return pinhole_reply("99999"); }, PR::BadAnswer},
      {"a name, not a number", [] { return pinhole_reply("abc"); }, PR::BadAnswer},
  };
  // The lambda captures c by reference; that is sound because each gateway stops at the end of its
  // iteration.
  for (const auto& c : cases) {
    Gateway g(
        [&](const std::string& r) {
          if (asks(r, "#AddPinhole")) return c.add_answer();
          // Every renewal is answered with error 704, which the test expects to come back as
          // Expired whatever the add did.
          if (asks(r, "#UpdatePinhole")) return fault(704);
          return std::string(kDescriptionWithFirewall);
        },
        AF_INET6);
    auto firewall = upnp_firewall_at(g.url());
    ASSERT_TRUE(firewall) << c.what;
    EXPECT_EQ(firewall->open(Protocol::Tcp, "2001:db8::5", 27830, std::chrono::seconds(3600)).result, c.result)
        << c.what;
    // A lease that ran out at the router.
    EXPECT_EQ(firewall->renew(3, std::chrono::seconds(3600)).result, PR::Expired) << c.what;
  }
}

TEST(UpnpFirewall, AGatewayWithoutItOrGoneOffersNone) {
  // Served over IPv6, but the description lists no firewall service, so none is offered.
  Gateway v1([](const std::string&) { return std::string(kDescription); }, AF_INET6);
  EXPECT_FALSE(upnp_firewall_at(v1.url())) << "an IGD of version 1 has no IPv6 firewall control";

  auto g = std::make_unique<Gateway>([](const std::string&) { return std::string(kDescriptionWithFirewall); },
                                     AF_INET6);
  auto firewall = upnp_firewall_at(g->url());
  ASSERT_TRUE(firewall);
  g.reset();  // the router is switched off
  // The firewall object outlives its gateway; with nobody listening, open reports NoAnswer.
  EXPECT_EQ(firewall->open(Protocol::Tcp, "2001:db8::5", 27830, std::chrono::seconds(3600)).result,
            PinholeAnswer::Result::NoAnswer);

  // Over IPv4 the router could open nothing: its requests come from no IPv6
  // address.
  Gateway v4([](const std::string&) { return std::string(kDescriptionWithFirewall); });
  // Over IPv4 the firewall control is still found, but the address the requests come from is not
  // IPv6, so own_address is empty.
  auto over_v4 = upnp_firewall_at(v4.url());
  ASSERT_TRUE(over_v4);
  EXPECT_EQ(over_v4->own_address(), "");
}

}  // namespace
}  // namespace tarvik::portmap
