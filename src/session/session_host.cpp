// SPDX-License-Identifier: GPL-3.0-or-later
// The host's side: taking newcomers, relaying, dropping members.
#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

std::int32_t PeerSession::Impl::create(const SessionDesc& d, std::string_view pass) {
  if (role != Role::Idle) return DPERR_ALREADYOPEN;
  desc = d;
  desc.instance = random_bytes<16>();
  if (pass.empty())
    desc.flags &= ~DPSESSION_PASSWORDREQUIRED;
  else
    desc.flags |= DPSESSION_PASSWORDREQUIRED;
  // Made before the port opens: every connection needs it.
  lounge_key = LoungeKey::derive(pass, desc.instance, settings.key_cost_log2);
  if (!lounge_key) return DPERR_GENERIC;
  if (desc.max_players == 0 || desc.max_players > kMaxPlayers) desc.max_players = kMaxPlayers;
  if (!open_acceptor(settings.port)) {
    lounge_key.reset();
    return DPERR_GENERIC;
  }
  // Ids start at a random point so that ids of different sessions rarely meet.
  next_id = 0x100 + (std::random_device{}() & 0xffff);
  next_order = 0;
  set_role(Role::Host);
  start_responder();
  start_relay();
  start_keepalive();
  return DP_OK;
}

void PeerSession::Impl::start_responder() {
  responder = std::make_unique<SearchResponder>(io, settings.port, settings.broadcast, [this] { return search_answer(); });
}

std::optional<wire::SearchReply> PeerSession::Impl::search_answer() const {
  wire::SearchReply r;
  r.application = desc.application;
  r.instance = desc.instance;
  r.flags = desc.flags;
  r.max_players = desc.max_players;
  r.current_players = static_cast<std::uint32_t>(roster.size());
  r.tcp_port = listen_port.load();
  r.name = desc.name;
  // The router's mapping of the session port, for searchers that come
  // through the router's outside address.
  for (const auto& reach : own_reach)
    if (reach.kind == portmap::Reachable::Kind::Outside && std::holds_alternative<portmap::Ipv4>(reach.address)) {
      r.outside_address = std::get<portmap::Ipv4>(reach.address);
      r.outside_tcp_port = reach.port;
      break;
    }
  if (seats_taken() >= desc.max_players) return std::nullopt;  // full: not offered
  return r;
}

std::uint32_t PeerSession::Impl::seats_taken() const {
  std::size_t seated = std::count_if(peers.begin(), peers.end(), [](const auto& p) { return p.second.stage == Stage::Seated; });
  return static_cast<std::uint32_t>(roster.size() + seated + (have_player ? 0 : 1));
}

// Most members behind at once: the host's own uplink cannot carry the
// lounge, and it reads no more until they catch up (down to the senders'
// send()). Never because of one member or a few: they are cut off.
bool PeerSession::Impl::relay_backed_up() const {
  if (role != Role::Host) return false;
  const auto now = Clock::now();
  std::size_t linked = 0;
  std::size_t behind = 0;
  for (const auto& [_, p] : roster) {
    if (!p.conn) continue;
    ++linked;
    if (p.conn->queued_bytes() > kRelayGateBytes || p.conn->unsent_age(now) > kRelayGateLag) ++behind;
  }
  return behind >= 2 && 2 * behind > linked;
}

// Whatever its pace: a member that reads just enough to keep a write going
// falls behind all the same. Time the host spent not reading is not the
// member's: its heartbeats waited too.
bool PeerSession::Impl::too_far_behind(const Player& p, Clock::time_point now) const {
  if (!p.conn) return false;
  const auto lag = std::min(p.backlog.age(now), now - reads_held_at);
  return lag > settings.max_member_lag || p.conn->queued_bytes() > kMaxUnsentToMember;
}

void PeerSession::Impl::cut_off_behind(std::uint32_t id) {
  auto it = roster.find(id);
  if (it == roster.end() || !it->second.conn) return;
  cut_off[id] = {it->second.verifier, Clock::now()};
  auto conn = std::move(it->second.conn);
  peers.erase(conn.get());
  conn->abort();
  remove_player(id);
}

void PeerSession::Impl::drop_peer(Connection* key) {
  auto it = peers.find(key);
  if (it == peers.end()) return;
  if (it->second.guess) guesses.give_back(it->second.source, *it->second.guess);
  auto conn = it->second.conn;
  bool player = it->second.stage == Stage::Player;
  std::uint32_t id = it->second.id;
  peers.erase(it);
  if (player) remove_player(id);
  conn->close_after_flush();
}

void PeerSession::Impl::on_peer_closed(Connection* key) {
  if (role == Role::Closing) return;
  // Those that left while this client was stopped have moved on without it.
  if (woke_from_stall()) return lose_session("woke after a stop");
  // A member's link that breaks may be taken up again within the keep-alive
  // time; nobody hears of it meanwhile.
  auto it = peers.find(key);
  if (role == Role::Host && it != peers.end() && it->second.stage == Stage::Player) return set_away(key);
  drop_peer(key);
}

void PeerSession::Impl::refuse(Connection* key, wire::RefuseReason reason) {
  auto it = peers.find(key);
  if (it == peers.end()) return;
  auto conn = it->second.conn;
  peers.erase(it);
  conn->send(wire::encode_refuse(reason));
  conn->close_after_flush();
}

void PeerSession::Impl::on_peer_frame(Connection* key, const wire::Frame& f) {
  auto it = peers.find(key);
  if (it == peers.end() || role == Role::Closing) return;
  Peer& peer = it->second;
  if (peer.stage == Stage::Handshake) {
    if (f.kind == wire::Kind::Had && !peer.had) {
      // A member looking for its new host says first what it has had.
      peer.had = wire::parse_had(f.body);
      if (!peer.had) return drop_peer(key);
      return;
    }
    auto hello = f.kind == wire::Kind::Hello ? wire::parse_hello(f.body) : std::nullopt;
    if (!hello) return drop_peer(key);  // not one of us
    if (hello->application != desc.application || (hello->mode == wire::HelloMode::Rejoin && hello->instance != desc.instance) ||
        (hello->instance != Guid{} && hello->instance != desc.instance))
      return refuse(key, wire::RefuseReason::WrongSession);
    if (hello->mode == wire::HelloMode::Rejoin) {
      if (role == Role::Host) return accept_rejoin(key, *hello);
      // A member that lost the host before this client did: it waits until
      // this client knows whether it is the new host.
      peer.stage = Stage::Held;
      peer.hello = *hello;
      peer.since = Clock::now();
      return;
    }
    if (role != Role::Host) return refuse(key, wire::RefuseReason::NotHost);
    if (seats_taken() >= desc.max_players) return refuse(key, wire::RefuseReason::Full);
    peer.stage = Stage::Seated;
    peer.since = Clock::now();
    peer.listen_port = hello->listen_port;
    peer.conn->send(wire::encode(wire::Welcome{desc.instance, have_player ? own_id : 0}));
    peer.conn->send(wire::encode_session_name(desc.name));
    peer.conn->send(wire::encode(relay_access()));
    return;
  }
  if (peer.stage == Stage::Resuming) {
    auto n = f.kind == wire::Kind::Resume ? wire::parse_resume(f.body) : std::nullopt;
    if (!n) return drop_peer(key);
    return resume_player(key, *n);
  }
  switch (f.kind) {
    case wire::Kind::CreatePlayer:
      if (peer.stage == Stage::Seated && role == Role::Host) create_member_player(peer);
      return;
    case wire::Kind::Data:
      if (peer.stage == Stage::Player) {
        // The sender is who the handshake says it is, whatever the frame claims.
        auto data = wire::parse_data(f.body);
        if (auto it = roster.find(peer.id); it != roster.end()) ++it->second.received_count;
        if (data) broadcast_data(peer.id, data->seq, data->payload);
      }
      return;
    case wire::Kind::Reach:
      if (peer.stage == Stage::Player) {
        auto m = wire::parse_reach(f.body);
        auto it = roster.find(peer.id);
        if (!m || it == roster.end()) return;
        it->second.reach = portmap::decode_list(m->text);
        // Under the sender's id as this host knows it, whatever the frame says.
        send_to_players(share(wire::encode(wire::Reach{peer.id, portmap::encode_list(it->second.reach, wire::kMaxReachText)})), peer.id);
      }
      return;
    case wire::Kind::Heartbeat:
      // What the member has had is never asked for again.
      if (auto n = wire::parse_heartbeat(f.body); n && peer.stage == Stage::Player)
        if (auto it = roster.find(peer.id); it != roster.end() && *n <= it->second.log.total) {
          it->second.log.forget_through(*n);
          it->second.backlog.had(*n);
        }
      return;
    case wire::Kind::Goodbye:
      // Leaving on purpose: gone for everybody at once.
      return drop_peer(key);
    default:
      // Only a host speaks these; a member that sends them breaks the protocol.
      return drop_peer(key);
  }
}

wire::RosterEntry PeerSession::Impl::entry_of(const Player& p) const {
  wire::RosterEntry e;
  e.id = p.id;
  e.order = p.order;
  e.port = p.port;
  e.verifier = p.verifier;
  e.is_host = p.id == own_id && role == Role::Host;
  if (p.id == own_id) {
    e.last_seq = last_own_seq;
  } else if (auto it = last_seq.find(p.id); it != last_seq.end()) {
    e.last_seq = it->second;
  }
  if (p.address && p.id != own_id) {
    if (p.address->is_v4()) {
      e.family = 4;
      auto b = p.address->to_v4().to_bytes();
      std::copy(b.begin(), b.end(), e.address.begin());
    } else {
      e.family = 6;
      auto b = p.address->to_v6().to_bytes();
      std::copy(b.begin(), b.end(), e.address.begin());
    }
  }
  return e;
}

void PeerSession::Impl::create_member_player(Peer& peer) {
  Player p;
  p.id = next_id++;
  p.order = next_order++;
  p.address = peer.address;
  p.port = peer.listen_port;
  wire::Token token = random_bytes<16>();
  p.verifier = token_verifier(token);
  p.conn = peer.conn;
  for (const auto& [_, other] : roster) peer.conn->send(wire::encode(wire::Kind::RosterEntry, entry_of(other)));
  for (const auto& [_, other] : roster)
    if (!other.reach.empty()) peer.conn->send(wire::encode(wire::Reach{other.id, portmap::encode_list(other.reach, wire::kMaxReachText)}));
  peer.conn->send(wire::encode(wire::PlayerCreated{p.id, p.order, token}));
  peer.stage = Stage::Player;
  peer.id = p.id;
  note_ids(p.id, p.order);
  send_to_players(share(wire::encode(wire::Kind::PlayerJoined, entry_of(p))), p.id);
  roster[p.id] = std::move(p);
  deliver_system(DPSYS_CREATEPLAYERORGROUP, peer.id);
}

std::int32_t PeerSession::Impl::create_host_player() {
  Player p;
  p.id = next_id++;
  p.order = next_order++;
  p.port = listen_port.load();
  own_id = p.id;
  have_player = true;
  note_ids(p.id, p.order);
  send_to_players(share(wire::encode(wire::Kind::PlayerJoined, entry_of(p))), p.id);
  roster[p.id] = std::move(p);
  set_role(role);
  return DP_OK;
}

// Every player but `except` and this client gets the frame, or has it held;
// one that has had the message already does not.
void PeerSession::Impl::send_to_players(const SharedFrame& frame, std::uint32_t except, Origin origin, bool sent_again) {
  std::vector<std::uint32_t> overflowing;
  std::vector<std::uint32_t> behind;
  const auto now = Clock::now();
  // Only the kinds a member counts go into its log for a resume; the others
  // reach a member that is connected now, and only it.
  const bool counted = frame->size() > 4 && wire::resumable(static_cast<wire::Kind>((*frame)[4]));
  // What every log keeps of the frame, shared by all of them: the frame
  // itself, or for this client's own messages one copy (see log_copy).
  SharedFrame kept;
  auto log_entry = [&]() -> const SharedFrame& {
    if (!kept) kept = except == own_id ? log_copy(frame) : frame;
    return kept;
  };
  // Every member that comes back after a host change sends its latest
  // messages again, in case the old host took them down with it. The members
  // still on their way had most of them already, and say which when they
  // come: such a message is held for them without counting its bytes in
  // their bound, up to what a member keeps to send again, per sender.
  bool outside_bound = false;
  if (auto sender = roster.find(origin.from); sent_again && sender != roster.end() &&
                                             sender->second.sent_again_held + frame->size() <= kMaxResentBytes) {
    sender->second.sent_again_held += frame->size();
    outside_bound = true;
  }
  for (auto& [id, p] : roster) {
    if (id == own_id || id == except || p.has(origin)) continue;
    if (origin.seq != 0 && (p.conn || p.away)) ++passed_on;
    if ((p.conn || p.away) && !counted) {
      if (p.conn) p.conn->send(frame);
    } else if (p.conn || p.away) {
      send_logged(p, log_entry(), frame);
    } else if (p.awaiting) {
      // Bounded by bytes with what each frame costs beside them, so that
      // many tiny frames do not put out those still on their way.
      const std::size_t cost = (outside_bound ? 0 : frame->size()) + kHeldFrameCost;
      if (p.held_bytes + cost > kMaxHeldBytes) {
        overflowing.push_back(id);
      } else {
        p.held.push_back({frame, counted ? log_entry() : nullptr, origin});
        p.held_bytes += cost;
      }
    }
    if (too_far_behind(p, now)) behind.push_back(id);
  }
  for (auto id : overflowing) remove_player(id);
  for (auto id : behind) cut_off_behind(id);
}

void PeerSession::Impl::broadcast_data(std::uint32_t from, std::uint32_t seq, std::span<const std::uint8_t> payload) {
  ++relayed;
  // Passed on even when this host has it already: a message sent again
  // after a host change may be missing at others (those that said they had
  // it are spared it).
  const auto had = last_seq.find(from);
  const bool sent_again = had != last_seq.end() && seq <= had->second;
  send_to_players(share(wire::encode_data(from, seq, payload)), from, {from, seq}, sent_again);
  if (have_player && from != own_id && first_time(from, seq)) deliver(from, {payload.begin(), payload.end()});
}

void PeerSession::Impl::remove_player(std::uint32_t id) {
  auto it = roster.find(id);
  if (it == roster.end() || id == own_id) return;
  auto conn = it->second.conn;
  roster.erase(it);
  if (conn) {
    peers.erase(conn.get());
    conn->close_after_flush();
  }
  if (role == Role::Host) send_to_players(share(wire::encode_player_left(id)), 0);
  deliver_system(DPSYS_DESTROYPLAYERORGROUP, id);
}

}  // namespace tarvik::net
