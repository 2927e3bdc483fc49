// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/mapper.h"

#include <algorithm>
#include <atomic>

namespace tarvik::portmap {

std::uint16_t MappingStatus::external_of(Wanted w) const {
  for (const auto& m : mapped)
    if (m.wanted == w) return m.external_port;
  return 0;
}

Clock::time_point renewal_time(Clock::time_point at, std::chrono::seconds lease, std::chrono::seconds fallback,
                               std::chrono::seconds shortest) {
  std::chrono::seconds wait = lease.count() > 0 ? lease / 2 : fallback;
  return at + std::max(wait, shortest);
}

MappingEngine::MappingEngine(RouterFinder& finder, MapperTimes times) : finder_(finder), times_(times) {
  publish();
}

void MappingEngine::want(std::vector<Wanted> ports) {
  wanted_.clear();
  for (const auto& w : ports)
    if (w.port != 0 && std::find(wanted_.begin(), wanted_.end(), w) == wanted_.end()) wanted_.push_back(w);
}

void MappingEngine::lose_router(Clock::time_point now, Reason why) {
  router_.reset();
  grants_.clear();  // nobody to remove them from: they end with their lease
  outside_.clear();
  outside_ok_ = false;
  reason_ = why;
  next_discovery_ = now + times_.retry;
  publish();
}

bool MappingEngine::map_one(const Wanted& w, const Grant* previous, Clock::time_point now, Grant& out,
                            Reason& why) {
  std::uint16_t external = previous ? previous->external : w.port;
  std::chrono::seconds lease = times_.lease;
  for (int attempt = 0; attempt < times_.port_tries; ++attempt) {
    MapAnswer a = router_->add(w.protocol, w.port, external, lease);
    switch (a.result) {
      case MapAnswer::Result::Granted:
        out.wanted = w;
        out.external = a.external_port != 0 ? a.external_port : external;
        out.renew_at = renewal_time(now, a.lease, times_.lease / 2, times_.shortest_renewal);
        return true;
      case MapAnswer::Result::Taken:
        // Someone else holds that port outside: the next one, staying above
        // the well-known ports.
        external = external >= 65535 ? 1024 : static_cast<std::uint16_t>(external + 1);
        break;
      case MapAnswer::Result::PermanentOnly:
        if (lease.count() == 0) {
          why = Reason::Refused;
          return false;
        }
        lease = std::chrono::seconds(0);  // removed on exit all the same
        break;
      case MapAnswer::Result::Refused:
        why = Reason::Refused;
        return false;
      case MapAnswer::Result::BadAnswer:
        why = Reason::BadAnswer;
        return false;
      case MapAnswer::Result::NoAnswer:
        why = Reason::RouterGone;
        return false;
    }
  }
  why = Reason::Refused;  // every port tried was taken
  return false;
}

Clock::time_point MappingEngine::step(Clock::time_point now) {
  if (wanted_.empty() && grants_.empty() && !router_) {
    reason_ = Reason::Searching;
    publish();
    return now + times_.rediscover;
  }
  if (!router_) {
    if (now < next_discovery_) return next_discovery_;
    router_ = finder_.find(times_.discovery_wait);
    if (!router_) {
      reason_ = Reason::NoRouter;
      next_discovery_ = now + times_.rediscover;
      publish();
      return next_discovery_;
    }
    next_check_ = now;
  }

  // Ports no longer wanted go first.
  for (auto it = grants_.begin(); it != grants_.end();) {
    if (std::find(wanted_.begin(), wanted_.end(), it->wanted) == wanted_.end()) {
      router_->remove(it->wanted.protocol, it->wanted.port, it->external);
      it = grants_.erase(it);
    } else {
      ++it;
    }
  }

  if (now >= next_check_) {
    AddressAnswer a = router_->outside_address();
    if (!a.answered) {
      lose_router(now, Reason::RouterGone);
      return next_discovery_;
    }
    AddressKind kind = classify(a.text);
    if (kind != AddressKind::Public) {
      // Mappings there would lead nowhere: a provider's translation sits in
      // front (or the router talks nonsense). The LAN works regardless.
      release_all();
      outside_ = kind == AddressKind::Private || kind == AddressKind::Shared ? a.text : std::string();
      reason_ = outside_.empty() ? Reason::BadAnswer : Reason::SharedOutside;
      outside_ok_ = false;
      next_check_ = now + times_.retry;
      publish();
      return next_check_;
    }
    outside_ = a.text;
    outside_ok_ = true;
    next_check_ = now + times_.lease / 2;
  }
  if (!outside_ok_) return next_check_;

  Reason why = Reason::None;
  Clock::time_point next = next_check_;
  for (const auto& w : wanted_) {
    auto held = std::find_if(grants_.begin(), grants_.end(), [&](const Grant& g) { return g.wanted == w; });
    if (held != grants_.end() && now < held->renew_at) {
      next = std::min(next, held->renew_at);
      continue;
    }
    Grant fresh;
    Reason failed = Reason::None;
    if (map_one(w, held != grants_.end() ? &*held : nullptr, now, fresh, failed)) {
      if (held != grants_.end())
        *held = fresh;
      else
        grants_.push_back(fresh);
      next = std::min(next, fresh.renew_at);
      continue;
    }
    if (failed == Reason::RouterGone) {
      lose_router(now, Reason::RouterGone);
      return next_discovery_;
    }
    if (held != grants_.end()) grants_.erase(held);
    if (why == Reason::None) why = failed;
    next = std::min(next, now + times_.retry);
  }
  bool first_mapped =
      wanted_.empty() || std::any_of(grants_.begin(), grants_.end(),
                                     [&](const Grant& g) { return g.wanted == wanted_.front(); });
  reason_ = first_mapped ? Reason::None : why;
  publish();
  return next;
}

void MappingEngine::release_all() {
  if (router_)
    for (const auto& g : grants_) router_->remove(g.wanted.protocol, g.wanted.port, g.external);
  grants_.clear();
  publish();
}

void MappingEngine::publish() {
  status_.reason = reason_;
  status_.router_kind = router_ ? router_->kind() : "";
  status_.lan_address = router_ ? router_->lan_address() : "";
  status_.outside_address = outside_;
  status_.mapped.clear();
  for (const auto& g : grants_) status_.mapped.push_back({g.wanted, g.external});
}

// ---- PortMapper ----

// Passes searches on to the real finder and tells whether one is under way.
// A search that ends after the mapper was asked to stop finds nothing, so
// that nothing gets mapped on the way out.
class StoppableFinder : public RouterFinder {
 public:
  explicit StoppableFinder(std::unique_ptr<RouterFinder> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<Router> find(std::chrono::milliseconds wait) override {
    searching.store(true);
    std::unique_ptr<Router> router;
    if (!stopping.load()) router = inner_->find(wait);
    searching.store(false);
    if (stopping.load()) return nullptr;
    return router;
  }
  // Both sequentially consistent: of a stop and a search that meet, either
  // the stop sees the search under way, or the search sees the stop (and
  // does not start, or maps nothing after it).
  std::atomic<bool> searching{false};
  std::atomic<bool> stopping{false};

 private:
  std::unique_ptr<RouterFinder> inner_;
};

struct PortMapper::Shared {
  Shared(std::unique_ptr<RouterFinder> inner, MapperTimes times, std::function<void()> change)
      : finder(std::move(inner)), engine(finder, times), on_change(std::move(change)), published(engine.status()) {}
  StoppableFinder finder;
  MappingEngine engine;
  std::function<void()> on_change;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool changed = false;
  bool in_callback = false;
  std::vector<Wanted> next_wanted;
  MappingStatus published;
};

PortMapper::PortMapper(std::unique_ptr<RouterFinder> finder, MapperTimes times, std::function<void()> on_change)
    : shared_(std::make_shared<Shared>(std::move(finder), times, std::move(on_change))),
      thread_([s = shared_] { run(s); }) {}

PortMapper::~PortMapper() {
  bool searching = false;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->finder.stopping.store(true);
    shared_->wake.notify_all();
    // No call of on_change may run once this returns.
    shared_->wake.wait(lock, [this] { return !shared_->in_callback; });
    shared_->on_change = nullptr;
    searching = shared_->finder.searching.load();
  }
  // A search under way holds no mapping (a lost router's ended with it):
  // nothing to remove, nothing to wait for.
  if (searching)
    thread_.detach();
  else
    thread_.join();
}

void PortMapper::want(std::vector<Wanted> ports) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->next_wanted = std::move(ports);
    shared_->changed = true;
  }
  shared_->wake.notify_all();
}

MappingStatus PortMapper::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->published;
}

void PortMapper::run(const std::shared_ptr<Shared>& s) {
  std::unique_lock lock(s->mutex);
  Clock::time_point next = Clock::now() + std::chrono::hours(24);
  while (!s->stop) {
    if (s->changed) {
      s->engine.want(s->next_wanted);
      s->changed = false;
      next = Clock::now();
    }
    if (Clock::now() >= next) {
      lock.unlock();
      next = s->engine.step(Clock::now());
      MappingStatus now_status = s->engine.status();
      lock.lock();
      if (now_status != s->published) {
        s->published = std::move(now_status);
        if (s->on_change && !s->stop) {
          s->in_callback = true;
          lock.unlock();
          s->on_change();
          lock.lock();
          s->in_callback = false;
          s->wake.notify_all();
        }
      }
      continue;
    }
    s->wake.wait_until(lock, next, [&] { return s->stop || s->changed; });
  }
  lock.unlock();
  s->engine.release_all();
}

}  // namespace tarvik::portmap
