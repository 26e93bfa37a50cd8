// The OpenAL side of the wrapper's seams, kept out of SoundWrapper.h so that
// the library's headers reach only the wrapper's implementation and the
// tests and benchmarks that drive the library directly.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <functional>

#include "sound/SoundWrapper.h"

// The library calls through which the wrapper changes what is heard. A test
// can wrap them to record the calls, or answer an extension query itself to
// take a path the device would not take.
struct SoundWrapper::Calls {
  std::function<ALboolean(const ALchar*)> isExtensionPresent;
  std::function<void(ALuint, ALenum, ALint)> sourcei;
  std::function<void(ALuint, ALenum, ALfloat)> sourcef;
  std::function<void(ALuint, ALenum, ALfloat, ALfloat, ALfloat)> source3f;
  std::function<void(ALenum, ALfloat, ALfloat, ALfloat)> listener3f;
  std::function<void(ALenum, const ALfloat*)> listenerfv;
  std::function<void(ALfloat)> dopplerFactor;
  // AL_SOFT_deferred_updates: changes made between the two calls reach the
  // mixer together. Used only when the extension is reported present.
  std::function<void()> deferUpdates;
  std::function<void()> processUpdates;

  // OpenAL's own functions.
  static Calls library();
};

inline ALCdevice* al_device(SoundWrapper::DeviceHandle* d) {
  return reinterpret_cast<ALCdevice*>(d);
}

inline SoundWrapper::DeviceHandle* device_handle(ALCdevice* d) {
  return reinterpret_cast<SoundWrapper::DeviceHandle*>(d);
}
