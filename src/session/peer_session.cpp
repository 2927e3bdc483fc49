// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/peer_session.h"

#include "session/session_impl.h"

namespace tarvik::net {

using namespace session_detail;

PeerSession::PeerSession(SessionSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

PeerSession::~PeerSession() = default;

std::int32_t PeerSession::enum_connections(std::vector<Provider>& out) {
  out.clear();
  out.push_back({kProviderName, {'T', 'C', 'P'}});
  return DP_OK;
}

// Only the one provider that enum_connections lists is accepted; the flag it sets gates
// enum_sessions and open.
std::int32_t PeerSession::initialize_connection(const Provider& provider) {
  if (provider.name != kProviderName) return DPERR_INVALIDPARAMS;
  impl_->initialized.store(true);
  return DP_OK;
}

void PeerSession::set_address_prompt(AddressPrompt prompt) { impl_->prompt = std::move(prompt); }

// A blank or whitespace-only answer (say "  ") searches the LAN; anything else must parse,
// defaulting to settings.port. The search runs on the I/O thread, and this thread blocks on the
// future until the search calls done after its wait, so `done` on this stack outlives it.
std::int32_t PeerSession::enum_sessions(const Guid& application, std::vector<SessionDesc>& out) {
  out.clear();
  if (!impl_->initialized.load()) return DPERR_NOCONNECTION;
  std::optional<HostPort> target;
  if (impl_->prompt) {
    auto answer = impl_->prompt();
    if (!answer) return DPERR_USERCANCEL;
    if (!answer->empty() && answer->find_first_not_of(" \t") != std::string::npos) {
      target = parse_host_port(*answer, impl_->settings.port);
      if (!target) return DPERR_INVALIDPARAMS;
    }
  }
  std::promise<std::pair<bool, std::vector<FoundSession>>> done;
  auto result = done.get_future();
  impl_->run([&] {
    auto search = std::make_shared<SessionSearch>(impl_->io, application, impl_->settings.search_wait);
    search->start(target, impl_->settings.broadcast, impl_->settings.port,
                  [&done](bool ok, std::vector<FoundSession> found) { done.set_value({ok, std::move(found)}); });
    return 0;
  });
  auto [ok, found] = result.get();
  // The search itself failed (for instance, a target that would not resolve).
  if (!ok) return DPERR_INVALIDPARAMS;
  // One named address and no UDP answer: ask over a connection instead, which may reach a host
  // only the relay leads to.
  if (found.empty() && target)
    if (auto asked = impl_->search_over_connection(application, *target)) found.push_back(std::move(*asked));
  for (auto& f : found) {
    SessionDesc d;
    d.flags = f.reply.flags;  // DPSESSION_PASSWORDREQUIRED: a private lounge
    d.application = f.reply.application;
    d.instance = f.reply.instance;
    d.max_players = f.reply.max_players;
    d.current_players = f.reply.current_players;
    d.name = f.reply.name;
    d.host_address = f.host_address;
    out.push_back(std::move(d));
  }
  return DP_OK;
}

// Create runs to completion on the I/O thread. Join only registers the promise and starts; the
// join finishes on later I/O events, so the result is awaited here, off that thread. The Idle
// check runs on the I/O thread so that it sees the current role.
std::int32_t PeerSession::open(const SessionDesc& desc, OpenMode mode, std::string_view password) {
  if (!impl_->initialized.load()) return DPERR_NOCONNECTION;
  if (password.size() > kMaxPasswordBytes) return DPERR_INVALIDPARAMS;
  if (mode == OpenMode::Create) return impl_->run([&] { return impl_->create(desc, password); });
  if (mode != OpenMode::Join) return DPERR_INVALIDPARAMS;
  auto result = impl_->run([&]() -> std::future<std::int32_t> {
    std::promise<std::int32_t> ready;
    auto f = ready.get_future();
    if (impl_->role != Impl::Role::Idle) {
      ready.set_value(DPERR_ALREADYOPEN);
      return f;
    }
    impl_->pending_open.emplace(std::move(ready));
    impl_->start_join(desc, password);
    return f;
  });
  return result.get();
}

std::int32_t PeerSession::create_player(std::uint32_t& out_id, std::function<void()> notify) {
  {
    // Under inbox_mutex, because the I/O thread reads notify when it delivers messages.
    std::lock_guard lock(impl_->inbox_mutex);
    impl_->notify = std::move(notify);
  }
  auto result = impl_->run([&]() -> std::future<std::int32_t> {
    std::promise<std::int32_t> ready;
    auto f = ready.get_future();
    Impl& s = *impl_;
    // A host makes its player at once; a member whose link to the host is ready asks the host and
    // waits for its answer, or for join_timeout, which settles the promise as
    // DPERR_CONNECTIONLOST.
    if (s.have_player) {
      ready.set_value(DPERR_ALREADYOPEN);
    } else if (s.role == Impl::Role::Host) {
      ready.set_value(s.create_host_player());
    } else if (s.role == Impl::Role::Member && s.host_conn && s.host_ready) {
      s.pending_create.emplace(std::move(ready));
      s.host_conn->send(wire::encode_frame(wire::Kind::CreatePlayer));
      ++s.attempt_seq;
      s.arm_handshake_timer(s.settings.join_timeout, [&s] {
        if (s.pending_create) s.pending_create->set_value(DPERR_CONNECTIONLOST);
        s.pending_create.reset();
      });
    } else {
      ready.set_value(DPERR_NOCONNECTION);
    }
    return f;
  });
  std::int32_t code = result.get();
  if (code == DP_OK) {
    out_id = impl_->run([&] { return impl_->own_id; });
    // Kept atomic for send(), which checks `from` on the caller's thread without going to the I/O
    // thread.
    impl_->sender_id.store(out_id);
  }
  return code;
}

std::int32_t PeerSession::enum_players(std::vector<std::uint32_t>& out) {
  return impl_->run([&] {
    out.clear();
    Impl& s = *impl_;
    if (s.role == Impl::Role::Idle || s.role == Impl::Role::Lost) return DPERR_NOCONNECTION;
    // Ordered by join order, not by id.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_order;
    for (const auto& [id, p] : s.roster) by_order.emplace_back(p.order, id);
    std::sort(by_order.begin(), by_order.end());
    for (auto& [_, id] : by_order) out.push_back(id);
    return DP_OK;
  });
}

std::int32_t PeerSession::send(std::uint32_t from, std::uint32_t to, std::uint32_t flags, const void* data,
                               std::size_t size) {
  (void)flags;  // every message is guaranteed and ordered
  // The payload must fit one frame after the kind byte and the data header; a null pointer is
  // allowed only for an empty payload.
  if (to != DPID_ALLPLAYERS || (size > 0 && !data) || size > kMaxFrame - 1 - wire::kDataHeaderSize)
    return DPERR_INVALIDPARAMS;
  if (!impl_->can_send.load()) return DPERR_CONNECTIONLOST;
  if (from != impl_->sender_id.load()) return DPERR_INVALIDPARAMS;
  // Checked before this frame is counted, so the backlog may go one frame past kMaxUnsentOwn.
  if (impl_->own_unsent.load() > static_cast<std::int64_t>(kMaxUnsentOwn)) return DPERR_BUSY;
  // A place for the frame until it is on its way (in the outbox while the
  // host changes): taken here, so that none is dropped after DP_OK.
  if (impl_->own_waiting.fetch_add(1) >= kMaxHeldFrames) {
    impl_->release_own(1);
    return DPERR_BUSY;
  }
  // The one copy of the payload: every connection shares this frame. When
  // the last of them has written it, it is no longer this client's backlog.
  const std::uint32_t seq = impl_->next_seq.fetch_add(1);
  auto bytes =
      std::make_unique<wire::Bytes>(wire::encode_data(from, seq, {static_cast<const std::uint8_t*>(data), size}));
  auto n = static_cast<std::int64_t>(bytes->size());
  impl_->own_unsent.fetch_add(n);
  // The deleter takes the frame's bytes off own_unsent when the last connection holding it lets it
  // go, which is what lets DPERR_BUSY clear.
  SharedFrame frame(bytes.release(), [counter = &impl_->own_unsent, n](const wire::Bytes* b) {
    counter->fetch_sub(n);
    delete b;
  });
  // Posted without waiting: send returns DP_OK while the I/O thread takes the frame in seq order.
  asio::post(impl_->io, [s = impl_.get(), frame, seq] { s->take_own(frame, seq); });
  return DP_OK;
}

std::int32_t PeerSession::receive(std::uint32_t& from, std::vector<std::uint8_t>& data) {
  // Only the mutex, never the I/O thread, which is why notify may call receive().
  std::lock_guard lock(impl_->inbox_mutex);
  if (impl_->inbox.empty()) return DPERR_NOMESSAGES;
  from = impl_->inbox.front().first;
  data = std::move(impl_->inbox.front().second);
  impl_->inbox.pop_front();
  return DP_OK;
}

std::int32_t PeerSession::close() {
  // What this client sent last (a goodbye, say) goes out before the
  // connections close; a peer that takes nothing holds the close up for
  // close_flush at most.
  const auto limit = impl_->settings.close_flush;
  // 100 ms beyond close_flush, so that the session's own flush limit runs out before this wait
  // gives up.
  const auto deadline = std::chrono::steady_clock::now() + limit + std::chrono::milliseconds(100);
  bool closing = impl_->run([&] {
    Impl& s = *impl_;
    if (s.role != Impl::Role::Host && s.role != Impl::Role::Member && s.role != Impl::Role::Returning &&
        s.role != Impl::Role::Migrating)
      return false;
    s.begin_close(limit);
    return true;
  });
  // Polls every 5 ms whether everything queued has been written, up to the deadline.
  while (closing && !impl_->run([this] { return impl_->flushed(); }) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Runs whatever the role, so a close with no open session still leaves the state shut down;
  // sender_id 0 then makes any later send fail its `from` check.
  impl_->run([this] {
    impl_->shutdown();
    return 0;
  });
  impl_->sender_id.store(0);
  return DP_OK;
}

bool PeerSession::is_host() const { return impl_->hosting.load(); }

LostReason PeerSession::lost_reason() const { return impl_->lost_reason.load(); }

void PeerSession::set_reachable(std::vector<std::string> entries) {
  std::vector<portmap::Reachable> list;
  for (const auto& e : entries)
    if (auto r = portmap::decode(e)) list.push_back(*r);
  // Undecodable entries are dropped first, then the list is cut to its first 8.
  if (list.size() > 8) list.resize(8);
  asio::post(impl_->io, [impl = impl_.get(), list = std::move(list)] {
    impl->own_reach = list;
    impl->share_reach();
  });
}

std::uint16_t PeerSession::port() const { return impl_->listen_port.load(); }

// Behind its own mutex, not the I/O thread, so it answers at once on any thread, notify included.
Guid PeerSession::instance() const {
  std::lock_guard lock(impl_->open_instance_mutex);
  return impl_->open_instance;
}

void PeerSession::set_relay(std::optional<relay::RelaySetting> setting) {
  impl_->run([&] {
    impl_->relay_setting = std::move(setting);
    // The origin decides what relay_for_links may hand on: Own credentials may stay with this
    // client, Link ones lapse.
    impl_->relay_origin = Impl::RelayOrigin::Own;
    return 0;
  });
}

void PeerSession::set_relay_from_link(relay::RelaySetting setting) {
  impl_->run([&] {
    impl_->relay_setting = std::move(setting);
    impl_->relay_origin = Impl::RelayOrigin::Link;
    return 0;
  });
}

std::optional<relay::RelayAllocation::Status> PeerSession::relay_status() const {
  return impl_->run([this]() -> std::optional<relay::RelayAllocation::Status> {
    if (!impl_->relay_setting) return std::nullopt;
    if (!impl_->session_relay)
      return relay::RelayAllocation::Status{relay::RelayAllocation::State::Stopped, relay::RelayFailure::None, 0,
                                            std::nullopt};
    return impl_->session_relay->status();
  });
}

std::optional<relay::RelaySetting> PeerSession::relay_for_links(std::int64_t unix_now) const {
  return impl_->run([&]() -> std::optional<relay::RelaySetting> {
    // relay_credentials_lapse decides whether the held setting may be shared; when it does, fresh
    // time-limited credentials are made at unix_now for the configured validity.
    if (!impl_->relay_credentials_lapse()) return std::nullopt;
    const relay::RelaySetting& held = *impl_->relay_setting;
    relay::RelaySetting s;
    s.host = held.host;
    s.port = held.port;
    s.long_term = relay::credentials_for(held, unix_now, impl_->settings.relay_times.credentials_valid_for);
    return s;
  });
}

PeerSession::Stats PeerSession::stats() const {
  // Counted on the I/O thread; the other counters are atomics read directly, so the figures are
  // not all from one instant.
  const std::uint64_t kept = impl_->run([this] {
    std::uint64_t n = impl_->own_log.frames.size();
    for (const auto& [_, p] : impl_->roster) n += p.log.frames.size();
    return n;
  });
  return {impl_->relayed.load(), impl_->writes.load(), impl_->passed_on.load(), kept, impl_->reads_held.load(),
          impl_->taken_through_relay.load()};
}

}  // namespace tarvik::net
