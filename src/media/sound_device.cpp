// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

namespace tarvik {
namespace {

ALenum al_format(const WaveFormat& f) {
  if (f.format_tag != 1) return 0;
  int bits = f.bits_per_sample;
  if (bits == 0 && f.channels != 0) bits = 8 * f.block_align / f.channels;  // short record
  if (f.channels == 1 && bits == 8) return AL_FORMAT_MONO8;
  if (f.channels == 1 && bits == 16) return AL_FORMAT_MONO16;
  if (f.channels == 2 && bits == 8) return AL_FORMAT_STEREO8;
  if (f.channels == 2 && bits == 16) return AL_FORMAT_STEREO16;
  return 0;
}

}  // namespace

std::unique_ptr<SoundDevice> SoundDevice::open(const std::string& name) {
  ALCdevice* device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
  if (!device) return nullptr;
  // Plain stereo at 44100 Hz: no head-related filtering of the effects.
  const ALCint attributes[] = {ALC_FREQUENCY, kMixRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return nullptr;
  }
  std::unique_ptr<SoundDevice> sound(new SoundDevice);
  sound->device_ = device;
  sound->context_ = context;
  if (alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) {
    sound->pause_ = alcGetProcAddress(device, "alcDevicePauseSOFT");
    sound->resume_ = alcGetProcAddress(device, "alcDeviceResumeSOFT");
  }
  alGetError();
  alGenBuffers(kSounds, sound->buffers_.data());
  alGenSources(kSounds, sound->sources_.data());
  if (alGetError() != AL_NO_ERROR) return nullptr;  // the destructor closes what was opened
  return sound;
}

SoundDevice::~SoundDevice() {
  if (!context_) return;
  alcMakeContextCurrent(static_cast<ALCcontext*>(context_));
  alSourceStopv(kSounds, sources_.data());
  alDeleteSources(kSounds, sources_.data());
  alDeleteBuffers(kSounds, buffers_.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(context_));
  alcCloseDevice(static_cast<ALCdevice*>(device_));
}

bool SoundDevice::load(int n, const WaveFormat& format, std::span<const std::uint8_t> samples) {
  if (!valid(n)) return false;
  const ALenum al = al_format(format);
  if (al == 0 || format.samples_per_sec == 0) return false;
  // OpenAL takes whole sample frames only; a stray last byte is dropped.
  int frame = format.channels * (al == AL_FORMAT_MONO8 || al == AL_FORMAT_STEREO8 ? 1 : 2);
  const ALsizei size = ALsizei(samples.size() / frame * frame);
  alGetError();
  alSourceStop(sources_[n]);
  alSourcei(sources_[n], AL_BUFFER, 0);
  alBufferData(buffers_[n], al, samples.data(), size, ALsizei(format.samples_per_sec));
  alSourcei(sources_[n], AL_BUFFER, ALint(buffers_[n]));
  alSourcei(sources_[n], AL_LOOPING, AL_FALSE);
  if (alGetError() != AL_NO_ERROR) return false;
  bytes_[n] = int(samples.size());
  starts_[n] = 0;
  return true;
}

void SoundDevice::play(int n) {
  if (!valid(n) || bytes_[n] == 0 || playing(n)) return;
  if (paused_) {
    reinterpret_cast<LPALCDEVICERESUMESOFT>(resume_)(static_cast<ALCdevice*>(device_));
    paused_ = false;
  }
  alSourcePlay(sources_[n]);
  ++starts_[n];
}

void SoundDevice::pause_if_quiet() {
  if (!pause_ || !resume_ || paused_) return;
  for (int n = 0; n < kSounds; ++n)
    if (playing(n)) return;
  reinterpret_cast<LPALCDEVICEPAUSESOFT>(pause_)(static_cast<ALCdevice*>(device_));
  paused_ = true;
}

bool SoundDevice::playing(int n) const {
  if (!valid(n)) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(sources_[n], AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

}  // namespace tarvik
