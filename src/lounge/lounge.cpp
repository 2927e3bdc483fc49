// SPDX-License-Identifier: GPL-3.0-or-later
#include "lounge/lounge.h"

#include <chrono>

#include "lounge/link_ways.h"
#include "record/caption.h"
#include "record/chat.h"
#include "record/sjis.h"

namespace tarvik {

// The first four codes show no icon and the later ones a warning. kEndNormal, kEndReceiveStart and
// any unknown code fall to default and show no box.
std::optional<EndMessage> end_message(int code) {
  static constexpr const char* kEnd = "終了";
  switch (code) {
    case kEndNameWrite: return EndMessage{MsgIcon::None, kEnd, "名前の書き込みに失敗しました。\n終了します"};
    case kEndNoSessionObject:
      return EndMessage{MsgIcon::None, kEnd, "DirectPlay オブジェクトを\n作れませんでした\n終了します"};
    case kEndProviderInit:
      return EndMessage{MsgIcon::None, kEnd, "サービス・プロバイダの\n初期化に失敗しました\n終了します"};
    case kEndCreateSession: return EndMessage{MsgIcon::None, kEnd, "セッションの作成に\n失敗しました\n終了します"};
    case kEndJoinSession: return EndMessage{MsgIcon::Warning, kEnd, "セッションの参加に失敗しました\n終了します"};
    case kEndEnumPlayers: return EndMessage{MsgIcon::Warning, kEnd, "プレイヤーの列挙に失敗しました\n終了します"};
    case kEndEventObject:
      return EndMessage{MsgIcon::Warning, kEnd, "イベントオブジェクト作成に失敗しました\n終了します"};
    case kEndCreatePlayer: return EndMessage{MsgIcon::Warning, kEnd, "プレイヤーの作成に失敗しました\n終了します"};
    default: return std::nullopt;
  }
}

// Only these three results count as refusals the player may try again; every other result gives
// nullopt, which ends the program.
std::optional<EndMessage> join_refusal(std::int32_t result) {
  static constexpr const char* kCaption = "セッションエラー";
  switch (result) {
    case net::DPERR_WRONGPASSWORD: return EndMessage{MsgIcon::Warning, kCaption, "パスワードが違います。"};
    case net::DPERR_TOOMANYTRIES:
      return EndMessage{MsgIcon::Warning, kCaption, "パスワードの誤りが続いたため、\nしばらく参加できません。"};
    case net::DPERR_BADVERSION:
      return EndMessage{MsgIcon::Warning, kCaption, "ホストのバージョンが違うため\n参加できません。"};
    default: return std::nullopt;
  }
}

namespace {

// The name every lounge's search answer shows.
constexpr std::u16string_view kSessionName = u"Ｔａｒｖｉｋ♪V e r 3.0 ";

}  // namespace

// Unlike join_refusal, every result gets a box. A result not named here gets the general
// could-not-connect text, because a failed link join never ends the program.
EndMessage link_join_refusal(std::int32_t result) {
  static constexpr const char* kCaption = "招待リンク";
  switch (result) {
    case net::DPERR_WRONGPASSWORD: return {MsgIcon::Warning, kCaption, "招待リンクの鍵が待合室の鍵と違います。"};
    case net::DPERR_TOOMANYTRIES:
      return {MsgIcon::Warning, kCaption, "この接続元からの誤った鍵が続いたため、\nしばらく参加できません。"};
    case net::DPERR_BADVERSION: return {MsgIcon::Warning, kCaption, "ホストのバージョンが違うため\n参加できません。"};
    case net::DPERR_NOSESSIONS:
      return {MsgIcon::Warning, kCaption, "招待リンクの待合室はもう開かれていません。\n新しいリンクをもらってください。"};
    default:
      return {MsgIcon::Warning, kCaption, "招待リンクの待合室に接続できませんでした。\n待合室が閉じられたか、接続先に届きません。"};
  }
}

// The reason is read from the live session, so this must run before close() drops session_; with
// no session it falls back to the plain lost text.
EndMessage Lounge::lost_message() const {
  static constexpr const char* kCaption = "接続エラー";
  if (session_ && session_->lost_reason() == net::LostReason::TooSlow)
    return {MsgIcon::Warning, kCaption,
            "回線が遅く、待合室のやりとりに追いつけなかったため、\n接続が切られました。\nもう一度セッションを選んでください。"};
  return {MsgIcon::Warning, kCaption, "待合室との接続が切れました。\nもう一度セッションを選んでください。"};
}

// receiver_ is declared before inbox_, so it already exists when the inbox's callbacks are built.
// One callback pulls the next message from the session; the other hands it to receiver_.
Lounge::Lounge(Context& ctx, net::SessionSettings settings)
    : ctx_(ctx),
      settings_(std::move(settings)),
      receiver_(ctx, players_),
      inbox_(
          [this](std::uint32_t& from, std::vector<std::uint8_t>& data) {
            // session_ is looked up at each call, not captured, because new_session_object
            // replaces it and close clears it. Pulling reports false with no session or with a
            // negative receive result.
            return session_ && session_->receive(from, data) >= 0;
          },
          [this](std::uint32_t from, std::span<const std::uint8_t> data) { receiver_.handle(from, data); },
          ctx.timeline) {}

Lounge::~Lounge() { close(); }

// Replaces any earlier session object. The stored prompt and relay are handed to the new one, so
// settings made before it still apply. A negative enum result gives kEndNoSessionObject.
int Lounge::new_session_object() {
  session_ = std::make_unique<net::PeerSession>(settings_);
  // The prompt is passed only when set, but the relay is always passed, even as nullopt, so the
  // new object never keeps an old relay.
  if (prompt_) session_->set_address_prompt(prompt_);
  session_->set_relay(relay_);
  providers_.clear();
  last_result_ = session_->enum_connections(providers_);
  if (last_result_ < 0) return kEndNoSessionObject;
  return 0;
}

void Lounge::set_relay(std::optional<relay::RelaySetting> setting) {
  relay_ = std::move(setting);
  if (session_) session_->set_relay(relay_);
}

// With no session object, a configured relay reports Stopped with no failure, and no relay gives
// nullopt.
std::optional<relay::RelayAllocation::Status> Lounge::relay_status() const {
  if (!session_) return relay_ ? std::optional(relay::RelayAllocation::Status{relay::RelayAllocation::State::Stopped,
                                                                             relay::RelayFailure::None, 0, std::nullopt})
                               : std::nullopt;
  return session_->relay_status();
}

void Lounge::set_address_prompt(net::AddressPrompt prompt) {
  prompt_ = std::move(prompt);
  if (session_) session_->set_address_prompt(prompt_);
}

Lounge::SearchResult Lounge::search(int provider_index) {
  if (int code = open_provider(provider_index)) return {code, false};
  return search_sessions();
}

// Fails with kEndProviderInit when there is no session or the index lies outside providers_. After
// a success providers_ is empty, so a second call fails whatever the index.
int Lounge::open_provider(int provider_index) {
  if (!session_ || provider_index < 0 || provider_index >= static_cast<int>(providers_.size()))
    return kEndProviderInit;
  last_result_ = session_->initialize_connection(providers_[static_cast<std::size_t>(provider_index)]);
  if (last_result_ < 0) return kEndProviderInit;
  providers_.clear();
  return 0;
}

Lounge::SearchResult Lounge::search_sessions() {
  if (!session_) return {kEndProviderInit, false};
  sessions_.clear();
  last_result_ = session_->enum_sessions(net::kTarvikApplication, sessions_);
  // A failed search also clears the stored prompt's effect with the object: a caller must call
  // new_session_object and open_provider again before the next search.
  if (last_result_ < 0) {
    // The object is thrown away; the choice of provider starts again with new_session_object.
    close();
    sessions_.clear();
    return {0, false};
  }
  return {0, true};
}

int Lounge::create_session(std::string_view password) {
  net::SessionDesc desc;
  // The session lets the host role move to another player and keeps connections alive; the
  // password goes to open as given.
  desc.flags = net::DPSESSION_MIGRATEHOST | net::DPSESSION_KEEPALIVE;
  desc.application = net::kTarvikApplication;
  desc.max_players = net::kMaxPlayers;
  desc.name = kSessionName;
  last_result_ = session_ ? session_->open(desc, net::OpenMode::Create, password) : net::DPERR_NOCONNECTION;
  if (last_result_ < 0) return kEndCreateSession;
  // hosts_session is set only after open succeeds; found sessions are dropped because they no
  // longer apply.
  ctx_.hosts_session = true;
  sessions_.clear();
  return 0;
}

// An index out of range answers false rather than failing.
bool Lounge::needs_password(int index) const {
  return index >= 0 && index < static_cast<int>(sessions_.size()) &&
         (sessions_[static_cast<std::size_t>(index)].flags & net::DPSESSION_PASSWORDREQUIRED) != 0;
}

int Lounge::join_session(int index, std::string_view password) {
  if (!session_ || index < 0 || index >= static_cast<int>(sessions_.size())) return kEndJoinSession;
  last_result_ = session_->open(sessions_[static_cast<std::size_t>(index)], net::OpenMode::Join, password);
  if (last_result_ < 0) return kEndJoinSession;
  sessions_.clear();
  return 0;
}

// rfind at position 0 is a prefix test: only a broadcast address beginning "127." counts.
bool Lounge::lan_is_this_machine() const { return settings_.broadcast.rfind("127.", 0) == 0; }

std::optional<invite::RelayWayIn> Lounge::relay_for_links(std::int64_t unix_now) const {
  if (!session_) return std::nullopt;
  const std::optional<relay::RelaySetting> relay = session_->relay_for_links(unix_now);
  // The session's relay is filtered by link_relay, so a shared secret or a user name without
  // expiry never reaches a link.
  return relay ? link_relay(*relay) : std::nullopt;
}

int Lounge::join_link(const invite::InviteLink& link) {
  if (!session_) return kEndProviderInit;
  sessions_.clear();

  net::SessionDesc desc;
  desc.application = net::kTarvikApplication;
  desc.instance = link.instance;  // a host of another session at the address is passed over
  desc.name = kSessionName;       // what searches show should this client host it one day
  // The password flag is set only for a link with a key; with no key an empty password is sent.
  if (link.key) desc.flags |= net::DPSESSION_PASSWORDREQUIRED;
  const std::string_view key = link.key ? link.key->as_password() : std::string_view();
  // Preset so that a link whose ways are all passed over ends with this result, and with
  // link_join_refusal's box for it.
  last_result_ = net::DPERR_NOSESSIONS;
  const std::int64_t unix_now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (const invite::WayIn& way : join_order(link.ways, joiner_networks())) {
    if (way.kind == invite::WayIn::Kind::Relayed) {
      // The relay this join goes through, and this client's relayed address
      // on it for as long as it stays (its own relay comes back with the
      // next session object).
      std::optional<relay::RelaySetting> relay = relay_for_relayed_ways(link, relay_, unix_now);
      if (!relay) continue;
      // Equal to the joiner's own setting: it is installed as the session's relay. Otherwise the
      // link's relay is installed for this join only, and relay_ stays untouched.
      if (relay == relay_)
        session_->set_relay(std::move(relay));
      else
        session_->set_relay_from_link(std::move(*relay));
    }
    const std::string address = invite::address_text(way.address);
    desc.host_address = (std::holds_alternative<invite::Ipv6Bytes>(way.address) ? "[" + address + "]" : address) +
                        ":" + std::to_string(way.port);
    last_result_ = session_->open(desc, net::OpenMode::Join, key);
    if (last_result_ >= 0) return 0;
    if (join_refusal(last_result_)) break;  // the host answered: another way in would say the same
  }
  // last_result_ keeps the result of the last way tried, which link_join_refusal turns into its
  // box.
  return kEndJoinSession;
}

int Lounge::open_lobby(const std::string& name_text, std::function<void()> notify) {
  // The record's screen, marker and name are written before create_player and stay written if a
  // later step fails.
  ctx_.sp.screen = kScreenLobby;
  ctx_.sp.marker = kMarker;
  ctx_.sp.set_name(name_text);
  ctx_.win.redraw();

  last_result_ = session_ ? session_->create_player(ctx_.own_dpid, std::move(notify)) : net::DPERR_NOCONNECTION;
  if (last_result_ < 0) return kEndCreatePlayer;
  players_.add(ctx_.own_dpid, ctx_.own_name);
  if (int code = count_players()) return code;
  receiver_.lobby_opened();
  add_chat_line(ctx_, name_text + sjis::from_utf8("　さん、いらっしゃい♪"));
  // The inbox starts only after the player table, count and receiver are ready. input_ready comes
  // last, so ScreenRouter passes no mouse input before the receive side runs.
  inbox_.start();
  ctx_.input_ready = true;
  ctx_.win.redraw();
  return 0;
}

int Lounge::count_players() {
  std::vector<std::uint32_t> ids;
  last_result_ = session_ ? session_->enum_players(ids) : net::DPERR_NOCONNECTION;
  if (last_result_ < 0) return kEndEnumPlayers;
  // player_count is the number of ids the session lists, this client included once create_player
  // has succeeded.
  ctx_.player_count = static_cast<std::int32_t>(ids.size());
  show_caption(ctx_);
  return 0;
}

// Without a session this returns the session error itself, not an end code. Otherwise kPacketSize
// bytes of the record go from own_dpid to every player.
int Lounge::send(const StatePacket& packet) {
  if (!session_) return net::DPERR_NOCONNECTION;
  return session_->send(ctx_.own_dpid, net::DPID_ALLPLAYERS, net::DPSEND_GUARANTEED, packet.bytes().data(),
                        kPacketSize);
}

void Lounge::close() {
  // Calling this again with no session does nothing; the destructor relies on that.
  if (session_) session_->close();
  session_.reset();
}

// prompt_, relay_ and settings_ are kept, so the next new_session_object applies them again; the
// player table, inbox, lists and last result start empty.
void Lounge::reset() {
  close();
  players_ = PlayerTable{};
  inbox_.reset();
  providers_.clear();
  sessions_.clear();
  last_result_ = 0;
}

}  // namespace tarvik
