// SPDX-License-Identifier: GPL-3.0-or-later
// The host change: finding the new host, becoming it, taking the others back.
#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

void PeerSession::Impl::on_host_lost() {
  host_conn.reset();
  host_ready = false;
  if (!have_player || (role != Role::Member && role != Role::Returning)) return lose_session("the host is gone");
  set_role(Role::Migrating);
  fail_pending(DPERR_CONNECTIONLOST);
  if (roster.erase(host_id)) deliver_system(DPSYS_DESTROYPLAYERORGROUP, host_id);
  candidates.clear();
  for (const auto& [id, p] : roster) candidates.push_back(id);
  std::sort(candidates.begin(), candidates.end(),
            [this](std::uint32_t a, std::uint32_t b) { return roster[a].order < roster[b].order; });
  candidate_index = 0;
  try_candidate();
}

// Tries the members in join order: the first that answers is the new host;
// reaching this client's own turn makes it the host.
void PeerSession::Impl::try_candidate() {
  while (candidate_index < candidates.size() && !roster.count(candidates[candidate_index])) ++candidate_index;
  if (candidate_index >= candidates.size()) return lose_session("no new host answered");
  std::uint32_t id = candidates[candidate_index];
  if (id == own_id) return become_host();
  // A candidate that answers Busy is greeted again for as long as it would
  // wait for this client once it hosts.
  busy_retries = 0;
  busy_deadline = Clock::now() + settings.migration_grace;
  candidate_endpoints = endpoints_of(roster[id]);
  endpoint_index = 0;
  if (candidate_endpoints.empty()) {
    ++candidate_index;
    return try_candidate();
  }
  try_endpoint();
}

void PeerSession::Impl::try_endpoint() {
  ++attempt_seq;
  // One address gets the whole time; several share it out, so that all of
  // them fit in the new host's grace time.
  // A relayed address, tried last, gets the whole time too: the relay's
  // own requests come first.
  const Way& way = candidate_endpoints[endpoint_index];
  auto limit = candidate_endpoints.size() > 1 && !way.through_relay ? settings.migration_address_timeout
                                                                    : settings.migration_connect_timeout;
  arm_handshake_timer(limit, [this] { attempt_failed(); });
  connect_to_host({way.endpoint}, candidates[candidate_index], way.through_relay);
}

// Its own list in the order to try, then where the old host saw it.
std::vector<PeerSession::Impl::Way> PeerSession::Impl::endpoints_of(const Player& p) const {
  std::optional<portmap::Ipv4> my_outside;
  for (const auto& r : own_reach)
    if (r.kind == portmap::Reachable::Kind::Outside && std::holds_alternative<portmap::Ipv4>(r.address))
      my_outside = std::get<portmap::Ipv4>(r.address);
  std::vector<Way> out;
  for (const auto& r : portmap::reach_order(p.reach, portmap::local_networks(), my_outside)) {
    const bool relayed = r.kind == portmap::Reachable::Kind::Relayed;
    if (relayed && !session_relay) continue;  // a relayed address takes nothing else
    if (const auto* v4 = std::get_if<portmap::Ipv4>(&r.address))
      out.push_back({{asio::ip::make_address_v4(asio::ip::address_v4::bytes_type{*v4}), r.port}, relayed});
    else
      out.push_back({{asio::ip::make_address_v6(std::get<portmap::Ipv6>(r.address)), r.port}, relayed});
  }
  if (p.address && p.port != 0 && !p.address->is_unspecified()) {
    const Way seen{{unmapped(*p.address), p.port}, false};
    if (std::find(out.begin(), out.end(), seen) == out.end()) out.push_back(seen);
  }
  return out;
}

void PeerSession::Impl::share_reach() {
  if (!have_player) return;
  const auto list = reach_to_share();
  std::string text = portmap::encode_list(list, wire::kMaxReachText);
  if (role == Role::Member && host_conn && host_ready) {
    host_conn->send(share(wire::encode(wire::Reach{0, text})));
  } else if (role == Role::Host) {
    roster[own_id].reach = list;
    send_to_players(share(wire::encode(wire::Reach{own_id, text})), own_id);
  }
}

void PeerSession::Impl::send_reach_lists(Player& to) {
  for (const auto& [id, other] : roster)
    if (id != to.id && !other.reach.empty())
      to.conn->send(wire::encode(wire::Reach{other.id, portmap::encode_list(other.reach, wire::kMaxReachText)}));
}

void PeerSession::Impl::rejoined(std::uint32_t new_host) {
  host_id = new_host ? new_host : migrating_to;
  resyncing = true;
  resynced.clear();
  set_role(Role::Member);
  // A new host counts the frames of the link afresh; the latest messages go
  // again first, since the old host may have taken them down with it.
  own_log.clear();
  host_received = 0;
  for (auto& sent : recent_not_in_outbox()) send_to_host(sent.frame);
  for (auto& frame : outbox) send_to_host(frame);
  release_own(outbox.size());
  outbox.clear();
  share_reach();  // the new host may know an older list
  // Members that hoped this client would host are sent on.
  std::vector<Connection*> held;
  for (auto& [key, peer] : peers)
    if (peer.stage == Stage::Held) held.push_back(key);
  for (auto key : held) refuse(key, wire::RefuseReason::NotHost);
}

void PeerSession::Impl::become_host() {
  host_id = own_id;
  set_role(Role::Host);
  deliver_system(DPSYS_HOST, own_id);
  // The old host may have given out ids whose news never reached this
  // client; skipping ahead keeps every id given in this session unique.
  next_id = max_id_seen + 1 + kIdGap;
  next_order = max_order_seen + 1;
  for (auto& [id, p] : roster) {
    if (id == own_id) continue;
    p.awaiting = true;
    p.conn.reset();
    p.held.clear();
    p.held_bytes = 0;
    p.sent_again_held = 0;
  }
  expected_back = roster.size() - 1;
  // What this client sent while it looked for the new host waits for the
  // members that come back, like everything it sends from now on; so do its
  // latest messages before that, which the old host may not have passed on.
  for (auto& sent : recent_not_in_outbox()) send_to_players(sent.frame, own_id, {own_id, sent.seq});
  for (std::size_t i = 0; i < outbox.size(); ++i) {
    ++relayed;
    send_to_players(outbox[i], own_id, {own_id, outbox_first_seq + static_cast<std::uint32_t>(i)});
  }
  release_own(outbox.size());
  outbox.clear();
  start_responder();
  std::vector<std::pair<Connection*, wire::Hello>> held;
  for (auto& [key, peer] : peers)
    if (peer.stage == Stage::Held) held.emplace_back(key, peer.hello);
  for (auto& [key, hello] : held) accept_rejoin(key, hello);
  grace_timer.expires_after(settings.migration_grace);
  grace_timer.async_wait([this, gen = generation](const asio::error_code& ec) {
    if (ec || gen != generation) return;
    std::vector<std::uint32_t> missing;
    for (auto& [id, p] : roster)
      if (p.awaiting) missing.push_back(id);
    // Everybody else gone at once, while this client lives on, means its own
    // link is what broke: it is the one cut off, not the last one left.
    if (expected_back > 0 && missing.size() == expected_back) return lose_session("no member came back");
    for (auto id : missing) remove_player(id);
  });
}

void PeerSession::Impl::accept_rejoin(Connection* key, const wire::Hello& hello) {
  auto pit = peers.find(key);
  auto it = roster.find(hello.id);
  const wire::Digest verifier = token_verifier(hello.token);
  if (it == roster.end() || hello.id == own_id || verifier != it->second.verifier) {
    // A member cut off for falling behind learns why when it comes back.
    auto cut = cut_off.find(hello.id);
    if (it == roster.end() && cut != cut_off.end() && cut->second.verifier == verifier)
      return refuse(key, wire::RefuseReason::TooSlow);
    return refuse(key, wire::RefuseReason::NotAccepted);
  }
  Player& p = it->second;
  Peer& peer = pit->second;
  if (!p.awaiting) {
    // A member of this host taking up its broken link (or a second
    // connection of it): its count of what it has had comes next.
    peer.stage = Stage::Resuming;
    peer.id = p.id;
    peer.since = Clock::now();
    return;
  }
  peer.stage = Stage::Player;
  peer.id = p.id;
  p.conn = peer.conn;
  p.awaiting = false;
  p.conn->send(wire::encode(wire::Welcome{desc.instance, own_id}));
  // Every host the member's token went through has seen it: from here on it
  // has a new one, which only this host knows, and the others its verifier.
  wire::Token token = random_bytes<16>();
  p.verifier = token_verifier(token);
  p.conn->send(wire::encode_new_token(token));
  wipe(token.data(), token.size());
  send_to_players(share(wire::encode(wire::PlayerVerifier{p.id, p.verifier})), p.id);
  p.conn->send(wire::encode_session_name(desc.name));
  p.conn->send(wire::encode(relay_access()));
  // The roster as this host knows it: the member drops whoever is not in it
  // and learns of whoever it missed.
  for (const auto& [_, other] : roster) p.conn->send(wire::encode(wire::Kind::RosterEntry, entry_of(other)));
  p.conn->send(wire::encode_frame(wire::Kind::RosterDone));
  p.log.clear();
  p.backlog.clear();
  p.received_count = 0;
  p.had = peer.had ? std::move(*peer.had) : std::vector<wire::HadEntry>{};
  // The log entries are those every other member's log shares: held frames
  // are not copied once per member. What it had already stays here.
  for (auto& [frame, kept, origin] : p.held) {
    if (p.has(origin)) continue;
    if (origin.seq != 0) ++passed_on;
    if (kept)
      send_logged(p, kept, frame);
    else
      p.conn->send(frame);  // a kind the member does not count
  }
  p.held.clear();
  p.held_bytes = 0;
}

void PeerSession::Impl::resume_player(Connection* key, std::uint32_t member_has) {
  auto pit = peers.find(key);
  if (pit == peers.end()) return;
  Peer& peer = pit->second;
  auto it = roster.find(peer.id);
  if (it == roster.end()) return refuse(key, wire::RefuseReason::NotAccepted);
  Player& p = it->second;
  std::vector<SharedFrame> again;
  if (!p.log.since(member_has, again)) {
    // Too much was missed to take the link up: the member is out.
    refuse(key, wire::RefuseReason::NotAccepted);
    return remove_player(p.id);
  }
  p.backlog.had(member_has);
  // A second connection with the token replaces the first.
  if (p.conn) {
    auto old = p.conn;
    peers.erase(old.get());
    old->close();
  }
  peer.stage = Stage::Player;
  p.conn = peer.conn;
  p.away = false;
  p.conn->send(wire::encode(wire::Welcome{desc.instance, own_id}));
  p.conn->send(wire::encode_resume(p.received_count));
  for (auto& frame : again) p.conn->send(frame);
  // Address lists are not counted, so those sent while it was away are not
  // in its log: it gets the current ones.
  send_reach_lists(p);
}

void PeerSession::Impl::set_away(Connection* key) {
  auto pit = peers.find(key);
  if (pit == peers.end()) return;
  auto conn = pit->second.conn;
  const std::uint32_t id = pit->second.id;
  peers.erase(pit);
  conn->close();
  auto it = roster.find(id);
  if (it == roster.end()) return;
  it->second.conn.reset();
  it->second.away = true;
  it->second.last_heard = conn->last_received();
}

void PeerSession::Impl::send_logged(Player& p, const SharedFrame& copy, const SharedFrame& frame) {
  const auto now = Clock::now();
  p.log.add(copy, now, resume_keep());
  p.backlog.sent(p.log.total, now);
  if (p.conn) p.conn->send(frame);
}

}  // namespace tarvik::net
