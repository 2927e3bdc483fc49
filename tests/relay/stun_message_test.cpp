// SPDX-License-Identifier: GPL-3.0-or-later
// The relay's message codec and what this client reads from each answer:
// every length checked, every value of the wrong size or kind refused.
#include <gtest/gtest.h>

#include "relay/stun_message.h"
#include "relay/turn_answers.h"

using namespace tarvik::relay;
using asio::ip::make_address;
using asio::ip::tcp;

namespace {

// The transaction id for every message built here. read_address takes it too, because the masking
// of IPv6 addresses uses the transaction id.
const TransactionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The key the integrity test signs with. A copy with one bit flipped serves as the wrong key.
const IntegrityKey kKey = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};

// Builds a bare 20-byte header: type and body length big-endian, then the magic cookie, then kId.
// The body length is written as given, so a test can claim a body that the bytes do not hold.
Bytes header(std::uint16_t type, std::uint16_t body) {
  Bytes b = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(body >> 8),
             static_cast<std::uint8_t>(body), 0x21, 0x12, 0xA4, 0x42};
  b.insert(b.end(), kId.begin(), kId.end());
  return b;
}

// Appends raw bytes to a copy of b, for hand-built attributes.
Bytes with(Bytes b, std::initializer_list<std::uint8_t> tail) {
  b.insert(b.end(), tail);
  return b;
}

// Builds an error answer with the code split into class and number, so 486 becomes {0, 0, 4, 86},
// plus any text attributes. It is signed only when a key is given.
Bytes error_answer(Method method, int code, std::initializer_list<std::pair<std::uint16_t, std::string>> texts = {},
                   std::optional<IntegrityKey> key = std::nullopt) {
  MessageWriter w(method, MessageClass::Error, kId);
  const std::uint8_t error[4] = {0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
  w.add(attribute::kErrorCode, error);
  for (const auto& [type, text] : texts) w.add_text(type, text);
  return key ? w.finish(*key) : w.finish();
}

}  // namespace

// message_size tells three outcomes apart: nullopt while fewer than 20 bytes are present, 0 for
// input that cannot be a message, and otherwise the size of header plus body.
TEST(StunMessage, SizeOfTheMessageAtTheFront) {
  struct Case {
    const char* what;
    Bytes in;
    std::optional<std::size_t> size;
  };
  // A body of 8 gives 20 + 8 = 28 even with 3 more bytes behind it. A body length that is not a
  // multiple of 4 is refused, and so is a length of kMaxMessage itself.
  const Case cases[] = {
      {"header not all there", Bytes(19, 0), std::nullopt},
      {"empty body", header(0x0101, 0), 20},
      {"body of two words, more input after it", with(header(0x0101, 8), {1, 2, 3}), 28},
      {"a top bit set (channel data, or no message at all)", header(0x4101, 0), 0},
      {"wrong magic cookie", [] { Bytes b = header(0x0101, 0); b[4] = 0; return b; }(), 0},
      {"body not a whole number of words", header(0x0101, 6), 0},
      {"longer than any answer a relay gives", header(0x0101, kMaxMessage), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(message_size(c.in), c.size) << c.what;
}

// Unlike message_size, parse wants the input to be exactly one message, with each attribute,
// padding included, ending inside the body.
TEST(StunMessage, ParseTakesOnlyAttributesThatFitTheBody) {
  struct Case {
    const char* what;
    Bytes in;
    bool ok;
  };
  // Traces: a body of 8 holds a 4-byte attribute header plus a length-3 value padded to 4, so it
  // fits. A length of 5 pads to 8 and needs 12 bytes, and a length of 8 needs 12 as well, so
  // neither fits in 8.
  const Case cases[] = {
      {"one attribute, padded", with(header(0x0113, 8), {0x00, 0x15, 0x00, 0x03, 'a', 'b', 'c', 0}), true},
      {"attribute header cut", with(header(0x0113, 4), {0x00, 0x15, 0x00, 0x04}), false},
      {"value longer than the body", with(header(0x0113, 8), {0x00, 0x15, 0x00, 0x08, 'a', 'b', 'c', 'd'}), false},
      {"padding beyond the body", with(header(0x0113, 8), {0x00, 0x15, 0x00, 0x05, 'a', 'b', 'c', 'd'}), false},
      {"input longer than the message", with(header(0x0113, 0), {0, 0, 0, 0}), false},
      {"input shorter than the message", header(0x0113, 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.in).has_value(), c.ok) << c.what;
}

// Writes one attribute of each kind the client uses and reads every one back from the parsed
// bytes.
TEST(StunMessage, WrittenMessageReadsBack) {
  MessageWriter w(Method::Connect, MessageClass::Request, kId);
  w.add_u32(attribute::kConnectionId, 0xDEADBEEF);
  w.add_text(attribute::kUsername, "alice");  // padded to 8
  w.add_address(attribute::kXorPeerAddress, tcp::endpoint(make_address("61.10.0.100"), 50000));
  w.add_address(attribute::kXorRelayedAddress, tcp::endpoint(make_address("2001:db8::7"), 443));
  Bytes bytes = w.finish();
  auto m = parse(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, static_cast<std::uint16_t>(Method::Connect));
  EXPECT_EQ(m->message_class, MessageClass::Request);
  EXPECT_EQ(m->transaction, kId);
  EXPECT_EQ(read_u32(*m->find(attribute::kConnectionId)), 0xDEADBEEF);
  EXPECT_EQ(read_text(*m->find(attribute::kUsername)), "alice");
  // Masked addresses are read back with the same transaction id they were written under.
  EXPECT_EQ(read_address(*m->find(attribute::kXorPeerAddress), kId),
            tcp::endpoint(make_address("61.10.0.100"), 50000));
  EXPECT_EQ(read_address(*m->find(attribute::kXorRelayedAddress), kId),
            tcp::endpoint(make_address("2001:db8::7"), 443));

  // Class bits sit between the method's: a success and an error of Allocate.
  EXPECT_EQ((MessageWriter(Method::Allocate, MessageClass::Success, kId).finish()[0] << 8 |
             MessageWriter(Method::Allocate, MessageClass::Success, kId).finish()[1]),
            0x0103);
  // An indication sets class bit 0x0010 where a success sets 0x0100. So ConnectionAttempt's 0x000C
  // becomes 0x001C, just as Allocate's 0x0003 became 0x0103 above.
  auto error = MessageWriter(Method::ConnectionAttempt, MessageClass::Indication, kId).finish();
  EXPECT_EQ(error[0] << 8 | error[1], 0x001C);
}

// The attribute is type 0x0020 with length 8: family 1, then the port and address XORed with the
// cookie. 0xA147 ^ 0x2112 = 0x8055 = 32853, and 0xE112A643 ^ 0x2112A442 = 0xC0000201, which is
// 192.0.2.1.
TEST(StunMessage, MaskedAddressAsPublishedExample) {
  // 192.0.2.1 port 32853, masked with the magic cookie.
  Bytes bytes = with(header(0x0101, 12), {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xA1, 0x47, 0xE1, 0x12, 0xA6, 0x43});
  auto m = parse(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(read_address(*m->find(attribute::kXorMappedAddress), m->transaction),
            tcp::endpoint(make_address("192.0.2.1"), 32853));
}

TEST(StunMessage, ValuesOfTheWrongSizeOrKindAreRefused) {
  Bytes three = {1, 2, 3};
  Bytes five = {1, 2, 3, 4, 5};
  // read_u32 takes exactly four bytes: both three and five are refused.
  EXPECT_FALSE(read_u32({attribute::kLifetime, three}));
  EXPECT_FALSE(read_u32({attribute::kLifetime, five}));

  struct AddressCase {
    const char* what;
    Bytes value;
  };
  // An address value has a 4-byte head holding a reserved byte, the family and the port, then 4
  // address bytes for family 1 or 16 for family 2. A length that does not match the family is
  // refused, and so is any other family.
  const AddressCase addresses[] = {
      {"too short for a header", {0, 1, 0}},
      {"IPv4 with a byte missing", {0, 1, 0xA1, 0x47, 0xE1, 0x12, 0xA6}},
      {"IPv4 with IPv6's length", [] { Bytes b(20, 0); b[1] = 1; return b; }()},
      {"IPv6 with IPv4's length", {0, 2, 0xA1, 0x47, 0xE1, 0x12, 0xA6, 0x43}},
      {"unknown family", {0, 3, 0xA1, 0x47, 0xE1, 0x12, 0xA6, 0x43}},
  };
  for (const auto& c : addresses)
    EXPECT_FALSE(read_address({attribute::kXorPeerAddress, c.value}, kId)) << c.what;

  struct ErrorCase {
    const char* what;
    Bytes value;
    std::optional<int> code;
  };
  // The value is two zero bytes, the class (3 to 6) and the number (0 to 99), optionally followed
  // by a reason, so 401 is {0, 0, 4, 1}.
  const ErrorCase errors[] = {
      {"401 with a reason", {0, 0, 4, 1, 'U', 'n', 'a', 'u'}, 401},
      {"486 without a reason", {0, 0, 4, 86}, 486},
      {"too short", {0, 0, 4}, std::nullopt},
      {"class below 3", {0, 0, 2, 0}, std::nullopt},
      {"class above 6", {0, 0, 7, 0}, std::nullopt},
      {"number above 99", {0, 0, 4, 100}, std::nullopt},
  };
  for (const auto& c : errors) {
    auto e = read_error_code({attribute::kErrorCode, c.value});
    // Only the code is compared, so a refused value lines up with a nullopt expectation.
    EXPECT_EQ(e ? std::optional<int>(e->code) : std::nullopt, c.code) << c.what;
  }

  // A text value may hold no zero byte and at most kMaxTextAttribute bytes; a value of exactly
  // that length is accepted.
  Bytes with_nul = {'a', 0, 'b'};
  Bytes overlong(kMaxTextAttribute + 1, 'x');
  Bytes longest(kMaxTextAttribute, 'x');
  EXPECT_FALSE(read_text({attribute::kNonce, with_nul}));
  EXPECT_FALSE(read_text({attribute::kNonce, overlong}));
  EXPECT_TRUE(read_text({attribute::kNonce, longest}));
}

TEST(StunMessage, IntegrityHoldsOnlyForTheKeyAndTheBytesSigned) {
  MessageWriter w(Method::Refresh, MessageClass::Success, kId);
  w.add_u32(attribute::kLifetime, 600);
  Bytes good = w.finish(kKey);
  auto m = parse(good);
  ASSERT_TRUE(m);
  EXPECT_TRUE(integrity_ok(*m, kKey));

  IntegrityKey other = kKey;
  other[0] ^= 1;
  EXPECT_FALSE(integrity_ok(*m, other));

  // The body starts with the lifetime's 4-byte attribute header, so offset 7 is the last byte of
  // its value. After the flip, the signature no longer matches the signed bytes.
  Bytes changed = good;
  changed[kHeaderSize + 7] ^= 1;  // the lifetime
  EXPECT_FALSE(integrity_ok(*parse(changed), kKey));

  // A message with no integrity attribute at all fails the check rather than passing unchecked.
  Bytes unsigned_message = MessageWriter(Method::Refresh, MessageClass::Success, kId).finish();
  EXPECT_FALSE(integrity_ok(*parse(unsigned_message), kKey));

  // What follows the signature is nobody's word: it is not read. A
  // fingerprint may follow.
  Bytes appended = good;
  // Appends a second lifetime attribute (type 0x000D, length 4, value 1) after the signature.
  for (std::uint8_t b : {0x00, 0x0D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}) appended.push_back(b);
  // Only the low byte of the body length is rewritten. That is enough while the body stays under
  // 256 bytes, as it does here.
  appended[3] = static_cast<std::uint8_t>(appended.size() - kHeaderSize);
  auto tail = parse(appended);
  ASSERT_TRUE(tail);
  // The message still parses, and the lifetime read is the signed 600: the appended 1 is dropped,
  // leaving a single lifetime attribute.
  EXPECT_EQ(read_u32(*tail->find(attribute::kLifetime)), 600u);
  EXPECT_EQ(std::count_if(tail->attributes.begin(), tail->attributes.end(),
                          [](const Attribute& a) { return a.type == attribute::kLifetime; }),
            1);
}

// read_answer sorts an answer for the expected method into success, challenge, stale nonce or
// failure. The key is given only when the request was signed, and then a success must carry a
// signature under that key.
TEST(TurnAnswers, EachAnswerToARequest) {
  MessageWriter ok_signed(Method::Allocate, MessageClass::Success, kId);
  const Bytes success_signed = ok_signed.finish(kKey);
  const Bytes success_unsigned = MessageWriter(Method::Allocate, MessageClass::Success, kId).finish();
  const std::pair<std::uint16_t, std::string> realm{attribute::kRealm, "tarvik.test"};
  const std::pair<std::uint16_t, std::string> nonce{attribute::kNonce, "abc123"};

  struct Case {
    const char* what;
    Bytes answer;
    bool signed_request;
    Answer::Kind kind;
    RelayFailure failure;
    int code;
  };
  // A 401 is a challenge only when it carries realm and nonce and answers an unsigned request; to
  // a signed request it means wrong credentials. A 438 must bring a new nonce. A malformed error
  // keeps its code, while an error with no code reports 0.
  const Case cases[] = {
      {"success, signed by the key", success_signed, true, Answer::Kind::Success, RelayFailure::None, 0},
      {"success to a signed request without a signature", success_unsigned, true, Answer::Kind::Failure,
       RelayFailure::Garbage, 0},
      {"success to an unsigned request", success_unsigned, false, Answer::Kind::Success, RelayFailure::None, 0},
      {"401 with realm and nonce: the challenge", error_answer(Method::Allocate, 401, {realm, nonce}), false,
       Answer::Kind::Challenge, RelayFailure::None, 401},
      {"401 without a nonce", error_answer(Method::Allocate, 401, {realm}), false, Answer::Kind::Failure,
       RelayFailure::Garbage, 401},
      {"401 to signed credentials: they are wrong", error_answer(Method::Allocate, 401, {realm, nonce}), true,
       Answer::Kind::Failure, RelayFailure::WrongCredentials, 401},
      {"438 with a new nonce", error_answer(Method::Allocate, 438, {nonce}), true, Answer::Kind::StaleNonce,
       RelayFailure::None, 438},
      {"438 without one", error_answer(Method::Allocate, 438), true, Answer::Kind::Failure, RelayFailure::Garbage, 438},
      {"403", error_answer(Method::Allocate, 403), true, Answer::Kind::Failure, RelayFailure::Forbidden, 403},
      {"486", error_answer(Method::Allocate, 486), true, Answer::Kind::Failure, RelayFailure::Quota, 486},
      {"442: no TCP relaying here", error_answer(Method::Allocate, 442), true, Answer::Kind::Failure,
       RelayFailure::Refused, 442},
      {"error without a code", MessageWriter(Method::Allocate, MessageClass::Error, kId).finish(), true,
       Answer::Kind::Failure, RelayFailure::Garbage, 0},
      {"an answer to another method", MessageWriter(Method::Refresh, MessageClass::Success, kId).finish(kKey), true,
       Answer::Kind::Failure, RelayFailure::Garbage, 0},
      {"a request instead of an answer", MessageWriter(Method::Allocate, MessageClass::Request, kId).finish(), false,
       Answer::Kind::Failure, RelayFailure::Garbage, 0},
  };
  for (const auto& c : cases) {
    auto m = parse(c.answer);
    ASSERT_TRUE(m) << c.what;
    // std::optional(kKey) deduces optional<IntegrityKey>, so both arms of the conditional share
    // one type.
    Answer a = read_answer(*m, Method::Allocate, c.signed_request ? std::optional(kKey) : std::nullopt);
    EXPECT_EQ(a.kind, c.kind) << c.what;
    EXPECT_EQ(a.failure, c.failure) << c.what;
    EXPECT_EQ(a.code, c.code) << c.what;
  }
  // Passing {} gives no key, as for an unsigned request. The challenge then hands back the realm
  // and nonce to sign with.
  auto challenge = read_answer(*parse(error_answer(Method::Allocate, 401, {realm, nonce})), Method::Allocate, {});
  EXPECT_EQ(challenge.realm, "tarvik.test");
  EXPECT_EQ(challenge.nonce, "abc123");
}

TEST(TurnAnswers, AllocatedRefreshedConnectedAndAttempt) {
  const tcp::endpoint relayed(make_address("61.10.0.100"), 50123);
  // Builds a signed Allocate success with an optional relayed address, a lifetime, and a mapped
  // address that read_allocated does not need.
  auto allocated = [&](bool with_relayed, std::uint32_t lifetime, tcp::endpoint where) {
    MessageWriter w(Method::Allocate, MessageClass::Success, kId);
    if (with_relayed) w.add_address(attribute::kXorRelayedAddress, where);
    w.add_u32(attribute::kLifetime, lifetime);
    w.add_address(attribute::kXorMappedAddress, tcp::endpoint(make_address("61.10.0.1"), 40000));
    return w.finish(kKey);
  };
  Bytes good = allocated(true, 600, relayed);
  auto a = read_allocated(*parse(good));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->relayed, relayed);
  EXPECT_EQ(a->lifetime, std::chrono::seconds(600));
  Bytes no_relayed = allocated(false, 600, relayed);
  Bytes no_time = allocated(true, 0, relayed);
  Bytes no_port = allocated(true, 600, tcp::endpoint(make_address("61.10.0.100"), 0));
  Bytes anywhere = allocated(true, 600, tcp::endpoint(make_address("0.0.0.0"), 50123));
  // read_allocated refuses each incomplete answer: no relayed address, a lifetime of 0, port 0, or
  // the unspecified address 0.0.0.0.
  EXPECT_FALSE(read_allocated(*parse(no_relayed)));
  EXPECT_FALSE(read_allocated(*parse(no_time)));
  EXPECT_FALSE(read_allocated(*parse(no_port)));
  EXPECT_FALSE(read_allocated(*parse(anywhere)));

  MessageWriter refreshed(Method::Refresh, MessageClass::Success, kId);
  refreshed.add_u32(attribute::kLifetime, 300);
  Bytes r = refreshed.finish(kKey);
  // read_refreshed returns the lifetime in seconds, and nothing when the lifetime is missing.
  EXPECT_EQ(read_refreshed(*parse(r)), std::chrono::seconds(300));
  Bytes r_none = MessageWriter(Method::Refresh, MessageClass::Success, kId).finish(kKey);
  EXPECT_FALSE(read_refreshed(*parse(r_none)));

  MessageWriter connected(Method::Connect, MessageClass::Success, kId);
  connected.add_u32(attribute::kConnectionId, 77);
  Bytes c = connected.finish(kKey);
  // read_connected returns the connection id from a Connect success.
  EXPECT_EQ(read_connected(*parse(c)), 77u);

  // Builds a ConnectionAttempt of the given class, with or without its id and peer.
  auto attempt = [&](MessageClass k, bool with_id, bool with_peer) {
    MessageWriter w(Method::ConnectionAttempt, k, kId);
    if (with_id) w.add_u32(attribute::kConnectionId, 9);
    if (with_peer) w.add_address(attribute::kXorPeerAddress, relayed);
    return w.finish();
  };
  Bytes good_attempt = attempt(MessageClass::Indication, true, true);
  auto got = read_connection_attempt(*parse(good_attempt));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->connection_id, 9u);
  EXPECT_EQ(got->peer, relayed);
  Bytes as_request = attempt(MessageClass::Request, true, true);
  Bytes no_id = attempt(MessageClass::Indication, false, true);
  Bytes no_peer = attempt(MessageClass::Indication, true, false);
  // Only an indication carrying both id and peer is taken: the request form, or either field
  // missing, yields nothing.
  EXPECT_FALSE(read_connection_attempt(*parse(as_request)));
  EXPECT_FALSE(read_connection_attempt(*parse(no_id)));
  EXPECT_FALSE(read_connection_attempt(*parse(no_peer)));
}
