// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One client's way into the lounge and its network side there: the session
// (provider, search, create or join, the local player), the player table, the
// receive side and the end codes. The window's part of each step (enabling
// controls, lists, boxes) is the shell's; these are the steps and results.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invite/invite_link.h"
#include "record/context.h"
#include "receive/inbox.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "session/peer_session.h"

namespace tarvik {

// The fatal ends on the way into the session, with their boxes.
enum EndCode : int {
  kEndNormal = 0,
  kEndNameWrite = 1,
  kEndNoSessionObject = 2,
  kEndProviderInit = 3,
  kEndCreateSession = 5,
  kEndJoinSession = 6,
  kEndEnumPlayers = 7,
  kEndEventObject = 8,
  kEndCreatePlayer = 9,
  kEndReceiveStart = 11,
};

struct EndMessage {
  MsgIcon icon;
  const char* caption;  // UTF-8
  const char* text;     // UTF-8
};

// The box p_end shows for a code; nullopt for the codes that show none.
std::optional<EndMessage> end_message(int code);

// The box for a join the player may try again from the set-up window (a
// wrong password, say); nullopt when the failure ends the program.
std::optional<EndMessage> join_refusal(std::int32_t result);

// The box for a join by invite link that failed: whatever went wrong, the
// player stays in the set-up window (the link may be old, the host gone).
EndMessage link_join_refusal(std::int32_t result);

class Lounge {
 public:
  explicit Lounge(Context& ctx, net::SessionSettings settings = net::SessionSettings::from_environment());
  ~Lounge();
  Lounge(const Lounge&) = delete;
  Lounge& operator=(const Lounge&) = delete;

  // A fresh session object and its providers. An end code, or 0.
  int new_session_object();
  const std::vector<net::Provider>& providers() const { return providers_; }

  // The relay for players no direct connection reaches (see
  // PeerSession::set_relay), from the next search, create or join on.
  void set_relay(std::optional<relay::RelaySetting> setting);
  // The relayed address's state: nullopt without a relay; Stopped outside a lounge.
  std::optional<relay::RelayAllocation::Status> relay_status() const;
  // The relay an invite link of this lounge carries, with credentials
  // made at unix_now (see PeerSession::relay_for_links); nullopt when
  // there is none a link may carry.
  std::optional<invite::RelayWayIn> relay_for_links(std::int64_t unix_now) const;

  // Asked before each search; unset, the search looks at the local network.
  void set_address_prompt(net::AddressPrompt prompt);

  // The set-up's search with the session: initialises provider `index` (an
  // end code when that fails), then searches, asking the address prompt
  // first. A failed search (a cancelled prompt, for one) throws the session
  // object away: `searched` is then false, and new_session_object makes a fresh one.
  struct SearchResult {
    int end_code = 0;
    bool searched = false;
  };
  SearchResult search(int provider_index);
  // The same in two steps, for a window that asks the address in between.
  int open_provider(int provider_index);
  SearchResult search_sessions();
  const std::vector<net::SessionDesc>& sessions() const { return sessions_; }

  // The set-up's last step: creates a session (then hosts_session), or joins found session
  // `index`, with the lounge's password (empty: a public lounge). 0, or the
  // end code; last_result() tells why. Each makes the lounge's key (about
  // 160 ms): the shell runs them beside its event loop.
  int create_session(std::string_view password = {});
  int join_session(int index, std::string_view password = {});
  // Whether found session `index` asks for a password.
  bool needs_password(int index) const;
  // Joins the lounge an invite link names, with no search and no prompt
  // (after open_provider): tries the link's ways in, in join_order's order
  // for this machine, until one takes this client, with the link's key
  // (none: a public lounge). A host that answers and refuses (a wrong key,
  // too many tries, another version) ends the tries. The host's address on
  // the link's relay comes last, through a relay (relay_for_relayed_ways).
  // 0, or the end code; last_result() tells why. Makes the lounge's key
  // like join_session.
  int join_link(const invite::InviteLink& link);

  // Into the lounge, from the record's fields to the running receive side: the
  // local player with `notify` (called on the I/O thread whenever messages
  // wait; it must only hand the news on), the player table, the count and
  // caption, the boards, the welcome line; the inbox starts. 0, or the end
  // code.
  int open_lobby(const std::string& name_text, std::function<void()> notify);

  // Counts the players and writes the caption. 0, or the end code.
  int count_players();

  // send for the window: the whole record to everybody, guaranteed.
  int send(const StatePacket& packet);

  // Leaves the session (the program's end).
  void close();
  // Leaves the session and forgets it: no player, nothing waiting, the
  // receive side stopped, as before new_session_object. Not while a message is handled.
  void reset();

  // Called (inside the receive side) when the session says this client is
  // out of it for good.
  void set_session_lost(std::function<void()> lost) { receiver_.set_session_lost(std::move(lost)); }
  // The box that says so, with why as far as the session knows: asked
  // before the lounge is closed.
  EndMessage lost_message() const;

  // Where this client takes connections (0 outside a session), and whether
  // it hosts: the ports to open on the router.
  std::uint16_t listen_port() const { return session_ ? session_->port() : 0; }
  bool hosting() const { return session_ && session_->is_host(); }
  // The open session's instance, for invite links; zero outside a session.
  net::Guid instance() const { return session_ ? session_->instance() : net::Guid{}; }
  // Whether the LAN a search reaches is this machine alone (the tests' loopback broadcast).
  bool lan_is_this_machine() const;
  std::uint16_t search_port() const { return settings_.port; }
  // The addresses this client can be reached at, for the others to try
  // after a host change (see PeerSession::set_reachable).
  void set_reachable(std::vector<std::string> entries) {
    if (session_) session_->set_reachable(std::move(entries));
  }

  PlayerTable& players() { return players_; }
  const PlayerTable& players() const { return players_; }
  Receiver& receiver() { return receiver_; }
  Inbox& inbox() { return inbox_; }
  std::int32_t last_result() const { return last_result_; }

 private:
  Context& ctx_;
  net::SessionSettings settings_;
  net::AddressPrompt prompt_;
  std::optional<relay::RelaySetting> relay_;
  std::vector<net::Provider> providers_;
  std::vector<net::SessionDesc> sessions_;
  PlayerTable players_;
  Receiver receiver_;
  Inbox inbox_;
  std::int32_t last_result_ = 0;
  // Last, so it goes first: no notification outlives the rest.
  std::unique_ptr<net::PeerSession> session_;
};

}  // namespace tarvik
