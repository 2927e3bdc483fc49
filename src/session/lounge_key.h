// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lounge's key: scrypt of its password (N = 2^key_cost_log2, r 8, p 1),
// salted with the session's instance. Every link of the session is a TLS 1.3
// connection authenticated by this key. It is made once per join and once
// when hosting, lives in memory only and is wiped when it goes.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "wire/guid.h"
#include "wire/wire.h"

namespace tarvik::net {

class LoungeKey {
 public:
  static constexpr std::size_t kSize = 32;

  // About 32 MB and 160 ms at the default cost. nullptr when OpenSSL fails.
  static std::shared_ptr<const LoungeKey> derive(std::string_view password, const Guid& instance, int cost_log2);

  LoungeKey(const LoungeKey&) = delete;
  LoungeKey& operator=(const LoungeKey&) = delete;
  ~LoungeKey();

  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }
  const Guid& instance() const { return instance_; }

 private:
  LoungeKey() = default;
  std::array<std::uint8_t, kSize> bytes_{};
  Guid instance_{};
};

// Overwrites a password (or any secret) before it is let go.
void wipe(std::string& secret);
void wipe(void* secret, std::size_t size);

// What a new host checks a rejoin token against: its SHA-256.
wire::Digest token_verifier(const wire::Token& token);

}  // namespace tarvik::net
