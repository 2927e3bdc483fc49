// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key a host draws for a private lounge instead of a typed password:
// 128 bits from OpenSSL's random generator. It travels only inside invite
// links, is never typed, written to a file, logged or shown, and is wiped
// when it goes.
//
// It enters the lounge's key derivation as the password does: its bytes are
// the password (scrypt salted with the session's instance), so the session
// treats both alike and nothing new goes on the wire. What changes is what an
// attacker who recorded a join can try offline: every one of 2^128 keys at
// scrypt's cost, where a typed password leaves a short list of likely words.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvik::invite {

class LoungeSecret {
 public:
  static constexpr std::size_t kSize = 16;

  // Fills `out` with random bytes: 1 on success, as RAND_bytes answers.
  using RandomSource = int (*)(unsigned char* out, int size);

  // A fresh key; nullopt when the random source fails (no key is better
  // than a weak one).
  static std::optional<LoungeSecret> generate();
  static std::optional<LoungeSecret> generate(RandomSource source);
  // A key as a link carries it; nullopt when it is not kSize bytes.
  static std::optional<LoungeSecret> from_bytes(std::span<const std::uint8_t> bytes);

  LoungeSecret(const LoungeSecret& other) = default;
  LoungeSecret& operator=(const LoungeSecret& other) = default;
  ~LoungeSecret();

  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }
  // The key as the session takes a lounge's password.
  std::string_view as_password() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  bool operator==(const LoungeSecret& other) const;

 private:
  LoungeSecret() = default;
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace tarvik::invite
