// The three sound effects: explosion (WAVE 150), destruction (151) and selection (152).
// Safe to call from the main and the receive thread.
#pragma once

#include <cstdint>
#include <functional>

namespace sorumedo {

constexpr uint32_t kShotSoundId = 150;
constexpr uint32_t kBombSoundId = 151;
constexpr uint32_t kSelectSoundId = 152;

void PlayShotSound();
void PlayBombSound();
void PlaySelectSound();

// Sees every play request with its WAVE resource id, whether or not a device plays it
// (for tests and the trace); empty to remove.
using SoundPlayObserver = std::function<void(uint32_t soundId)>;
void SetSoundPlayObserver(SoundPlayObserver observer);

}  // namespace sorumedo
