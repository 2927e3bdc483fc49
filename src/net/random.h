#pragma once
// The process's one pseudo-random generator. Only the client that owns a
// result draws it (a deal, a ball), and the result travels in the record, so
// the clients need not share a sequence. Tests make their own with a seed.
#include <cstdint>
#include <random>

namespace tarvik {

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  // The generator of this process, seeded once.
  static Random& process() {
    static Random r{std::random_device{}()};
    return r;
  }

  // A number from 0 to n - 1; n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace tarvik
