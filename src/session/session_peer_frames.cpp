// SPDX-License-Identifier: GPL-3.0-or-later
// What a host does with each frame a member sends: the hello first, then
// one short function per kind of frame.
#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

void PeerSession::Impl::on_peer_frame(Connection* key, const wire::Frame& f) {
  auto it = peers.find(key);
  if (it == peers.end() || role == Role::Closing) return;
  Peer& peer = it->second;
  if (peer.stage == Stage::Handshake) return on_peer_hello(key, peer, f);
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
      if (peer.stage == Stage::Player) on_member_data(peer, f.body);
      return;
    case wire::Kind::Reach:
      if (peer.stage == Stage::Player) on_member_reach(peer, f.body);
      return;
    case wire::Kind::Heartbeat:
      if (peer.stage == Stage::Player) on_member_heartbeat(peer, f.body);
      return;
    case wire::Kind::Goodbye:
      // Leaving on purpose: gone for everybody at once.
      return drop_peer(key);
    default:
      // Only a host speaks these; a member that sends them breaks the protocol.
      return drop_peer(key);
  }
}

void PeerSession::Impl::on_peer_hello(Connection* key, Peer& peer, const wire::Frame& f) {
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
}

void PeerSession::Impl::on_member_data(const Peer& peer, std::span<const std::uint8_t> body) {
  // The sender is who the handshake says it is, whatever the frame claims.
  auto data = wire::parse_data(body);
  if (auto it = roster.find(peer.id); it != roster.end()) ++it->second.received_count;
  if (data) broadcast_data(peer.id, data->seq, data->payload);
}

void PeerSession::Impl::on_member_reach(const Peer& peer, std::span<const std::uint8_t> body) {
  auto m = wire::parse_reach(body);
  auto it = roster.find(peer.id);
  if (!m || it == roster.end()) return;
  it->second.reach = portmap::decode_list(m->text);
  // Under the sender's id as this host knows it, whatever the frame says.
  send_to_players(share(wire::encode(wire::Reach{peer.id, portmap::encode_list(it->second.reach, wire::kMaxReachText)})), peer.id);
}

void PeerSession::Impl::on_member_heartbeat(const Peer& peer, std::span<const std::uint8_t> body) {
  // What the member has had is never asked for again.
  auto n = wire::parse_heartbeat(body);
  if (!n) return;
  if (auto it = roster.find(peer.id); it != roster.end() && *n <= it->second.log.total) {
    it->second.log.forget_through(*n);
    it->second.backlog.had(*n);
  }
}

}  // namespace tarvik::net
