// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's random numbers: one generator, seeded once at start from a
// source that differs between processes, so two clients started in the same
// second still deal different cards. Tests make their own with a fixed seed.
#include <cstdint>
#include <random>

namespace tarvik {

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  // The one generator of this process.
  static Random& process() {
    static Random r(fresh_seed());
    return r;
  }

  // A number in 0..n-1; 0 when n is below 1.
  int below(int n) {
    if (n < 1) return 0;
    return static_cast<int>(engine_() % static_cast<std::uint64_t>(n));
  }

 private:
  static std::uint64_t fresh_seed() {
    std::random_device dev;
    return (static_cast<std::uint64_t>(dev()) << 32) ^ dev();
  }

  std::mt19937_64 engine_;
};

}  // namespace tarvik
