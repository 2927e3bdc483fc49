// SPDX-License-Identifier: GPL-3.0-or-later
#include "invite/lounge_secret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace tarvik::invite {

std::optional<LoungeSecret> LoungeSecret::generate() { return generate(&RAND_bytes); }

std::optional<LoungeSecret> LoungeSecret::generate(RandomSource source) {
  LoungeSecret secret;
  // Any answer other than 1 yields nullopt; the local key then goes out of scope and its
  // destructor wipes whatever the source wrote.
  if (source(secret.bytes_.data(), static_cast<int>(secret.bytes_.size())) != 1) return std::nullopt;
  return secret;
}

std::optional<LoungeSecret> LoungeSecret::from_bytes(std::span<const std::uint8_t> bytes) {
  // A wrong length is refused rather than padded or cut, so a link's key field must be exactly
  // kSize bytes.
  if (bytes.size() != kSize) return std::nullopt;
  LoungeSecret secret;
  std::copy(bytes.begin(), bytes.end(), secret.bytes_.begin());
  return secret;
}

LoungeSecret::~LoungeSecret() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool LoungeSecret::operator==(const LoungeSecret& other) const {
  // CRYPTO_memcmp takes the same time wherever two keys differ, so timing shows nothing of the
  // key.
  return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

}  // namespace tarvik::invite
