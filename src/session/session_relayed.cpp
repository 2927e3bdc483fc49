// SPDX-License-Identifier: GPL-3.0-or-later
// The session's relayed address: made when a session opens with a relay
// set, its connections taken like those of the listening port, shared on
// the reach list, given back at the end.
#include "session/session_impl.h"

using namespace std::chrono_literals;

namespace tarvik::net {

using namespace session_detail;

void PeerSession::Impl::start_relay() {
  if (!relay_setting || session_relay) return;
  session_relay = std::make_unique<SessionRelay>(
      io, *relay_setting, settings.relay_times,
      [this, gen = generation](tcp::socket socket, const tcp::endpoint& peer) {
        if (gen != generation || !acceptor || role == Role::Closing) return;
        ++taken_through_relay;
        take_connection(std::move(socket), peer);
      },
      [this, gen = generation](const SessionRelay::Status&) {
        if (gen == generation) on_relay_status();
      });
}

void PeerSession::Impl::stop_relay() {
  if (!session_relay) return;
  session_relay.reset();
  on_relay_status();
}

void PeerSession::Impl::on_relay_status() {
  // The relayed address came, changed or went: the others learn it.
  if (role == Role::Host || role == Role::Member) share_reach();
}

std::vector<portmap::Reachable> PeerSession::Impl::reach_to_share() const {
  std::vector<portmap::Reachable> list;
  // First in the text, so that a long list cut at its end keeps it; tried
  // last all the same (reach_order).
  if (session_relay)
    if (auto relayed = session_relay->reach_entry()) list.push_back(*relayed);
  list.insert(list.end(), own_reach.begin(), own_reach.end());
  return list;
}

bool PeerSession::Impl::join_through_relay() {
  // Once, and only before the host answered the greeting (a join makes its
  // key once it did): nothing reached the host directly.
  if (!session_relay || host_through_relay || lounge_key || join_endpoints.empty() || !pending_open) return false;
  ++attempt_seq;
  busy_deadline = Clock::now() + settings.join_timeout;  // a join time of its own
  arm_handshake_timer(settings.join_timeout, [this] { finish_open(DPERR_CONNECTIONLOST); });
  connect_to_host(join_endpoints, 0, true);
  return true;
}

bool PeerSession::Impl::relay_credentials_lapse() const {
  return relay_setting && (relay_setting->uses_secret() || relay_origin != RelayOrigin::Own);
}

std::optional<wire::RelayAccess> PeerSession::Impl::relay_access() const {
  // Only credentials that lapse go to the members: made from the shared
  // secret (never the secret itself), or the ones this client was given
  // so. A user name and password of the player's own stay with it: once
  // given to everyone in the lounge they would be nobody's any more.
  if (!relay_credentials_lapse()) return std::nullopt;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const relay::Credentials c = relay::credentials_for(*relay_setting, now, settings.relay_times.credentials_valid_for);
  return wire::RelayAccess{relay_setting->host, relay_setting->port, c.user, c.password};
}

void PeerSession::Impl::take_relay_access(const wire::RelayAccess& access) {
  if (relay_setting && relay_origin != RelayOrigin::Host) return;  // this client's own relay, or a link's, comes first
  relay::RelaySetting s;
  s.host = access.host;
  s.port = access.port;
  s.long_term = {access.user, access.password};
  if (relay_setting && *relay_setting == s) return;
  relay_setting = std::move(s);
  relay_origin = RelayOrigin::Host;
  // A relayed address on the old relay, or with old credentials, is made anew.
  session_relay.reset();
  start_relay();
}

// One search greeting on one connection, with its own time-out; the
// connection goes once the answer (or nothing) came.
void PeerSession::Impl::ask_over_connection(const Guid& application, const tcp::endpoint& ep, bool through_relay,
                                            std::function<void(std::optional<wire::SearchReply>)> done) {
  struct Ask {
    explicit Ask(asio::io_context& io) : timer(io), socket(io) {}
    asio::steady_timer timer;
    tcp::socket socket;
    std::shared_ptr<Connection> conn;
    std::function<void(std::optional<wire::SearchReply>)> done;
    void finish(std::optional<wire::SearchReply> answer) {
      if (!done) return;
      timer.cancel();
      asio::error_code ec;
      socket.close(ec);
      if (conn) conn->close();
      auto d = std::move(done);
      done = nullptr;
      d(std::move(answer));
    }
  };
  auto ask = std::make_shared<Ask>(io);
  ask->done = std::move(done);
  // Through the relay, the relay's own requests come first.
  ask->timer.expires_after(settings.search_wait + (through_relay ? settings.relay_times.request_timeout : 0ms));
  ask->timer.async_wait([ask](const asio::error_code& ec) {
    if (!ec) ask->finish(std::nullopt);
  });
  auto greet = [this, ask, application](tcp::socket s) {
    if (!ask->done) return;
    ask->conn = std::make_shared<Connection>(std::move(s), tls.connector(), record_coder, &writes);
    wire::Greeting greeting;
    greeting.application = application;
    greeting.mode = wire::HelloMode::Search;
    ask->conn->write_plain(wire::encode(greeting), [ask](bool ok) {
      if (!ok) return ask->finish(std::nullopt);
      ask->conn->read_plain([ask](std::optional<Connection::PlainFrame> f) {
        if (!f || f->kind != wire::Kind::SearchAnswer) return ask->finish(std::nullopt);
        ask->finish(wire::parse_search_answer(f->body));
      });
    });
  };
  if (through_relay) {
    if (!session_relay) return ask->finish(std::nullopt);
    return session_relay->connect(ep, [ask, greet](std::optional<tcp::socket> s) {
      if (!s) return ask->finish(std::nullopt);
      greet(std::move(*s));
    });
  }
  ask->socket.async_connect(ep, [ask, greet](const asio::error_code& ec) {
    if (ec) return ask->finish(std::nullopt);
    greet(std::move(ask->socket));
  });
}

std::optional<FoundSession> PeerSession::Impl::search_over_connection(const Guid& application,
                                                                       const HostPort& target) {
  std::promise<std::optional<FoundSession>> found;
  auto result = found.get_future();
  asio::post(io, [&] {
    auto resolver = std::make_shared<tcp::resolver>(io);
    resolver->async_resolve(
        target.host, std::to_string(target.port),
        [this, resolver, &found, application](const asio::error_code& ec, tcp::resolver::results_type r) {
          if (ec || r.empty()) return found.set_value(std::nullopt);
          const tcp::endpoint ep = r.begin()->endpoint();
          auto take = [&found, ep, application](std::optional<wire::SearchReply> answer) {
            if (!answer || answer->application != application) return found.set_value(std::nullopt);
            found.set_value(FoundSession{*answer, format_endpoint(unmapped(ep.address()), ep.port())});
          };
          ask_over_connection(application, ep, false, [this, ep, application, take](std::optional<wire::SearchReply> a) {
            if (a || !relay_setting) return take(std::move(a));
            // Nothing directly: through a relayed address of this client's
            // own, which the join then goes on using.
            start_relay();
            ask_over_connection(application, ep, true, take);
          });
        });
  });
  return result.get();
}

}  // namespace tarvik::net
