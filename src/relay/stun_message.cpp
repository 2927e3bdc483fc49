// SPDX-License-Identifier: GPL-3.0-or-later
#include "relay/stun_message.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tarvik::relay {

namespace {

// Big-endian reads; callers have already checked that the bytes read lie inside b.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Big-endian appends.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v >> 16));
  put16(b, static_cast<std::uint16_t>(v));
}

// The type field interleaves the class's two bits with the method's twelve.
std::uint16_t message_type(std::uint16_t method, MessageClass c) {
  // Example: Allocate (0x003) as a Request gives 0x0003, as a Success (2) 0x0103 and as an Error
  // (3) 0x0113. The class bits land at 0x0010 and 0x0100, and the method's bits shift around them.
  auto k = static_cast<std::uint16_t>(c);
  return static_cast<std::uint16_t>((method & 0x000F) | (method & 0x0070) << 1 | (method & 0x0F80) << 2 |
                                    (k & 1) << 4 | (k & 2) << 7);
}
// Inverse of message_type: 0x0113 gives method 0x003, and class_of gives 1 | 2, which is Error.
std::uint16_t method_of(std::uint16_t type) {
  return static_cast<std::uint16_t>((type & 0x000F) | (type & 0x00E0) >> 1 | (type & 0x3E00) >> 2);
}
MessageClass class_of(std::uint16_t type) { return static_cast<MessageClass>((type >> 4 & 1) | (type >> 7 & 2)); }

// Rounds up to a multiple of four: 5 gives 8, and 4 stays 4.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// HMAC-SHA1 of data under key, from OpenSSL.
bool hmac_sha1(const IntegrityKey& key, std::span<const std::uint8_t> data, std::uint8_t* out) {
  // True only when HMAC succeeds and yields exactly kIntegritySize bytes, so out then holds a full
  // tag.
  unsigned int size = 0;
  return HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &size) != nullptr &&
         size == kIntegritySize;
}

}  // namespace

// nullopt means more bytes are needed, and 0 means what is there is no message to read. Otherwise
// the result is the header's length field plus 20: a body of 8 gives 28. The top two bits of the
// first byte must be zero.
std::optional<std::size_t> message_size(std::span<const std::uint8_t> in) {
  if (in.size() < kHeaderSize) return std::nullopt;
  const std::size_t body = get16(in, 2);
  if ((in[0] & 0xC0) != 0 || get32(in, 4) != kMagicCookie || body % 4 != 0 || kHeaderSize + body > kMaxMessage)
    return 0;
  return kHeaderSize + body;
}

const Attribute* Message::find(std::uint16_t type) const {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) { return a.type == type; });
  return it == attributes.end() ? nullptr : &*it;
}

std::optional<Message> parse(std::span<const std::uint8_t> in) {
  auto size = message_size(in);
  // Only a span holding exactly one message parses; trailing or missing bytes fail.
  if (!size || *size == 0 || *size != in.size()) return std::nullopt;
  Message m;
  const std::uint16_t type = get16(in, 0);
  m.method = method_of(type);
  m.message_class = class_of(type);
  // The transaction id follows the type (2 bytes), the length (2) and the cookie (4), so it starts
  // at offset 8.
  std::copy_n(in.begin() + 8, m.transaction.size(), m.transaction.begin());
  // The span is kept so that integrity_ok can hash the raw bytes again; it points into the
  // caller's input.
  m.whole = in;
  bool signed_end = false;  // MESSAGE-INTEGRITY seen: only FINGERPRINT may follow
  std::size_t at = kHeaderSize;
  while (at < in.size()) {
    // Each attribute header needs four bytes.
    if (in.size() - at < 4) return std::nullopt;
    const std::uint16_t attr_type = get16(in, at);
    const std::size_t length = get16(in, at + 2);
    // The padded value must fit in what remains: a length of 5 needs 8 bytes after the attribute
    // header.
    if (padded(length) > in.size() - at - 4) return std::nullopt;
    Attribute a{attr_type, in.subspan(at + 4, length), at};
    // MESSAGE-INTEGRITY itself is kept, since signed_end is set only after the push. Later
    // attributes other than FINGERPRINT are walked past but not kept.
    if (!signed_end || attr_type == attribute::kFingerprint) m.attributes.push_back(a);
    if (attr_type == attribute::kMessageIntegrity) signed_end = true;
    at += 4 + padded(length);
  }
  return m;
}

MessageWriter::MessageWriter(Method method, MessageClass message_class, const TransactionId& transaction)
    : transaction_(transaction) {
  put16(bytes_, message_type(static_cast<std::uint16_t>(method), message_class));
  // The length stays 0 until set_length writes it in finish.
  put16(bytes_, 0);
  put32(bytes_, kMagicCookie);
  bytes_.insert(bytes_.end(), transaction.begin(), transaction.end());
}

// The length field holds the unpadded size, and zero bytes pad the value to a word boundary.
void MessageWriter::add(std::uint16_t type, std::span<const std::uint8_t> value) {
  put16(bytes_, type);
  put16(bytes_, static_cast<std::uint16_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  bytes_.resize(padded(bytes_.size()), 0);
}

void MessageWriter::add_text(std::uint16_t type, std::string_view text) {
  add(type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Four big-endian bytes: 600 is written as 00 00 02 58.
void MessageWriter::add_u32(std::uint16_t type, std::uint32_t value) {
  Bytes v;
  put32(v, value);
  add(type, v);
}

void MessageWriter::add_address(std::uint16_t type, const asio::ip::tcp::endpoint& endpoint) {
  // The first value byte is reserved as zero, followed by the family, the port and the address.
  Bytes v{0};
  auto address = endpoint.address();
  // An IPv4-mapped IPv6 address is sent as plain IPv4, with family 0x01.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  v.push_back(address.is_v4() ? 0x01 : 0x02);
  // The port is XORed with the cookie's top half, 0x2112: 3478 (0x0D96) is sent as 0x2C84.
  put16(v, static_cast<std::uint16_t>(endpoint.port() ^ (kMagicCookie >> 16)));
  // The address is masked with the cookie (and for IPv6 the transaction id)
  // so that boxes on the way that rewrite addresses leave it alone.
  Bytes mask;
  put32(mask, kMagicCookie);
  mask.insert(mask.end(), transaction_.begin(), transaction_.end());
  // IPv4 uses only the mask's first four bytes, which are the cookie; IPv6 uses all sixteen.
  if (address.is_v4()) {
    auto b = address.to_v4().to_bytes();
    for (std::size_t i = 0; i < b.size(); ++i) v.push_back(b[i] ^ mask[i]);
  } else {
    auto b = address.to_v6().to_bytes();
    for (std::size_t i = 0; i < b.size(); ++i) v.push_back(b[i] ^ mask[i]);
  }
  add(type, v);
}

void MessageWriter::set_length() {
  // The body length leaves out the 20-byte header.
  const std::size_t body = bytes_.size() - kHeaderSize;
  bytes_[2] = static_cast<std::uint8_t>(body >> 8);
  bytes_[3] = static_cast<std::uint8_t>(body);
}

Bytes MessageWriter::finish(const IntegrityKey& key) {
  // The length covers the integrity attribute while it is computed.
  const std::size_t signed_size = bytes_.size();
  bytes_.resize(signed_size + 4 + kIntegritySize, 0);
  set_length();
  std::uint8_t mac[kIntegritySize];
  // A failed HMAC yields an empty message.
  if (!hmac_sha1(key, std::span(bytes_).first(signed_size), mac)) return {};
  bytes_[signed_size] = static_cast<std::uint8_t>(attribute::kMessageIntegrity >> 8);
  bytes_[signed_size + 1] = static_cast<std::uint8_t>(attribute::kMessageIntegrity);
  // The length's high byte is already zero from the resize; its low byte is 20.
  bytes_[signed_size + 3] = kIntegritySize;
  std::copy_n(mac, kIntegritySize, bytes_.begin() + static_cast<std::ptrdiff_t>(signed_size + 4));
  return std::move(bytes_);
}

Bytes MessageWriter::finish() {
  // Unsigned: only the length is filled in.
  set_length();
  return std::move(bytes_);
}

std::optional<std::uint32_t> read_u32(const Attribute& a) {
  if (a.value.size() != 4) return std::nullopt;
  return get32(a.value, 0);
}

std::optional<asio::ip::tcp::endpoint> read_address(const Attribute& a, const TransactionId& transaction) {
  // Value layout: a reserved byte, the family (0x01 or 0x02), the XORed port and the XORed
  // address. The total must be exactly 8 or 20.
  if (a.value.size() < 4) return std::nullopt;
  const std::uint8_t family = a.value[1];
  const std::size_t length = family == 0x01 ? 4 : family == 0x02 ? 16 : 0;
  if (length == 0 || a.value.size() != 4 + length) return std::nullopt;
  const auto port = static_cast<std::uint16_t>(get16(a.value, 2) ^ (kMagicCookie >> 16));
  std::array<std::uint8_t, 16> mask{};
  // The mask is the cookie's bytes in network order followed by the transaction id, the same as
  // add_address builds.
  for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(kMagicCookie >> (24 - 8 * i));
  std::copy(transaction.begin(), transaction.end(), mask.begin() + 4);
  if (family == 0x01) {
    asio::ip::address_v4::bytes_type b;
    for (std::size_t i = 0; i < 4; ++i) b[i] = a.value[4 + i] ^ mask[i];
    return asio::ip::tcp::endpoint(asio::ip::address_v4(b), port);
  }
  asio::ip::address_v6::bytes_type b;
  for (std::size_t i = 0; i < 16; ++i) b[i] = a.value[4 + i] ^ mask[i];
  return asio::ip::tcp::endpoint(asio::ip::address_v6(b), port);
}

std::optional<ErrorCode> read_error_code(const Attribute& a) {
  if (a.value.size() < 4 || a.value.size() > 4 + kMaxTextAttribute) return std::nullopt;
  // The hundreds come from the low three bits of byte 2 and the rest from byte 3: 4 and 1 give
  // 401. Anything outside 300 to 699 is refused, and the reason is the bytes after the first four.
  const int hundreds = a.value[2] & 0x07;
  const int rest = a.value[3];
  if (hundreds < 3 || hundreds > 6 || rest > 99) return std::nullopt;
  return ErrorCode{hundreds * 100 + rest, std::string(a.value.begin() + 4, a.value.end())};
}

std::optional<std::string> read_text(const Attribute& a) {
  if (a.value.size() > kMaxTextAttribute) return std::nullopt;
  // A NUL byte anywhere refuses the text.
  if (std::find(a.value.begin(), a.value.end(), 0) != a.value.end()) return std::nullopt;
  return std::string(a.value.begin(), a.value.end());
}

bool integrity_ok(const Message& m, const IntegrityKey& key) {
  const Attribute* mi = m.find(attribute::kMessageIntegrity);
  if (!mi || mi->value.size() != kIntegritySize) return false;
  // Signed: the message up to the attribute, its length field counting the
  // message up to the attribute's end.
  Bytes signed_part(m.whole.begin(), m.whole.begin() + static_cast<std::ptrdiff_t>(mi->offset));
  const std::size_t body = mi->offset + 4 + kIntegritySize - kHeaderSize;
  signed_part[2] = static_cast<std::uint8_t>(body >> 8);
  signed_part[3] = static_cast<std::uint8_t>(body);
  std::uint8_t mac[kIntegritySize];
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return hmac_sha1(key, signed_part, mac) && CRYPTO_memcmp(mac, mi->value.data(), kIntegritySize) == 0;
}

}  // namespace tarvik::relay
