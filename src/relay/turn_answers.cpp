// SPDX-License-Identifier: GPL-3.0-or-later
#include "relay/turn_answers.h"

namespace tarvik::relay {

namespace {

// Builds a Failure answer. The code stays 0 when the relay gave no error code, as for a wrong
// method or a signature that does not verify.
Answer failure(RelayFailure why, int code = 0) {
  Answer a;
  a.kind = Answer::Kind::Failure;
  a.failure = why;
  a.code = code;
  return a;
}

// A missing attribute, one read_text cannot read and an empty text all come back as nullopt, so
// callers need only one check.
std::optional<std::string> text_of(const Message& m, std::uint16_t type) {
  const Attribute* a = m.find(type);
  if (!a) return std::nullopt;
  auto text = read_text(*a);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

Answer read_answer(const Message& m, Method method, const std::optional<IntegrityKey>& key) {
  // An answer to a different method than the one asked is Garbage, whatever its class.
  if (m.method != static_cast<std::uint16_t>(method)) return failure(RelayFailure::Garbage);
  if (m.message_class == MessageClass::Success) {
    // With a key, a success must verify against it. Without a key, no check is made.
    if (key && !integrity_ok(m, *key)) return failure(RelayFailure::Garbage);
    Answer a;
    a.kind = Answer::Kind::Success;
    return a;
  }
  // Only the success and error classes answer a request. Anything else, an indication for example,
  // is Garbage.
  if (m.message_class != MessageClass::Error) return failure(RelayFailure::Garbage);
  const Attribute* error = m.find(attribute::kErrorCode);
  auto code = error ? read_error_code(*error) : std::nullopt;
  if (!code) return failure(RelayFailure::Garbage);
  switch (code->code) {
    case 401: {
      // A 401 to a signed request is not a new challenge: the credentials were sent and failed.
      if (key) return failure(RelayFailure::WrongCredentials, 401);
      auto realm = text_of(m, attribute::kRealm);
      auto nonce = text_of(m, attribute::kNonce);
      // A challenge is usable only with both realm and nonce. Missing either makes it Garbage,
      // with code 401 kept.
      if (!realm || !nonce) return failure(RelayFailure::Garbage, 401);
      Answer a;
      a.kind = Answer::Kind::Challenge;
      a.code = 401;
      a.realm = std::move(*realm);
      a.nonce = std::move(*nonce);
      return a;
    }
    case 438: {
      auto nonce = text_of(m, attribute::kNonce);
      if (!nonce) return failure(RelayFailure::Garbage, 438);
      Answer a;
      a.kind = Answer::Kind::StaleNonce;
      a.code = 438;
      a.nonce = std::move(*nonce);
      // The realm is optional with a stale nonce; when it is absent, a.realm stays empty.
      if (auto realm = text_of(m, attribute::kRealm)) a.realm = std::move(*realm);
      return a;
    }
    case 403: return failure(RelayFailure::Forbidden, 403);
    case 486: return failure(RelayFailure::Quota, 486);
    // Any other code, 420 for example, becomes Refused and carries that code.
    default: return failure(RelayFailure::Refused, code->code);
  }
}

std::optional<Allocated> read_allocated(const Message& m) {
  const Attribute* relayed = m.find(attribute::kXorRelayedAddress);
  const Attribute* lifetime = m.find(attribute::kLifetime);
  if (!relayed || !lifetime) return std::nullopt;
  // The transaction is passed because the XOR-encoded address is unmasked with it.
  auto address = read_address(*relayed, m.transaction);
  auto seconds = read_u32(*lifetime);
  if (!address || !seconds || *seconds == 0 || address->port() == 0 || address->address().is_unspecified())
    return std::nullopt;
  return Allocated{*address, std::chrono::seconds(*seconds)};
}

std::optional<std::chrono::seconds> read_refreshed(const Message& m) {
  const Attribute* lifetime = m.find(attribute::kLifetime);
  if (!lifetime) return std::nullopt;
  auto seconds = read_u32(*lifetime);
  // Unlike read_allocated, a zero lifetime passes and is returned as 0 seconds.
  if (!seconds) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

std::optional<std::uint32_t> read_connected(const Message& m) {
  const Attribute* id = m.find(attribute::kConnectionId);
  // An absent attribute and an unreadable one both give nullopt.
  return id ? read_u32(*id) : std::nullopt;
}

std::optional<ConnectionAttempt> read_connection_attempt(const Message& m) {
  // No request was made, so this checks the method and class itself: only a ConnectionAttempt
  // indication counts.
  if (m.method != static_cast<std::uint16_t>(Method::ConnectionAttempt) || m.message_class != MessageClass::Indication)
    return std::nullopt;
  const Attribute* id = m.find(attribute::kConnectionId);
  const Attribute* peer = m.find(attribute::kXorPeerAddress);
  if (!id || !peer) return std::nullopt;
  auto connection_id = read_u32(*id);
  auto address = read_address(*peer, m.transaction);
  if (!connection_id || !address) return std::nullopt;
  return ConnectionAttempt{*connection_id, *address};
}

}  // namespace tarvik::relay
