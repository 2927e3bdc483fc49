// SPDX-License-Identifier: GPL-3.0-or-later
// Invite links: what they carry comes back as it went, and every malformed
// link is refused for its own reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "invite/base64.h"
#include "invite/crc32.h"
#include "invite/invite_link.h"

namespace tarvik::invite {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The URL-safe alphabet in value order: the letter at index n stands for the 6-bit value n, so the
// letter after a given one stands for a value one higher.
constexpr std::string_view kUrlLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// A nonzero instance, because a link whose instance is all zero is refused as Damaged.
constexpr net::Guid kInstance = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A key of exactly kSize bytes, all equal to fill; with the right size the result of from_bytes is
// present and may be dereferenced.
LoungeSecret key_of(std::uint8_t fill) { return *LoungeSecret::from_bytes(Bytes(LoungeSecret::kSize, fill)); }

WayIn way(WayIn::Kind kind, std::string_view address, std::uint16_t port) {
  return {kind, *address_from_text(address), port};
}

// A relay with a fixed port, expiry and password; the round-trip test expects user() to give the
// expiry followed by ":tarvik".
RelayWayIn relay(std::string host) {
  RelayWayIn r;
  r.host = std::move(host);
  r.port = 3478;
  r.expires_at = 1735689600;
  r.password = "uQ7sL7b6k9gB7m0KtIm6gVp5d8J=";  // base64 of 20 bytes, as HMAC-SHA1 makes
  return r;
}

// The baseline link: one LAN and one outside IPv4 way and a key, which most tests copy and then
// change.
InviteLink private_lounge() {
  InviteLink link;
  link.instance = kInstance;
  link.ways = {way(WayIn::Kind::Lan, "192.168.1.20", 27830), way(WayIn::Kind::Outside, "203.0.113.5", 40001)};
  link.key = key_of(0x5A);
  return link;
}

// A link of raw fields (tag, value), with a right length and checksum
// unless told otherwise.
struct Field {
  std::uint8_t tag;
  // raw_bytes writes the value's length into one byte, so a value must stay under 256 bytes.
  Bytes value;
};

Bytes address_port(std::string_view address, std::uint16_t port) {
  // The address bytes, 4 or 16 depending on which alternative the variant holds, then the port
  // high byte first: 27830 is 0x6CB6, giving 0x6C and 0xB6.
  Bytes b = std::visit([](const auto& a) { return Bytes(a.begin(), a.end()); }, *address_from_text(address));
  b.push_back(static_cast<std::uint8_t>(port >> 8));
  b.push_back(static_cast<std::uint8_t>(port));
  return b;
}

// Sets the length byte and the checksum of a link's bytes (its last four).
Bytes sealed(Bytes b, int length_off_by = 0) {
  // Byte 1 holds the length of the whole link, checksum included; a nonzero length_off_by writes a
  // wrong length while the checksum still matches, so only the length check can refuse it.
  b[1] = static_cast<std::uint8_t>(static_cast<int>(b.size()) + length_off_by);
  // CRC-32 over every byte except the last four, stored in those four high byte first: shifts of
  // 24, 16, 8 and 0.
  const std::uint32_t c = crc32(std::span(b).first(b.size() - 4));
  for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<std::uint8_t>(c >> (24 - 8 * i));
  return b;
}

// Layout: version, length, the 16 instance bytes, then tag-length-value fields, then four checksum
// bytes that the resize reserves and sealed fills in.
Bytes raw_bytes(const std::vector<Field>& fields, std::uint8_t version = kLinkVersion, net::Guid instance = kInstance) {
  Bytes b{version, 0};
  b.insert(b.end(), instance.begin(), instance.end());
  for (const Field& f : fields) {
    b.push_back(f.tag);
    b.push_back(static_cast<std::uint8_t>(f.value.size()));
    b.insert(b.end(), f.value.begin(), f.value.end());
  }
  b.resize(b.size() + 4);
  return sealed(std::move(b));
}

// The text form is the 7-character prefix followed by unpadded URL base64; that is why tests skip
// the first 7 characters.
std::string text_of(const Bytes& b) { return "tarvik:" + base64_encode(b, Base64Alphabet::UrlUnpadded); }

std::string raw_link(const std::vector<Field>& fields, std::uint8_t version = kLinkVersion,
                     net::Guid instance = kInstance) {
  return text_of(raw_bytes(fields, version, instance));
}

// Tag 1 carries a LAN address and port, and tag 6 carries the key, as the cases below use them.
const Field kLanWay{1, address_port("192.168.1.20", 27830)};
const Field kKey{6, Bytes(LoungeSecret::kSize, 0x5A)};

// A relay value: the host bytes, then two port bytes and four expiry bytes, then password_size
// bytes of 0x33; sizes of 15 and 33 land just outside what the reader accepts.
Bytes relay_value(Bytes host, std::size_t password_size = 20) {
  Bytes v = std::move(host);
  for (std::uint8_t b : {0x0D, 0x96, 0x67, 0x75, 0xF6, 0x00}) v.push_back(b);  // port 3478, an expiry
  v.resize(v.size() + password_size, 0x33);
  return v;
}

// A host given by name: kind 3, one length byte, then the characters as they stand.
Bytes named(std::string_view name) {
  Bytes v{3, static_cast<std::uint8_t>(name.size())};
  for (char c : name) v.push_back(static_cast<std::uint8_t>(c));
  return v;
}

TEST(InviteLink, CarriesEveryWayInAndTheKey) {
  InviteLink full = private_lounge();
  full.ways.push_back(way(WayIn::Kind::Lan, "fd00::20", 27830));
  full.ways.push_back(way(WayIn::Kind::Global, "2001:db8::20", 27830));
  full.ways.push_back(way(WayIn::Kind::GlobalUnconfirmed, "2001:db8::21", 27831));
  InviteLink public_lounge = private_lounge();
  public_lounge.key.reset();
  InviteLink by_address = full;
  by_address.relay = relay("61.10.0.100");
  by_address.ways.push_back(way(WayIn::Kind::Relayed, "61.10.0.100", 50123));
  InviteLink by_ipv6 = full;
  by_ipv6.relay = relay("2001:db8::100");
  by_ipv6.ways.push_back(way(WayIn::Kind::Relayed, "2001:db8::100", 50123));
  InviteLink by_name = full;
  by_name.relay = relay("turn.example.org");
  InviteLink relay_only;
  relay_only.instance = kInstance;
  relay_only.relay = relay("turn.example.org");
  relay_only.ways = {way(WayIn::Kind::Relayed, "61.10.0.100", 50123)};

  // Each shape must read back equal to what was written and fit kMaxLinkChars: with and without a
  // key, a relay given by IPv4, IPv6 or name, and a relay with no direct way at all.
  for (const InviteLink& link : {private_lounge(), full, public_lounge, by_address, by_ipv6, by_name, relay_only}) {
    const std::string text = write_link(link);
    SCOPED_TRACE(text);
    EXPECT_LE(text.size(), kMaxLinkChars);
    const LinkReading read = read_link(text);
    ASSERT_TRUE(read.link);
    EXPECT_EQ(*read.link, link);
  }
  EXPECT_EQ(read_link(write_link(by_name)).link->relay->user(), "1735689600:tarvik");
}

TEST(InviteLink, FitsInAChatLine) {
  // What a host behind a home router shares; with IPv6, the relay and its
  // address there too.
  EXPECT_LE(write_link(private_lounge()).size(), 90u);
  InviteLink everything = private_lounge();
  everything.ways.push_back(way(WayIn::Kind::Global, "2001:db8::20", 27830));
  everything.ways.push_back(way(WayIn::Kind::Relayed, "61.10.0.100", 50123));
  everything.relay = relay("61.10.0.100");
  // 117 bytes make exactly 117 × 4 / 3 = 156 base64 letters; with the 7-character prefix that is
  // 163.
  EXPECT_LE(write_link(everything).size(), 163u);  // 117 bytes
}

// Blanks around the link and an upper-case scheme, as a chat line may add, must still be read.
TEST(InviteLink, TakesWhatAChatLineAddsAround) {
  const std::string text = write_link(private_lounge());
  std::string upper = text;
  upper.replace(0, 7, "TARVIK:");
  for (const std::string& pasted : {"  " + text + "\r\n", "\t" + text, upper}) {
    EXPECT_TRUE(looks_like_link(pasted)) << pasted;
    EXPECT_TRUE(read_link(pasted).link) << pasted;
  }
}

TEST(InviteLink, RefusesEachMalformedLinkForItsReason) {
  const std::string good = write_link(private_lounge());
  // An unused bit of the last letter set: the same bytes in another text.
  std::string noncanonical = raw_link({kLanWay, kKey, {9, {}}});
  // A letter count after the prefix that is not a multiple of 4 means the last group is partial,
  // so its last letter has low bits that carry no data.
  ASSERT_NE((noncanonical.size() - 7) % 4, 0u) << "needs a last group with unused bits";
  // Raising the last letter by one value sets its lowest unused bit, which is zero in the written
  // form; the bytes stay the same, but the text is no longer the canonical one.
  noncanonical.back() = kUrlLetters[kUrlLetters.find(noncanonical.back()) + 1];
  // Bytes 0xFB make '-' and '_', which the standard alphabet writes '+' and '/'.
  std::string standard_letters = raw_link({kLanWay, {9, Bytes(60, 0xFB)}});
  std::replace(standard_letters.begin(), standard_letters.end(), '-', '+');
  std::replace(standard_letters.begin(), standard_letters.end(), '_', '/');
  Bytes field_over_the_end = raw_bytes({kLanWay});
  // Inserts before the checksum a tag-6 field that claims 40 bytes but has 2; sealed then fixes
  // the length and checksum, so only the overrun is wrong.
  field_over_the_end.insert(field_over_the_end.end() - 4, {6, 40, 1, 2});  // says 40 bytes, has 2
  std::vector<Field> nine_ways(9, kLanWay);

  struct Case {
    const char* what;
    std::string text;
    LinkRefusal refusal;
  };
  // The refusal depends on the case: text that is not this scheme is NotOurs, too little data is
  // CutShort, extra letters or too many ways are TooLong, bad letters and inconsistent structure
  // are Damaged; a short text with an unknown version is still UnknownVersion.
  const Case cases[] = {
      {"empty", "", LinkRefusal::NotOurs},
      {"a web address", "https://example.org/" + good.substr(7), LinkRefusal::NotOurs},
      {"another scheme", "tarvikx:" + good.substr(7), LinkRefusal::NotOurs},
      {"the scheme without the colon", "tarvik" + good.substr(7), LinkRefusal::NotOurs},
      {"the scheme alone", "tarvik:", LinkRefusal::CutShort},
      {"the version alone", "tarvik:AQ", LinkRefusal::CutShort},
      {"cut by a letter", good.substr(0, good.size() - 1), LinkRefusal::CutShort},
      {"cut by five", good.substr(0, good.size() - 5), LinkRefusal::CutShort},
      {"cut in half", good.substr(0, good.size() / 2), LinkRefusal::CutShort},
      {"a word run on", good + "AAAA", LinkRefusal::TooLong},
      {"longer than any link", good + std::string(kMaxLinkChars, 'A'), LinkRefusal::TooLong},
      {"nine ways in", raw_link(nine_ways), LinkRefusal::TooLong},
      {"a stray character", good.substr(0, 20) + "!" + good.substr(21), LinkRefusal::Damaged},
      {"a blank inside", good.substr(0, 20) + " " + good.substr(21), LinkRefusal::Damaged},
      {"standard base64 letters", standard_letters, LinkRefusal::Damaged},
      {"unused bits set", noncanonical, LinkRefusal::Damaged},
      {"length and size disagree", text_of(sealed(raw_bytes({kLanWay, kKey}), 1)), LinkRefusal::Damaged},
      {"no instance", raw_link({kLanWay, kKey}, kLinkVersion, net::Guid{}), LinkRefusal::Damaged},
      {"a field over the end", text_of(sealed(field_over_the_end)), LinkRefusal::Damaged},
      {"two keys", raw_link({kLanWay, kKey, kKey}), LinkRefusal::Damaged},
      {"two relays", raw_link({kLanWay, {5, relay_value({1, 61, 10, 0, 100})}, {5, relay_value({1, 61, 10, 0, 100})}}),
       LinkRefusal::Damaged},
      {"version 0", raw_link({kLanWay, kKey}, 0), LinkRefusal::UnknownVersion},
      {"version 2", raw_link({kLanWay, kKey}, 2), LinkRefusal::UnknownVersion},
      {"version 2 of another layout", "tarvik:Ag", LinkRefusal::UnknownVersion},
      {"IPv4 unspecified", raw_link({{1, address_port("0.0.0.0", 27830)}}), LinkRefusal::BadAddress},
      {"IPv4 multicast", raw_link({{1, address_port("224.0.0.1", 27830)}}), LinkRefusal::BadAddress},
      {"IPv4 broadcast", raw_link({{2, address_port("255.255.255.255", 27830)}}), LinkRefusal::BadAddress},
      {"port 0", raw_link({{1, address_port("192.168.1.20", 0)}}), LinkRefusal::BadAddress},
      {"IPv6 unspecified", raw_link({{3, address_port("::", 27830)}}), LinkRefusal::BadAddress},
      {"IPv6 multicast", raw_link({{3, address_port("ff02::1", 27830)}}), LinkRefusal::BadAddress},
      {"IPv6 link-local", raw_link({{1, address_port("fe80::1", 27830)}}), LinkRefusal::BadAddress},
      {"IPv4 as IPv6", raw_link({{3, address_port("::ffff:192.0.2.1", 27830)}}), LinkRefusal::BadAddress},
      {"an outside IPv6", raw_link({{2, address_port("2001:db8::1", 27830)}}), LinkRefusal::BadAddress},
      {"a global IPv4", raw_link({{3, address_port("192.0.2.1", 27830)}}), LinkRefusal::BadAddress},
      {"an address of 5 bytes", raw_link({{1, Bytes{192, 168, 1, 108, 182}}}), LinkRefusal::BadAddress},
      {"a relayed address at port 0", raw_link({{7, address_port("61.10.0.100", 0)}}), LinkRefusal::BadAddress},
      {"a relayed address that is multicast", raw_link({{7, address_port("ff02::1", 50123)}}), LinkRefusal::BadAddress},
      {"a relay of no kind", raw_link({{5, relay_value({9, 61, 10, 0, 100})}}), LinkRefusal::BadAddress},
      {"a relay at 0.0.0.0", raw_link({{5, relay_value({1, 0, 0, 0, 0})}}), LinkRefusal::BadAddress},
      {"a relay named a..b", raw_link({{5, relay_value(named("a..b"))}}), LinkRefusal::BadAddress},
      {"a relay named -a", raw_link({{5, relay_value(named("-a"))}}), LinkRefusal::BadAddress},
      {"a relay named a/b", raw_link({{5, relay_value(named("a/b"))}}), LinkRefusal::BadAddress},
      {"a relay name over its field", raw_link({{5, Bytes{3, 50, 'a', 'b'}}}), LinkRefusal::BadAddress},
      {"a relay password of 15 bytes", raw_link({{5, relay_value({1, 61, 10, 0, 100}, 15)}}), LinkRefusal::BadAddress},
      {"a relay password of 33 bytes", raw_link({{5, relay_value({1, 61, 10, 0, 100}, 33)}}), LinkRefusal::BadAddress},
      {"a key of 15 bytes", raw_link({kLanWay, {6, Bytes(15, 1)}}), LinkRefusal::BadKeySize},
      {"a key of 17 bytes", raw_link({kLanWay, {6, Bytes(17, 1)}}), LinkRefusal::BadKeySize},
      {"a key of 32 bytes", raw_link({kLanWay, {6, Bytes(32, 1)}}), LinkRefusal::BadKeySize},
      {"an empty key", raw_link({kLanWay, {6, {}}}), LinkRefusal::BadKeySize},
      {"a key and no way in", raw_link({kKey}), LinkRefusal::NoWayIn},
  };
  for (const Case& c : cases) {
    const LinkReading read = read_link(c.text);
    EXPECT_FALSE(read.link) << c.what;
    EXPECT_EQ(read.refusal, c.refusal) << c.what << ": " << c.text;
  }
}

// Every one-letter change after the prefix, to every other URL letter, must be refused; a single
// change that read back as a valid link fails the test at once.
TEST(InviteLink, RefusesEveryOneCharacterChange) {
  const std::string good = write_link(private_lounge());
  for (std::size_t at = 7; at < good.size(); ++at) {
    for (char c : kUrlLetters) {
      if (c == good[at]) continue;
      std::string changed = good;
      changed[at] = c;
      const LinkReading read = read_link(changed);
      ASSERT_FALSE(read.link) << changed;
    }
  }
}

TEST(InviteLink, PassesOverFieldsOfALaterVersion) {
  // Tags 200 and 9 are skipped by their length bytes, while the LAN way and the key around them
  // are still read.
  const LinkReading read = read_link(raw_link({{200, Bytes(9, 1)}, kLanWay, {9, {}}, kKey}));
  ASSERT_TRUE(read.link);
  EXPECT_EQ(read.link->ways.size(), 1u);
  EXPECT_TRUE(read.link->key);
}

TEST(InviteLink, LeavesOutWhatItCannotWrite) {
  // Ways beyond the cap go; so does a relay whose name or password a link cannot hold.
  InviteLink many = private_lounge();
  many.ways.assign(kMaxWaysIn + 3, way(WayIn::Kind::Lan, "192.168.1.20", 27830));
  // The last way gets another port, so if the writer kept the extra ways in place of the first
  // kMaxWaysIn, the comparison below would fail.
  many.ways.back().port = 1;
  const auto read_many = read_link(write_link(many)).link;
  ASSERT_TRUE(read_many);
  EXPECT_EQ(read_many->ways, std::vector<WayIn>(many.ways.begin(), many.ways.begin() + kMaxWaysIn));

  // Global IPv6 ways fill the bytes before the cap: the first ones stay.
  InviteLink wide = private_lounge();
  // A relay name of the longest allowed size plus kMaxWaysIn 16-byte addresses need more than
  // kMaxLinkChars, so the writer keeps the relay and the first ways that fit, and only those.
  wide.relay = relay(std::string(kMaxRelayNameBytes - 4, 'r') + ".org");
  wide.ways.assign(kMaxWaysIn, way(WayIn::Kind::Global, "2001:db8::20", 27830));
  const std::string wide_text = write_link(wide);
  EXPECT_LE(wide_text.size(), kMaxLinkChars);
  const auto read_wide = read_link(wide_text).link;
  ASSERT_TRUE(read_wide);
  EXPECT_TRUE(read_wide->relay);
  EXPECT_GT(read_wide->ways.size(), 0u);
  EXPECT_LT(read_wide->ways.size(), kMaxWaysIn);

  // A name with an underscore, and a name one byte over the limit, cannot be written; the relay is
  // left out, but the rest of the link still reads.
  for (std::string host : {std::string("turn_example"), std::string(kMaxRelayNameBytes + 1, 'r')}) {
    InviteLink odd = private_lounge();
    odd.relay = relay(host);
    const auto read = read_link(write_link(odd)).link;
    ASSERT_TRUE(read) << host;
    EXPECT_FALSE(read->relay) << host;
  }
  // Eight letters with one pad decode to 5 bytes, under the accepted sizes; the second is not
  // base64 at all; the third is the 20-byte password without its padding, which decodes but not in
  // canonical form.
  for (std::string password : {"c2hvcnQ=", "not base64!", "uQ1vR5g2o6jR8e1YnKj6mYb8p4I"}) {
    InviteLink odd = private_lounge();
    odd.relay = relay("61.10.0.100");
    odd.relay->password = password;
    const auto read = read_link(write_link(odd)).link;
    ASSERT_TRUE(read) << password;
    EXPECT_FALSE(read->relay) << password;
  }
}

TEST(InviteLink, SaysEachRefusalInItsOwnWords) {
  std::set<std::string_view> texts;
  for (LinkRefusal r : {LinkRefusal::NotOurs, LinkRefusal::CutShort, LinkRefusal::TooLong, LinkRefusal::Damaged,
                        LinkRefusal::UnknownVersion, LinkRefusal::BadAddress, LinkRefusal::BadKeySize,
                        LinkRefusal::NoWayIn})
    texts.insert(refusal_text(r));
  // All eight refusals must give eight different texts.
  EXPECT_EQ(texts.size(), 8u);
}

TEST(Base64, WritesAndReadsBothAlphabets) {
  // The test vectors of RFC 4648 and the letters where the alphabets differ.
  struct Case {
    // The same bytes in URL unpadded and standard padded form; "\xfb\xff" is where the two
    // alphabets differ.
    std::string_view bytes, url, standard;
  };
  const Case cases[] = {
      {"", "", ""},           {"f", "Zg", "Zg=="},         {"fo", "Zm8", "Zm8="},
      {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg", "Zm9vYg=="}, {"fooba", "Zm9vYmE", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"}, {"\xfb\xff", "-_8", "+/8="},
  };
  for (const Case& c : cases) {
    const Bytes bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(base64_encode(bytes, Base64Alphabet::UrlUnpadded), c.url);
    EXPECT_EQ(base64_encode(bytes, Base64Alphabet::StandardPadded), c.standard);
    for (auto [text, alphabet] : {std::pair{c.url, Base64Alphabet::UrlUnpadded},
                                  std::pair{c.standard, Base64Alphabet::StandardPadded}}) {
      auto back = base64_decode(text, alphabet);
      ASSERT_TRUE(back) << text;
      EXPECT_TRUE(back->canonical) << text;
      EXPECT_EQ(back->bytes, bytes) << text;
    }
  }
}

TEST(Base64, TellsTextsThatAreNotTheCanonicalForm) {
  struct Case {
    std::string_view text;
    Base64Alphabet alphabet;
    bool readable;
  };
  // Readable rows decode but must be marked not canonical; unreadable rows must give no value at
  // all.
  const Case cases[] = {
      {"Zh", Base64Alphabet::UrlUnpadded, true},          // leftover bits set
      {"Zm9vY", Base64Alphabet::UrlUnpadded, true},       // a letter alone
      {"Zg", Base64Alphabet::StandardPadded, true},       // padding missing
      {"Zg=", Base64Alphabet::StandardPadded, true},      // padding short
      {"Zm9v=", Base64Alphabet::StandardPadded, true},    // padding after a whole group
      {"Zg===", Base64Alphabet::StandardPadded, false},   // padding inside
      {"+/8", Base64Alphabet::UrlUnpadded, false},        // the other alphabet
      {"-_8=", Base64Alphabet::StandardPadded, false},
      {"Zm9v\n", Base64Alphabet::UrlUnpadded, false},
  };
  for (const Case& c : cases) {
    const auto read = base64_decode(c.text, c.alphabet);
    EXPECT_EQ(read.has_value(), c.readable) << c.text;
    if (read) {
      EXPECT_FALSE(read->canonical) << c.text;
    }
  }
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  const std::string_view text = "123456789";
  // 0xCBF43926 is the published check value of the common CRC-32 for "123456789"; an empty input
  // gives 0.
  EXPECT_EQ(crc32(Bytes(text.begin(), text.end())), 0xCBF43926u);
  EXPECT_EQ(crc32(Bytes{}), 0u);
}

}  // namespace
}  // namespace tarvik::invite
