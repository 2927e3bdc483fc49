// SPDX-License-Identifier: GPL-3.0-or-later
// What a member does with each frame its host sends: the answer to its
// hello first, then one short function per kind of frame.
#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

namespace {

// Where a player of a roster entry is reached: the host itself (family 0)
// where this client reached the host.
asio::ip::address address_of(const wire::RosterEntry& e, const asio::ip::address& host_address) {
  if (e.family == 4) {
    asio::ip::address_v4::bytes_type b;
    std::copy_n(e.address.begin(), 4, b.begin());
    return asio::ip::address_v4(b);
  }
  if (e.family == 6) {
    asio::ip::address_v6 v6(e.address);
    // A link-local address means something only on its link: the one the
    // host saw it on, which is the link this client reached the host over.
    if (v6.is_link_local() && host_address.is_v6()) v6.scope_id(host_address.to_v6().scope_id());
    return v6;
  }
  return host_address;
}

}  // namespace

void PeerSession::Impl::on_handshake_reply(const wire::Frame& f) {
  if (f.kind == wire::Kind::Welcome) {
    auto w = wire::parse_welcome(f.body);
    if (!w || (desc.instance != Guid{} && w->instance != desc.instance)) return attempt_failed();
    if (role == Role::Returning) {
      // The same host, which says next how much of this client's it has had.
      if (w->host_id != host_id) return return_failed(true);
      return_welcomed = true;
      return;
    }
    ++attempt_seq;  // the handshake timer is spent
    handshake_timer.cancel();
    host_ready = true;
    desc.instance = w->instance;
    publish_instance();
    if (role == Role::Migrating) return rejoined(w->host_id);
    host_id = w->host_id;
    start_keepalive();
    return finish_open(DP_OK);
  }
  if (f.kind == wire::Kind::Resume && role == Role::Returning && return_welcomed) {
    auto n = wire::parse_resume(f.body);
    if (!n) return return_failed(true);
    return finish_return(*n);
  }
  if (f.kind == wire::Kind::Refuse) {
    auto reason = wire::parse_refuse(f.body);
    if (role == Role::Returning) {
      // Taken for gone already: out, as after a long stop; or cut off for
      // falling behind, which the player is told.
      if (reason == wire::RefuseReason::NotAccepted || reason == wire::RefuseReason::TooSlow) {
        host_conn->close();
        host_conn.reset();
        if (reason == wire::RefuseReason::TooSlow) return lose_session("cut off for falling behind", LostReason::TooSlow);
        return lose_session("the host took this client for gone");
      }
      return return_failed(true);
    }
    if (role == Role::Migrating && reason == wire::RefuseReason::NotHost) return attempt_failed();
    if (role == Role::Migrating) {
      host_conn->close();
      host_conn.reset();
      return lose_session("the new host refused this client back");
    }
    std::int32_t code = reason == wire::RefuseReason::Full ? DPERR_SESSIONFULL : DPERR_NOSESSIONS;
    return finish_open(code);
  }
  attempt_failed();
}

void PeerSession::Impl::on_host_frame(Connection* key, const wire::Frame& f) {
  if (!host_conn || host_conn.get() != key || role == Role::Closing) return;
  if (!host_ready) return on_handshake_reply(f);
  if (wire::resumable(f.kind)) ++host_received;
  switch (f.kind) {
    case wire::Kind::PlayerCreated: return on_player_created(f.body);
    case wire::Kind::Reach: return on_reach_list(f.body);
    case wire::Kind::RosterEntry:
    case wire::Kind::PlayerJoined: return on_roster_entry(f.kind, f.body);
    case wire::Kind::RosterDone: return on_roster_done();
    case wire::Kind::PlayerLeft: return on_player_left(f.body);
    case wire::Kind::Data: return on_host_data(f.body);
    case wire::Kind::NewToken: return on_new_token(f.body);
    case wire::Kind::Verifier: return on_verifier(f.body);
    case wire::Kind::Heartbeat: return on_host_heartbeat(f.body);
    case wire::Kind::RelayAccess: return on_relay_access(f.body);
    case wire::Kind::SessionName: return on_session_name(f.body);
    case wire::Kind::Kick: return on_kick();
    default: return;
  }
}

void PeerSession::Impl::on_player_created(std::span<const std::uint8_t> body) {
  auto m = wire::parse_player_created(body);
  if (!m || have_player || !pending_create) return;
  own_id = m->id;
  own_token = m->token;
  Player self;
  self.id = m->id;
  self.order = m->order;
  self.port = listen_port.load();
  self.address = asio::ip::address();
  note_ids(m->id, m->order);
  roster[m->id] = std::move(self);
  have_player = true;
  set_role(role);
  handshake_timer.cancel();
  pending_create->set_value(DP_OK);
  pending_create.reset();
  share_reach();
}

void PeerSession::Impl::on_reach_list(std::span<const std::uint8_t> body) {
  auto m = wire::parse_reach(body);
  if (!m || m->id == own_id) return;
  auto it = roster.find(m->id);
  if (it != roster.end()) it->second.reach = portmap::decode_list(m->text);
}

void PeerSession::Impl::on_roster_entry(wire::Kind kind, std::span<const std::uint8_t> body) {
  auto e = wire::parse_roster_entry(body);
  if (!e || e->id == own_id) return;
  Player p;
  p.id = e->id;
  p.order = e->order;
  p.port = e->port;
  p.verifier = e->verifier;
  p.address = address_of(*e, host_endpoint_address);
  if (e->is_host) host_id = e->id;
  note_ids(e->id, e->order);
  // A newcomer starts where the host stands with each player; after a
  // host change a member keeps its own count, or it would skip what
  // senders send again.
  if (!resyncing && !last_seq.count(e->id)) last_seq[e->id] = e->last_seq;
  if (resyncing) resynced.push_back(e->id);
  if (roster.count(e->id)) return;
  roster[e->id] = std::move(p);
  // The first roster after a join is silent (the application enumerates);
  // a player first heard of after a host change did join.
  if (kind == wire::Kind::PlayerJoined || resyncing) deliver_system(DPSYS_CREATEPLAYERORGROUP, e->id);
}

void PeerSession::Impl::on_roster_done() {
  if (!resyncing) return;
  resyncing = false;
  std::vector<std::uint32_t> stale;
  for (const auto& [id, _] : roster)
    if (id != own_id && std::find(resynced.begin(), resynced.end(), id) == resynced.end()) stale.push_back(id);
  for (auto id : stale) {
    roster.erase(id);
    deliver_system(DPSYS_DESTROYPLAYERORGROUP, id);
  }
  resynced.clear();
}

void PeerSession::Impl::on_player_left(std::span<const std::uint8_t> body) {
  auto id = wire::parse_player_left(body);
  if (!id || *id == own_id || !roster.erase(*id)) return;
  deliver_system(DPSYS_DESTROYPLAYERORGROUP, *id);
}

void PeerSession::Impl::on_host_data(std::span<const std::uint8_t> body) {
  auto data = wire::parse_data(body);
  if (data && have_player && data->from != own_id && data->from != 0 && first_time(data->from, data->seq))
    deliver(data->from, {data->payload.begin(), data->payload.end()});
}

void PeerSession::Impl::on_new_token(std::span<const std::uint8_t> body) {
  // Back at a new host: the token this client came back with stops working.
  if (auto token = wire::parse_new_token(body)) own_token = *token;
}

void PeerSession::Impl::on_verifier(std::span<const std::uint8_t> body) {
  // Another player got a new token: a rejoin to this client, should it host
  // one day, is checked against its new verifier.
  auto v = wire::parse_player_verifier(body);
  if (!v || v->id == own_id) return;
  if (auto it = roster.find(v->id); it != roster.end()) it->second.verifier = v->verifier;
}

void PeerSession::Impl::on_host_heartbeat(std::span<const std::uint8_t> body) {
  // What the host has had of this client's frames is never asked for again.
  if (auto n = wire::parse_heartbeat(body)) own_log.forget_through(*n);
}

void PeerSession::Impl::on_relay_access(std::span<const std::uint8_t> body) {
  // The host's relay: a member without one of its own keeps a relayed
  // address there too, for the day it hosts.
  if (auto access = wire::parse_relay_access(body); access && *access) take_relay_access(**access);
}

void PeerSession::Impl::on_session_name(std::span<const std::uint8_t> body) {
  // Kept for the day this client hosts the session: searches show it.
  auto name = wire::parse_session_name(body);
  if (name && !name->empty()) desc.name = *name;
}

void PeerSession::Impl::on_kick() {
  host_conn->close();
  host_conn.reset();
  lose_session("put out by the host");
}

}  // namespace tarvik::net
