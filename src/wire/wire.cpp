// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/wire.h"

#include <algorithm>
#include <string.h>  // explicit_bzero

#include "wire/tunables.h"

namespace tarvik::net::wire {
namespace {

// Appends little-endian values.
struct Writer {
  // Appends to the borrowed buffer and never clears it, so several writes build one body in order.
  Bytes& out;
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
};

// Reads little-endian values; once short, stays short and reads zeros.
struct Reader {
  std::span<const std::uint8_t> in;
  std::size_t pos = 0;
  bool ok = true;
  // pos never passes in.size(), so in.size() - pos cannot wrap; once ok is false it stays false,
  // and every read after a short one returns zero and leaves pos alone.
  bool need(std::size_t n) {
    if (!ok || in.size() - pos < n) ok = false;
    return ok;
  }
  std::uint8_t u8() { return need(1) ? in[pos++] : 0; }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    // Low byte first: the bytes 0x34 0x12 read as 0x1234.
    std::uint16_t v = static_cast<std::uint16_t>(in[pos] | (in[pos + 1] << 8));
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[pos + i]) << (8 * i);
    pos += 4;
    return v;
  }
  template <std::size_t N>
  void bytes(std::array<std::uint8_t, N>& a) {
    if (!need(N)) return;
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), N, a.begin());
    pos += N;
  }
  // One call checks both that no read ran short and that no byte is left over.
  bool at_end() const { return ok && pos == in.size(); }
};

// Lets a Bytes body be passed where encode_frame takes a span.
Bytes frame_of(Kind kind, const Bytes& body) { return encode_frame(kind, body); }

// The datagram prefix: the 4-byte magic, the 2-byte version and a 1-byte kind, 7 bytes in all.
void write_prefix(Writer& w, std::uint8_t kind) {
  w.bytes(kMagic);
  w.u16(kProtocolVersion);
  w.u8(kind);
}

// All three fields are read before the test, so a datagram too short for the prefix leaves ok
// false and fails here.
bool read_prefix(Reader& r, std::uint8_t kind) {
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  std::uint16_t version = r.u16();
  std::uint8_t k = r.u8();
  return r.ok && magic == kMagic && version == kProtocolVersion && k == kind;
}

// A frame whose body is one count.
Bytes count_frame(Kind kind, std::uint32_t n) {
  Bytes body;
  Writer w{body};
  w.u32(n);
  return frame_of(kind, body);
}

// Exactly four bytes: a shorter or longer body gives nullopt, and any value, zero included, is
// accepted.
std::optional<std::uint32_t> parse_count(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::uint32_t n = r.u32();
  if (!r.at_end()) return std::nullopt;
  return n;
}

// Kind bytes of the search datagram's prefix, not frame Kind values.
constexpr std::uint8_t kSearchRequestKind = 1;
constexpr std::uint8_t kSearchReplyKind = 2;

}  // namespace

// Bounds on the body, the bytes after the kind, for each kind. A kind byte outside the enumeration
// falls out of the switch and gives nullopt, which decode_frame treats as a bad frame. Kinds of
// fixed layout have min equal to max, and the kinds with an empty body (CreatePlayer, RosterDone,
// Goodbye) allow nothing else.
std::optional<BodyRange> body_range(std::uint8_t kind) {
  switch (static_cast<Kind>(kind)) {
    case Kind::Hello: return BodyRange{kHelloSize, kHelloSize};
    case Kind::Welcome: return BodyRange{kWelcomeSize, kWelcomeSize};
    case Kind::Refuse: return BodyRange{kRefuseSize, kRefuseSize};
    case Kind::CreatePlayer: return BodyRange{0, 0};
    case Kind::PlayerCreated: return BodyRange{kPlayerCreatedSize, kPlayerCreatedSize};
    case Kind::RosterEntry:
    case Kind::PlayerJoined: return BodyRange{kRosterEntrySize, kRosterEntrySize};
    case Kind::PlayerLeft: return BodyRange{kPlayerLeftSize, kPlayerLeftSize};
    // The length counts the kind byte, so a Data body may be at most kMaxFrame - 1 bytes, filling
    // a largest frame.
    case Kind::Data: return BodyRange{kDataHeaderSize, kMaxFrame - 1};
    case Kind::Heartbeat: return BodyRange{0, 4};
    case Kind::Kick: return BodyRange{kKickSize, kKickSize};
    case Kind::RosterDone: return BodyRange{0, 0};
    case Kind::SessionName: return BodyRange{0, 2 * kMaxSessionName};
    case Kind::Greeting: return BodyRange{kGreetingSize, kGreetingSize + 1};
    case Kind::GreetingReply: return BodyRange{kGreetingReplySize, kGreetingReplySize};
    case Kind::Goodbye: return BodyRange{0, 0};
    case Kind::Resume: return BodyRange{4, 4};
    case Kind::Reach: return BodyRange{4, 4 + kMaxReachText};
    case Kind::Had: return BodyRange{0, kHadEntrySize * kMaxPlayers};
    // A Record must carry at least one coded byte after its header.
    case Kind::Record: return BodyRange{kRecordHeaderSize + 1, kRecordHeaderSize + kMaxCodedRecord};
    case Kind::NewToken: return BodyRange{kNewTokenSize, kNewTokenSize};
    case Kind::Verifier: return BodyRange{kVerifierSize, kVerifierSize};
    // An empty RelayAccess body is allowed and means no relay.
    case Kind::RelayAccess: return BodyRange{0, kMaxRelayAccessSize};
    // The body is a whole search reply datagram.
    case Kind::SearchAnswer: return BodyRange{1, kMaxDatagram};
  }
  return std::nullopt;
}

// The little-endian length prefix counts the kind byte plus the body. For a prefix of 05 00 00 00,
// a kind and four more bytes, length is 5, the body is the last 4, and the frame consumed is the
// prefix plus 5. NeedMore and Bad both report 0 bytes consumed; only Ok reports a count.
Decoded decode_frame(std::span<const std::uint8_t> in) {
  Decoded bad{DecodeStatus::Bad, {}, 0};
  if (in.size() < kLengthSize) return {DecodeStatus::NeedMore, {}, 0};
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kLengthSize; ++i) length |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  // Zero cannot be valid since the kind byte is always counted; more than kMaxFrame is refused
  // before the body is awaited.
  if (length == 0 || length > kMaxFrame) return bad;
  // The kind is checked as soon as it is there, so garbage is refused early.
  if (in.size() > kLengthSize) {
    auto range = body_range(in[kLengthSize]);
    if (!range || length - 1 < range->min || length - 1 > range->max) return bad;
  }
  if (in.size() - kLengthSize < length) return {DecodeStatus::NeedMore, {}, 0};
  // The body is a view into in, valid only while the caller's buffer is.
  Frame f{static_cast<Kind>(in[kLengthSize]), in.subspan(kLengthSize + 1, length - 1)};
  return {DecodeStatus::Ok, f, kLengthSize + length};
}

// The length is the body size plus one for the kind; nothing here checks the body against its
// kind's range, so callers must keep to the limits decode_frame applies.
Bytes encode_frame(Kind kind, std::span<const std::uint8_t> body) {
  Bytes out;
  out.reserve(kLengthSize + 1 + body.size());
  Writer w{out};
  w.u32(static_cast<std::uint32_t>(body.size() + 1));
  w.u8(static_cast<std::uint8_t>(kind));
  w.bytes(body);
  return out;
}

// A Join greeting has no mode byte, so its body is kGreetingSize; Rejoin and Search add one.
Bytes encode(const Greeting& m) {
  Bytes body;
  body.reserve(kGreetingSize + 1);
  Writer w{body};
  w.bytes(kMagic);
  w.u16(m.version);
  w.bytes(m.application);
  w.bytes(m.instance);
  if (m.mode != HelloMode::Join) w.u8(static_cast<std::uint8_t>(m.mode));
  return frame_of(Kind::Greeting, body);
}

// All fields are read before any test; a short body leaves the reader failed and at_end() false.
// The version is returned as read, not compared.
std::optional<Greeting> parse_greeting(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  Greeting m;
  m.version = r.u16();
  r.bytes(m.application);
  r.bytes(m.instance);
  // The one byte past kGreetingSize must name Rejoin or Search; a Join never sends it.
  if (body.size() > kGreetingSize) {
    // The byte is there for a rejoin or a search alone.
    const std::uint8_t mode = r.u8();
    if (mode != static_cast<std::uint8_t>(HelloMode::Rejoin) && mode != static_cast<std::uint8_t>(HelloMode::Search))
      return std::nullopt;
    m.mode = static_cast<HelloMode>(mode);
  }
  if (!r.at_end() || magic != kMagic) return std::nullopt;
  return m;
}

Bytes encode(const GreetingReply& m) {
  Bytes body;
  Writer w{body};
  w.bytes(kMagic);
  w.u16(m.version);
  w.u8(static_cast<std::uint8_t>(m.status));
  w.bytes(m.instance);
  w.u8(m.flags);
  return frame_of(Kind::GreetingReply, body);
}

// The status must lie between the values of Go and Busy inclusive, and the flags may hold no bit
// but kGreetingPasswordRequired.
std::optional<GreetingReply> parse_greeting_reply(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  GreetingReply m;
  m.version = r.u16();
  std::uint8_t status = r.u8();
  r.bytes(m.instance);
  m.flags = r.u8();
  if (!r.at_end() || magic != kMagic) return std::nullopt;
  if (status < static_cast<std::uint8_t>(GreetingStatus::Go) ||
      status > static_cast<std::uint8_t>(GreetingStatus::Busy) || (m.flags & ~kGreetingPasswordRequired) != 0)
    return std::nullopt;
  m.status = static_cast<GreetingStatus>(status);
  return m;
}

// The version written is always kProtocolVersion; parse_hello refuses any other.
Bytes encode(const Hello& m) {
  Bytes body;
  Writer w{body};
  w.bytes(kMagic);
  w.u16(kProtocolVersion);
  w.u8(static_cast<std::uint8_t>(m.mode));
  w.bytes(m.application);
  w.bytes(m.instance);
  w.u32(m.id);
  w.bytes(m.token);
  w.u16(m.listen_port);
  return frame_of(Kind::Hello, body);
}

std::optional<Hello> parse_hello(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::array<std::uint8_t, 4> magic{};
  r.bytes(magic);
  std::uint16_t version = r.u16();
  Hello m;
  std::uint8_t mode = r.u8();
  r.bytes(m.application);
  r.bytes(m.instance);
  m.id = r.u32();
  r.bytes(m.token);
  m.listen_port = r.u16();
  if (!r.at_end() || magic != kMagic || version != kProtocolVersion) return std::nullopt;
  // A Hello may only Join or Rejoin; Search exists as a Greeting mode alone.
  if (mode != static_cast<std::uint8_t>(HelloMode::Join) && mode != static_cast<std::uint8_t>(HelloMode::Rejoin))
    return std::nullopt;
  m.mode = static_cast<HelloMode>(mode);
  return m;
}

Bytes encode(const Welcome& m) {
  Bytes body;
  Writer w{body};
  w.bytes(m.instance);
  w.u32(m.host_id);
  return frame_of(Kind::Welcome, body);
}

// Instance then host id; neither value is checked here.
std::optional<Welcome> parse_welcome(std::span<const std::uint8_t> body) {
  Reader r{body};
  Welcome m;
  r.bytes(m.instance);
  m.host_id = r.u32();
  if (!r.at_end()) return std::nullopt;
  return m;
}

Bytes encode_refuse(RefuseReason reason) {
  Bytes body{static_cast<std::uint8_t>(reason)};
  return frame_of(Kind::Refuse, body);
}

// One byte, from 1 up to the value of TooSlow; 0 and anything larger are refused.
std::optional<RefuseReason> parse_refuse(std::span<const std::uint8_t> body) {
  if (body.size() != kRefuseSize || body[0] < 1 || body[0] > static_cast<std::uint8_t>(RefuseReason::TooSlow))
    return std::nullopt;
  return static_cast<RefuseReason>(body[0]);
}

Bytes encode(const PlayerCreated& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  w.u32(m.order);
  w.bytes(m.token);
  return frame_of(Kind::PlayerCreated, body);
}

// Id 0 is DPID_SYSMSG, the sender of system messages, so no player may have it.
std::optional<PlayerCreated> parse_player_created(std::span<const std::uint8_t> body) {
  Reader r{body};
  PlayerCreated m;
  m.id = r.u32();
  m.order = r.u32();
  r.bytes(m.token);
  if (!r.at_end() || m.id == 0) return std::nullopt;
  return m;
}

// The caller picks the kind, since RosterEntry and PlayerJoined frames share this layout.
Bytes encode(Kind kind, const RosterEntry& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  w.u32(m.order);
  w.u8(m.family);
  w.bytes(m.address);
  w.u16(m.port);
  w.bytes(m.verifier);
  w.u8(m.is_host ? 1 : 0);
  w.u32(m.last_seq);
  return frame_of(kind, body);
}

std::optional<RosterEntry> parse_roster_entry(std::span<const std::uint8_t> body) {
  Reader r{body};
  RosterEntry m;
  m.id = r.u32();
  m.order = r.u32();
  m.family = r.u8();
  r.bytes(m.address);
  m.port = r.u16();
  r.bytes(m.verifier);
  std::uint8_t host = r.u8();
  m.last_seq = r.u32();
  // The host flag byte must be 0 or 1 and the family 0, 4 or 6; the address bytes are not checked
  // against the family.
  if (!r.at_end() || m.id == 0 || host > 1) return std::nullopt;
  if (m.family != 0 && m.family != 4 && m.family != 6) return std::nullopt;
  m.is_host = host == 1;
  return m;
}

Bytes encode_player_left(std::uint32_t id) {
  Bytes body;
  Writer w{body};
  w.u32(id);
  return frame_of(Kind::PlayerLeft, body);
}

// Resume and Heartbeat bodies are each a single four-byte count.
Bytes encode_resume(std::uint32_t received) { return count_frame(Kind::Resume, received); }
std::optional<std::uint32_t> parse_resume(std::span<const std::uint8_t> body) { return parse_count(body); }
Bytes encode_heartbeat(std::uint32_t had) { return count_frame(Kind::Heartbeat, had); }
std::optional<std::uint32_t> parse_heartbeat(std::span<const std::uint8_t> body) { return parse_count(body); }

// Each entry is id then seq, 8 bytes, in the caller's order; parse_had refuses id 0, a repeated
// id, a length that is not a multiple of kHadEntrySize and more than kMaxPlayers entries.
Bytes encode_had(std::span<const HadEntry> entries) {
  Bytes body;
  Writer w{body};
  for (const auto& e : entries) {
    w.u32(e.id);
    w.u32(e.seq);
  }
  return frame_of(Kind::Had, body);
}

// An empty body is accepted and gives no entries.
std::optional<std::vector<HadEntry>> parse_had(std::span<const std::uint8_t> body) {
  if (body.size() % kHadEntrySize != 0 || body.size() > kHadEntrySize * kMaxPlayers) return std::nullopt;
  Reader r{body};
  std::vector<HadEntry> out;
  out.reserve(body.size() / kHadEntrySize);
  while (!r.at_end()) {
    HadEntry e;
    e.id = r.u32();
    e.seq = r.u32();
    // The linear search runs over at most kMaxPlayers (50) entries.
    if (e.id == 0 || std::any_of(out.begin(), out.end(), [&](const HadEntry& o) { return o.id == e.id; }))
      return std::nullopt;
    out.push_back(e);
  }
  return out;
}

// Id 0 is refused, as in every frame naming a player.
std::optional<std::uint32_t> parse_player_left(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::uint32_t id = r.u32();
  if (!r.at_end() || id == 0) return std::nullopt;
  return id;
}

// Writes the prefix and kind itself, so the payload is copied once; the length is 1 for the kind,
// plus the from and seq words, plus the payload.
Bytes encode_data(std::uint32_t from, std::uint32_t seq, std::span<const std::uint8_t> payload) {
  Bytes out;
  out.reserve(kLengthSize + 1 + kDataHeaderSize + payload.size());
  Writer w{out};
  w.u32(static_cast<std::uint32_t>(1 + kDataHeaderSize + payload.size()));
  w.u8(static_cast<std::uint8_t>(Kind::Data));
  w.u32(from);
  w.u32(seq);
  w.bytes(payload);
  return out;
}

// Only the header's length is checked; the payload views body and lives only as long as it.
std::optional<DataView> parse_data(std::span<const std::uint8_t> body) {
  if (body.size() < kDataHeaderSize) return std::nullopt;
  Reader r{body};
  std::uint32_t from = r.u32();
  std::uint32_t seq = r.u32();
  return DataView{from, seq, body.subspan(kDataHeaderSize)};
}

Bytes encode_record(std::uint32_t from, std::uint32_t seq, RecordBase base, std::span<const std::uint8_t> coded) {
  Bytes body;
  body.reserve(kRecordHeaderSize + coded.size());
  Writer w{body};
  w.u32(from);
  w.u32(seq);
  w.u8(static_cast<std::uint8_t>(base));
  w.bytes(coded);
  return frame_of(Kind::Record, body);
}

// The base byte must not exceed Previous; the coded bytes are the rest of the body, at least one
// by body_range.
std::optional<RecordView> parse_record(std::span<const std::uint8_t> body) {
  Reader r{body};
  std::uint32_t from = r.u32();
  std::uint32_t seq = r.u32();
  std::uint8_t base = r.u8();
  if (!r.ok || base > static_cast<std::uint8_t>(RecordBase::Previous)) return std::nullopt;
  return RecordView{from, seq, static_cast<RecordBase>(base), body.subspan(kRecordHeaderSize)};
}

// A kick carries the same one-byte reason as a refusal.
Bytes encode_kick(RefuseReason reason) {
  Bytes body{static_cast<std::uint8_t>(reason)};
  return frame_of(Kind::Kick, body);
}

// The body is the token's bytes and nothing else.
Bytes encode_new_token(const Token& token) {
  Bytes body(token.begin(), token.end());
  return frame_of(Kind::NewToken, body);
}

std::optional<Token> parse_new_token(std::span<const std::uint8_t> body) {
  Reader r{body};
  Token token{};
  r.bytes(token);
  if (!r.at_end()) return std::nullopt;
  return token;
}

Bytes encode(const PlayerVerifier& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  w.bytes(m.verifier);
  return frame_of(Kind::Verifier, body);
}

std::optional<PlayerVerifier> parse_player_verifier(std::span<const std::uint8_t> body) {
  Reader r{body};
  PlayerVerifier m;
  m.id = r.u32();
  r.bytes(m.verifier);
  if (!r.at_end() || m.id == 0) return std::nullopt;
  return m;
}

// Text past kMaxReachText is cut. The bytes go out unchecked, while parse_reach accepts only
// printable ASCII (0x20 to 0x7E), so callers must keep the text in that range.
Bytes encode(const Reach& m) {
  Bytes body;
  Writer w{body};
  w.u32(m.id);
  std::string_view text = m.text;
  if (text.size() > kMaxReachText) text = text.substr(0, kMaxReachText);
  for (char c : text) w.u8(static_cast<std::uint8_t>(c));
  return encode_frame(Kind::Reach, body);
}

// The first four bytes are the id and the rest is text; a body of exactly four bytes gives an
// empty text.
std::optional<Reach> parse_reach(std::span<const std::uint8_t> body) {
  if (body.size() < 4 || body.size() > 4 + kMaxReachText) return std::nullopt;
  Reader r{body};
  Reach m;
  m.id = r.u32();
  for (std::size_t i = 4; i < body.size(); ++i) {
    if (body[i] < 0x20 || body[i] > 0x7E) return std::nullopt;
    m.text.push_back(static_cast<char>(body[i]));
  }
  return m;
}

namespace {

// Overwrites all the string ever held in its buffer (a short string's bytes
// stay in the object's own buffer after a move, beyond its size).
void wipe(std::string& text) {
  // Growing to capacity makes the bytes past the size part of the string, so they are zeroed too;
  // explicit_bzero is not dropped as a dead store before the clear.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// Non-empty, at most kMaxRelayHost bytes, each printable ASCII other than space.
bool relay_host_acceptable(std::string_view host) {
  return !host.empty() && host.size() <= kMaxRelayHost &&
         std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Non-empty, at most kMaxRelayCredential bytes, with no NUL.
bool relay_credential_acceptable(std::string_view text) {
  return !text.empty() && text.size() <= kMaxRelayCredential && text.find('\0') == std::string_view::npos;
}

void write_text(Writer& w, std::string_view text) {
  for (char c : text) w.u8(static_cast<std::uint8_t>(c));
}

// Reads length bytes into text; false when the body is shorter.
bool read_text(Reader& r, std::size_t length, std::string& text) {
  // need() comes first, so a length beyond the body fails without reading; the text is copied out
  // of the body.
  if (!r.need(length)) return false;
  text.assign(reinterpret_cast<const char*>(r.in.data() + r.pos), length);
  r.pos += length;
  return true;
}

}  // namespace

// Only the password is wiped when a RelayAccess is destroyed; host and user are left as they are.
RelayAccess::~RelayAccess() { wipe(password); }

// Layout: port (u16), host length (u8) and host, user length (u16) and user, password length (u16)
// and password. Any field that fails the reader's checks makes the whole value go out as an empty
// body.
Bytes encode(const std::optional<RelayAccess>& m) {
  Bytes body;
  // Never written out of bounds: a value the reader would refuse makes an
  // empty frame ("no relay") rather than one that costs the link.
  if (m && relay_host_acceptable(m->host) && m->port != 0 && relay_credential_acceptable(m->user) &&
      relay_credential_acceptable(m->password)) {
    Writer w{body};
    w.u16(m->port);
    w.u8(static_cast<std::uint8_t>(m->host.size()));
    write_text(w, m->host);
    w.u16(static_cast<std::uint16_t>(m->user.size()));
    write_text(w, m->user);
    w.u16(static_cast<std::uint16_t>(m->password.size()));
    write_text(w, m->password);
  }
  Bytes frame = frame_of(Kind::RelayAccess, body);
  // The body held the password in the clear and is zeroed once copied into the frame; the returned
  // frame still holds it.
  if (!body.empty()) explicit_bzero(body.data(), body.size());
  return frame;
}

// An outer nullopt means a malformed body; an empty body gives an engaged outer holding an empty
// inner, meaning no relay.
std::optional<std::optional<RelayAccess>> parse_relay_access(std::span<const std::uint8_t> body) {
  if (body.empty()) return std::optional<RelayAccess>{};
  if (body.size() > kMaxRelayAccessSize) return std::nullopt;
  Reader r{body};
  RelayAccess m;
  m.port = r.u16();
  // r.u8() runs as an argument before read_text does, so the host length is read right after the
  // port; a zero port returns before that.
  if (m.port == 0 || !read_text(r, r.u8(), m.host) || !relay_host_acceptable(m.host)) return std::nullopt;
  if (!read_text(r, r.u16(), m.user) || !relay_credential_acceptable(m.user)) return std::nullopt;
  if (!read_text(r, r.u16(), m.password) || !relay_credential_acceptable(m.password)) return std::nullopt;
  if (!r.at_end()) return std::nullopt;
  // m is copied into the result, and m's destructor then wipes its own copy of the password as the
  // function returns.
  return std::optional<RelayAccess>{m};
}

// Cut to kMaxSessionName UTF-16 units, two bytes each: a 3-unit name gives a 6-byte body.
Bytes encode_session_name(const std::u16string& name) {
  Bytes body;
  Writer w{body};
  for (std::size_t i = 0; i < std::min(name.size(), kMaxSessionName); ++i) w.u16(static_cast<std::uint16_t>(name[i]));
  return frame_of(Kind::SessionName, body);
}

std::optional<std::u16string> parse_session_name(std::span<const std::uint8_t> body) {
  // An odd length cannot hold whole units; an empty body gives an empty name.
  if (body.size() % 2 != 0 || body.size() > 2 * kMaxSessionName) return std::nullopt;
  Reader r{body};
  std::u16string name;
  while (!r.at_end()) name.push_back(static_cast<char16_t>(r.u16()));
  return name;
}

// Pads with zeros to kSearchRequestSize; parse_search_request demands that exact size with all
// padding zero.
Bytes encode(const SearchRequest& m) {
  Bytes out;
  out.reserve(kMaxDatagram);
  Writer w{out};
  write_prefix(w, kSearchRequestKind);
  w.bytes(m.application);
  out.resize(kSearchRequestSize, 0);
  return out;
}

// The outside mapping after the name: its length, an IPv4 address and a port.
constexpr std::uint8_t kOutsideMappingSize = 4 + 2;

// Sums the largest reply: prefix 7, application 16, instance 16, three u32 words 12, TCP port 2,
// name length 1, the name at two bytes a unit, mapping length 1, mapping 6.
static_assert(7 + 16 + 16 + 12 + 2 + 1 + 2 * kMaxSessionName + 1 + kOutsideMappingSize <= kSearchRequestSize,
              "a reply must never be larger than the request it answers");

Bytes encode(const SearchReply& m) {
  Bytes out;
  out.reserve(kMaxDatagram);
  Writer w{out};
  write_prefix(w, kSearchReplyKind);
  w.bytes(m.application);
  w.bytes(m.instance);
  w.u32(m.flags);
  w.u32(m.max_players);
  w.u32(m.current_players);
  w.u16(m.tcp_port);
  // The name is cut to kMaxSessionName units, and the unit count goes in the single byte before
  // it.
  std::size_t n = std::min(m.name.size(), kMaxSessionName);
  w.u8(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.u16(static_cast<std::uint16_t>(m.name[i]));
  // Only a whole mapping goes out: a reader refuses a reply with half of one.
  if (m.outside_tcp_port != 0 && m.outside_address != std::array<std::uint8_t, 4>{}) {
    // The length byte is the mapping's size, 6, which parse_search_reply requires exactly.
    w.u8(kOutsideMappingSize);
    w.bytes(m.outside_address);
    w.u16(m.outside_tcp_port);
  }
  return out;
}

std::optional<SearchRequest> parse_search_request(std::span<const std::uint8_t> datagram) {
  Reader r{datagram};
  if (datagram.size() != kSearchRequestSize || !read_prefix(r, kSearchRequestKind)) return std::nullopt;
  SearchRequest m;
  r.bytes(m.application);
  // Every byte after the application id is padding and must be zero.
  for (std::size_t i = r.pos; i < datagram.size(); ++i)
    if (datagram[i] != 0) return std::nullopt;
  return m;
}

// After the name, the datagram either ends or carries a whole mapping with a nonzero address and
// port; a zero TCP port is refused either way.
std::optional<SearchReply> parse_search_reply(std::span<const std::uint8_t> datagram) {
  Reader r{datagram};
  if (!read_prefix(r, kSearchReplyKind)) return std::nullopt;
  SearchReply m;
  r.bytes(m.application);
  r.bytes(m.instance);
  m.flags = r.u32();
  m.max_players = r.u32();
  m.current_players = r.u32();
  m.tcp_port = r.u16();
  std::size_t n = r.u8();
  if (n > kMaxSessionName) return std::nullopt;
  // The loop stops at the first short read, and the test after it refuses the datagram.
  for (std::size_t i = 0; i < n && r.ok; ++i) m.name.push_back(static_cast<char16_t>(r.u16()));
  if (!r.ok || m.tcp_port == 0) return std::nullopt;
  if (r.at_end()) return m;  // no outside mapping
  if (r.u8() != kOutsideMappingSize) return std::nullopt;
  r.bytes(m.outside_address);
  m.outside_tcp_port = r.u16();
  if (!r.at_end() || m.outside_tcp_port == 0 || m.outside_address == std::array<std::uint8_t, 4>{})
    return std::nullopt;
  return m;
}

// The frame body is the whole reply datagram, prefix included.
Bytes encode_search_answer(const SearchReply& m) { return frame_of(Kind::SearchAnswer, encode(m)); }

// Reuses the datagram parser, so an answer over TCP passes the same checks as a reply over UDP.
std::optional<SearchReply> parse_search_answer(std::span<const std::uint8_t> body) { return parse_search_reply(body); }

}  // namespace tarvik::net::wire
