// SPDX-License-Identifier: GPL-3.0-or-later
#include "portmap/mapper.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <utility>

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

// Each call goes as far as it can: a router, its outside address, then the
// mappings; what stops it says when to come back.
Clock::time_point MappingEngine::step(Clock::time_point now) {
  if (wanted_.empty() && grants_.empty() && !router_) return wait_for_ports(now);
  if (!router_ && !find_router(now)) return next_discovery_;
  remove_unwanted();
  if (now >= next_check_) check_outside_address(now);
  if (!router_) return next_discovery_;
  if (!outside_ok_) return next_check_;
  return map_wanted(now);
}

// Nothing to map and no router known: nobody is asked anything yet.
Clock::time_point MappingEngine::wait_for_ports(Clock::time_point now) {
  reason_ = Reason::Searching;
  publish();
  return now + times_.rediscover;
}

bool MappingEngine::find_router(Clock::time_point now) {
  if (now < next_discovery_) return false;
  router_ = finder_.find(times_.discovery_wait);
  if (!router_) {
    reason_ = Reason::NoRouter;
    next_discovery_ = now + times_.rediscover;
    publish();
    return false;
  }
  next_check_ = now;
  return true;
}

// Ports no longer wanted go first.
void MappingEngine::remove_unwanted() {
  for (auto it = grants_.begin(); it != grants_.end();) {
    if (std::find(wanted_.begin(), wanted_.end(), it->wanted) == wanted_.end()) {
      router_->remove(it->wanted.protocol, it->wanted.port, it->external);
      it = grants_.erase(it);
    } else {
      ++it;
    }
  }
}

void MappingEngine::check_outside_address(Clock::time_point now) {
  AddressAnswer a = router_->outside_address();
  if (!a.answered) {
    lose_router(now, Reason::RouterGone);
    return;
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
    return;
  }
  outside_ = a.text;
  outside_ok_ = true;
  next_check_ = now + times_.lease / 2;
}

// Maps or renews each wanted port that is due; the status names the reason
// only when the first wanted port (the session's) is not mapped.
Clock::time_point MappingEngine::map_wanted(Clock::time_point now) {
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

namespace {

// Passes searches on to the real finder and tells whether one is under way.
// A search that ends after the mapper was asked to stop finds nothing, so
// that nothing gets opened on the way out.
template <class Finder>
class StoppableFinder : public Finder {
 public:
  using Found = decltype(std::declval<Finder&>().find(std::chrono::milliseconds{}));
  explicit StoppableFinder(std::unique_ptr<Finder> inner) : inner_(std::move(inner)) {}
  Found find(std::chrono::milliseconds wait) override {
    searching.store(true);
    Found found;
    if (!stopping.load()) found = inner_->find(wait);
    searching.store(false);
    if (stopping.load()) return nullptr;
    return found;
  }
  // Both sequentially consistent: of a stop and a search that meet, either
  // the stop sees the search under way, or the search sees the stop (and
  // does not start, or opens nothing after it).
  std::atomic<bool> searching{false};
  std::atomic<bool> stopping{false};

 private:
  std::unique_ptr<Finder> inner_;
};

}  // namespace

template <class Engine, class Finder>
struct PortMapper::Worker {
  using Status = std::decay_t<decltype(std::declval<Engine&>().status())>;

  template <class... EngineArgs>
  Worker(std::unique_ptr<Finder> inner, std::function<void()> change, EngineArgs&&... args)
      : finder(std::move(inner)),
        engine(finder, std::forward<EngineArgs>(args)...),
        on_change(std::move(change)),
        published(engine.status()) {}

  static void start(const std::shared_ptr<Worker>& w) {
    w->thread = std::thread([w] { w->run(); });
  }

  void run() {
    std::unique_lock lock(mutex);
    Clock::time_point next = Clock::now() + std::chrono::hours(24);
    while (!stop) {
      if (changed) {
        engine.want(next_wanted);
        changed = false;
        next = Clock::now();
      }
      if (Clock::now() >= next) {
        lock.unlock();
        next = engine.step(Clock::now());
        Status now_status = engine.status();
        lock.lock();
        if (now_status != published) {
          published = std::move(now_status);
          if (on_change && !stop) {
            in_callback = true;
            lock.unlock();
            on_change();
            lock.lock();
            in_callback = false;
            wake.notify_all();
          }
        }
        continue;
      }
      wake.wait_until(lock, next, [&] { return stop || changed; });
    }
    lock.unlock();
    engine.release_all();
  }

  void want(std::vector<Wanted> ports) {
    {
      std::lock_guard lock(mutex);
      next_wanted = std::move(ports);
      changed = true;
    }
    wake.notify_all();
  }

  Status status() {
    std::lock_guard lock(mutex);
    return published;
  }

  // Asks the thread to stop; returns once no call of on_change runs.
  void ask_to_stop() {
    std::unique_lock lock(mutex);
    stop = true;
    finder.stopping.store(true);
    wake.notify_all();
    wake.wait(lock, [this] { return !in_callback; });
    on_change = nullptr;
  }

  // Waits for the thread, unless it is searching: a search under way holds
  // nothing open (a lost router's ended with it), so there is nothing to
  // close and nothing to wait for.
  void finish() {
    if (finder.searching.load())
      thread.detach();
    else
      thread.join();
  }

  StoppableFinder<Finder> finder;
  Engine engine;
  std::function<void()> on_change;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool changed = false;
  bool in_callback = false;
  std::vector<Wanted> next_wanted;
  Status published;
  std::thread thread;
};

PortMapper::PortMapper(std::unique_ptr<RouterFinder> routers, std::unique_ptr<Ipv6FirewallFinder> firewalls,
                       MapperTimes times, std::function<void()> on_change)
    : mappings_(std::make_shared<Worker<MappingEngine, RouterFinder>>(std::move(routers), on_change, times)) {
  if (firewalls)
    pinholes_ = std::make_shared<Worker<PinholeEngine, Ipv6FirewallFinder>>(
        std::move(firewalls), on_change, PinholeEngine::AddressSource(local_ipv6), times);
  Worker<MappingEngine, RouterFinder>::start(mappings_);
  if (pinholes_) Worker<PinholeEngine, Ipv6FirewallFinder>::start(pinholes_);
}

PortMapper::~PortMapper() {
  // Both stop at once: their routers are asked to close what they opened
  // side by side.
  mappings_->ask_to_stop();
  if (pinholes_) pinholes_->ask_to_stop();
  mappings_->finish();
  if (pinholes_) pinholes_->finish();
}

void PortMapper::want(std::vector<Wanted> ports) {
  if (pinholes_) pinholes_->want(ports);
  mappings_->want(std::move(ports));
}

MappingStatus PortMapper::status() const {
  MappingStatus s = mappings_->status();
  if (pinholes_) s.ipv6 = pinholes_->status();
  return s;
}

}  // namespace tarvik::portmap
