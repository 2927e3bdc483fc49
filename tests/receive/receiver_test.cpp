// SPDX-License-Identifier: GPL-3.0-or-later
// The receive side on its own: messages handed in as the session delivers them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "record/context.h"
#include "record/message_types.h"
#include "receive/player_table.h"
#include "receive/receiver.h"
#include "wire/system_message.h"
#include "record/sjis.h"
#include "support/fake_window.h"

namespace tarvik {
namespace {

using testing::FakeWindow;

constexpr std::uint32_t kOwnId = 1001;
constexpr std::uint32_t kPeerId = 2002;

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::vector<std::uint8_t> bytes_of(const StatePacket& p) { return {p.bytes().begin(), p.bytes().end()}; }

std::vector<std::uint8_t> system_message(std::uint32_t kind, std::uint32_t id) {
  std::vector<std::uint8_t> m(12, 0);
  std::memcpy(m.data(), &kind, 4);
  std::memcpy(m.data() + 8, &id, 4);
  return m;
}

// Stands in for the three games: counts every handler call by message type
// and answers the role questions.
class RecordingGames : public GameHandlers {
 public:
  std::map<int, int> calls;
  bool hall_host = false;
  bool hall_player = false;
  bool table_host = false;
  int lobby_openings = 0;
  std::vector<std::uint32_t> left;

  // What the games heard, in order: message types, and the events below
  // (once per game).
  static constexpr int kSynced = -1, kDeparture = -2, kBecameHost = -3;
  std::vector<int> heard;

  void lobby_opened() override { ++lobby_openings; }
  void player_left(const PlayerEntry& p) override {
    left.push_back(p.dpid);
    heard.push_back(kDeparture);
  }
  void became_host() override { heard.push_back(kBecameHost); }
  void got(const StatePacket& rx, std::uint32_t sender) {
    ++calls[rx.type];
    heard.push_back(rx.type);
    // Reversi's types: 1 to 9 and the seat holders.
    if (rx.type <= MSG_LEAVE || rx.type == MSG_SEAT_HOLDERS) reversi_senders.push_back(sender);
  }
  std::vector<std::uint32_t> reversi_senders;
  bool tables_taken = true;  // whether the Reversi tables took the seat holders
  bool tables_known() const override { return tables_taken; }
  int syncs = 0;
  void state_synced(const StatePacket&) override {
    ++syncs;
    heard.push_back(kSynced);
  }
  // Each game hears of a newcomer once, after what the receive side sent.
  std::vector<std::size_t> joined_after_sends;
  FakeWindow* window = nullptr;
  void player_joined(std::uint32_t) override { joined_after_sends.push_back(window->sent.size()); }

  // Registers as Reversi, Bingo and Old Maid do: itself once for each, a
  // handler for every type the games handle, the two role checks.
  void register_with(Receiver& receiver) {
    for (int game = 0; game < 3; ++game) receiver.add_game(*this);
    for (int type : {MSG_RESERVE, MSG_GAME_START, MSG_CANCEL, MSG_MOVE, MSG_PASS, MSG_LEAVE, MSG_BINGO_OPEN,
                     MSG_BINGO_LEAVE, MSG_BINGO_NEW_GAME, MSG_BINGO_BALL, MSG_BINGO_ASK, MSG_BINGO_DATA,
                     MSG_BINGO_CLOSE, MSG_OLD_MAID_TABLE, MSG_OLD_MAID_ASK, MSG_OLD_MAID_SEATS, MSG_OLD_MAID_SIT,
                     MSG_OLD_MAID_HANDS, MSG_OLD_MAID_TURN, MSG_OLD_MAID_TURN_END, MSG_OLD_MAID_PICK_MARKS,
                     MSG_OLD_MAID_PICK, MSG_OLD_MAID_RESET, MSG_OLD_MAID_END, MSG_OLD_MAID_MOVE, MSG_SEAT_HOLDERS})
      receiver.on_message(type, *this, &RecordingGames::got);
    receiver.set_role_check(Receiver::Role::BingoHallPlayer, [this] { return hall_player; });
    receiver.set_role_check(Receiver::Role::OldMaidTableHost, [this] { return table_host; });
  }
};

// A client in the lobby that knows itself and one peer.
class ReceiverTest : public ::testing::Test {
 public:
  ReceiverTest() {
    ctx.own_name = sjis::from_utf8(u8s(u8"たろう"));
    ctx.own_dpid = kOwnId;
    ctx.room_title = sjis::from_utf8(u8s(u8"待合室"));
    ctx.sp.marker = kMarker;
    ctx.sp.screen = kScreenLobby;
    players.add(kOwnId, ctx.own_name);
    players.add(kPeerId, sjis::from_utf8(u8s(u8"はなこ")));
    ctx.player_count = 2;
    games.register_with(receiver);
    games.window = &win;
  }

  // A record as a peer on `screen` would send it.
  StatePacket from_peer(int type, int screen = kScreenLobby, int marker = kMarker) {
    StatePacket p{};
    p.type = type;
    p.marker = marker;
    p.screen = screen;
    p.set_name(sjis::from_utf8(u8s(u8"はなこ")));
    return p;
  }
  // The host's state sync or seat holders for the newcomer `newcomer`
  // (0: a new host's seat holders, for whoever waits).
  StatePacket host_tables_for(int type, std::uint32_t newcomer, int marker = kMarker) {
    StatePacket p = from_peer(type, kScreenLobby, marker);
    p.param1 = static_cast<std::int32_t>(newcomer);
    return p;
  }
  void deliver(std::uint32_t from, const StatePacket& p) { receiver.handle(from, bytes_of(p)); }
  void deliver_system(std::uint32_t kind, std::uint32_t id) {
    receiver.handle(net::DPID_SYSMSG, system_message(kind, id));
  }

  FakeWindow win;
  Context ctx{win};
  PlayerTable players;
  Receiver receiver{ctx, players};
  RecordingGames games;
};

// --- the dispatch table ---

struct DispatchCase {
  int type;
  int screen;      // the sender's
  int marker;
  bool hosts_session;  // ours
  bool hall_host, hall_player, table_host;
  int calls;       // of the type's handler
  int redraws;
};
constexpr int L = kScreenLobby;
constexpr int T = 8;  // an Old Maid table
constexpr int M = kMarker;

class DispatchTest : public ReceiverTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, AcceptsAndRedrawsAsTheTableSays) {
  const DispatchCase& c = GetParam();
  ctx.sp.screen = c.type >= MSG_OLD_MAID_TABLE ? T : L;
  ctx.hosts_session = c.hosts_session;
  games.hall_host = c.hall_host;
  games.hall_player = c.hall_player;
  games.table_host = c.table_host;
  const StatePacket before = ctx.sp;

  deliver(kPeerId, from_peer(c.type, c.screen, c.marker));

  EXPECT_EQ(games.calls[c.type], c.calls) << "type " << c.type;
  EXPECT_EQ(win.redraws, c.redraws) << "type " << c.type;
  EXPECT_TRUE(win.sent.empty());
  if (c.type != MSG_STATE_SYNC) {
    EXPECT_EQ(std::memcmp(&before, &ctx.sp, sizeof before), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, DispatchTest,
    ::testing::Values(
        // Reversi: marker only; redraw when accepted.
        DispatchCase{1, L, M, 0, false, false, false, 1, 1}, DispatchCase{1, L, 0, 0, false, false, false, 0, 0},
        DispatchCase{5, 3, M, 0, false, false, false, 1, 1}, DispatchCase{6, 2, M, 1, false, false, false, 1, 1},
        DispatchCase{7, 1, M, 0, false, false, false, 1, 1}, DispatchCase{7, 1, 99, 0, false, false, false, 0, 0},
        DispatchCase{8, 1, M, 0, false, false, false, 1, 1}, DispatchCase{9, 1, M, 0, false, false, false, 1, 1},
        DispatchCase{9, 1, -1, 0, false, false, false, 0, 0},
        // Bingo: 11 to 15 never redraw; 15 wants a hall player; 14 and 11 go to every client,
        // which keeps track of who is in the hall.
        DispatchCase{10, 6, M, 0, false, false, false, 1, 1}, DispatchCase{12, 6, M, 0, false, false, false, 1, 0},
        DispatchCase{13, 6, M, 0, false, false, false, 1, 0}, DispatchCase{13, 6, 0, 0, false, false, false, 0, 0},
        DispatchCase{14, 6, M, 0, false, false, false, 1, 0}, DispatchCase{14, 6, 0, 0, true, true, false, 0, 0},
        DispatchCase{11, 6, M, 0, false, false, false, 1, 0}, DispatchCase{11, 6, 0, 0, false, false, false, 0, 0},
        DispatchCase{15, 6, M, 0, true, false, false, 0, 0}, DispatchCase{15, 6, M, 0, false, true, false, 1, 0},
        DispatchCase{16, 6, M, 0, false, false, false, 1, 1}, DispatchCase{16, 6, 7, 0, false, false, false, 0, 0},
        // Old Maid: 17 from anywhere; the rest only from our table.
        DispatchCase{17, 9, M, 0, false, false, false, 1, 1}, DispatchCase{17, 9, 0, 0, false, false, false, 0, 0},
        DispatchCase{18, T, M, 0, false, false, true, 1, 0}, DispatchCase{18, T, M, 0, false, false, false, 0, 0},
        DispatchCase{19, T, M, 0, false, false, false, 1, 1}, DispatchCase{19, 9, M, 0, false, false, false, 0, 0},
        DispatchCase{20, T, M, 0, false, false, false, 1, 1}, DispatchCase{22, T, M, 0, false, false, false, 1, 1},
        DispatchCase{22, L, M, 0, false, false, false, 0, 0}, DispatchCase{23, T, M, 0, false, false, false, 1, 1},
        DispatchCase{24, T, M, 0, false, false, true, 1, 0}, DispatchCase{24, T, M, 0, false, false, false, 0, 0},
        DispatchCase{29, T, M, 0, false, false, false, 1, 1}, DispatchCase{30, T, M, 0, false, false, false, 1, 0},
        DispatchCase{30, 9, M, 0, false, false, false, 0, 0},
        // Redraw always: 25 to 27, accepted or not.
        DispatchCase{25, T, M, 0, false, false, false, 1, 1}, DispatchCase{25, T, 0, 0, false, false, false, 0, 1},
        DispatchCase{25, 9, M, 0, false, false, false, 0, 1}, DispatchCase{26, T, M, 0, false, false, true, 1, 1},
        DispatchCase{26, T, M, 0, false, false, false, 0, 1}, DispatchCase{27, T, M, 0, false, false, false, 1, 1},
        DispatchCase{27, T, 3, 0, false, false, false, 0, 1},
        // The types nobody sends, an announce from a known sender, and types out of range.
        DispatchCase{3, L, M, 0, false, false, false, 0, 0},
        DispatchCase{21, T, M, 0, false, false, false, 0, 0}, DispatchCase{28, T, M, 0, false, false, false, 0, 0},
        DispatchCase{2, L, M, 0, false, false, false, 0, 0}, DispatchCase{32, L, M, 0, false, false, false, 0, 0},
        // Our own type: the host's Reversi tables with their holders, for a newcomer.
        DispatchCase{31, L, M, 0, false, false, false, 1, 1}, DispatchCase{31, 4, M, 0, false, false, false, 1, 1},
        DispatchCase{31, L, M, 1, false, false, false, 0, 0}, DispatchCase{31, L, 0, 0, false, false, false, 0, 0},
        DispatchCase{-1, L, M, 0, false, false, false, 0, 0},
        DispatchCase{INT_MIN, L, M, 0, false, false, false, 0, 0}));

// The games are gone (the window closes): their types are ignored, with no
// redraw, and no game hears of players; the chat still shows.
TEST_F(ReceiverTest, AfterTheGamesAreForgottenOnlyTheReceiversOwnTypesCount) {
  receiver.forget_games();
  deliver(kPeerId, from_peer(MSG_MOVE, 1));
  deliver(kPeerId, from_peer(MSG_OLD_MAID_PICK_MARKS, L));
  deliver_system(net::DPSYS_DESTROYPLAYERORGROUP, kPeerId);
  StatePacket line = from_peer(MSG_CHAT);
  line.set_chat_text("hi");
  deliver(kPeerId, line);
  EXPECT_TRUE(games.calls.empty());
  EXPECT_TRUE(games.left.empty());
  EXPECT_EQ(win.redraws, 0);
  EXPECT_EQ(win.chat, std::vector<std::string>{u8s(u8"はなこ>hi")});
}

TEST_F(ReceiverTest, IgnoresRecordsOfOddSizes) {
  StatePacket p = from_peer(MSG_MOVE, 1);
  std::vector<std::uint8_t> longer = bytes_of(p);
  longer.push_back(0);
  receiver.handle(kPeerId, longer);
  receiver.handle(kPeerId, std::span<const std::uint8_t>(longer.data(), kPacketSize - 1));
  receiver.handle(kPeerId, {});
  EXPECT_TRUE(games.calls.empty());
  EXPECT_EQ(win.redraws, 0);
}

// Its announce has not come yet (it had not heard of this client when it
// sent them): every other client handles these messages, and so does this
// one, but the player gets a name only from its announce.
TEST_F(ReceiverTest, APlayerNotYetAnnouncedCountsButIsNotNamed) {
  deliver(777, from_peer(MSG_MOVE, 1));
  deliver(777, from_peer(MSG_CANCEL));
  StatePacket line = from_peer(MSG_CHAT);
  line.set_chat_text("hi");
  deliver(777, line);
  EXPECT_EQ(games.calls[MSG_MOVE], 1);
  EXPECT_EQ(games.calls[MSG_CANCEL], 1);
  EXPECT_EQ(games.reversi_senders, (std::vector<std::uint32_t>{777, 777}));
  EXPECT_EQ(win.chat, std::vector<std::string>{u8s(u8"はなこ>hi")});
  EXPECT_EQ(players.find(777), nullptr);
  EXPECT_EQ(players.size(), 2);
}

// --- chat ---

TEST_F(ReceiverTest, ShowsChatOnlyFromTheSameScreenWithoutRedraw) {
  StatePacket p = from_peer(MSG_CHAT, L);
  p.set_chat_text(sjis::from_utf8(u8s(u8"こんにちは")));
  deliver(kPeerId, p);
  p.screen = 3;
  p.set_chat_text("elsewhere");
  deliver(kPeerId, p);
  p.screen = L;
  p.marker = 0;
  deliver(kPeerId, p);
  ASSERT_EQ(win.chat.size(), 1u);
  EXPECT_EQ(win.chat[0], u8s(u8"はなこ>こんにちは"));
  EXPECT_EQ(win.sounds, std::vector<int>{3});
  EXPECT_EQ(win.redraws, 0);
}

TEST_F(ReceiverTest, ReadsUnterminatedTextFieldsOnlyToTheirEnds) {
  StatePacket p = from_peer(MSG_CHAT, L);
  std::memset(p.name, 'N', sizeof p.name);
  std::memset(p.text, 'T', sizeof p.text);
  // The bytes right after the text field would show up if it were read past.
  p.sender_dpid = 0x5A5A5A5A;
  deliver(kPeerId, p);
  ASSERT_EQ(win.chat.size(), 1u);
  EXPECT_EQ(win.chat[0], std::string(21, 'N') + ">" + std::string(255 - 22, 'T'));
}

// --- the player table through the session's system messages ---

TEST_F(ReceiverTest, AJoiningPlayerIsEnteredCountedAndGreeted) {
  deliver_system(net::DPSYS_CREATEPLAYERORGROUP, 3003);
  EXPECT_NE(players.find(3003), nullptr);
  EXPECT_EQ(players.find(3003)->name, "");
  EXPECT_EQ(ctx.player_count, 3);
  EXPECT_EQ(win.caption(), u8s(u8"待合室 3/ 50　p:       0"));
  ASSERT_EQ(win.sent_types(), std::vector<int>{MSG_ANNOUNCE});  // not the host: no state sync
  const StatePacket& a = win.sent[0];
  EXPECT_EQ(a.name_text(), ctx.own_name);
  EXPECT_EQ(a.chat_text(), "");
  EXPECT_EQ(a.sender_dpid, kOwnId);
}

TEST_F(ReceiverTest, TheHostAlsoSendsTheStateSync) {
  ctx.hosts_session = true;
  ctx.sp.table_state[2] = 2;
  deliver_system(net::DPSYS_CREATEPLAYERORGROUP, 3003);
  ASSERT_EQ(win.sent_types(), (std::vector<int>{MSG_ANNOUNCE, MSG_STATE_SYNC}));
  EXPECT_EQ(win.sent[1].table_state[2], 2);
  EXPECT_EQ(win.sent[1].sender_dpid, kOwnId);
  EXPECT_EQ(win.sent[1].param1, 3003) << "the sync names the newcomer it is for";
  EXPECT_EQ(ctx.sp.param1, 0) << "the record's own field stays as it was";
  EXPECT_EQ(games.joined_after_sends, (std::vector<std::size_t>{2, 2, 2}))
      << "the games greet the newcomer after the announce and the sync";
}

TEST_F(ReceiverTest, AFullTableStillAnnounces) {
  for (std::uint32_t id = 5000; players.size() < kPlayerSlots; ++id) players.add(id, "");
  ctx.player_count = kPlayerSlots;
  deliver_system(net::DPSYS_CREATEPLAYERORGROUP, 9999);
  EXPECT_EQ(players.find(9999), nullptr);
  EXPECT_EQ(players.size(), kPlayerSlots);
  EXPECT_EQ(ctx.player_count, kPlayerSlots);
  EXPECT_EQ(win.sent_types(), std::vector<int>{MSG_ANNOUNCE});
  // Its messages count all the same; its departure leaves the count, which
  // never had it.
  deliver(9999, from_peer(MSG_RESERVE));
  EXPECT_EQ(games.calls[MSG_RESERVE], 1);
  deliver_system(net::DPSYS_DESTROYPLAYERORGROUP, 9999);
  EXPECT_EQ(ctx.player_count, kPlayerSlots);
  EXPECT_EQ(games.left, (std::vector<std::uint32_t>{9999, 9999, 9999}));
}

TEST_F(ReceiverTest, AFailedGreetingShowsThePlayerDataBoxAndGoesOn) {
  ctx.hosts_session = true;
  win.send_result = -1;
  deliver_system(net::DPSYS_CREATEPLAYERORGROUP, 3003);
  ASSERT_EQ(win.boxes.size(), 2u);
  EXPECT_EQ(win.boxes[0].text, u8s(u8"プレイヤーデータ送信失敗"));
  EXPECT_EQ(win.boxes[0].caption, u8s(u8"ぷれいや～"));
  EXPECT_EQ(win.boxes[0].icon, MsgIcon::Warning);
  EXPECT_EQ(ctx.player_count, 3);
}

TEST_F(ReceiverTest, APlayerLeavingIsTakenOutAndTheGamesAreTold) {
  deliver_system(net::DPSYS_DESTROYPLAYERORGROUP, kPeerId);
  EXPECT_EQ(players.find(kPeerId), nullptr);
  EXPECT_EQ(ctx.player_count, 1);
  EXPECT_EQ(win.caption(), u8s(u8"待合室 1/ 50　p:       0"));
  // Reversi, Bingo and Old Maid each hear of it once.
  EXPECT_EQ(games.left, (std::vector<std::uint32_t>{kPeerId, kPeerId, kPeerId}));
}

// A player whose announce never came (it froze as this client joined, or
// left first) was counted by the session, and the host's tables may still
// name it at a seat: it leaves the count, and the games hear of it.
TEST_F(ReceiverTest, APlayerNeverAnnouncedLeavesTheCountAndTheGamesHear) {
  ctx.player_count = 3;  // the session counted three, two have announced
  deliver_system(net::DPSYS_DESTROYPLAYERORGROUP, 4242);
  EXPECT_EQ(players.size(), 2);
  EXPECT_EQ(ctx.player_count, 2);
  EXPECT_EQ(win.caption(), u8s(u8"待合室 2/ 50　p:       0"));
  EXPECT_EQ(games.left, (std::vector<std::uint32_t>{4242, 4242, 4242}));
  // Everybody counted has left or announced: nobody else is counted out.
  deliver_system(net::DPSYS_DESTROYPLAYERORGROUP, 4343);
  EXPECT_EQ(ctx.player_count, 2);
}

TEST_F(ReceiverTest, BecomingHostShowsTheMarkAndStopsTakingStateSyncs) {
  deliver_system(net::DPSYS_HOST, 0);
  EXPECT_TRUE(ctx.hosts_session);
  EXPECT_EQ(win.caption(), u8s(u8"待合室 2/ 50　HOST　p:       0"));
  StatePacket sync = from_peer(MSG_STATE_SYNC);
  sync.old_maid_table_state[0] = 2;
  deliver(kPeerId, sync);
  EXPECT_EQ(ctx.sp.old_maid_table_state[0], 0);
  EXPECT_EQ(win.redraws, 1);  // redraw always
}

TEST_F(ReceiverTest, ALostSessionIsPassedOnOnceAndChangesNothingHere) {
  int told = 0;
  receiver.set_session_lost([&] { ++told; });
  deliver_system(net::DPSYS_SESSIONLOST, 1001);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(players.size(), 2);
  EXPECT_EQ(ctx.player_count, 2);
  EXPECT_TRUE(win.sent.empty());
  EXPECT_TRUE(win.boxes.empty());
}

TEST_F(ReceiverTest, IgnoresShortAndUnknownSystemMessages) {
  std::vector<std::uint8_t> shortened = system_message(net::DPSYS_CREATEPLAYERORGROUP, 3003);
  shortened.resize(11);
  receiver.handle(net::DPID_SYSMSG, shortened);
  deliver_system(42, 3003);
  deliver_system(net::DPSYS_HOST + 1, 0);
  EXPECT_EQ(players.size(), 2);
  EXPECT_FALSE(ctx.hosts_session);
  EXPECT_TRUE(win.sent.empty());
  EXPECT_TRUE(win.captions.empty());
}

// --- announces ---

TEST_F(ReceiverTest, AnAnnounceFromAStrangerEntersItOnly) {
  StatePacket a = from_peer(MSG_ANNOUNCE);
  a.set_name(sjis::from_utf8(u8s(u8"じろう")));
  a.sender_dpid = 3003;
  deliver(3003, a);
  ASSERT_NE(players.find(3003), nullptr);
  EXPECT_EQ(players.find(3003)->name, sjis::from_utf8(u8s(u8"じろう")));
  EXPECT_EQ(ctx.player_count, 2);
  EXPECT_EQ(win.redraws, 0);
  EXPECT_TRUE(win.captions.empty());
  // Known now: its next announce changes nothing.
  a.set_name("other");
  deliver(3003, a);
  EXPECT_EQ(players.find(3003)->name, sjis::from_utf8(u8s(u8"じろう")));
  EXPECT_EQ(players.size(), 3);
}

TEST_F(ReceiverTest, AnAnnounceClaimingAnotherIdIsIgnored) {
  StatePacket a = from_peer(MSG_ANNOUNCE);
  a.sender_dpid = 4004;  // sent by 3003, speaking for 4004
  deliver(3003, a);
  EXPECT_EQ(players.find(3003), nullptr);
  EXPECT_EQ(players.find(4004), nullptr);
  EXPECT_EQ(players.size(), 2);
}

TEST_F(ReceiverTest, AnAnnounceWithAnOverlongNameIsCutToANameLength) {
  StatePacket a = from_peer(MSG_ANNOUNCE);
  std::memset(a.name, 'x', sizeof a.name);
  a.sender_dpid = 3003;
  deliver(3003, a);
  ASSERT_NE(players.find(3003), nullptr);
  EXPECT_EQ(players.find(3003)->name, std::string(kNameMax, 'x'));
}

// --- state sync ---

// The Reversi tables are not taken from the sync: they come with their seat
// holders in a message of their own.
TEST_F(ReceiverTest, StateSyncCopiesTheBingoAndOldMaidTablesOnly) {
  receiver.lobby_opened();  // this client has just joined
  ctx.sp.points = 40;
  ctx.sp.set_chat_text("mine");
  StatePacket s = from_peer(MSG_STATE_SYNC, 3);
  s.cell(2, 3, 4) = 1;
  s.cell(7, 7, 0) = 2;
  s.table_state[1] = 2;
  s.set_seat_name(1, 0, "alice");
  std::memset(s.seat_name[1][1], 'b', kNameField);  // no terminator
  s.bingo_open = 1;
  s.bingo_new_game = 1;
  s.bingo_stage = 5;
  s.old_maid_table_state[4] = 3;
  s.old_maid_seat_or_turn = 2;
  s.points = 999;
  s.param1 = kOwnId;  // the newcomer it is for
  s.set_chat_text("theirs");
  deliver(kPeerId, s);

  EXPECT_EQ(ctx.sp.bingo_open, 1);
  EXPECT_EQ(ctx.sp.old_maid_table_state[4], 3);
  // Not taken from the sync.
  EXPECT_EQ(ctx.sp.cell(2, 3, 4), 0);
  EXPECT_EQ(ctx.sp.cell(7, 7, 0), 0);
  EXPECT_EQ(ctx.sp.table_state[1], 0);
  EXPECT_EQ(ctx.sp.seat_name_text(1, 0), "");
  EXPECT_EQ(ctx.sp.bingo_new_game, 0);
  EXPECT_EQ(ctx.sp.bingo_stage, 0);
  EXPECT_EQ(ctx.sp.old_maid_seat_or_turn, 0);
  EXPECT_EQ(ctx.sp.points, 40);
  EXPECT_EQ(ctx.sp.param1, 0);
  EXPECT_EQ(ctx.sp.screen, kScreenLobby);
  EXPECT_EQ(ctx.sp.chat_text(), "mine");
  EXPECT_EQ(win.redraws, 1);
  EXPECT_EQ(games.syncs, 3) << "every game hears that its shared tables were replaced";
}

// A sync with a wrong marker, or one that comes after this client has its
// tables (the host made it when somebody else joined, from what it had
// handled then), changes nothing; the screen is redrawn all the same.
TEST_F(ReceiverTest, StateSyncsNotForThisClientOnlyRedraw) {
  struct Case {
    const char* what;
    bool joining;
    int marker;
  };
  // (the second case begins where the first left off: this client knows
  // the tables, then joins again)
  for (const Case& k : {Case{"tables known", false, kMarker}, Case{"a wrong marker", true, 0}}) {
    SCOPED_TRACE(k.what);
    if (k.joining) receiver.lobby_opened();
    StatePacket s = from_peer(MSG_STATE_SYNC, L, k.marker);
    s.old_maid_table_state[0] = 1;
    s.bingo_open = 1;
    const int redraws = win.redraws;
    deliver(kPeerId, s);
    EXPECT_EQ(ctx.sp.old_maid_table_state[0], 0);
    EXPECT_EQ(ctx.sp.bingo_open, 0);
    EXPECT_EQ(games.syncs, 0);
    EXPECT_EQ(win.redraws, redraws + 1);
  }
}

// --- a joining client and the host's tables ---

using G = RecordingGames;

// The host's sync shows only what the host had handled when this client
// joined: what the games would hear before it is newer, and follows it.
TEST_F(ReceiverTest, AJoiningClientTakesTheHostsSyncBeforeWhatCameAhead) {
  receiver.lobby_opened();
  ASSERT_TRUE(receiver.awaiting_host_tables());
  deliver(3003, from_peer(MSG_CANCEL));
  deliver(kPeerId, from_peer(MSG_RESERVE));
  deliver(3003, from_peer(MSG_OLD_MAID_TABLE, 9));
  deliver_system(net::DPSYS_DESTROYPLAYERORGROUP, 3003);
  StatePacket line = from_peer(MSG_CHAT);
  line.set_chat_text("hi");
  deliver(kPeerId, line);
  StatePacket a = from_peer(MSG_ANNOUNCE);
  a.sender_dpid = 4004;
  deliver(4004, a);
  // The chat line and the announce are not held; the rest is, and no redraw
  // shows anything yet.
  EXPECT_EQ(win.chat.size(), 1u);
  EXPECT_NE(players.find(4004), nullptr);
  EXPECT_TRUE(games.heard.empty());
  EXPECT_EQ(win.redraws, 0);

  StatePacket sync = from_peer(MSG_STATE_SYNC);
  sync.param1 = kOwnId;
  sync.old_maid_table_state[1] = 1;
  deliver(kPeerId, sync);
  EXPECT_EQ(games.heard, (std::vector<int>{G::kSynced, G::kSynced, G::kSynced, MSG_CANCEL, MSG_RESERVE,
                                           MSG_OLD_MAID_TABLE, G::kDeparture, G::kDeparture, G::kDeparture}));
  EXPECT_EQ(games.reversi_senders, (std::vector<std::uint32_t>{3003, kPeerId}));
  EXPECT_FALSE(receiver.awaiting_host_tables());
  EXPECT_EQ(ctx.sp.old_maid_table_state[1], 1);

  // From now on nothing waits.
  deliver(kPeerId, from_peer(MSG_PASS, 1));
  EXPECT_EQ(games.heard.back(), MSG_PASS);
}

// What ends a joining client's wait besides the host's sync. The host left
// before it answered, so its sync never comes: a new host's seat holders end
// it once the Reversi tables took them, and so does this client becoming
// host (what it has is all there is). Anything refused leaves it waiting.
struct WaitEndCase {
  const char* what;
  void (*deliver_it)(ReceiverTest&);
  bool tables_taken;
  std::vector<int> heard;  // empty: still waiting
};

void PrintTo(const WaitEndCase& c, std::ostream* os) { *os << c.what; }

class WaitEndTest : public ReceiverTest, public ::testing::WithParamInterface<WaitEndCase> {};

TEST_P(WaitEndTest, EndsTheWaitOrLeavesItAsItWas) {
  const WaitEndCase& c = GetParam();
  receiver.lobby_opened();
  games.tables_taken = c.tables_taken;
  deliver(kPeerId, from_peer(MSG_RESERVE));
  deliver(3003, from_peer(MSG_BINGO_OPEN, kScreenBingo));
  c.deliver_it(*this);
  EXPECT_EQ(receiver.awaiting_host_tables(), c.heard.empty());
  // What the games heard apart from a refused message itself.
  std::vector<int> heard = games.heard;
  std::erase_if(heard, [&](int type) { return c.heard.empty() && type == MSG_SEAT_HOLDERS; });
  EXPECT_EQ(heard, c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WaitEndTest,
    ::testing::Values(
        WaitEndCase{"seat holders taken", [](ReceiverTest& t) { t.deliver(kPeerId, t.from_peer(MSG_SEAT_HOLDERS)); },
                    true, {MSG_SEAT_HOLDERS, MSG_RESERVE, MSG_BINGO_OPEN}},
        WaitEndCase{"seat holders refused", [](ReceiverTest& t) { t.deliver(kPeerId, t.from_peer(MSG_SEAT_HOLDERS)); },
                    false, {}},
        WaitEndCase{"seat holders with a wrong marker",
                    [](ReceiverTest& t) { t.deliver(kPeerId, t.from_peer(MSG_SEAT_HOLDERS, kScreenLobby, 0)); },
                    true, {}},
        WaitEndCase{"a sync with a wrong marker",
                    [](ReceiverTest& t) { t.deliver(kPeerId, t.host_tables_for(MSG_STATE_SYNC, kOwnId, 0)); }, true,
                    {}},
        // The host greeted a newcomer admitted just before this client only
        // after this client's admission: what it sent that one is older.
        WaitEndCase{"a sync for another newcomer",
                    [](ReceiverTest& t) { t.deliver(kPeerId, t.host_tables_for(MSG_STATE_SYNC, 3003)); }, true, {}},
        WaitEndCase{"seat holders for another newcomer",
                    [](ReceiverTest& t) { t.deliver(kPeerId, t.host_tables_for(MSG_SEAT_HOLDERS, 3003)); }, true, {}},
        WaitEndCase{"the host's sync for this client",
                    [](ReceiverTest& t) { t.deliver(kPeerId, t.host_tables_for(MSG_STATE_SYNC, kOwnId)); }, true,
                    {G::kSynced, G::kSynced, G::kSynced, MSG_RESERVE, MSG_BINGO_OPEN}},
        WaitEndCase{"becoming host", [](ReceiverTest& t) { t.deliver_system(net::DPSYS_HOST, 0); }, true,
                    {MSG_RESERVE, MSG_BINGO_OPEN, G::kBecameHost, G::kBecameHost, G::kBecameHost}}));

// A host held up far too long: past the bound, the client goes on without
// its tables, and loses nothing of what came.
TEST_F(ReceiverTest, AWaitPastItsBoundHandsEverythingOnInOrder) {
  receiver.lobby_opened();
  constexpr int kBound = 1024;
  for (int i = 0; i < kBound; ++i) deliver(kPeerId, from_peer(i % 2 ? MSG_MOVE : MSG_PASS, 1));
  EXPECT_TRUE(receiver.awaiting_host_tables());
  EXPECT_TRUE(games.heard.empty());
  deliver(kPeerId, from_peer(MSG_LEAVE, 1));
  EXPECT_FALSE(receiver.awaiting_host_tables());
  ASSERT_EQ(games.heard.size(), kBound + 1u);
  EXPECT_EQ(games.heard[0], MSG_PASS);
  EXPECT_EQ(games.heard[kBound - 1], MSG_MOVE);
  EXPECT_EQ(games.heard.back(), MSG_LEAVE);
}

TEST_F(ReceiverTest, TheClientThatOpensTheSessionWaitsForNobody) {
  ctx.hosts_session = true;
  receiver.lobby_opened();
  EXPECT_FALSE(receiver.awaiting_host_tables());
  deliver(kPeerId, from_peer(MSG_RESERVE));
  EXPECT_EQ(games.heard, std::vector<int>{MSG_RESERVE});
}

TEST_F(ReceiverTest, ReversiHearsWhoSentEachMessage) {
  for (int type : {MSG_RESERVE, MSG_GAME_START, MSG_CANCEL, MSG_MOVE, MSG_PASS, MSG_LEAVE})
    deliver(kPeerId, from_peer(type, 1));
  EXPECT_EQ(games.reversi_senders, std::vector<std::uint32_t>(6, kPeerId));
}

TEST_F(ReceiverTest, TellsTheGamesThatTheLobbyOpened) {
  receiver.lobby_opened();
  EXPECT_EQ(games.lobby_openings, 3);
}

}  // namespace
}  // namespace tarvik
