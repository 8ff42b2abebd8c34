// The three sound effects: explosion (WAVE 150), destruction (151) and selection (152), and
// the sound device they play on. The play operations are safe from the main and the receive
// thread; everything else runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/state.h"
#include "platform/types.h"

namespace sorumedo {

class SoundBuffer;
class DirectSound;

constexpr uint32_t kShotSoundId = 150;
constexpr uint32_t kBombSoundId = 151;
constexpr uint32_t kSelectSoundId = 152;
constexpr int kSoundVoices = 8;

// Sees every play request with its WAVE resource id, whether or not a device plays it
// (for tests and the trace); empty to remove.
using SoundPlayObserver = std::function<void(uint32_t soundId)>;

// How the sound device is chosen: the default one, or the one with SoundDeviceGuid.
constexpr uint32_t kSoundDeviceDefault = 2;
constexpr uint32_t kSoundDeviceByGuid = 16;

// --- the sound device: made on the main thread, played from both, no lock ------------------------
// The device choice is set before SetupDirectX, which reads it. The buffers are made by
// SetupDirectX and released by ShutdownDirectX, both on the main thread without GameLock().
// The play operations (PlayShotSound, PlayBombSound, the observer) are the only members the
// receive thread may use: handlers play the shot and explosion sounds; the buffer indexes are
// atomic. The teardown ends the session, and with it the receive thread, before it releases the
// buffers; nothing orders a handler's play against SetupDirectX still making them, since the
// receive thread already runs while the devices are set up (a play before its buffer exists
// does nothing). Reset() is for a stopped game only (no thread plays).
class SoundDevices {
 public:
  uint32_t SoundDeviceMode = kSoundDeviceDefault;
  Guid SoundDeviceGuid = {};

  SoundBuffer* PrimaryBuffer = nullptr;
  SoundBuffer* ShotBuffers[kSoundVoices] = {};
  SoundBuffer* BombBuffers[kSoundVoices] = {};
  SoundBuffer* SelectBuffer = nullptr;
  // The settings' UseSE as the device set-up found it (SetupDirectX and CreateSoundBuffers copy
  // it from the record they are given): 0 plays nothing. A copy, atomic, because the receive
  // thread's handlers play while the main thread still sets the devices up.
  std::atomic<uint32_t> UseSE{1};

  // Back to the start values: the sound object, when one is left, is released; the buffers are
  // their releaser's and only forgotten; the observer stays (its setter takes it away).
  void Reset();

  uint32_t CreateDirectSound(WindowHandle window);
  uint32_t CreatePrimaryBuffer(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample);
  uint32_t LoadWave(ModuleHandle instance, uint32_t id, SoundBuffer** target);
  uint32_t CreateSoundBuffers(AppSettingsRecord* settings);
  void PlayShotSound();
  void PlayBombSound();
  void PlaySelectSound();
  void ReleaseSoundBuffers();
  uint32_t ReleaseDirectSound();
  bool HasDirectSound() const { return directSound != nullptr; }

  // The index of the buffer that plays next (0..7).
  uint32_t NextShotIndex() const { return nextShot.load(); }
  uint32_t NextBombIndex() const { return nextBomb.load(); }

  void SetSoundPlayObserver(SoundPlayObserver observer);

 private:
  void Notify(uint32_t id);

  DirectSound* directSound = nullptr;
  std::atomic<uint32_t> nextShot{0};
  std::atomic<uint32_t> nextBomb{0};
  std::mutex observerLock;
  SoundPlayObserver observer;
};

}  // namespace sorumedo
