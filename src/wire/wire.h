// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What goes over the session's sockets, as pure functions over bytes.
//
// TCP: every frame is a 32-bit little-endian length (of the kind byte and the
// body), one kind byte, then the body. Each kind has a fixed body size or a
// bounded range; a frame outside its range is a protocol violation and costs
// the sender its connection.
//
// A connection opens in the clear with one Greeting each way (who speaks
// which version, which session, whether it needs a password); everything
// after that travels inside TLS, starting with the connector's Hello.
//
// UDP (the search): one datagram per request or reply, each starting with the
// magic, the protocol version and a kind byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/guid.h"

namespace tarvik::net::wire {

using Bytes = std::vector<std::uint8_t>;
using Token = std::array<std::uint8_t, 16>;
using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'R', 'V', 'K'};
inline constexpr std::uint16_t kProtocolVersion = 3;  // 3: coded records, renewed tokens and verifiers, the relay passed to members
inline constexpr std::size_t kLengthSize = 4;

enum class Kind : std::uint8_t {
  Hello = 1,          // connector -> host: who I am and what I want
  Welcome = 2,        // host -> connector: accepted
  Refuse = 3,         // host -> connector: not accepted, and why
  CreatePlayer = 4,   // member -> host
  PlayerCreated = 5,  // host -> member: your id, join order and secret token
  RosterEntry = 6,    // host -> member: a player already there (no system message)
  PlayerJoined = 7,   // host -> member: a player joined
  PlayerLeft = 8,     // host -> member: a player left
  Data = 9,           // both ways: sender id, sender's number + payload (the host stamps the id)
  Heartbeat = 10,     // both ways, empty
  Kick = 11,          // host -> member: you are out of the session
  RosterDone = 12,    // host -> rejoined member: the roster entries just sent are all there is
  SessionName = 13,   // host -> member, after the welcome: the session's name (a member may host it one day)
  Greeting = 14,      // connector -> host, in the clear: version, application, session
  GreetingReply = 15, // host -> connector, in the clear: go on with TLS or not, and why
  Goodbye = 16,       // member -> host: leaving on purpose; gone at once, not awaited back
  Resume = 17,        // both ways, after a rejoin to the same host: how many frames of the
                      // resumable kinds (Data, PlayerJoined, PlayerLeft, Verifier) the sender has had so far
  Reach = 18,         // member -> host: the addresses it can be reached at; host -> members: a player's list
  Had = 19,           // member -> new host, before its rejoin hello: the last number it took from each player
  Record = 20,        // both ways: a Data frame whose payload is a lounge record, coded (see encode_record)
  NewToken = 21,      // host -> a member back after a host change: its rejoin token from now on
  Verifier = 22,      // host -> members: a player's new verifier, once it is back after a host change
  RelayAccess = 30,   // host -> member, inside TLS: the TURN relay to allocate on and credentials for it
  SearchAnswer = 31,  // host -> connector, in the clear, to a search greeting: the search answer, then closed
};

// Search: a searcher that no UDP answer reaches (a host behind a relay,
// which carries TCP only) asks over the connection instead.
enum class HelloMode : std::uint8_t { Join = 1, Rejoin = 2, Search = 3 };
// TooSlow: the host cut this member off for falling too far behind the
// lounge; it is told so when it comes back.
enum class RefuseReason : std::uint8_t { Full = 1, WrongSession = 2, NotAccepted = 3, NotHost = 4, TooSlow = 5 };
// The answer to a greeting. Anything but Go closes the connection. NotHost:
// a member, which takes only members coming back after a host change.
// TooManyTries: the source has used up its guesses at the password for now.
// Busy: the source's other connections are still in their key check; the
// same greeting a moment later may be let through.
enum class GreetingStatus : std::uint8_t {
  Go = 1,
  WrongVersion = 2,
  WrongSession = 3,
  TooManyTries = 4,
  NotHost = 5,
  Busy = 6,
};
// GreetingReply flags.
inline constexpr std::uint8_t kGreetingPasswordRequired = 1;

// Sizes of the fixed bodies.
inline constexpr std::size_t kHelloSize = 4 + 2 + 1 + 16 + 16 + 4 + 16 + 2;
inline constexpr std::size_t kWelcomeSize = 16 + 4;
inline constexpr std::size_t kRefuseSize = 1;
inline constexpr std::size_t kPlayerCreatedSize = 4 + 4 + 16;
inline constexpr std::size_t kRosterEntrySize = 4 + 4 + 1 + 16 + 2 + 32 + 1 + 4;
inline constexpr std::size_t kPlayerLeftSize = 4;
inline constexpr std::size_t kDataHeaderSize = 8;
inline constexpr std::size_t kKickSize = 1;
inline constexpr std::size_t kMaxSessionName = 64;  // UTF-16 units
inline constexpr std::size_t kGreetingSize = 4 + 2 + 16 + 16;  // a rejoin's has one byte more
inline constexpr std::size_t kNewTokenSize = 16;
inline constexpr std::size_t kVerifierSize = 4 + 32;
inline constexpr std::size_t kGreetingReplySize = 4 + 2 + 1 + 16 + 1;
inline constexpr std::size_t kMaxReachText = 240;   // bytes of a player's address list
// The lounge's record: every player message has this size, and travels as a
// Record frame, never as the payload of a Data frame.
inline constexpr std::size_t kRecordSize = 2244;
// The most bytes a coded record may take: more than a record that does not
// compress at all needs with the compressor's framing.
inline constexpr std::size_t kMaxCodedRecord = kRecordSize + 128;
inline constexpr std::size_t kRecordHeaderSize = kDataHeaderSize + 1;
// Senders whose last record each end of a link remembers to code the next
// one against (see RecordBase). Both ends must use the same number.
inline constexpr std::size_t kRecordSendersPerLink = 64;
inline constexpr std::size_t kMaxRelayHost = 253;   // a DNS name's longest written form
inline constexpr std::size_t kMaxRelayCredential = 256;  // bytes of a relay user name or password
inline constexpr std::size_t kMaxRelayAccessSize = 2 + 1 + kMaxRelayHost + 2 * (2 + kMaxRelayCredential);

// The body size range of a kind; nullopt for an unknown kind.
struct BodyRange {
  std::size_t min;
  std::size_t max;
};
std::optional<BodyRange> body_range(std::uint8_t kind);

struct Frame {
  Kind kind;
  std::span<const std::uint8_t> body;
};

enum class DecodeStatus { NeedMore, Ok, Bad };
struct Decoded {
  DecodeStatus status;
  Frame frame;           // valid when Ok; body points into the input
  std::size_t consumed;  // bytes of the input the frame took, when Ok
};

// Takes the first frame off the front of in. Bad: the length is zero or above
// the cap, the kind is unknown, or the body does not fit the kind.
Decoded decode_frame(std::span<const std::uint8_t> in);

// A whole frame: length, kind, body.
Bytes encode_frame(Kind kind, std::span<const std::uint8_t> body = {});

// The first frame each way, in the clear. The version is parsed whatever it
// is, so that a peer of another version can be told so.
struct Greeting {
  std::uint16_t version = kProtocolVersion;
  Guid application{};
  Guid instance{};  // zero: whatever session listens there
  // Rejoin: a member coming back, to its host or to a new one; Search: a
  // search over the connection. Written as one more byte, for those only: a
  // join's greeting is as it always was.
  HelloMode mode = HelloMode::Join;
};
Bytes encode(const Greeting& m);
std::optional<Greeting> parse_greeting(std::span<const std::uint8_t> body);

struct GreetingReply {
  std::uint16_t version = kProtocolVersion;
  GreetingStatus status = GreetingStatus::Go;
  Guid instance{};  // the session's: the salt of its key
  std::uint8_t flags = 0;
};
Bytes encode(const GreetingReply& m);
std::optional<GreetingReply> parse_greeting_reply(std::span<const std::uint8_t> body);

struct Hello {
  HelloMode mode = HelloMode::Join;
  Guid application{};
  Guid instance{};     // zero: whatever session listens there
  std::uint32_t id = 0;  // Rejoin: the player id the member had
  Token token{};         // Rejoin: its secret
  std::uint16_t listen_port = 0;  // where the member takes connections if it becomes host
};
Bytes encode(const Hello& m);
// nullopt also for a wrong magic or protocol version.
std::optional<Hello> parse_hello(std::span<const std::uint8_t> body);

struct Welcome {
  Guid instance{};
  std::uint32_t host_id = 0;  // the host's player id; 0 while it has none
};
Bytes encode(const Welcome& m);
std::optional<Welcome> parse_welcome(std::span<const std::uint8_t> body);

Bytes encode_refuse(RefuseReason r);
std::optional<RefuseReason> parse_refuse(std::span<const std::uint8_t> body);

struct PlayerCreated {
  std::uint32_t id = 0;
  std::uint32_t order = 0;
  Token token{};
};
Bytes encode(const PlayerCreated& m);
std::optional<PlayerCreated> parse_player_created(std::span<const std::uint8_t> body);

// A player as the roster knows it. family 0 = no address (the host itself:
// the receiver fills in the address it reached the host at).
struct RosterEntry {
  std::uint32_t id = 0;
  std::uint32_t order = 0;  // join order: the oldest remaining member becomes host
  std::uint8_t family = 0;  // 0, 4 or 6
  std::array<std::uint8_t, 16> address{};  // IPv4 in the first 4 bytes
  std::uint16_t port = 0;
  Digest verifier{};  // SHA-256 of the player's token: lets a new host check a rejoin
  bool is_host = false;
  // The number of the last message the host has had from this player: a
  // newcomer takes nothing of it up to there (it came before its time).
  std::uint32_t last_seq = 0;
};
Bytes encode(Kind kind, const RosterEntry& m);  // RosterEntry or PlayerJoined
std::optional<RosterEntry> parse_roster_entry(std::span<const std::uint8_t> body);

Bytes encode_player_left(std::uint32_t id);
Bytes encode_resume(std::uint32_t received);
std::optional<std::uint32_t> parse_resume(std::span<const std::uint8_t> body);
// A heartbeat says how many frames of the counted kinds its sender has had
// over the link so far, so that the other side forgets what it kept of them
// for a resume. An empty heartbeat says nothing of the kind.
Bytes encode_heartbeat(std::uint32_t had);
std::optional<std::uint32_t> parse_heartbeat(std::span<const std::uint8_t> body);

// What a member has had of each player, told a new host so that it does not
// send again what the member would only drop: pairs of (player id, the last
// number taken from it), each id once and never 0, at most one per player.
struct HadEntry {
  std::uint32_t id = 0;
  std::uint32_t seq = 0;
  bool operator==(const HadEntry&) const = default;
};
inline constexpr std::size_t kHadEntrySize = 8;
Bytes encode_had(std::span<const HadEntry> entries);
std::optional<std::vector<HadEntry>> parse_had(std::span<const std::uint8_t> body);
// The frames a resumed link takes up where it broke: counted on both sides.
inline bool resumable(Kind k) {
  return k == Kind::Data || k == Kind::PlayerJoined || k == Kind::PlayerLeft || k == Kind::Verifier;
}
std::optional<std::uint32_t> parse_player_left(std::span<const std::uint8_t> body);

// A Data frame: sender id, the sender's own running number (from 1) and
// payload. The host relays one such frame to every receiver, so it is built
// once and shared. A sender may send a message again after a host change;
// receivers take each number of a sender once.
Bytes encode_data(std::uint32_t from, std::uint32_t seq, std::span<const std::uint8_t> payload);
struct DataView {
  std::uint32_t from;
  std::uint32_t seq;
  std::span<const std::uint8_t> payload;
};
std::optional<DataView> parse_data(std::span<const std::uint8_t> body);

// A Record frame stands for the Data frame of the same sender and number
// whose payload is a record. The record is coded (compressed) either alone or
// against the previous record of the same sender that went over this link:
// each end of a link remembers the last record of each sender it carried
// (at most kRecordSendersPerLink senders, the one carried longest ago
// forgotten first), so both ends always know the same previous records. The
// coding itself is not the wire's business: here it is bytes of a bounded size.
enum class RecordBase : std::uint8_t {
  None = 0,      // the record alone
  Previous = 1,  // against the last record of this sender on this link
};
Bytes encode_record(std::uint32_t from, std::uint32_t seq, RecordBase base, std::span<const std::uint8_t> coded);
struct RecordView {
  std::uint32_t from;
  std::uint32_t seq;
  RecordBase base;
  std::span<const std::uint8_t> coded;
};
// nullopt for an unknown base.
std::optional<RecordView> parse_record(std::span<const std::uint8_t> body);

Bytes encode_kick(RefuseReason r);

// A rejoin token handed out anew, and a player's verifier as the others
// learn it: after a host change the token a member came back with stops
// working, as every host it passed through has seen it.
Bytes encode_new_token(const Token& token);
std::optional<Token> parse_new_token(std::span<const std::uint8_t> body);
struct PlayerVerifier {
  std::uint32_t id = 0;
  Digest verifier{};
};
Bytes encode(const PlayerVerifier& m);
std::optional<PlayerVerifier> parse_player_verifier(std::span<const std::uint8_t> body);

// The session's name as UTF-16 units, at most kMaxSessionName of them.
// A player's address list: id (0 from a member: the host knows who sent
// it) and its entries, blank-separated printable ASCII ("L192.168.1.2:4000
// O61.10.0.1:4000").
struct Reach {
  std::uint32_t id = 0;
  std::string text;
};
Bytes encode(const Reach& m);
// nullopt for a text that is too long or holds anything but printable ASCII.
std::optional<Reach> parse_reach(std::span<const std::uint8_t> body);

// The relay a host passes its members, so that a member without a relay of
// its own keeps a relayed address too: the server (a name or an address
// without brackets, printable ASCII without blanks), its port and the user
// name and password to allocate with (1..kMaxRelayCredential bytes each,
// no NUL). An empty body: the host has no relay to pass (any more). The
// password is wiped when the holder goes; the frame's bytes are the
// sender's to wipe.
struct RelayAccess {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  RelayAccess() = default;
  RelayAccess(std::string h, std::uint16_t p, std::string u, std::string pw)
      : host(std::move(h)), port(p), user(std::move(u)), password(std::move(pw)) {}
  RelayAccess(const RelayAccess&) = default;
  RelayAccess& operator=(const RelayAccess&) = default;
  ~RelayAccess();
  bool operator==(const RelayAccess&) const = default;
};
// nullopt: no relay to pass.
Bytes encode(const std::optional<RelayAccess>& m);
// The outer nullopt: a body that breaks the rules above (a cut or overlong
// field, a port 0, a forbidden byte, bytes left over).
std::optional<std::optional<RelayAccess>> parse_relay_access(std::span<const std::uint8_t> body);

Bytes encode_session_name(const std::u16string& name);
std::optional<std::u16string> parse_session_name(std::span<const std::uint8_t> body);

// --- UDP search ---

inline constexpr std::size_t kMaxDatagram = 512;
// A request is padded to at least the size of the largest reply, so that a
// forged sender address cannot turn a host into an amplifier.
inline constexpr std::size_t kSearchRequestSize = 200;

struct SearchRequest {
  Guid application{};
};
struct SearchReply {
  Guid application{};
  Guid instance{};
  std::uint32_t flags = 0;
  std::uint32_t max_players = 0;
  std::uint32_t current_players = 0;
  std::uint16_t tcp_port = 0;
  std::u16string name;  // cut to kMaxSessionName
  // The host's router mapping of tcp_port, when it has one: a searcher that
  // asked the router's outside address connects to the outside port, since
  // the router may have granted another number than the host's own. Sent
  // after the name only when set (a port and an address); a reply without it
  // is read as before.
  std::array<std::uint8_t, 4> outside_address{};
  std::uint16_t outside_tcp_port = 0;
};
Bytes encode(const SearchRequest& m);
Bytes encode(const SearchReply& m);
std::optional<SearchRequest> parse_search_request(std::span<const std::uint8_t> datagram);
std::optional<SearchReply> parse_search_reply(std::span<const std::uint8_t> datagram);
// The same answer as a frame, for a search greeting.
Bytes encode_search_answer(const SearchReply& m);
std::optional<SearchReply> parse_search_answer(std::span<const std::uint8_t> body);

}  // namespace tarvik::net::wire
