// Play requests until the sound device exists: only the observer hears them.
#include <mutex>

#include "dxctrl/sound.h"

namespace sorumedo {
namespace {

std::mutex observerLock;
SoundPlayObserver observer;

void Notify(uint32_t id) {
  std::lock_guard<std::mutex> guard(observerLock);
  if (observer) observer(id);
}

}  // namespace

void PlayShotSound() { Notify(kShotSoundId); }
void PlayBombSound() { Notify(kBombSoundId); }
void PlaySelectSound() { Notify(kSelectSoundId); }

void SetSoundPlayObserver(SoundPlayObserver o) {
  std::lock_guard<std::mutex> guard(observerLock);
  observer = std::move(o);
}

}  // namespace sorumedo
