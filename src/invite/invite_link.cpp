// SPDX-License-Identifier: GPL-3.0-or-later
#include "invite/invite_link.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <span>

#include "invite/base64.h"
#include "invite/crc32.h"

namespace tarvik::invite {
namespace {

// Way fields use the WayIn::Kind values (1..4 and 7) as their tags, so these two tags must stay
// apart from them.
enum Tag : std::uint8_t { kRelayTag = 5, kKeyTag = 6 };
enum HostKind : std::uint8_t { kHostIpv4 = 1, kHostIpv6 = 2, kHostName = 3 };

// Version byte, length byte, then the 16-byte instance; the fields start at offset 18.
constexpr std::size_t kHeaderBytes = 1 + 1 + 16;
constexpr std::size_t kChecksumBytes = 4;
constexpr std::size_t kFieldHeaderBytes = 2;
constexpr std::string_view kRelayUserSuffix = ":tarvik";

using Bytes = std::vector<std::uint8_t>;

// Drops spaces, tabs, CR and LF at both ends, so " tarvik:abc\r\n" becomes "tarvik:abc"; an empty
// or all-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Compares only the first kLinkScheme.size() characters and lowers ASCII capitals in the text
// alone, since the scheme constant is lowercase: "TARVIK:abc" matches, "tarvi" does not.
bool starts_with_scheme(std::string_view text) {
  if (text.size() < kLinkScheme.size()) return false;
  return std::equal(kLinkScheme.begin(), kLinkScheme.end(), text.begin(), [](char want, char got) {
    return want == (got >= 'A' && got <= 'Z' ? static_cast<char>(got - 'A' + 'a') : got);
  });
}

// Addresses nobody can be reached at: unspecified, multicast, broadcast and
// reserved IPv4, IPv6 link-local (a link carries no interface) and IPv4
// written as IPv6. Loopback stays: a host and its guests on one machine.
bool reachable(const IpBytes& address) {
  if (const auto* v4 = std::get_if<Ipv4Bytes>(&address)) return (*v4)[0] != 0 && (*v4)[0] < 224;
  const auto& v6 = std::get<Ipv6Bytes>(address);
  const bool unspecified = std::all_of(v6.begin(), v6.end(), [](std::uint8_t b) { return b == 0; });
  const bool multicast = v6[0] == 0xFF;
  // fe80::/10: the first byte is 0xFE and the top two bits of the second are 10.
  const bool link_local = v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80;
  // ::ffff:a.b.c.d, which is ten zero bytes followed by two 0xFF bytes.
  const bool mapped = std::all_of(v6.begin(), v6.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                      v6[10] == 0xFF && v6[11] == 0xFF;
  return !unspecified && !multicast && !link_local && !mapped;
}

// A host name of letters, digits and hyphens in dot-separated labels.
bool plain_host_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxRelayNameBytes) return false;
  // label counts the characters of the current label, and previous starts as '.' so a leading dot
  // or hyphen fails; "relay.example.org" passes, while "a..b", "-a", "a-.b" and "a." all fail.
  std::size_t label = 0;
  char previous = '.';
  for (char c : name) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else if (letter_or_digit || (c == '-' && label > 0)) {
      ++label;
    } else {
      return false;
    }
    previous = c;
  }
  return label > 0 && previous != '-';
}

// Reads a value front to back; every read is checked against what is left.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  std::size_t left() const { return bytes_.size(); }
  // On failure neither out nor the reader changes; on success out views the caller's bytes without
  // copying, and the reader moves past them.
  bool take(std::span<const std::uint8_t>& out, std::size_t n) {
    if (n > bytes_.size()) return false;
    out = bytes_.first(n);
    bytes_ = bytes_.subspan(n);
    return true;
  }
  bool u8(std::uint8_t& out) {
    std::span<const std::uint8_t> b;
    if (!take(b, 1)) return false;
    out = b[0];
    return true;
  }
  bool u16(std::uint16_t& out) {
    std::span<const std::uint8_t> b;
    if (!take(b, 2)) return false;
    // Big-endian, like every integer in a link.
    out = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::span<const std::uint8_t> b;
    if (!take(b, 4)) return false;
    out = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The value's length must fit one byte; the longest value written here is a relay's 140 (1 + 1 +
// 100-byte name + 2 + 4 + 32-byte password).
void put_field(Bytes& out, std::uint8_t tag, const Bytes& value) {
  out.push_back(tag);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

Bytes address_bytes(const IpBytes& address) {
  return std::visit([](const auto& a) { return Bytes(a.begin(), a.end()); }, address);
}

// Address then port: 6 bytes for IPv4, 18 for IPv6.
Bytes way_value(const WayIn& way) {
  Bytes value = address_bytes(way.address);
  put_u16(value, way.port);
  return value;
}

// The relay's value, or nullopt when it cannot be written.
std::optional<Bytes> relay_value(const RelayWayIn& relay) {
  Bytes value;
  // A host that parses as an address goes in as raw bytes; any other host must pass
  // plain_host_name, which also caps it at kMaxRelayNameBytes so its length fits one byte.
  if (auto address = address_from_text(relay.host)) {
    value.push_back(std::holds_alternative<Ipv4Bytes>(*address) ? kHostIpv4 : kHostIpv6);
    const Bytes host = address_bytes(*address);
    value.insert(value.end(), host.begin(), host.end());
  } else if (plain_host_name(relay.host)) {
    value.push_back(kHostName);
    value.push_back(static_cast<std::uint8_t>(relay.host.size()));
    value.insert(value.end(), relay.host.begin(), relay.host.end());
  } else {
    return std::nullopt;
  }
  put_u16(value, relay.port);
  put_u32(value, relay.expires_at);
  // The password must be canonical standard base64 of 16..32 bytes, because read_relay re-encodes
  // the bytes; only canonical text comes back the same, e.g. 24 characters ending in "==" for 16
  // bytes.
  auto password = base64_decode(relay.password, Base64Alphabet::StandardPadded);
  if (!password || !password->canonical || password->bytes.size() < kMinRelayPasswordBytes ||
      password->bytes.size() > kMaxRelayPasswordBytes)
    return std::nullopt;
  value.insert(value.end(), password->bytes.begin(), password->bytes.end());
  // Wipes the decoded copy; the returned value still holds the password, and write_link wipes it
  // after use.
  OPENSSL_cleanse(password->bytes.data(), password->bytes.size());
  return value;
}

// Tags 1..4 and 7 are ways; tags 5 and 6 go to the relay and key branches.
bool way_tag(std::uint8_t tag) {
  return (tag >= static_cast<std::uint8_t>(WayIn::Kind::Lan) &&
          tag <= static_cast<std::uint8_t>(WayIn::Kind::GlobalUnconfirmed)) ||
         tag == static_cast<std::uint8_t>(WayIn::Kind::Relayed);
}

// The value's exact size chooses the family. Outside takes only IPv4 (6 bytes), Global and
// GlobalUnconfirmed only IPv6 (18 bytes), and Lan and Relayed either. Because the size already
// matched, the take and u16 calls below cannot fail.
std::optional<WayIn> read_way(std::uint8_t tag, std::span<const std::uint8_t> value) {
  WayIn way;
  way.kind = static_cast<WayIn::Kind>(tag);
  const bool ipv4_allowed =
      way.kind == WayIn::Kind::Lan || way.kind == WayIn::Kind::Outside || way.kind == WayIn::Kind::Relayed;
  const bool ipv6_allowed = way.kind != WayIn::Kind::Outside;
  ByteReader r(value);
  std::span<const std::uint8_t> address;
  if (value.size() == 4 + 2 && ipv4_allowed) {
    r.take(address, 4);
    Ipv4Bytes v4;
    std::copy(address.begin(), address.end(), v4.begin());
    way.address = v4;
  } else if (value.size() == 16 + 2 && ipv6_allowed) {
    r.take(address, 16);
    Ipv6Bytes v6;
    std::copy(address.begin(), address.end(), v6.begin());
    way.address = v6;
  } else {
    return std::nullopt;
  }
  r.u16(way.port);
  // Port 0 and unreachable addresses are refused here, and read_fields reports them as BadAddress.
  if (way.port == 0 || !reachable(way.address)) return std::nullopt;
  return way;
}

// Reads the layout relay_value writes, applying the same host and password limits, so any relay
// read can be written back.
std::optional<RelayWayIn> read_relay(std::span<const std::uint8_t> value) {
  ByteReader r(value);
  RelayWayIn relay;
  std::uint8_t host_kind = 0;
  if (!r.u8(host_kind)) return std::nullopt;
  std::span<const std::uint8_t> host;
  if (host_kind == kHostIpv4 || host_kind == kHostIpv6) {
    const std::size_t size = host_kind == kHostIpv4 ? 4 : 16;
    if (!r.take(host, size)) return std::nullopt;
    IpBytes address;
    if (size == 4) {
      Ipv4Bytes v4;
      std::copy(host.begin(), host.end(), v4.begin());
      address = v4;
    } else {
      Ipv6Bytes v6;
      std::copy(host.begin(), host.end(), v6.begin());
      address = v6;
    }
    if (!reachable(address)) return std::nullopt;
    // An address host is stored as text so that write_link's address_from_text turns it back into
    // the same bytes.
    relay.host = address_text(address);
  } else if (host_kind == kHostName) {
    std::uint8_t size = 0;
    // The length byte may say up to 255, but plain_host_name below still refuses names over
    // kMaxRelayNameBytes.
    if (!r.u8(size) || !r.take(host, size)) return std::nullopt;
    relay.host.assign(host.begin(), host.end());
    if (!plain_host_name(relay.host)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!r.u16(relay.port) || relay.port == 0 || !r.u32(relay.expires_at)) return std::nullopt;
  // The password is everything left, 16..32 bytes, which is why it must come last in the value.
  if (r.left() < kMinRelayPasswordBytes || r.left() > kMaxRelayPasswordBytes) return std::nullopt;
  std::span<const std::uint8_t> password;
  r.take(password, r.left());
  // For example, 16 bytes become 24 characters ending in "==", the form relay_value took in.
  relay.password = base64_encode(password, Base64Alphabet::StandardPadded);
  return relay;
}

LinkReading refused(LinkRefusal why) { return {std::nullopt, why}; }

// The fields between the header and the checksum.
LinkReading read_fields(ByteReader fields, InviteLink link) {
  // Any field whose length byte runs past the remaining bytes ends reading as Damaged.
  while (!fields.empty()) {
    std::uint8_t tag = 0;
    std::uint8_t size = 0;
    std::span<const std::uint8_t> value;
    if (!fields.u8(tag) || !fields.u8(size) || !fields.take(value, size)) return refused(LinkRefusal::Damaged);
    if (way_tag(tag)) {
      auto way = read_way(tag, value);
      if (!way) return refused(LinkRefusal::BadAddress);
      // Checked after read_way, so a ninth way with a bad address reports BadAddress rather than
      // TooLong.
      if (link.ways.size() == kMaxWaysIn) return refused(LinkRefusal::TooLong);
      link.ways.push_back(*way);
    } else if (tag == kRelayTag) {
      // A second relay or key field is refused instead of replacing the first.
      if (link.relay) return refused(LinkRefusal::Damaged);
      link.relay = read_relay(value);
      if (!link.relay) return refused(LinkRefusal::BadAddress);
    } else if (tag == kKeyTag) {
      if (link.key) return refused(LinkRefusal::Damaged);
      link.key = LoungeSecret::from_bytes(value);
      if (!link.key) return refused(LinkRefusal::BadKeySize);
    }
    // Any other tag belongs to a later version that older copies may pass over.
  }
  // A key alone is not enough: a link needs at least one way or a relay.
  if (link.ways.empty() && !link.relay) return refused(LinkRefusal::NoWayIn);
  // The refusal has no meaning when a link is present; NotOurs only fills the field.
  return {std::move(link), LinkRefusal::NotOurs};
}

}  // namespace

std::string address_text(const IpBytes& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (const auto* v4 = std::get_if<Ipv4Bytes>(&address))
    inet_ntop(AF_INET, v4->data(), text, sizeof text);
  else
    inet_ntop(AF_INET6, std::get<Ipv6Bytes>(address).data(), text, sizeof text);
  return text;
}

std::optional<IpBytes> address_from_text(std::string_view text) {
  // No address text reaches INET6_ADDRSTRLEN characters; the copy adds the terminating NUL that
  // inet_pton needs, and IPv4 is tried first.
  if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string terminated(text);
  Ipv4Bytes v4;
  if (inet_pton(AF_INET, terminated.c_str(), v4.data()) == 1) return v4;
  Ipv6Bytes v6;
  if (inet_pton(AF_INET6, terminated.c_str(), v6.data()) == 1) return v6;
  return std::nullopt;
}

RelayWayIn::~RelayWayIn() {
  if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
}

// For example, expires_at 123456 gives "123456:tarvik".
std::string RelayWayIn::user() const { return std::to_string(expires_at) + std::string(kRelayUserSuffix); }

std::string_view refusal_text(LinkRefusal refusal) {
  switch (refusal) {
    case LinkRefusal::NotOurs:
      return "Tarvikの招待リンクではありません。";
    case LinkRefusal::CutShort:
      return "招待リンクが途中で切れています。リンクを最後までコピーしてください。";
    case LinkRefusal::TooLong:
      return "招待リンクが長すぎます。余分な文字が付いていないか確かめてください。";
    case LinkRefusal::Damaged:
      return "招待リンクが壊れています。もう一度コピーしてください。";
    case LinkRefusal::UnknownVersion:
      return "この招待リンクは新しい版のTarvikで作られています。Tarvikを更新してください。";
    case LinkRefusal::BadAddress:
      return "招待リンクの接続先が正しくありません。";
    case LinkRefusal::BadKeySize:
      return "招待リンクの鍵の長さが正しくありません。";
    case LinkRefusal::NoWayIn:
      return "招待リンクに接続先がありません。";
  }
  // Reached only for a value outside the enumerators.
  return "Tarvikの招待リンクではありません。";
}

bool looks_like_link(std::string_view text) { return starts_with_scheme(trimmed(text)); }

LinkReading read_link(std::string_view text) {
  text = trimmed(text);
  if (!starts_with_scheme(text)) return refused(LinkRefusal::NotOurs);
  // 347 characters: 7 for the scheme plus 340 for 255 bytes in unpadded base64 (85 groups of 3
  // bytes, 4 characters each).
  if (text.size() > kMaxLinkChars) return refused(LinkRefusal::TooLong);
  const auto decoded = base64_decode(text.substr(kLinkScheme.size()), Base64Alphabet::UrlUnpadded);
  if (!decoded) return refused(LinkRefusal::Damaged);
  const std::span<const std::uint8_t> bytes(decoded->bytes);
  if (bytes.empty()) return refused(LinkRefusal::CutShort);
  // Version is checked before length and checksum, so a later version's layout is reported as
  // UnknownVersion rather than Damaged.
  if (bytes[0] != kLinkVersion) return refused(LinkRefusal::UnknownVersion);
  if (bytes.size() < 2) return refused(LinkRefusal::CutShort);

  // A link cut in a chat line fails its checksum and falls short of its
  // length; one with a character changed fails its checksum alone.
  const std::size_t declared = bytes[1];
  // With fewer than 4 bytes there is no checksum to match.
  bool checksum_matches = false;
  if (bytes.size() >= kChecksumBytes) {
    ByteReader tail(bytes.last(kChecksumBytes));
    std::uint32_t checksum = 0;
    tail.u32(checksum);
    checksum_matches = checksum == crc32(bytes.first(bytes.size() - kChecksumBytes));
  }
  // For example, an 80-byte link cut to 60 fails its checksum and 60 < 80 gives CutShort; extra
  // characters appended give TooLong. A matching checksum with a wrong length byte falls through
  // to Damaged.
  if (!checksum_matches && bytes.size() < declared) return refused(LinkRefusal::CutShort);
  if (!checksum_matches && bytes.size() > declared) return refused(LinkRefusal::TooLong);
  // At least 22 bytes: an 18-byte header and a 4-byte checksum.
  if (!checksum_matches || !decoded->canonical || bytes.size() != declared ||
      bytes.size() < kHeaderBytes + kChecksumBytes)
    return refused(LinkRefusal::Damaged);

  InviteLink link;
  std::copy(bytes.begin() + 2, bytes.begin() + kHeaderBytes, link.instance.begin());
  // An instance equal to a default-constructed Guid is refused as Damaged.
  if (link.instance == net::Guid{}) return refused(LinkRefusal::Damaged);
  return read_fields(ByteReader(bytes.subspan(kHeaderBytes, bytes.size() - kHeaderBytes - kChecksumBytes)),
                     std::move(link));
}

// The key and relay are sized first, so ways take only the room they leave: header 18 + key field
// 18 + checksum 4 = 40 bytes, then each IPv4 way adds 8 and each IPv6 way 20.
std::string write_link(const InviteLink& link) {
  Bytes key_field;
  if (link.key) put_field(key_field, kKeyTag, Bytes(link.key->bytes().begin(), link.key->bytes().end()));
  Bytes relay_field;
  if (link.relay) {
    if (auto value = relay_value(*link.relay)) {
      put_field(relay_field, kRelayTag, *value);
      OPENSSL_cleanse(value->data(), value->size());
    }
  }
  std::size_t size = kHeaderBytes + key_field.size() + relay_field.size() + kChecksumBytes;
  Bytes way_fields;
  std::size_t ways_written = 0;
  for (const WayIn& way : link.ways) {
    const Bytes value = way_value(way);
    // Stops at the first way that does not fit, without trying smaller later ones, and after
    // kMaxWaysIn ways.
    if (ways_written == kMaxWaysIn || size + kFieldHeaderBytes + value.size() > kMaxLinkBytes) break;
    put_field(way_fields, static_cast<std::uint8_t>(way.kind), value);
    size += kFieldHeaderBytes + value.size();
    ++ways_written;
  }

  // size never exceeds 255: at most 182 without ways (18 + 18 + 142 + 4), and each way is admitted
  // only under kMaxLinkBytes.
  Bytes bytes{kLinkVersion, static_cast<std::uint8_t>(size)};
  bytes.insert(bytes.end(), link.instance.begin(), link.instance.end());
  // Ways, then relay, then key; read_fields accepts the fields in any order.
  for (const Bytes* field : {&way_fields, &relay_field, &key_field}) bytes.insert(bytes.end(), field->begin(), field->end());
  // The CRC covers the version and length bytes too, and is appended big-endian.
  put_u32(bytes, crc32(bytes));
  std::string text = std::string(kLinkScheme) + base64_encode(bytes, Base64Alphabet::UrlUnpadded);
  // Wipes the working buffers; the returned text still carries the key and password in base64.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  OPENSSL_cleanse(key_field.data(), key_field.size());
  OPENSSL_cleanse(relay_field.data(), relay_field.size());
  return text;
}

}  // namespace tarvik::invite
