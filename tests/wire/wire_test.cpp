// SPDX-License-Identifier: GPL-3.0-or-later
// The session's codec: frames, messages, datagrams, addresses, digests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "wire/host_port.h"
#include "wire/tunables.h"
#include "wire/wire.h"

namespace tarvik::net::wire {
namespace {

// Builds the 5 bytes a frame starts with: the length, least significant byte first, then the kind.
// Every case below sets the length to the kind byte plus the body; for example, header(5, 200) is
// followed by 4 body bytes, giving {5, 0, 0, 0, 200}.
Bytes header(std::uint32_t length, std::uint8_t kind) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24), kind};
}

// Appends n filler bytes of 0xAB after the header. A case thus carries exactly the body its length
// claims, so the decoder refuses it for the kind or the size, not for running short.
Bytes with_body(Bytes b, std::size_t n) {
  b.resize(b.size() + n, 0xAB);
  return b;
}

// Two frames are sent back to back. decode_frame reads only the first and reports in `consumed`
// how far it got, so the caller must slice before decoding again.
TEST(FrameDecoder, TakesWholeFramesOffTheFront) {
  Bytes two = encode_data(7, 41, Bytes{1, 2, 3});
  Bytes second = encode_frame(Kind::Heartbeat);
  two.insert(two.end(), second.begin(), second.end());

  auto d = decode_frame(two);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_EQ(d.frame.kind, Kind::Data);
  auto data = parse_data(d.frame.body);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->from, 7u);
  EXPECT_EQ(data->seq, 41u);
  EXPECT_EQ(Bytes(data->payload.begin(), data->payload.end()), (Bytes{1, 2, 3}));

  // Skipping `consumed` bytes lands on the heartbeat. The two counts together make up the whole
  // buffer, so the data frame's length covers its payload exactly, with nothing stray between the
  // frames.
  auto d2 = decode_frame(std::span(two).subspan(d.consumed));
  ASSERT_EQ(d2.status, DecodeStatus::Ok);
  EXPECT_EQ(d2.frame.kind, Kind::Heartbeat);
  EXPECT_EQ(d.consumed + d2.consumed, two.size());

  // Every proper prefix of a frame asks for more.
  Bytes one = encode_data(7, 1, Bytes(100, 5));
  // Cuts from 0 bytes, through a header cut midway, up to one byte short. Each must be NeedMore
  // and never Bad, because a stream may deliver a valid frame in pieces.
  for (std::size_t n = 0; n < one.size(); ++n)
    EXPECT_EQ(decode_frame(std::span(one).first(n)).status, DecodeStatus::NeedMore) << n;
}

// Each entry is a complete input whose declared length matches its bytes, yet the codec must
// refuse it outright.
TEST(FrameDecoder, RefusesWhatBreaksTheRules) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The first three cases are a header with no body at all. Their length alone is enough to refuse
  // them, rather than waiting for more bytes.
  const Case cases[] = {
      {"zero length", header(0, 9)},
      {"above the cap", header(kMaxFrame + 1, 9)},
      {"huge length", header(0xFFFFFFFF, 9)},
      {"unknown kind", with_body(header(5, 200), 4)},
      {"kind zero", header(1, 0)},
      {"data without its sender id and number", with_body(header(8, 9), 7)},
      {"hello one byte short", with_body(header(kHelloSize, 1), kHelloSize - 1)},
      {"hello one byte long", with_body(header(kHelloSize + 2, 1), kHelloSize + 1)},
      {"heartbeat longer than its count", with_body(header(6, 10), 5)},
      {"roster entry short", with_body(header(kRosterEntrySize, 6), kRosterEntrySize - 1)},
      {"record with nothing coded", with_body(header(1 + kRecordHeaderSize, 20), kRecordHeaderSize)},
      {"record coded past the bound",
       with_body(header(2 + kRecordHeaderSize + kMaxCodedRecord, 20), 1 + kRecordHeaderSize + kMaxCodedRecord)},
      {"text, not a frame", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}},
  };
  // A Bad here means the decoder judged the header or body rules, not a short buffer. Right after,
  // a length of exactly kMaxFrame must pass, while kMaxFrame + 1 above must fail: the cap is
  // inclusive.
  for (const auto& c : cases) EXPECT_EQ(decode_frame(c.bytes).status, DecodeStatus::Bad) << c.what;
  // The largest frame allowed is still fine.
  EXPECT_EQ(decode_frame(with_body(header(kMaxFrame, 9), kMaxFrame - 1)).status, DecodeStatus::Ok);
}

// Fields are set away from their defaults, some at the last index of their arrays, so a dropped or
// shifted byte changes what comes back.
TEST(Messages, SurviveTheRoundTrip) {
  Hello h;
  h.mode = HelloMode::Rejoin;
  h.application = kTarvikApplication;
  h.instance[3] = 9;
  h.id = 0x12345678;
  h.token[15] = 0xEE;
  h.listen_port = 40000;
  // encode wraps the hello in a whole frame, but parse_hello takes only the body that decode_frame
  // hands out.
  Bytes f = encode(h);
  auto d = decode_frame(f);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  auto back = parse_hello(d.frame.body);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mode, h.mode);
  EXPECT_EQ(back->application, h.application);
  EXPECT_EQ(back->instance, h.instance);
  EXPECT_EQ(back->id, h.id);
  EXPECT_EQ(back->token, h.token);
  EXPECT_EQ(back->listen_port, h.listen_port);

  RosterEntry e;
  e.id = 77;
  e.order = 3;
  e.family = 6;
  e.address[15] = 1;
  e.port = 1234;
  e.verifier[0] = 0x55;
  e.is_host = true;
  e.last_seq = 0x01020304;
  // The roster entry's layout is the same whichever kind the caller frames it under; PlayerJoined
  // is just the kind chosen here.
  Bytes ef = encode(Kind::PlayerJoined, e);
  auto ed = decode_frame(ef);
  ASSERT_EQ(ed.status, DecodeStatus::Ok);
  auto eb = parse_roster_entry(ed.frame.body);
  ASSERT_TRUE(eb);
  EXPECT_EQ(eb->id, 77u);
  EXPECT_EQ(eb->order, 3u);
  EXPECT_EQ(eb->family, 6);
  EXPECT_EQ(eb->address, e.address);
  EXPECT_EQ(eb->port, 1234);
  EXPECT_EQ(eb->verifier, e.verifier);
  EXPECT_TRUE(eb->is_host);
  EXPECT_EQ(eb->last_seq, 0x01020304u);

  SearchReply r;
  r.application = kTarvikApplication;
  r.instance[0] = 1;
  r.flags = 68;
  r.max_players = 50;
  r.current_players = 7;
  r.tcp_port = 27830;
  // The name mixes fullwidth letters, a symbol and a trailing space, and must come back unchanged.
  // A search reply is a datagram, so it is parsed straight from encode's bytes with no
  // decode_frame.
  r.name = u"Ｔａｒｖｉｋ♪V e r 3.0 ";
  auto rb = parse_search_reply(encode(r));
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->name, r.name);
  EXPECT_EQ(rb->current_players, 7u);
  EXPECT_EQ(rb->max_players, 50u);
  EXPECT_EQ(rb->tcp_port, 27830);
  EXPECT_EQ(rb->instance, r.instance);
  EXPECT_TRUE(parse_search_request(encode(SearchRequest{kTarvikApplication})));
}

TEST(Messages, RecordsSaySenderNumberAndBaseAroundTheirCoding) {
  // Tries the smallest coded size, 1, and the largest allowed, kMaxCodedRecord. Both must decode
  // as a Record frame and parse with every field intact.
  for (std::size_t n : {std::size_t{1}, kMaxCodedRecord}) {
    const Bytes coded(n, 0x42);
    const Bytes f = encode_record(0xA1B2C3D4, 77, RecordBase::Previous, coded);
    auto d = decode_frame(f);
    ASSERT_EQ(d.status, DecodeStatus::Ok) << n;
    EXPECT_EQ(d.frame.kind, Kind::Record);
    auto r = parse_record(d.frame.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->from, 0xA1B2C3D4u);
    EXPECT_EQ(r->seq, 77u);
    EXPECT_EQ(r->base, RecordBase::Previous);
    EXPECT_EQ(Bytes(r->coded.begin(), r->coded.end()), coded);
  }
  // A base the wire does not know.
  Bytes unknown = encode_record(1, 1, RecordBase::None, Bytes{9});
  // Overwrites the byte after the length, the kind and the data header, which this test treats as
  // the base byte. Setting it to 2 makes parse_record refuse the record.
  unknown[kLengthSize + 1 + kDataHeaderSize] = 2;
  EXPECT_FALSE(parse_record(decode_frame(unknown).frame.body));
}

TEST(Messages, SessionNamesAreWholeUnitsWithinTheCap) {
  const std::u16string name = u"Ｔａｒｖｉｋ♪V e r 3.0 ";
  const Bytes f = encode_session_name(name);
  auto d = decode_frame(f);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_EQ(parse_session_name(d.frame.body), name);
  // A longer name is cut to the cap; a body of half a unit is no name.
  const Bytes long_name = encode_session_name(std::u16string(200, u'x'));
  // The encoder cuts 200 units down to kMaxSessionName rather than failing.
  EXPECT_EQ(parse_session_name(decode_frame(long_name).frame.body)->size(), kMaxSessionName);
  // Three bytes are one and a half UTF-16 units. The parser refuses the odd byte instead of
  // dropping it.
  const std::uint8_t odd[] = {0x41, 0x00, 0x42};
  EXPECT_FALSE(parse_session_name(odd));
}

TEST(Messages, AddressListsArePrintableAndCapped) {
  auto body_of = [](const Bytes& frame) {
    auto d = decode_frame(frame);
    EXPECT_EQ(d.status, DecodeStatus::Ok);
    return std::vector<std::uint8_t>(d.frame.body.begin(), d.frame.body.end());
  };
  // Reach carries an id and a text of space-separated addresses. The text must come back byte for
  // byte.
  auto m = parse_reach(body_of(encode(Reach{7, "L192.168.1.2:4000 O61.10.0.1:4000"})));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 7u);
  EXPECT_EQ(m->text, "L192.168.1.2:4000 O61.10.0.1:4000");
  // Encoding cuts a 500-character text to kMaxReachText, just as session names are cut.
  EXPECT_EQ(parse_reach(body_of(encode(Reach{1, std::string(500, 'x')})))->text.size(), kMaxReachText);

  // The body is id 1 as four little-endian bytes, then "L1". Appending NUL, newline, DEL or a byte
  // above ASCII must make the parse fail.
  std::vector<std::uint8_t> body{1, 0, 0, 0, 'L', '1'};
  for (std::uint8_t bad : {0x00, 0x0A, 0x7F, 0x80, 0xFF}) {
    auto b = body;
    b.push_back(bad);
    EXPECT_FALSE(parse_reach(b)) << int(bad);
  }
  // Three bytes cannot hold the four-byte id.
  EXPECT_FALSE(parse_reach(std::vector<std::uint8_t>{1, 0, 0})) << "no id";
  // An id plus a text one byte over the cap: the parser refuses what the encoder would have cut.
  std::vector<std::uint8_t> long_body(4 + kMaxReachText + 1, 'x');
  EXPECT_FALSE(parse_reach(long_body));
}

// The relay passed to members: every field's length and contents are
// checked, and a value the reader would refuse is never written.
TEST(Messages, RelayAccessIsCheckedFieldByField) {
  auto body_of = [](const Bytes& frame) {
    auto d = decode_frame(frame);
    EXPECT_EQ(d.status, DecodeStatus::Ok);
    return Bytes(d.frame.body.begin(), d.frame.body.end());
  };
  const RelayAccess access{"relay.example.org", 3478, "1735689600:tarvik", "pw+/=="};
  const Bytes good = body_of(encode(std::optional<RelayAccess>{access}));
  auto back = parse_relay_access(good);
  // The outer optional says the body parsed, and the inner one says a relay is present. Both must
  // be set here.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, access);
  // The longest of everything still goes, and reads back.
  const RelayAccess longest{std::string(kMaxRelayHost, 'h'), 65535, std::string(kMaxRelayCredential, 'u'),
                            std::string(kMaxRelayCredential, '\xFF')};
  const Bytes longest_frame = encode(std::optional<RelayAccess>{longest});
  // The frame at every field's maximum is exactly length, kind and kMaxRelayAccessSize, so that
  // constant is the largest body this kind can have.
  EXPECT_EQ(decode_frame(longest_frame).consumed, kLengthSize + 1 + kMaxRelayAccessSize);
  EXPECT_EQ(parse_relay_access(body_of(longest_frame)), std::optional<std::optional<RelayAccess>>{longest});
  // No relay: an empty body.
  EXPECT_TRUE(body_of(encode(std::nullopt)).empty());
  // An empty body is a valid "no relay": the outer optional is set and the inner one is empty.
  auto none = parse_relay_access({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  // good: port(2) host length(1) host(17) user length(2) user(17) password length(2) password(6)
  const std::vector<Case> bad = {
      {"port 0", [](Bytes& b) { b[0] = b[1] = 0; }},
      {"no host", [](Bytes& b) { b.resize(2); }},
      {"empty host", [](Bytes& b) { b[2] = 0; }},
      {"host longer than the body", [](Bytes& b) { b[2] = 200; }},
      {"blank in the host", [](Bytes& b) { b[3 + 5] = ' '; }},
      {"control byte in the host", [](Bytes& b) { b[3] = 0x0A; }},
      {"byte above ASCII in the host", [](Bytes& b) { b[3] = 0xC3; }},
      {"user cut", [](Bytes& b) { b.resize(3 + 17 + 2 + 5); }},
      {"empty user", [](Bytes& b) { b[20] = b[21] = 0; }},
      {"user over the cap",
       [](Bytes& b) {
         // 1 and 1 read as 257. The 240 inserted bytes plus the 17 already there make 257 user
         // bytes, so the declared length matches the data and only the credential cap can refuse
         // it.
         b[20] = 1, b[21] = 1;  // 257
         b.insert(b.begin() + 22, 240, 'u');
       }},
      {"NUL in the user", [](Bytes& b) { b[22] = 0; }},
      {"no password", [](Bytes& b) { b.resize(3 + 17 + 2 + 17); }},
      {"password cut", [](Bytes& b) { b.pop_back(); }},
      {"NUL in the password", [](Bytes& b) { b.back() = 0; }},
      {"a byte left over", [](Bytes& b) { b.push_back('x'); }},
      {"over the kind's size", [](Bytes& b) { b.resize(kMaxRelayAccessSize + 1, 'x'); }},
  };
  // Each change starts from a fresh copy of the good body, so exactly one rule is broken per case.
  for (const auto& c : bad) {
    Bytes b = good;
    c.change(b);
    EXPECT_FALSE(parse_relay_access(b)) << c.what;
  }

  // What the reader would refuse is written as "no relay", not as a frame
  // that would cost the member its link.
  const std::vector<RelayAccess> unwritable = {
      {"", 3478, "u", "p"},
      {"relay.example.org", 0, "u", "p"},
      {"two words", 3478, "u", "p"},
      {std::string(kMaxRelayHost + 1, 'h'), 3478, "u", "p"},
      {"relay.example.org", 3478, "", "p"},
      {"relay.example.org", 3478, "u", ""},
      {"relay.example.org", 3478, std::string(kMaxRelayCredential + 1, 'u'), "p"},
      {"relay.example.org", 3478, "u", std::string("p\0q", 3)},
  };
  // Every value here must encode to the same empty body as std::nullopt. The host is streamed only
  // to tell failing cases apart, and it is blank for the first.
  for (const auto& a : unwritable) EXPECT_TRUE(body_of(encode(std::optional<RelayAccess>{a})).empty()) << a.host;
}

TEST(Messages, AHeartbeatMaySayHowMuchCame) {
  // Counts 0, 1 and a large value all round-trip. A heartbeat that says 0 must stay distinct from
  // one that says nothing.
  for (std::uint32_t n : {0u, 1u, 123456789u}) {
    const Bytes frame = encode_heartbeat(n);
    auto d = decode_frame(frame);
    ASSERT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_EQ(d.frame.kind, Kind::Heartbeat);
    EXPECT_EQ(parse_heartbeat(d.frame.body), n);
  }
  const Bytes empty_frame = encode_frame(Kind::Heartbeat);
  auto empty = decode_frame(empty_frame);
  ASSERT_EQ(empty.status, DecodeStatus::Ok);
  // A heartbeat frame with no body parses to nullopt, not to a count of 0.
  EXPECT_EQ(parse_heartbeat(empty.frame.body), std::nullopt) << "says nothing of the kind";
  EXPECT_EQ(parse_heartbeat(std::vector<std::uint8_t>{1, 2}), std::nullopt) << "a cut count says nothing either";
}

TEST(Messages, WhatAMemberHadNamesEachPlayerOnce) {
  auto body_of = [](const Bytes& frame) {
    auto d = decode_frame(frame);
    EXPECT_EQ(d.status, DecodeStatus::Ok);
    return std::vector<std::uint8_t>(d.frame.body.begin(), d.frame.body.end());
  };
  const std::vector<HadEntry> two{{7, 12}, {9, 0}};
  // Entries come back in the order given, and an empty list is a valid body.
  EXPECT_EQ(parse_had(body_of(encode_had(two))), two);
  EXPECT_EQ(parse_had(body_of(encode_had({}))), std::vector<HadEntry>{}) << "a member that has had nothing";
  std::vector<HadEntry> all;
  // Builds the largest list allowed: ids 1 to kMaxPlayers, each with seq id * 3.
  for (std::uint32_t id = 1; id <= kMaxPlayers; ++id) all.push_back({id, id * 3});
  EXPECT_EQ(parse_had(body_of(encode_had(all))), all);

  const struct {
    const char* what;
    std::vector<HadEntry> entries;
    std::size_t trim;
  } bad[] = {
      {"id 0", {{0, 5}}, 0},
      {"an id twice", {{7, 1}, {8, 2}, {7, 3}}, 0},
      {"a cut entry", {{7, 1}}, 3},
      {"one more than there are players", {}, 0},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    auto entries = c.entries;
    // An empty entry list marks the last case: the full list plus an id one past kMaxPlayers.
    if (entries.empty()) {
      entries = all;
      entries.push_back({kMaxPlayers + 1, 1});
    }
    Bytes body;
    // The body is written by hand, id then seq, each four bytes least significant first. This way
    // id 0, repeated ids and overlong lists reach the parser exactly as given.
    for (const auto& e : entries)
      for (std::uint32_t v : {e.id, e.seq})
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    // With trim 3, the last entry loses its final 3 bytes and so is cut short.
    body.resize(body.size() - c.trim);
    EXPECT_FALSE(parse_had(body));
  }
  // A frame sized for kMaxPlayers + 1 entries is already refused by decode_frame, before parse_had
  // sees it.
  EXPECT_EQ(decode_frame(with_body(header(1 + kHadEntrySize * (kMaxPlayers + 1), 19), kHadEntrySize * (kMaxPlayers + 1))).status,
            DecodeStatus::Bad)
      << "refused as a frame already";
}

TEST(Messages, AWrongMagicOrVersionIsNotAHello) {
  Hello h;
  Bytes f = encode(h);
  // Skipping 5 bytes drops the 4-byte length and the kind, leaving the body parse_hello reads. The
  // magic starts at offset 0, the version is at offset 4 and the mode at offset 6.
  Bytes body(f.begin() + 5, f.end());
  ASSERT_TRUE(parse_hello(body));
  Bytes magic = body;
  magic[0] = 'X';
  EXPECT_FALSE(parse_hello(magic));
  Bytes version = body;
  // A hello with a newer version is refused, unlike a greeting further down, which still parses
  // under another version.
  version[4] = kProtocolVersion + 1;
  EXPECT_FALSE(parse_hello(version));
  Bytes mode = body;
  mode[6] = 3;
  EXPECT_FALSE(parse_hello(mode));
}

TEST(Messages, DatagramsAreCheckedToTheByte) {
  SearchReply r;
  r.tcp_port = 1;
  r.name = u"abc";
  Bytes good = encode(r);
  ASSERT_TRUE(parse_search_reply(good));
  // Every cut of a valid reply, down to zero bytes, must fail, and so must one trailing byte. The
  // request and the reply each refuse the other's bytes.
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(parse_search_reply(std::span(good).first(n))) << n;
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(parse_search_reply(longer));
  Bytes request = encode(SearchRequest{});
  EXPECT_FALSE(parse_search_reply(request));
  EXPECT_FALSE(parse_search_request(good));
}

// The router's outside mapping rides after the name when the host has one;
// a reply without it (the older layout) still reads.
TEST(Messages, SearchRepliesMayCarryTheOutsideMapping) {
  SearchReply r;
  r.tcp_port = 27830;
  r.name = u"abc";
  const Bytes plain = encode(r);
  r.outside_address = {203, 0, 113, 9};
  r.outside_tcp_port = 27831;
  const Bytes mapped = encode(r);
  // The mapping adds 7 bytes after the name: a length byte, four address bytes and a two-byte
  // port. The bad cases below alter each of these parts.
  ASSERT_EQ(mapped.size(), plain.size() + 7);
  auto m = parse_search_reply(mapped);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->tcp_port, 27830);
  EXPECT_EQ(m->outside_address, r.outside_address);
  EXPECT_EQ(m->outside_tcp_port, 27831);
  // Cut anywhere: only the cut right after the name is a whole (plain) reply.
  for (std::size_t n = 0; n < mapped.size(); ++n) {
    auto cut = parse_search_reply(std::span(mapped).first(n));
    // Only the cut at the end of the plain reply parses. It then reports port 0, which means no
    // mapping.
    EXPECT_EQ(cut.has_value(), n == plain.size()) << n;
    if (cut) {
      EXPECT_EQ(cut->outside_tcp_port, 0);
    }
  }
  const std::size_t at = plain.size();  // where the mapping starts
  // The length byte must be exactly 6, the address must not be all zero and the port must not be
  // zero. Any of these breaks fails the whole reply.
  const std::pair<const char*, std::function<void(Bytes&)>> bads[] = {
      {"length too short", [&](Bytes& b) { b[at] = 5; }},
      {"length too long", [&](Bytes& b) { b[at] = 7; }},
      {"no address", [&](Bytes& b) { std::fill(b.begin() + at + 1, b.begin() + at + 5, 0); }},
      {"port 0", [&](Bytes& b) { b[at + 5] = b[at + 6] = 0; }},
  };
  for (const auto& [what, spoil] : bads) {
    Bytes bad = mapped;
    spoil(bad);
    EXPECT_FALSE(parse_search_reply(bad)) << what;
  }
  Bytes longer = mapped;
  longer.push_back(0);
  EXPECT_FALSE(parse_search_reply(longer));
  // Half a mapping (a port without an address) is not sent at all, so the
  // reply stays readable.
  r.outside_address = {};
  // With the address cleared but the port still set to 27831, the encoder writes no mapping at
  // all.
  EXPECT_EQ(encode(r), plain);
}

TEST(Messages, GreetingsCarryVersionSessionAndPasswordFlag) {
  Greeting g;
  g.application = kTarvikApplication;
  g.instance[7] = 0x33;
  Bytes gf = encode(g);
  auto gd = decode_frame(gf);
  ASSERT_EQ(gd.status, DecodeStatus::Ok);
  ASSERT_EQ(gd.frame.kind, Kind::Greeting);
  auto gb = parse_greeting(gd.frame.body);
  ASSERT_TRUE(gb);
  EXPECT_EQ(gb->version, kProtocolVersion);
  EXPECT_EQ(gb->application, g.application);
  EXPECT_EQ(gb->instance, g.instance);
  // Another version still parses, so that its sender can be told.
  g.version = 7;
  // The version is read but not checked while parsing, so a caller can answer a sender running
  // another version.
  EXPECT_EQ(parse_greeting(decode_frame(encode(g)).frame.body)->version, 7);

  GreetingReply r;
  r.status = GreetingStatus::TooManyTries;
  r.instance[0] = 0x99;
  r.flags = kGreetingPasswordRequired;
  Bytes rf = encode(r);
  auto rd = decode_frame(rf);
  ASSERT_EQ(rd.status, DecodeStatus::Ok);
  auto rb = parse_greeting_reply(rd.frame.body);
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->status, GreetingStatus::TooManyTries);
  EXPECT_EQ(rb->instance, r.instance);
  EXPECT_EQ(rb->flags, kGreetingPasswordRequired);
  // The newest status, the listener's "busy, try again shortly", is one of ours.
  r.status = GreetingStatus::Busy;
  EXPECT_EQ(parse_greeting_reply(decode_frame(encode(r)).frame.body)->status, GreetingStatus::Busy);

  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // These are offsets into the reply body: the magic at 0, the status at 6 and the flags at 23.
  // Status values 0 and 7 are unknown, and flag bit 2 is not a defined flag.
  const Case bad[] = {
      {"wrong magic", 0, 'X'},
      {"status zero", 6, 0},
      {"unknown status", 6, 7},
      {"unknown flag", 23, 2},
  };
  Bytes body(rf.begin() + 5, rf.end());
  for (const auto& c : bad) {
    Bytes b = body;
    b[c.offset] = c.value;
    EXPECT_FALSE(parse_greeting_reply(b)) << c.what;
  }
}

// A member coming back says so in its greeting, by one byte more; a join's
// greeting keeps its size, and the byte is there for a rejoin alone.
TEST(Messages, ARejoinOrASearchSaysSoInItsGreeting) {
  Greeting g;
  g.application = kTarvikApplication;
  const Bytes join = encode(g);
  // A join greeting is exactly the length, the kind and kGreetingSize. Rejoin and Search each add
  // a single mode byte at the end.
  EXPECT_EQ(join.size(), kLengthSize + 1 + kGreetingSize);
  EXPECT_EQ(parse_greeting(decode_frame(join).frame.body)->mode, HelloMode::Join);
  for (HelloMode mode : {HelloMode::Rejoin, HelloMode::Search}) {
    g.mode = mode;
    const Bytes more = encode(g);
    ASSERT_EQ(more.size(), join.size() + 1);
    auto d = decode_frame(more);
    ASSERT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_EQ(parse_greeting(d.frame.body)->mode, mode);
  }
  // The aggregate is filled as version, application, instance and mode.
  const Bytes rejoin = encode(Greeting{kProtocolVersion, kTarvikApplication, {}, HelloMode::Rejoin});
  // In that extra byte, the values 0, 1 and 4 are refused, although the Rejoin and Search values
  // tested above pass.
  for (std::uint8_t mode : {0, 1, 4}) {
    Bytes body(rejoin.begin() + 5, rejoin.end());
    body.back() = mode;
    EXPECT_FALSE(parse_greeting(body)) << int(mode);
  }
  // Two bytes past the greeting are refused. Only one extra byte is ever allowed.
  Bytes two_more(rejoin.begin() + 5, rejoin.end());
  two_more.push_back(2);
  EXPECT_FALSE(parse_greeting(two_more));
}

TEST(Messages, ASearchAnswerOverAConnectionIsTheSearchReply) {
  SearchReply r;
  r.application = kTarvikApplication;
  r.flags = 0x400;
  r.max_players = 50;
  r.current_players = 3;
  r.tcp_port = 27830;
  r.name = u"ラウンジ";
  // The same fields as a search reply are framed as Kind::SearchAnswer for a connection, rather
  // than sent as a datagram.
  const Bytes frame = encode_search_answer(r);
  auto d = decode_frame(frame);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_EQ(d.frame.kind, Kind::SearchAnswer);
  auto back = parse_search_answer(d.frame.body);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, r.name);
  EXPECT_EQ(back->current_players, 3u);
  EXPECT_EQ(back->flags, 0x400u);
  // Cutting one byte from the body fails the parse. A SearchAnswer frame with an empty body is
  // refused by decode_frame already.
  Bytes cut(d.frame.body.begin(), d.frame.body.end() - 1);
  EXPECT_FALSE(parse_search_answer(cut));
  EXPECT_EQ(decode_frame(encode_frame(Kind::SearchAnswer)).status, DecodeStatus::Bad) << "an empty answer";
}

TEST(Messages, ANewTokenAndAPlayersNewVerifier) {
  Token t{};
  t[0] = 1;
  t[15] = 0xF0;
  const Bytes tf = encode_new_token(t);
  auto td = decode_frame(tf);
  ASSERT_EQ(td.status, DecodeStatus::Ok);
  ASSERT_EQ(td.frame.kind, Kind::NewToken);
  EXPECT_EQ(parse_new_token(td.frame.body), t);

  PlayerVerifier v;
  v.id = 0x01020304;
  v.verifier[31] = 0xAB;
  const Bytes vf = encode(v);
  auto vd = decode_frame(vf);
  ASSERT_EQ(vd.status, DecodeStatus::Ok);
  ASSERT_EQ(vd.frame.kind, Kind::Verifier);
  auto vb = parse_player_verifier(vd.frame.body);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->id, v.id);
  EXPECT_EQ(vb->verifier, v.verifier);
  // A verifier is counted for a resume like the news of players.
  EXPECT_TRUE(resumable(Kind::Verifier));
  EXPECT_FALSE(resumable(Kind::NewToken));
  // Id 0 still encodes, but parse_player_verifier refuses it, so the check lives on the reading
  // side.
  v.id = 0;
  const Bytes nobody = encode(v);
  EXPECT_FALSE(parse_player_verifier(Bytes(nobody.begin() + 5, nobody.end())));
  // A token frame one byte short and a verifier frame one byte long are both Bad at decode_frame:
  // each kind has a fixed size.
  EXPECT_EQ(decode_frame(with_body(header(kNewTokenSize, static_cast<std::uint8_t>(Kind::NewToken)), kNewTokenSize - 1)).status, DecodeStatus::Bad);
  EXPECT_EQ(decode_frame(with_body(header(kVerifierSize + 2, static_cast<std::uint8_t>(Kind::Verifier)), kVerifierSize + 1)).status, DecodeStatus::Bad);
}

TEST(HostPort, ParsesWhatTheUserTypes) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
  };
  // Each port-less case expects 27830, the kDefaultPort passed in. A bare IPv6 address gets no
  // port, because its colons cannot be told apart from a port separator; a port must follow
  // brackets. Brackets around a name, spaces and ';' are refused.
  const Case cases[] = {
      {"example.org", true, "example.org", 27830},
      {"example.org:4000", true, "example.org", 4000},
      {" 192.168.1.5 ", true, "192.168.1.5", 27830},
      {"192.168.1.5:65535", true, "192.168.1.5", 65535},
      {"::1", true, "::1", 27830},
      {"fe80::1%eth0", true, "fe80::1%eth0", 27830},
      {"[::1]", true, "::1", 27830},
      {"[2001:db8::5]:4000", true, "2001:db8::5", 4000},
      {"", false, "", 0},
      {"   ", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:12a", false, "", 0},
      {"host:999999", false, "", 0},
      {":4000", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},
      {"[host]:4000", false, "", 0},
      {"a b", false, "", 0},
      {"host;rm", false, "", 0},
  };
  for (const auto& c : cases) {
    auto r = parse_host_port(c.text, kDefaultPort);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    // Refused texts give no host or port to compare, so only has_value was checked.
    if (!c.ok) continue;
    EXPECT_EQ(r->host, c.host) << c.text;
    EXPECT_EQ(r->port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace tarvik::net::wire
