// SPDX-License-Identifier: GPL-3.0-or-later
// Members and hosts in processes of their own, killed and frozen for real.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <sstream>

#include "session/child_peer.h"
#include "session/session_client.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;

// Keep-alive time in these runs is 1 s (fast_settings); a little slack for a
// busy machine.
constexpr auto kWithinKeepAlive = 3s;

struct Peer {
  std::unique_ptr<ChildPeer> process;
  std::uint32_t id = 0;
  std::uint16_t port = 0;

  std::string sys(std::uint32_t kind, std::uint32_t who) const {
    return "sys " + std::to_string(kind) + " " + std::to_string(who);
  }
  bool sees(std::uint32_t kind, std::uint32_t who, std::chrono::milliseconds limit = 8000ms) const {
    return process->wait_line(sys(kind, who), limit) >= 0;
  }
  bool got(std::uint32_t from, const std::string& text, std::chrono::milliseconds limit = 8000ms) const {
    return process->wait_line("msg " + std::to_string(from) + " " + text, limit) >= 0;
  }
  // One of the session's figures ("passed", "kept"); -1 when none came.
  long stat(const std::string& name) const {
    const std::size_t before = process->lines().size();
    process->command(name);
    const int i = process->wait_prefix(name + " ", 2000ms, before);
    return i < 0 ? -1L : std::stol(process->lines()[static_cast<std::size_t>(i)].substr(name.size() + 1));
  }
};

class ProcessTest : public ::testing::Test {
 protected:
  Peer start(const std::string& how) {
    Peer p;
    p.process = std::make_unique<ChildPeer>(SESSION_PEER, session_port);
    std::tie(p.id, p.port) = p.process->open(how);
    EXPECT_NE(p.id, 0u) << how;
    return p;
  }
  Peer host() { return start("create"); }
  Peer member(const Peer& h) { return start("join 127.0.0.1:" + std::to_string(h.port)); }

  // Waits until every one of `everybody` knows `n` players.
  void settle(std::vector<Peer*> everybody, std::size_t n) {
    for (auto* p : everybody) {
      std::string last;
      for (int tries = 0; tries < 50; ++tries) {
        std::size_t before = p->process->lines().size();
        p->process->command("players");
        int i = p->process->wait_prefix("players", 2000ms, before);
        if (i >= 0) last = p->process->lines()[static_cast<std::size_t>(i)];
        if (std::count(last.begin(), last.end(), ' ') == static_cast<long>(n)) break;
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_EQ(std::count(last.begin(), last.end(), ' '), static_cast<long>(n))
          << "player " << p->id << " knows: " << last;
    }
  }

  // The sessions a LAN search finds now.
  std::vector<SessionDesc> search() {
    Client searcher(fast_settings(session_port));
    std::vector<SessionDesc> found;
    EXPECT_EQ(searcher.session.enum_sessions(kTarvikApplication, found), DP_OK);
    return found;
  }

  std::uint16_t session_port = free_port();
};

TEST_F(ProcessTest, AKilledAndAFrozenMemberLeaveForEverybody) {
  Peer h = host();
  Peer a = member(h);
  Peer killed = member(h);
  Peer frozen = member(h);
  settle({&h, &a, &killed, &frozen}, 4);

  killed.process->signal(SIGKILL);
  EXPECT_TRUE(h.sees(DPSYS_DESTROYPLAYERORGROUP, killed.id, kWithinKeepAlive));
  EXPECT_TRUE(a.sees(DPSYS_DESTROYPLAYERORGROUP, killed.id, kWithinKeepAlive));
  EXPECT_TRUE(frozen.sees(DPSYS_DESTROYPLAYERORGROUP, killed.id, kWithinKeepAlive));

  frozen.process->signal(SIGSTOP);
  EXPECT_TRUE(h.sees(DPSYS_DESTROYPLAYERORGROUP, frozen.id, kWithinKeepAlive));
  EXPECT_TRUE(a.sees(DPSYS_DESTROYPLAYERORGROUP, frozen.id, kWithinKeepAlive));

  // Woken up, it learns it is out, and does not take the session for lost
  // and try to host it.
  frozen.process->signal(SIGCONT);
  EXPECT_TRUE(frozen.sees(DPSYS_SESSIONLOST, frozen.id));
  EXPECT_EQ(frozen.process->wait_line(frozen.sys(DPSYS_HOST, frozen.id), 500ms), -1);

  a.process->command("send still talking");
  EXPECT_TRUE(h.got(a.id, "still talking"));
}

TEST_F(ProcessTest, AFrozenMemberDoesNotHoldTheOthersBackForLong) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  Peer frozen = member(h);
  settle({&h, &a, &b, &frozen}, 4);

  // More than the frozen member's socket and the host's limit hold: the host
  // waits for it, then drops it as dead, and the rest goes through.
  frozen.process->signal(SIGSTOP);
  constexpr int kFlood = 12000;
  a.process->command("flood " + std::to_string(kFlood));
  EXPECT_GE(a.process->wait_line("flooded", 30s), 0);
  std::string last = "msg " + std::to_string(a.id) + " flood " + std::to_string(kFlood - 1) + " ";
  for (auto* p : {&h, &b}) {
    EXPECT_GE(p->process->wait_prefix(last, 30s), 0) << p->id;
    EXPECT_EQ(p->process->count_prefix("msg " + std::to_string(a.id) + " flood "), static_cast<std::size_t>(kFlood));
    EXPECT_TRUE(p->sees(DPSYS_DESTROYPLAYERORGROUP, frozen.id, 1s));
    EXPECT_EQ(p->process->count_prefix("sys 5 "), 1u) << "only the frozen member left";
  }
}

TEST_F(ProcessTest, WhenTheHostIsKilledTheOldestMemberTakesOver) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  Peer c = member(h);
  Peer gone = member(h);  // frozen: it never comes back to the new host
  settle({&h, &a, &b, &c, &gone}, 5);

  gone.process->signal(SIGSTOP);
  h.process->signal(SIGKILL);

  EXPECT_TRUE(a.sees(DPSYS_HOST, a.id));
  for (auto* p : {&a, &b, &c}) EXPECT_TRUE(p->sees(DPSYS_DESTROYPLAYERORGROUP, h.id)) << p->id;
  EXPECT_EQ(b.process->wait_line(b.sys(DPSYS_HOST, b.id), 200ms), -1);
  EXPECT_EQ(c.process->wait_line(c.sys(DPSYS_HOST, c.id), 200ms), -1);

  // Broadcasts flow again between all survivors.
  b.process->command("send from b");
  a.process->command("send from a");
  EXPECT_TRUE(a.got(b.id, "from b"));
  EXPECT_TRUE(c.got(b.id, "from b"));
  EXPECT_TRUE(b.got(a.id, "from a"));
  EXPECT_TRUE(c.got(a.id, "from a"));

  // The member that did not come back leaves for everybody after the grace time.
  for (auto* p : {&a, &b, &c}) EXPECT_TRUE(p->sees(DPSYS_DESTROYPLAYERORGROUP, gone.id)) << p->id;

  // A newcomer joins through the new host.
  Peer d = member(a);
  for (auto* p : {&a, &b, &c}) EXPECT_TRUE(p->sees(DPSYS_CREATEPLAYERORGROUP, d.id)) << p->id;
  d.process->command("send hello from d");
  for (auto* p : {&a, &b, &c}) EXPECT_TRUE(p->got(d.id, "hello from d")) << p->id;
  settle({&a, &b, &c, &d}, 4);

  // Everybody heard of each change once: no player came or went twice.
  for (auto* p : {&a, &b, &c}) {
    auto lines = p->process->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), p->sys(DPSYS_DESTROYPLAYERORGROUP, gone.id)), 1) << p->id;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), p->sys(DPSYS_DESTROYPLAYERORGROUP, h.id)), 1) << p->id;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), p->sys(DPSYS_CREATEPLAYERORGROUP, d.id)), 1) << p->id;
  }
}

// Players behind one address (a shared router's, here loopback's) all greet
// the new host at once after a host change: more than one source may have
// in their key check at a time. Those told to wait come back to the same new
// host a moment later; none takes the crowd for "not the host", goes on to
// the next member and leaves the lounge split between two hosts.
TEST_F(ProcessTest, ManyMembersBehindOneAddressAllComeBackToTheOneNewHost) {
  constexpr std::size_t kMembers = 15;
  Peer h = host();
  std::vector<Peer> members;
  for (std::size_t i = 0; i < kMembers; ++i) members.push_back(member(h));
  std::vector<Peer*> left;
  for (auto& m : members) left.push_back(&m);
  std::vector<Peer*> everybody = left;
  everybody.push_back(&h);
  settle(everybody, kMembers + 1);

  // The new host is held still for a moment (a busy machine) while the
  // others find it: their connections and greetings all wait in its
  // listener, and it takes them at once.
  Peer& new_host = members.front();
  new_host.process->signal(SIGSTOP);
  h.process->signal(SIGKILL);
  std::this_thread::sleep_for(300ms);  // well within the time a member waits for an answer (1 s)
  new_host.process->signal(SIGCONT);
  ASSERT_TRUE(new_host.sees(DPSYS_HOST, new_host.id));
  // Once the new host's grace is over, whoever is not back has been dropped
  // (fast_settings: 2 s from its taking over, which came before the line).
  std::this_thread::sleep_for(3s);
  settle(left, kMembers);
  for (auto* p : left) {
    EXPECT_EQ(p->process->count_prefix("sys " + std::to_string(DPSYS_DESTROYPLAYERORGROUP) + " "), 1u)
        << "only the old host left: " << p->id;
    EXPECT_EQ(p->process->count_prefix(p->sys(DPSYS_SESSIONLOST, p->id)), 0u) << p->id;
    if (p != &new_host) EXPECT_EQ(p->process->count_prefix(p->sys(DPSYS_HOST, p->id)), 0u) << "a second host: " << p->id;
  }
  Peer& last = members.back();
  last.process->command("send all of us");
  for (auto* p : left)
    if (p != &last) EXPECT_TRUE(p->got(last.id, "all of us")) << p->id;
}

TEST_F(ProcessTest, AnUnreachableOldestMemberIsSkipped) {
  for (int how : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(how == SIGKILL ? "oldest member killed" : "oldest member frozen");
    session_port = free_port();
    Peer h = host();
    Peer oldest = member(h);
    Peer b = member(h);
    Peer c = member(h);
    settle({&h, &oldest, &b, &c}, 4);

    oldest.process->signal(how);
    h.process->signal(SIGKILL);

    // Sent while c is still looking for the new host (a frozen candidate keeps
    // it waiting): held back, then delivered.
    ASSERT_TRUE(c.sees(DPSYS_DESTROYPLAYERORGROUP, h.id));
    c.process->command("send during the change");

    EXPECT_TRUE(b.sees(DPSYS_HOST, b.id));
    EXPECT_TRUE(b.got(c.id, "during the change"));
    for (auto* p : {&b, &c}) {
      EXPECT_TRUE(p->sees(DPSYS_DESTROYPLAYERORGROUP, h.id));
      EXPECT_TRUE(p->sees(DPSYS_DESTROYPLAYERORGROUP, oldest.id));
    }
    c.process->command("send after");
    EXPECT_TRUE(b.got(c.id, "after"));
  }
}

// Takes connections on loopback and notes each, then hangs up: an address
// of a new host that leads nowhere useful.
class DeadEnd {
 public:
  DeadEnd() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++calls_;
        ::close(c);
      }
    });
  }
  ~DeadEnd() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int calls() const { return calls_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> calls_{0};
  std::thread thread_;
};

TEST_F(ProcessTest, AfterAHostChangeTheNewHostsAddressesAreTriedInOrder) {
  DeadEnd dead_end;
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  // a says it is reached first at the dead end, then at an address of its
  // own other than the one the host saw (127.0.0.1).
  a.process->command("reach L127.0.0.1:" + std::to_string(dead_end.port()) + " L127.0.0.2:" + std::to_string(a.port) +
                     " garbage O1.2.3:4");
  settle({&h, &a, &b}, 3);
  std::this_thread::sleep_for(300ms);  // the list travels a -> host -> b

  h.process->signal(SIGKILL);
  EXPECT_TRUE(a.sees(DPSYS_HOST, a.id));
  EXPECT_TRUE(b.sees(DPSYS_DESTROYPLAYERORGROUP, h.id));
  b.process->command("send b is back");
  EXPECT_TRUE(a.got(b.id, "b is back"));
  EXPECT_EQ(dead_end.calls(), 1) << "b tried a's first address once, then went on";
  EXPECT_EQ(b.process->wait_line(b.sys(DPSYS_DESTROYPLAYERORGROUP, a.id), 200ms), -1);
}

TEST_F(ProcessTest, AHostStoppedPastTheKeepAliveWakesUpOutOfTheSession) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  settle({&h, &a, &b}, 3);

  h.process->signal(SIGSTOP);
  EXPECT_TRUE(a.sees(DPSYS_HOST, a.id));
  for (auto* p : {&a, &b}) EXPECT_TRUE(p->sees(DPSYS_DESTROYPLAYERORGROUP, h.id)) << p->id;
  settle({&a, &b}, 2);

  h.process->signal(SIGCONT);
  EXPECT_TRUE(h.sees(DPSYS_SESSIONLOST, h.id, kWithinKeepAlive));
  // It hosts nothing of its own: the LAN knows one session, the new host's.
  auto found = search();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].host_address, "127.0.0.1:" + std::to_string(a.port));
  for (auto* p : {&a, &b}) EXPECT_EQ(p->process->count_prefix("sys 49 "), 0u) << p->id;
  b.process->command("send still here");
  EXPECT_TRUE(a.got(b.id, "still here"));
}

// Messages sent to a host that froze never left it: the senders send their
// latest messages again to the new host, and every receiver takes each one
// once, in order, also those it had before the freeze.
TEST_F(ProcessTest, WhatWasSentToAFrozenHostArrivesOnceAfterTheHostChange) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  Peer c = member(h);
  settle({&h, &a, &b, &c}, 4);

  a.process->command("send before");
  for (auto* p : {&b, &c}) ASSERT_TRUE(p->got(a.id, "before")) << p->id;

  h.process->signal(SIGSTOP);
  a.process->command("send one");
  a.process->command("send two");
  b.process->command("send three");
  EXPECT_TRUE(a.sees(DPSYS_HOST, a.id));

  for (auto* p : {&b, &c}) {
    EXPECT_TRUE(p->got(a.id, "one")) << p->id;
    EXPECT_TRUE(p->got(a.id, "two")) << p->id;
  }
  for (auto* p : {&a, &c}) EXPECT_TRUE(p->got(b.id, "three")) << p->id;
  // A message sent after the change is a sign that everything before it is in.
  a.process->command("send after");
  b.process->command("send after");
  for (auto* p : {&b, &c}) ASSERT_TRUE(p->got(a.id, "after")) << p->id;
  for (auto* p : {&a, &c}) ASSERT_TRUE(p->got(b.id, "after")) << p->id;

  auto texts_from = [](const Peer& p, const Peer& sender) {
    std::vector<std::string> out;
    const std::string prefix = "msg " + std::to_string(sender.id) + " ";
    for (const auto& l : p.process->lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  };
  const std::vector<std::string> from_a{"before", "one", "two", "after"};
  for (auto* p : {&b, &c}) EXPECT_EQ(texts_from(*p, a), from_a) << p->id;
  const std::vector<std::string> from_b{"three", "after"};
  for (auto* p : {&a, &c}) EXPECT_EQ(texts_from(*p, b), from_b) << p->id;
}

// After a host change every member sends its latest messages again, since
// the old host may have taken some down with it; a member that had them says
// so, and the new host sends it none of them again. Over the Internet that is
// the difference between a few frames and every member's last seconds of
// talk times the number of members, all through the new host's uplink.
TEST_F(ProcessTest, ANewHostSendsNobodyWhatItHadAlready) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  Peer c = member(h);
  settle({&h, &a, &b, &c}, 4);
  constexpr int kEach = 10;
  for (auto* p : {&a, &b, &c})
    for (int i = 0; i < kEach; ++i) p->process->command("send old " + std::to_string(i));
  for (auto* p : {&a, &b, &c})
    for (auto* q : {&a, &b, &c})
      if (p != q) ASSERT_TRUE(p->got(q->id, "old " + std::to_string(kEach - 1))) << p->id << " from " << q->id;

  h.process->signal(SIGKILL);
  ASSERT_TRUE(a.sees(DPSYS_HOST, a.id));
  // A message sent after the change is a sign that everything before it is in.
  for (auto* p : {&b, &c}) p->process->command("send after");
  for (auto* p : {&a, &c}) ASSERT_TRUE(p->got(b.id, "after")) << p->id;
  for (auto* p : {&a, &b}) ASSERT_TRUE(p->got(c.id, "after")) << p->id;
  // Each "after" to the one other member; the 3 x 10 old messages to nobody
  // (sent again, they would have been 40 more).
  EXPECT_EQ(a.stat("passed"), 2);
  for (auto* p : {&b, &c})
    EXPECT_EQ(p->process->count_prefix("msg "), static_cast<std::size_t>(2 * kEach + 1)) << "nothing twice: " << p->id;
}

// Each side of a link keeps what it sent, to send it again should the link
// break and be taken up; the heartbeats say what came, and that is let go.
// A member kept its own messages by number and bytes alone: up to 4 MiB of
// them over a long evening.
TEST_F(ProcessTest, WhatTheOtherSideHasHadIsNotKept) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  settle({&h, &a, &b}, 3);
  constexpr int kMessages = 300;
  for (int i = 0; i < kMessages; ++i) a.process->command("send m" + std::to_string(i));
  h.process->command("send from the host");
  ASSERT_TRUE(b.got(a.id, "m" + std::to_string(kMessages - 1)));
  ASSERT_TRUE(b.got(h.id, "from the host"));
  // A few heartbeats later nothing is kept on any side: everything came.
  for (auto* p : {&a, &b, &h}) {
    long kept = -1;
    for (int tries = 0; tries < 50 && kept != 0; ++tries) {
      kept = p->stat("kept");
      if (kept != 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(kept, 0) << p->id;
  }
}

TEST_F(ProcessTest, TheLastOneLeftOfTwoGoesOnAlone) {
  for (bool host_goes : {true, false}) {
    SCOPED_TRACE(host_goes ? "the host is killed" : "the member is killed");
    session_port = free_port();
    Peer h = host();
    Peer m = member(h);
    settle({&h, &m}, 2);

    Peer& gone = host_goes ? h : m;
    Peer& left = host_goes ? m : h;
    gone.process->signal(SIGKILL);
    EXPECT_TRUE(left.sees(DPSYS_DESTROYPLAYERORGROUP, gone.id));
    if (host_goes) EXPECT_TRUE(left.sees(DPSYS_HOST, left.id));
    // Past the grace time it still hosts a lounge of one that others can join.
    EXPECT_EQ(left.process->wait_prefix("sys 49 ", 3s), -1);
    Peer newcomer = member(left);
    newcomer.process->command("send hello");
    EXPECT_TRUE(left.got(newcomer.id, "hello"));
  }
}

TEST_F(ProcessTest, ANewHostThatNobodyComesBackToWasTheOneCutOff) {
  Peer h = host();
  Peer a = member(h);
  Peer b = member(h);
  settle({&h, &a, &b}, 3);

  // To a, this looks like its own link going: everybody else gone at once.
  h.process->signal(SIGKILL);
  b.process->signal(SIGKILL);
  EXPECT_TRUE(a.sees(DPSYS_HOST, a.id));
  EXPECT_TRUE(a.sees(DPSYS_SESSIONLOST, a.id));
  EXPECT_TRUE(search().empty());
}

TEST_F(ProcessTest, WhatTheNewHostSentWhileLookingForItArrivesOrIsRefused) {
  Peer h = host();
  Peer frozen = member(h);  // the oldest: a and b try it first and wait
  Peer a = member(h);
  Peer b = member(h);
  settle({&h, &frozen, &a, &b}, 4);

  frozen.process->signal(SIGSTOP);
  h.process->signal(SIGKILL);
  ASSERT_TRUE(a.sees(DPSYS_DESTROYPLAYERORGROUP, h.id));
  // More than the host change holds: the rest is refused, not dropped.
  constexpr int kBurst = 5000;
  a.process->command("burst " + std::to_string(kBurst) + " early");
  int at = a.process->wait_prefix("burst ", 5s);
  ASSERT_GE(at, 0);
  std::istringstream report(a.process->lines()[static_cast<std::size_t>(at)]);
  std::string word;
  int sent = 0, refused = 0;
  report >> word >> sent >> refused;
  EXPECT_EQ(sent + refused, kBurst);
  EXPECT_GT(refused, 0);

  EXPECT_TRUE(a.sees(DPSYS_HOST, a.id));
  const std::string last = "msg " + std::to_string(a.id) + " early " + std::to_string(sent - 1);
  EXPECT_GE(b.process->wait_line(last, 8s), 0);
  EXPECT_EQ(b.process->count_prefix("msg " + std::to_string(a.id) + " early "), static_cast<std::size_t>(sent));
}

TEST_F(ProcessTest, WhatWasSentJustBeforeClosingArrives) {
  for (bool host_closes : {true, false}) {
    SCOPED_TRACE(host_closes ? "the host closes" : "a member closes");
    session_port = free_port();
    Peer h = host();
    Peer a = member(h);
    Peer b = member(h);
    settle({&h, &a, &b}, 3);

    Peer& closing = host_closes ? h : a;
    Peer& other = host_closes ? b : h;
    constexpr int kLast = 300;  // more than one write takes
    closing.process->command("flood " + std::to_string(kLast));
    closing.process->command("send goodbye");
    closing.process->command("quit");
    EXPECT_TRUE(other.got(closing.id, "goodbye"));
    EXPECT_EQ(other.process->count_prefix("msg " + std::to_string(closing.id) + " flood "),
              static_cast<std::size_t>(kLast));
    EXPECT_TRUE(other.sees(DPSYS_DESTROYPLAYERORGROUP, closing.id));
  }
}

}  // namespace
}  // namespace tarvik::net::testing
