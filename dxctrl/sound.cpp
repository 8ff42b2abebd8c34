/*
 * Loads three effects from wave resources into DirectSound buffers and plays them on request.
 * Set-up runs from the device through the primary buffer to the effect buffers; the shot and bomb
 * sounds are loaded once and then duplicated, so that up to eight of each can overlap. A play
 * request first reaches the observer, then the UseSE switch, then the next buffer in the ring.
 * Release runs the other way, effect buffers before the device.
 */
#include "dxctrl/sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "assets/resources.h"
#include "base/error_log.h"
#include "platform/sound/direct_sound.h"

namespace sorumedo {
namespace {

// Takes the next of the eight buffers in turn; both threads may play at once, and the index
// never leaves 0..7.
uint32_t TakeIndex(std::atomic<uint32_t>& next) {
  // A failed exchange reloads current, so the loop retries with the other thread's value. The
  // caller gets the old index while the next one is stored: 7 is returned and 0 stored.
  uint32_t current = next.load();
  while (!next.compare_exchange_weak(current, (current + 1) % kSoundVoices)) {
  }
  return current;
}

void PlayFrom(SoundBuffer* const* buffers, std::atomic<uint32_t>& next) {
  const uint32_t index = TakeIndex(next);
  SoundBuffer* buffer = buffers[index];
  if (buffer == nullptr) return;  // not created yet (the receive thread may run first)
  // When all eight are still sounding, the one started longest ago is cut off and begins again.
  buffer->SetCurrentPosition(0);
  buffer->Play(0, 0, 0);
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian: the bytes 22 56 00 00 in hex give 0x5622, which is 22050. Each byte is widened
// first, so a top byte of 0x80 or more does not overflow a signed int.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void SoundDevices::Notify(uint32_t id) {
  // The observer runs with the lock held, so it must not request a sound or change the observer
  // itself; the lock is not recursive.
  std::lock_guard<std::mutex> guard(observerLock);
  if (observer) observer(id);
}

void SoundDevices::SetSoundPlayObserver(SoundPlayObserver o) {
  std::lock_guard<std::mutex> guard(observerLock);
  observer = std::move(o);
}

void SoundDevices::Reset() {
  if (directSound != nullptr) directSound->Release();
  directSound = nullptr;
  nextShot = 0;
  nextBomb = 0;
  SoundDeviceMode = kSoundDeviceDefault;
  SoundDeviceGuid = {};
  PrimaryBuffer = nullptr;
  for (SoundBuffer*& buffer : ShotBuffers) buffer = nullptr;
  for (SoundBuffer*& buffer : BombBuffers) buffer = nullptr;
  SelectBuffer = nullptr;
  UseSE = 1;
}

// If a later step fails, the object stays in directSound and ReleaseDirectSound frees it.
uint32_t SoundDevices::CreateDirectSound(WindowHandle window) {
  if (DirectSound::Create(&directSound) < 0) {
    directSound = nullptr;
    return 0;
  }
  const Guid* device = SoundDeviceMode == kSoundDeviceByGuid ? &SoundDeviceGuid : nullptr;
  if (directSound->Initialize(device) < 0) return 0;
  return directSound->SetCooperativeLevel(window, DSSCL_PRIORITY) >= 0 ? 1 : 0;
}

uint32_t SoundDevices::CreatePrimaryBuffer(int32_t channels, int32_t rate, int32_t bits) {
  if (directSound == nullptr) return 0;
  SoundBufferDesc desc{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  if (directSound->CreateSoundBuffer(&desc, &PrimaryBuffer) < 0) {
    PrimaryBuffer = nullptr;
    return 0;
  }
  WaveFormat format{};
  format.formatTag = 1;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSec = static_cast<uint32_t>(rate);
  // Bytes for one sample of all channels: 8 bits and 1 channel give 1, and at 22050 samples a
  // second 22050 bytes per second.
  format.blockAlign = static_cast<uint16_t>((bits / 8) * channels);
  format.avgBytesPerSec = format.blockAlign * static_cast<uint32_t>(rate);
  format.bitsPerSample = static_cast<uint16_t>(bits);
  format.extraSize = 0;
  return PrimaryBuffer->SetFormat(&format) >= 0 ? 1 : 0;
}

uint32_t SoundDevices::LoadWave(ModuleHandle, uint32_t id, SoundBuffer** target) {
  if (directSound == nullptr || target == nullptr) return 0;
  ResourceView wave{};
  // The fields are read at the fixed offsets of a plain 44-byte WAVE header, so the resource must
  // have its format chunk first and its data chunk directly after.
  if (!FindResource(ResourceType::kWave, id, &wave) || wave.size < 44) return 0;
  WaveFormat format{};
  format.formatTag = ReadU16(wave.data + 20);
  format.channels = ReadU16(wave.data + 22);
  format.samplesPerSec = ReadU32(wave.data + 24);
  format.avgBytesPerSec = ReadU32(wave.data + 28);
  format.blockAlign = ReadU16(wave.data + 32);
  format.bitsPerSample = ReadU16(wave.data + 34);
  // The data size is taken from its header field, but never beyond the bytes that follow it.
  const uint32_t available = static_cast<uint32_t>(wave.size - 44);
  // A resource of 1044 bytes whose header claims 2000 gives min(2000, 1000), so 1000 bytes are
  // copied.
  const uint32_t dataSize = std::min(ReadU32(wave.data + 40), available);
  SoundBufferDesc desc{20, DSBCAPS_STATIC, dataSize, 0, &format};
  SoundBuffer* buffer = nullptr;
  // The buffer is handed to the caller before it is filled; if filling fails, it stays in the slot
  // for ReleaseSoundBuffers.
  if (directSound->CreateSoundBuffer(&desc, &buffer) < 0) return 0;
  *target = buffer;
  void* part1 = nullptr;
  void* part2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  HRESULT result = buffer->Lock(0, dataSize, &part1, &size1, &part2, &size2, 0);
  if (result == DSERR_BUFFERLOST) {
    result = buffer->Lock(0, dataSize, &part1, &size1, &part2, &size2, 0);
  }
  if (result < 0) return 0;
  size1 = std::min(size1, dataSize);
  std::memcpy(part1, wave.data + 44, size1);
  // Lock may return the range in two pieces when it wraps round the buffer's end. The second piece
  // continues where the first stopped.
  if (part2 != nullptr) {
    size2 = std::min(size2, dataSize - size1);
    std::memcpy(part2, wave.data + 44 + size1, size2);
  }
  return buffer->Unlock(part1, size1, part2, size2) >= 0 ? 1 : 0;
}

// Loads only when UseSE is exactly 1; otherwise it succeeds with the slots untouched.
uint32_t SoundDevices::CreateSoundBuffers(AppSettingsRecord* settings) {
  const bool on = settings != nullptr && settings->UseSE == 1;
  if (settings != nullptr) UseSE = settings->UseSE;
  ModuleHandle instance = settings != nullptr ? settings->instance : nullptr;
  if (on && LoadWave(instance, kBombSoundId, &BombBuffers[0]) == 0) {
    ErrorLog("Failed Create Sound Buffer Bomb", 0);
    return 0;
  }
  if (on && LoadWave(instance, kShotSoundId, &ShotBuffers[0]) == 0) {
    ErrorLog("Failed Create Sound Buffer Shot", 0);
    return 0;
  }
  if (on && LoadWave(instance, kSelectSoundId, &SelectBuffer) == 0) {
    ErrorLog("Failed Create Sound Buffer Shot", 0);
    return 0;
  }
  if (!on) return 1;
  // Duplicates share the first buffer's sample memory but have their own play position. Slot 0
  // must therefore be loaded first, and LoadWave has by then shown that directSound is not null.
  for (int i = 1; i < kSoundVoices; ++i) {
    if (directSound->DuplicateSoundBuffer(BombBuffers[0], &BombBuffers[i]) < 0) {
      // A failed slot is set to null so that playing and releasing skip it.
      BombBuffers[i] = nullptr;
      ErrorLog("Failed Duplicate Sound Buffer Bomb", 0);
      return 0;
    }
  }
  for (int i = 1; i < kSoundVoices; ++i) {
    if (directSound->DuplicateSoundBuffer(ShotBuffers[0], &ShotBuffers[i]) < 0) {
      ShotBuffers[i] = nullptr;
      ErrorLog("Failed Duplicate Sound Buffer Shot", 0);
      return 0;
    }
  }
  return 1;
}

void SoundDevices::PlayShotSound() {
  Notify(kShotSoundId);
  if (UseSE.load() == 0) return;
  PlayFrom(ShotBuffers, nextShot);
}

void SoundDevices::PlayBombSound() {
  Notify(kBombSoundId);
  if (UseSE.load() == 0) return;
  PlayFrom(BombBuffers, nextBomb);
}

// There is one buffer for this sound, so a new request restarts the one still playing.
void SoundDevices::PlaySelectSound() {
  Notify(kSelectSoundId);
  if (UseSE.load() == 0 || SelectBuffer == nullptr) return;
  SelectBuffer->SetCurrentPosition(0);
  SelectBuffer->Play(0, 0, 0);
}

void SoundDevices::ReleaseSoundBuffers() {
  // The primary is only stopped here; ReleaseDirectSound releases it.
  if (PrimaryBuffer != nullptr) PrimaryBuffer->Stop();
  if (directSound == nullptr) return;
  for (int i = 0; i < kSoundVoices; ++i) {
    for (SoundBuffer** slot : {&BombBuffers[i], &ShotBuffers[i]}) {
      if (*slot != nullptr) {
        (*slot)->Stop();
        (*slot)->Release();
        *slot = nullptr;
      }
    }
  }
  if (SelectBuffer != nullptr) {
    SelectBuffer->Stop();
    SelectBuffer->Release();
    SelectBuffer = nullptr;
  }
}

uint32_t SoundDevices::ReleaseDirectSound() {
  if (PrimaryBuffer != nullptr) {
    PrimaryBuffer->Stop();
    PrimaryBuffer->Release();
    PrimaryBuffer = nullptr;
  }
  if (directSound != nullptr) {
    directSound->Release();
    directSound = nullptr;
  }
  return 1;
}

}  // namespace sorumedo
