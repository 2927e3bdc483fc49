// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound output: one OpenAL device and context mixing at 44100 Hz in
// stereo, with one static buffer and one source per sound effect.
#include <array>
#include <memory>
#include <span>
#include <string>

#include "media/wave.h"

namespace tarvik {

class SoundDevice {
 public:
  static constexpr int kSounds = 5;
  static constexpr int kMixRate = 44100;

  // The named device, or the default one when name is empty. Nothing when
  // no device can be opened.
  static std::unique_ptr<SoundDevice> open(const std::string& name);
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Copies the samples into the static buffer of sound n. False when the
  // format is not 8- or 16-bit PCM in one or two channels.
  bool load(int n, const WaveFormat& format, std::span<const std::uint8_t> samples);
  // Starts sound n from its beginning, unless it is still playing.
  void play(int n);
  bool playing(int n) const;
  // Stops the mixer while no effect plays, so a quiet lounge costs nothing;
  // play wakes it.
  void pause_if_quiet();
  bool paused() const { return paused_; }
  int bytes(int n) const { return valid(n) ? bytes_[n] : 0; }
  // How often sound n was actually started (a request for a sound still
  // playing does not count).
  int starts(int n) const { return valid(n) ? starts_[n] : 0; }

 private:
  SoundDevice() = default;
  static bool valid(int n) { return n >= 0 && n < kSounds; }

  void* device_ = nullptr;   // ALCdevice*
  void* context_ = nullptr;  // ALCcontext*
  std::array<unsigned, kSounds> buffers_{};
  std::array<unsigned, kSounds> sources_{};
  std::array<int, kSounds> bytes_{};
  std::array<int, kSounds> starts_{};
  void* pause_ = nullptr;   // the device's pause and resume, where it has them
  void* resume_ = nullptr;
  bool paused_ = false;
};

}  // namespace tarvik
