// SPDX-License-Identifier: GPL-3.0-or-later
// The UPnP client against a gateway on loopback that answers what a test
// tells it: a sound one, garbage, an address that is none, and one that has
// gone away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "portmap/mapper.h"
#include "portmap/router_finder.h"

namespace tarvik::portmap {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDescription =
    "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<controlURL>/ctl</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>"
    "</service></serviceList></device></deviceList></device></deviceList></device></root>";

std::string soap(const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

std::string address_reply(const std::string& address) {
  return soap("<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
              "<NewExternalIPAddress>" + address + "</NewExternalIPAddress></u:GetExternalIPAddressResponse>");
}

std::string add_reply() {
  return soap("<u:AddPortMappingResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"/>");
}

// An HTTP server on 127.0.0.1 with one answer function: request -> body.
class Gateway {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  explicit Gateway(Answer answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~Gateway() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/desc.xml"; }

 private:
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
      auto cl = request.find("Content-Length:");
      if (cl == std::string::npos) cl = request.find("Content-length:");
      if (header_end != std::string::npos && cl != std::string::npos && cl < header_end) {
        std::size_t want = std::stoul(request.substr(cl + 15));
        while (request.size() < header_end + 4 + want) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
      }
      std::string body = answer_(request);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  Answer answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

bool asks(const std::string& request, const char* action) { return request.find(action) != std::string::npos; }

struct UrlFinder : RouterFinder {
  std::string url;
  std::unique_ptr<Router> find(std::chrono::milliseconds) override { return upnp_router_at(url, "Tarvik"); }
};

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
  for (const auto& c : cases) {
    Gateway g(c.answer);
    MappingStatus s = map_once(g.url());
    EXPECT_EQ(s.reason, c.reason) << c.what;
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
  g.reset();  // the router is switched off
  e.step(now + 30min);
  EXPECT_EQ(e.status().reason, Reason::RouterGone);
  EXPECT_TRUE(e.status().mapped.empty());
}

TEST(UpnpGateway, NobodyListeningIsNoRouter) {
  std::string url;
  {
    Gateway g([](const std::string&) { return std::string(); });
    url = g.url();
  }
  EXPECT_EQ(map_once(url).reason, Reason::NoRouter);
}

}  // namespace
}  // namespace tarvik::portmap
