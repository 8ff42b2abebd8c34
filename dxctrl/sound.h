// The three sound effects: explosion (WAVE 150), destruction (151) and selection (152), and
// the sound device they play on. The play operations are safe from the main and the receive
// thread; everything else runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "base/state.h"
#include "platform/types.h"

namespace sorumedo {

class SoundBuffer;

constexpr uint32_t kShotSoundId = 150;
constexpr uint32_t kBombSoundId = 151;
constexpr uint32_t kSelectSoundId = 152;
constexpr int kSoundVoices = 8;

// --- the sound device: made on the main thread, played from both, no lock ------------------------
// The device choice is set before SetupDirectX, which reads it. The buffers are made by
// SetupDirectX and released by ShutdownDirectX, both on the main thread without GameLock().
// The play operations read them from either thread (handlers play the shot and explosion
// sounds). The teardown ends the session, and with it the receive thread, before it releases
// them; nothing orders a handler's play against SetupDirectX still making them, since the
// receive thread already runs while the devices are set up.

// How the sound device is chosen: the default one, or the one with SoundDeviceGuid.
constexpr uint32_t kSoundDeviceDefault = 2;
constexpr uint32_t kSoundDeviceByGuid = 16;
extern uint32_t SoundDeviceMode;
extern Guid SoundDeviceGuid;

extern SoundBuffer* PrimaryBuffer;
extern SoundBuffer* ShotBuffers[kSoundVoices];
extern SoundBuffer* BombBuffers[kSoundVoices];
extern SoundBuffer* SelectBuffer;

uint32_t CreateDirectSound(WindowHandle window);
uint32_t CreatePrimaryBuffer(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample);
uint32_t LoadWave(ModuleHandle instance, uint32_t id, SoundBuffer** target);
uint32_t CreateSoundBuffers(AppSettingsRecord* settings);
void PlayShotSound();
void PlayBombSound();
void PlaySelectSound();
void ReleaseSoundBuffers();
uint32_t ReleaseDirectSound();
bool HasDirectSound();

// The index of the buffer that plays next (0..7).
uint32_t NextShotIndex();
uint32_t NextBombIndex();

// Sees every play request with its WAVE resource id, whether or not a device plays it
// (for tests and the trace); empty to remove.
using SoundPlayObserver = std::function<void(uint32_t soundId)>;
void SetSoundPlayObserver(SoundPlayObserver observer);

}  // namespace sorumedo
