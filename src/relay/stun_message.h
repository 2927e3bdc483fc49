// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The messages of a TURN relay (STUN's format) as pure functions over bytes.
//
// A message is a 20-byte header (type, body length, the magic cookie, a
// 12-byte transaction id) and attributes, each a type, a length and its
// value padded to four bytes. Over TCP messages follow one another with
// nothing between them; the header says how long each is.
//
// Every length is checked before the bytes it counts are read: a message
// whose attributes do not fit its body exactly is no message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/tcp.hpp>

namespace tarvik::relay {

using Bytes = std::vector<std::uint8_t>;
using TransactionId = std::array<std::uint8_t, 12>;
// The long-term credentials' key (16 bytes of MD5) that signs every request.
using IntegrityKey = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
// Larger than any answer a relay gives to what this client asks; a longer
// message ends the connection.
inline constexpr std::size_t kMaxMessage = 4096;

enum class Method : std::uint16_t {
  Allocate = 0x003,
  Refresh = 0x004,
  CreatePermission = 0x008,
  Connect = 0x00A,
  ConnectionBind = 0x00B,
  ConnectionAttempt = 0x00C,
};

enum class MessageClass : std::uint8_t { Request = 0, Indication = 1, Success = 2, Error = 3 };

namespace attribute {
inline constexpr std::uint16_t kUsername = 0x0006;
inline constexpr std::uint16_t kMessageIntegrity = 0x0008;
inline constexpr std::uint16_t kErrorCode = 0x0009;
inline constexpr std::uint16_t kLifetime = 0x000D;
inline constexpr std::uint16_t kXorPeerAddress = 0x0012;
inline constexpr std::uint16_t kRealm = 0x0014;
inline constexpr std::uint16_t kNonce = 0x0015;
inline constexpr std::uint16_t kXorRelayedAddress = 0x0016;
inline constexpr std::uint16_t kRequestedTransport = 0x0019;
inline constexpr std::uint16_t kXorMappedAddress = 0x0020;
inline constexpr std::uint16_t kConnectionId = 0x002A;
inline constexpr std::uint16_t kFingerprint = 0x8028;
}  // namespace attribute

inline constexpr std::uint8_t kTransportTcp = 6;  // REQUESTED-TRANSPORT's protocol number
inline constexpr std::size_t kIntegritySize = 20;  // HMAC-SHA1
// What the relay may send in USERNAME, REALM, NONCE and an error's reason.
inline constexpr std::size_t kMaxTextAttribute = 763;

// How long the whole message is that starts the input: nullopt while the
// header is not all there, 0 when it is no message of ours (a set top bit,
// a wrong cookie, a body that is no whole number of words, or longer than
// kMaxMessage).
std::optional<std::size_t> message_size(std::span<const std::uint8_t> in);

struct Attribute {
  std::uint16_t type = 0;
  std::span<const std::uint8_t> value;
  std::size_t offset = 0;  // where its header starts in the message
};

// A parsed message; its spans point into the bytes it was parsed from.
struct Message {
  std::uint16_t method = 0;
  MessageClass message_class = MessageClass::Request;
  TransactionId transaction{};
  std::vector<Attribute> attributes;
  std::span<const std::uint8_t> whole;

  // The first attribute of that type. Attributes after MESSAGE-INTEGRITY
  // other than FINGERPRINT are not part of the message (nobody signed them)
  // and are not kept.
  const Attribute* find(std::uint16_t type) const;
};

// nullopt unless the input is exactly one well-formed message.
std::optional<Message> parse(std::span<const std::uint8_t> in);

// Builds a message attribute by attribute.
class MessageWriter {
 public:
  MessageWriter(Method method, MessageClass message_class, const TransactionId& transaction);
  void add(std::uint16_t type, std::span<const std::uint8_t> value);
  void add_text(std::uint16_t type, std::string_view text);
  void add_u32(std::uint16_t type, std::uint32_t value);
  void add_address(std::uint16_t type, const asio::ip::tcp::endpoint& endpoint);
  // MESSAGE-INTEGRITY over everything so far; nothing is added after it.
  Bytes finish(const IntegrityKey& key);
  Bytes finish();

 private:
  void set_length();
  Bytes bytes_;
  TransactionId transaction_;
};

// Attribute values. nullopt when the value's length or contents are not
// those of its type.
std::optional<std::uint32_t> read_u32(const Attribute& a);
// An XOR-...-ADDRESS: IPv4 (8 bytes) or IPv6 (20 bytes).
std::optional<asio::ip::tcp::endpoint> read_address(const Attribute& a, const TransactionId& transaction);
struct ErrorCode {
  int code = 0;  // 300 to 699
  std::string reason;
};
std::optional<ErrorCode> read_error_code(const Attribute& a);
// USERNAME, REALM, NONCE: at most kMaxTextAttribute bytes, none of them 0.
std::optional<std::string> read_text(const Attribute& a);

// True when the message carries a MESSAGE-INTEGRITY that key signed.
bool integrity_ok(const Message& m, const IntegrityKey& key);

}  // namespace tarvik::relay
