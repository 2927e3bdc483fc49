// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace assetgen {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Deterministic white noise in -1..1.
class Noise {
 public:
  // The same seed gives the same samples, so the generated files are identical on every run.
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double next() {
    // A 32-bit linear congruential step that wraps modulo 2^32 through unsigned arithmetic. The
    // top 24 bits divided by 2^23 give 0 to just under 2, and subtracting 1 gives -1 to just under
    // 1.
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / double(1u << 23) - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Scales to the given peak and fades the first and last few samples so the
// sound neither starts nor stops with a click.
void finish(std::vector<double>& s, double peak, int fade_in, int fade_out) {
  // Normalises by the largest magnitude so that the loudest sample equals peak. An all-zero buffer
  // is left as it is rather than divided by zero.
  double top = 0;
  for (double v : s) top = std::max(top, std::fabs(v));
  if (top > 0)
    for (double& v : s) v *= peak / top;
  const int n = static_cast<int>(s.size());
  // Linear ramps make the first and last samples 0. A fade longer than the buffer stops at the
  // buffer's end.
  for (int i = 0; i < fade_in && i < n; ++i) s[i] *= double(i) / fade_in;
  for (int i = 0; i < fade_out && i < n; ++i) s[n - 1 - i] *= double(i) / fade_out;
}

// A struck bar: a few partials, each with its own decay.
double partials(double t, double f, const double (*list)[3], int count) {
  // Each row of list is {frequency ratio, amplitude, decay time in seconds}. For example, {2.76,
  // 0.45, 0.008} at f 720 is a 1987.2 Hz sine that starts at 0.45 and falls to 1/e after 8 ms.
  double v = 0;
  for (int i = 0; i < count; ++i) v += list[i][1] * std::sin(two_pi * f * list[i][0] * t) * std::exp(-t / list[i][2]);
  return v;
}

}  // namespace

std::vector<double> stone_turn_click() {
  const double rate = 22050;
  // 1739 samples at 22050 Hz is about 79 ms. Every count here must match the one the header
  // promises.
  std::vector<double> s(1739);
  Noise noise(101);
  double low = 0;
  static const double wood[3][3] = {{1.0, 1.0, 0.018}, {2.76, 0.45, 0.008}, {5.4, 0.2, 0.004}};
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / rate;
    // A one-pole low-pass of the noise, faded out with a 3 ms time constant.
    low += (noise.next() - low) * 0.35;  // a soft tick of filtered noise
    s[i] = partials(t, 720, wood, 3) + low * 1.6 * std::exp(-t / 0.003);
  }
  finish(s, 0.62, 8, 300);
  return s;
}

std::vector<double> move_chime() {
  const double rate = 22050;
  std::vector<double> s(16608);
  static const double bell[4][3] = {{1.0, 1.0, 0.30}, {2.0, 0.35, 0.16}, {3.01, 0.14, 0.08}, {4.17, 0.06, 0.05}};
  const double notes[2][2] = {{0.0, 1318.5}, {0.15, 1046.5}};  // E6 then C6
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / rate;
    double v = 0;
    for (const auto& n : notes) {
      // The second note starts 0.15 s in, about sample 3308. A 3 ms ramp on each note's onset
      // avoids a step.
      if (t < n[0]) continue;
      const double u = t - n[0];
      v += partials(u, n[1], bell, 4) * std::min(1.0, u / 0.003);
    }
    s[i] = v;
  }
  finish(s, 0.55, 4, 2200);
  return s;
}

std::vector<double> button_click() {
  const double rate = 22050;
  std::vector<double> s(3079);
  Noise noise(103);
  double phase = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / rate;
    // The frequency falls from 1420 Hz at t 0 towards 520 Hz. Accumulating phase keeps the wave
    // continuous while the frequency changes, which sin(2 pi f t) would not.
    const double f = 520 + 900 * std::exp(-t / 0.012);  // a quick downward "pop"
    phase += two_pi * f / rate;
    s[i] = std::sin(phase) * std::exp(-t / 0.030) + noise.next() * 0.5 * std::exp(-t / 0.0015);
  }
  finish(s, 0.6, 6, 600);
  return s;
}

std::vector<double> chat_blip() {
  const double rate = 22050;
  std::vector<double> s(2779);
  double phase = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / rate;
    // Rises from 880 to 1320 Hz over the first 50 ms, then holds. env ramps in over 8 ms and
    // decays with a 45 ms time constant.
    const double f = 880 + 440 * std::min(1.0, t / 0.05);  // an upward glide
    phase += two_pi * f / rate;
    const double env = std::min(1.0, t / 0.008) * std::exp(-t / 0.045);
    s[i] = (std::sin(phase) + 0.12 * std::sin(2 * phase)) * env;
  }
  finish(s, 0.5, 4, 500);
  return s;
}

std::vector<double> jingle() {
  // Unlike the other effects, this one runs at 22255 Hz, as its header states.
  const double rate = 22255;
  std::vector<double> s(20417);
  // C5 E5 G5 C6, then the chord rings out.
  const double notes[5][2] = {{0.00, 523.25}, {0.11, 659.26}, {0.22, 783.99}, {0.33, 1046.5}, {0.33, 783.99}};
  static const double pluck[3][3] = {{1.0, 1.0, 0.28}, {2.0, 0.30, 0.12}, {3.0, 0.12, 0.06}};
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / rate;
    double v = 0;
    for (const auto& n : notes) {
      if (t < n[0]) continue;
      const double u = t - n[0];
      const double hold = n[0] >= 0.33 ? 1.6 : 1.0;  // the last chord lasts longer
      // Dividing time by hold and multiplying frequency by it leaves the pitch unchanged, since f
      // * hold * u / hold = f * u. It does stretch every decay time by 1.6 for the notes at 0.33
      // s.
      v += partials(u / hold, n[1] * hold, pluck, 3) * std::min(1.0, u / 0.004);
    }
    s[i] = v;
  }
  finish(s, 0.5, 4, 2500);
  return s;
}

}  // namespace assetgen
