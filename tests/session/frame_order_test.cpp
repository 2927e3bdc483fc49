// SPDX-License-Identifier: GPL-3.0-or-later
// The frames a host sends a member, in their order: when it joins, while
// others come, talk and go, and when it comes back to a new host after a
// host change. A member played by hand reads them off its link; heartbeats,
// which come with time rather than with what happens, are left out. Each
// step ends with a line from a library member, so the frames a step makes
// are all there once that line has come.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session/raw_peer.h"
#include "session/session_client.h"

namespace tarvik::net::testing {
namespace {

using namespace std::chrono_literals;
using wire::Kind;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A member played by hand: what the host sends it, frame by frame.
class HandPlayedMember {
 public:
  // Greeting, handshake, hello and the player's creation, as a library
  // member does them; the frames read on the way count.
  bool join(const Client& host) {
    link_ = std::make_unique<RawPeer>(host.session.port());
    if (!link_->enter(kTarvikApplication)) return false;
    instance_ = link_->instance();
    wire::Hello hello;
    hello.application = kTarvikApplication;
    hello.listen_port = 1;
    link_->send(wire::encode(hello));
    if (!read_one() || kinds_.back() != Kind::Welcome) return false;
    link_->send(wire::encode_frame(Kind::CreatePlayer));
    return true;
  }
  // Comes back to a new host as a member does after a host change: the
  // last number it took from each player, then its hello.
  bool come_back(const Client& host) {
    link_ = std::make_unique<RawPeer>(host.session.port());
    if (!link_->enter(kTarvikApplication, "", kTestKeyCost, wire::HelloMode::Rejoin)) return false;
    std::vector<wire::HadEntry> had;
    for (auto [from, seq] : last_taken_) had.push_back({from, seq});
    link_->send(wire::encode_had(had));
    link_->send_rejoin_hello(kTarvikApplication, instance_, id_, token_);
    return true;
  }
  // The kinds of the frames read since the last call, up to and including
  // the Data frame that carries `line`; empty if it never comes.
  std::vector<Kind> kinds_through(const std::string& line) {
    while (read_one())
      if (kinds_.back() == Kind::Data && last_line_ == line) return std::exchange(kinds_, {});
    return {};
  }
  void send_heartbeat() { link_->send(wire::encode_heartbeat(0)); }
  std::uint32_t id() const { return id_; }

 private:
  // The next frame but a heartbeat, taken as a member takes it.
  bool read_one() {
    for (;;) {
      auto f = link_->read_frame(5000ms);
      if (!f) return false;
      if (f->first == Kind::Heartbeat) continue;
      kinds_.push_back(f->first);
      if (f->first == Kind::PlayerCreated) {
        auto created = wire::parse_player_created(f->second);
        id_ = created->id;
        token_ = created->token;
      }
      if (f->first == Kind::NewToken) token_ = *wire::parse_new_token(f->second);
      if (f->first == Kind::Data) {
        auto data = wire::parse_data(f->second);
        last_line_.assign(data->payload.begin(), data->payload.end());
        last_taken_[data->from] = data->seq;
      }
      return true;
    }
  }
  std::unique_ptr<RawPeer> link_;
  std::vector<Kind> kinds_;
  std::string last_line_;
  std::map<std::uint32_t, std::uint32_t> last_taken_;  // by sender
  std::uint32_t id_ = 0;
  wire::Token token_{};
  Guid instance_{};
};

std::string kind_names(const std::vector<Kind>& kinds) {
  static const std::map<Kind, const char*> names = {
      {Kind::Welcome, "Welcome"},         {Kind::PlayerCreated, "PlayerCreated"},
      {Kind::RosterEntry, "RosterEntry"}, {Kind::PlayerJoined, "PlayerJoined"},
      {Kind::PlayerLeft, "PlayerLeft"},   {Kind::Data, "Data"},
      {Kind::RosterDone, "RosterDone"},   {Kind::SessionName, "SessionName"},
      {Kind::Reach, "Reach"},             {Kind::Record, "Record"},
      {Kind::NewToken, "NewToken"},       {Kind::Verifier, "Verifier"},
      {Kind::RelayAccess, "RelayAccess"}, {Kind::Resume, "Resume"},
      {Kind::Kick, "Kick"},               {Kind::Refuse, "Refuse"}};
  std::string out;
  for (Kind k : kinds) {
    auto it = names.find(k);
    out += (it != names.end() ? std::string(it->second) : std::to_string(static_cast<int>(k))) + " ";
  }
  return out;
}

// A host with an older member; the member played by hand joins, a newcomer
// comes, talks and goes, the host leaves and the older member, the next
// host, takes the member played by hand back.
TEST(FrameOrder, WhatAHostSendsAMemberThroughJoinsDeparturesAndAHostChange) {
  Client host(fast_settings(free_port()));
  ASSERT_EQ(host.create(), DP_OK);
  Client older(fast_settings(free_port()));
  ASSERT_EQ(older.join(host.address()), DP_OK);
  HandPlayedMember member;
  ASSERT_TRUE(member.join(host));
  ASSERT_EQ(older.send_text("joined"), DP_OK);
  EXPECT_EQ(kind_names(member.kinds_through("joined")),
            kind_names({Kind::Welcome, Kind::SessionName, Kind::RelayAccess, Kind::RosterEntry, Kind::RosterEntry,
                        Kind::PlayerCreated, Kind::Data}))
      << "the relay (none here), the roster (the host, the older member) before the member's own id, then the line";

  Client newcomer(fast_settings(free_port()));
  ASSERT_EQ(newcomer.join(host.address()), DP_OK);
  ASSERT_EQ(newcomer.send_text("hello"), DP_OK);
  ASSERT_TRUE(older.wait_until([&](auto&) { return older.texts_from(newcomer.id) == std::vector<std::string>{"hello"}; }));
  ASSERT_EQ(older.send_text("came"), DP_OK);
  EXPECT_EQ(kind_names(member.kinds_through("came")),
            kind_names({Kind::PlayerJoined, Kind::Reach, Kind::Data, Kind::Data}))
      << "the newcomer, where it can be reached, its line, then the older member's";
  newcomer.session.close();
  ASSERT_TRUE(older.wait_until([&](auto& got) {
    return std::any_of(got.begin(), got.end(), [&](const Received& r) {
      return r.is_system(DPSYS_DESTROYPLAYERORGROUP) && r.system_id() == newcomer.id;
    });
  }));
  ASSERT_EQ(older.send_text("went"), DP_OK);
  EXPECT_EQ(kind_names(member.kinds_through("went")), kind_names({Kind::PlayerLeft, Kind::Data}));

  std::atomic<bool> stop{false};
  std::thread alive([&] {
    while (!stop) {
      member.send_heartbeat();
      std::this_thread::sleep_for(100ms);
    }
  });
  host.session.close();
  ASSERT_TRUE(eventually([&] { return older.session.is_host(); }));
  stop = true;
  alive.join();
  ASSERT_TRUE(member.come_back(older));
  ASSERT_TRUE(older.wait_until([&](auto& got) {
    return std::any_of(got.begin(), got.end(), [&](const Received& r) { return r.is_system(DPSYS_HOST); });
  }));
  ASSERT_EQ(older.send_text("back"), DP_OK);
  EXPECT_EQ(kind_names(member.kinds_through("back")),
            kind_names({Kind::Welcome, Kind::NewToken, Kind::SessionName, Kind::RelayAccess, Kind::RosterEntry,
                        Kind::RosterEntry, Kind::RosterDone, Kind::Data}))
      << "taken back with a new token and the roster as the new host has it; nothing it had is sent again";
}

}  // namespace
}  // namespace tarvik::net::testing
