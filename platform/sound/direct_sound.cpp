#include "platform/sound/direct_sound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/system/device_library.h"
#include "platform/system/test_faults.h"

namespace sorumedo {
namespace {

bool TakeFault(bool SoundFaults::*flag) { return SoundFaultSet(flag); }

}  // namespace

// SDL counts subsystem inits, so the init and quit pair here leaves an already open device
// running. Each path after the init must quit once.
HRESULT EnumSoundDevices(const std::function<uint32_t(const SoundDeviceInfo&)>& callback) {
  if (TakeFault(&SoundFaults::enumerate)) return DSERR_GENERIC;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  const int count = SDL_GetNumAudioDevices(0);
  if (count < 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_GENERIC;
  }
  // The default output first: it has no id, as the primary sound driver has none.
  bool more = callback(SoundDeviceInfo{nullptr, kPrimarySoundDriverText}) != 0;
  for (int i = 0; more && i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name == nullptr) continue;
    // The callback gets a pointer to this loop local, so it must copy the guid if it wants to keep
    // it.
    const Guid guid = GuidFromName(name);
    more = callback(SoundDeviceInfo{&guid, name}) != 0;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return DS_OK;
}

// --- the sound object ----------------------------------------------------------------------

HRESULT DirectSound::Create(DirectSound** out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  if (TakeFault(&SoundFaults::create)) return DSERR_GENERIC;
  *out = new DirectSound();
  return DS_OK;
}

HRESULT DirectSound::Initialize(const Guid* device) {
  if (audioReady_) return DS_OK;
  if (TakeFault(&SoundFaults::initialize)) return DSERR_NODRIVER;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  std::string name;
  if (device != nullptr) {
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
      const char* n = SDL_GetAudioDeviceName(i, 0);
      if (n != nullptr && GuidFromName(n) == *device) name = n;
    }
    if (name.empty()) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return DSERR_NODRIVER;
    }
  }
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;  // about 23 ms: short enough that a shot is heard at once
  want.callback = &DirectSound::AudioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_NODRIVER;
  }
  outputRate_ = have.freq;
  audioReady_ = true;
  SDL_PauseAudioDevice(device_, 0);
  return DS_OK;
}

void DirectSound::AudioCallback(void* user, uint8_t* stream, int len) {
  auto* self = static_cast<DirectSound*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int frames = len / static_cast<int>(sizeof(int16_t));
  std::unique_lock<std::mutex> lock(self->mixMu_);
  if (self->AnyPlayingLocked() || self->stayAwake_) {
    self->silentBuffers_ = 0;
  } else if (self->silentBuffers_ < self->silenceBeforeSleep_) {
    ++self->silentBuffers_;  // the end of the last sound followed by silence on the device
  } else {
    // Nothing to play: sleep here, and SDL's audio thread with us, until a buffer is started.
    // The device runs dry meanwhile; the buffer mixed on waking is handed to it at once.
    self->asleep_.store(true);
    if (self->beforeSleep_) {
      const std::function<void()> hook = self->beforeSleep_;
      lock.unlock();
      hook();
      lock.lock();
    }
    // Bounded, so that whatever SDL does under its device lock (which it holds around this
    // callback: a lost device, say) waits at most that long.
    const bool started = self->started_.wait_for(
        lock, self->longestSleep_, [self] { return self->stayAwake_ || self->AnyPlayingLocked(); });
    self->asleep_.store(false);
    // Woken by the bound alone, it hands one buffer of silence and sleeps again at the next.
    if (started) {
      self->wakes_.fetch_add(1);
      self->silentBuffers_ = 0;
    }
  }
  self->Mix(out, frames);
  lock.unlock();
  if (OutputTap tap = self->tap_.load(std::memory_order_acquire)) {
    tap(self->tapContext_.load(std::memory_order_relaxed), out, frames);
  }
}

bool DirectSound::AnyPlayingLocked() const {
  for (const auto& slot : voices_) {
    const SoundBuffer* b = slot.load();
    if (b != nullptr && b->playing_.load()) return true;
  }
  return false;
}

void DirectSound::Started() {
  // Paired with the callback's asleep_ and its last look (see the member): a play that finds
  // it awake is seen by that look.
  if (!asleep_.load()) return;
  { std::lock_guard<std::mutex> guard(mixMu_); }  // the callback is waiting, or will look again
  started_.notify_all();
}

void DirectSound::SetAwakeLocked(bool awake) {
  stayAwake_ = awake;
  started_.notify_all();
}

void DirectSound::SetSilenceBeforeSleep(int buffers) {
  std::lock_guard<std::mutex> guard(mixMu_);
  silenceBeforeSleep_ = std::max(buffers, 0);
}

void DirectSound::SetLongestSleep(std::chrono::milliseconds longest) {
  std::lock_guard<std::mutex> guard(mixMu_);
  longestSleep_ = longest;
}

void DirectSound::SetOutputTap(OutputTap tap, void* context) {
  std::lock_guard<std::mutex> guard(mixMu_);
  tapContext_.store(context, std::memory_order_relaxed);
  tap_.store(tap, std::memory_order_release);
}

void DirectSound::SetBeforeSleepHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(mixMu_);
  beforeSleep_ = std::move(hook);
}

HRESULT DirectSound::SetCooperativeLevel(void*, uint32_t) {
  if (TakeFault(&SoundFaults::cooperativeLevel)) return DSERR_GENERIC;
  return audioReady_ ? DS_OK : DSERR_UNINITIALIZED;
}

HRESULT DirectSound::CreateSoundBuffer(const SoundBufferDesc* desc, SoundBuffer** out) {
  if (desc == nullptr || out == nullptr) return DSERR_INVALIDPARAM;
  if (!audioReady_) return DSERR_UNINITIALIZED;
  auto* buffer = new SoundBuffer();
  buffer->owner_ = this;
  if ((desc->flags & DSBCAPS_PRIMARYBUFFER) != 0) {
    if (TakeFault(&SoundFaults::primaryBuffer)) {
      delete buffer;
      return DSERR_GENERIC;
    }
    buffer->primary_ = true;
    buffer->format_ = {1, 1, static_cast<uint32_t>(outputRate_),
                       static_cast<uint32_t>(outputRate_) * 2, 2, 16, 0};
    *out = buffer;
    return DS_OK;
  }
  if (SoundBufferFails()) {
    delete buffer;
    return DSERR_GENERIC;
  }
  const WaveFormat* f = desc->format;
  if (f == nullptr || f->formatTag != 1 || (f->channels != 1 && f->channels != 2) ||
      (f->bitsPerSample != 8 && f->bitsPerSample != 16) || f->samplesPerSec < 1000 ||
      f->samplesPerSec > 192000 || desc->bufferBytes == 0 || desc->bufferBytes > (64u << 20)) {
    delete buffer;
    return DSERR_BADFORMAT;
  }
  buffer->format_ = *f;
  buffer->format_.blockAlign = static_cast<uint16_t>(f->channels * (f->bitsPerSample / 8));
  buffer->samples_ = std::make_shared<std::vector<uint8_t>>(desc->bufferBytes,
                                                            f->bitsPerSample == 8 ? 128 : 0);
  buffer->step_ = static_cast<uint32_t>((static_cast<uint64_t>(f->samplesPerSec) << 16) /
                                        static_cast<uint64_t>(outputRate_));
  if (!AddVoice(buffer)) {
    delete buffer;
    return DSERR_GENERIC;
  }
  *out = buffer;
  return DS_OK;
}

HRESULT DirectSound::DuplicateSoundBuffer(SoundBuffer* source, SoundBuffer** out) {
  if (source == nullptr || out == nullptr || source->primary_) return DSERR_INVALIDPARAM;
  if (SoundDuplicateFails()) return DSERR_GENERIC;
  auto* copy = new SoundBuffer();
  copy->owner_ = this;
  copy->format_ = source->format_;
  copy->samples_ = source->samples_;  // shared: a duplicate costs no sample memory
  copy->step_ = source->step_;
  if (!AddVoice(copy)) {
    delete copy;
    return DSERR_GENERIC;
  }
  *out = copy;
  return DS_OK;
}

// Claims the first empty slot by compare-exchange, so two threads adding at once cannot get the
// same one.
bool DirectSound::AddVoice(SoundBuffer* buffer) {
  for (auto& slot : voices_) {
    SoundBuffer* expected = nullptr;
    if (slot.compare_exchange_strong(expected, buffer)) return true;
  }
  return false;
}

void DirectSound::RemoveVoice(SoundBuffer* buffer) {
  // The callback must not be inside this buffer while it goes away: it mixes under mixMu_.
  std::lock_guard<std::mutex> guard(mixMu_);
  for (auto& slot : voices_) {
    SoundBuffer* expected = buffer;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void DirectSound::SetOutputPaused(bool paused) {
  if (!audioReady_) return;
  if (paused) {
    // SDL pauses under its device lock, which a sleeping callback holds: wake it first.
    {
      std::lock_guard<std::mutex> guard(mixMu_);
      SetAwakeLocked(true);
    }
    SDL_PauseAudioDevice(device_, 1);
  } else {
    SDL_PauseAudioDevice(device_, 0);
    std::lock_guard<std::mutex> guard(mixMu_);
    SetAwakeLocked(false);
  }
}

uint32_t DirectSound::Release() {
  delete this;
  return 0;
}

DirectSound::~DirectSound() {
  if (audioReady_) {
    {
      // The close waits for the callback under SDL's device lock: it must not sleep now.
      std::lock_guard<std::mutex> guard(mixMu_);
      SetAwakeLocked(true);
    }
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool DirectSound::Mix(int16_t* out, int frames) {
  static_assert(sizeof(int16_t) == 2);
  bool played = false;
  int32_t mix[1024];
  int done = 0;
  while (done < frames) {
    const int n = std::min(frames - done, 1024);
    std::fill(mix, mix + n, 0);
    for (auto& slot : voices_) {
      SoundBuffer* b = slot.load(std::memory_order_acquire);
      if (b == nullptr || !b->playing_.load(std::memory_order_acquire)) continue;
      played = true;
      const std::vector<uint8_t>& data = *b->samples_;
      const uint32_t align = b->format_.blockAlign;
      const uint32_t total = static_cast<uint32_t>(data.size()) / align;  // in frames
      uint32_t pos = b->position_.load(std::memory_order_acquire) / align;
      uint32_t frac = b->fraction_;
      for (int i = 0; i < n; ++i) {
        if (pos >= total) {
          if (b->looping_.load(std::memory_order_relaxed) && total > 0) {
            pos = 0;
          } else {
            b->playing_.store(false, std::memory_order_release);
            break;
          }
        }
        const uint8_t* s = data.data() + static_cast<size_t>(pos) * align;
        int32_t value;
        if (b->format_.bitsPerSample == 8) {
          value = (static_cast<int32_t>(s[0]) - 128) << 8;
          if (b->format_.channels == 2) value = (value + ((static_cast<int32_t>(s[1]) - 128) << 8)) / 2;
        } else {
          int16_t left, right;
          std::memcpy(&left, s, 2);
          value = left;
          if (b->format_.channels == 2) {
            std::memcpy(&right, s + 2, 2);
            value = (value + right) / 2;
          }
        }
        mix[i] += value;
        frac += b->step_;
        pos += frac >> 16;
        frac &= 0xFFFF;
      }
      b->fraction_ = frac;
      // A rewind from another thread during this mix wins over the advanced position.
      uint32_t expected = b->position_.load(std::memory_order_acquire);
      const uint32_t advanced = std::min(pos, total) * align;
      if (expected <= advanced) b->position_.compare_exchange_strong(expected, advanced);
    }
    for (int i = 0; i < n; ++i) {
      out[done + i] = static_cast<int16_t>(std::clamp(mix[i], -32768, 32767));
    }
    done += n;
  }
  return played;
}

// --- buffers -------------------------------------------------------------------------------

HRESULT SoundBuffer::SetFormat(const WaveFormat* format) {
  if (!primary_ || format == nullptr) return DSERR_INVALIDPARAM;
  if (TakeFault(&SoundFaults::setFormat)) return DSERR_GENERIC;
  format_ = *format;  // the mixer's output format stays as opened; SDL converts
  return DS_OK;
}

HRESULT SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1,
                          void** part2, uint32_t* size2, uint32_t) {
  if (SoundLockLost()) return DSERR_BUFFERLOST;
  if (primary_ || !samples_ || part1 == nullptr || size1 == nullptr) return DSERR_INVALIDPARAM;
  const uint32_t size = static_cast<uint32_t>(samples_->size());
  if (offset >= size) return DSERR_INVALIDPARAM;
  // A static buffer is one block: the whole range comes back as the first part.
  *part1 = samples_->data() + offset;
  *size1 = std::min(bytes, size - offset);
  if (part2 != nullptr) *part2 = nullptr;
  if (size2 != nullptr) *size2 = 0;
  return DS_OK;
}

// Nothing to commit, since Lock hands out a pointer straight into the samples.
HRESULT SoundBuffer::Unlock(void*, uint32_t, void*, uint32_t) { return DS_OK; }

HRESULT SoundBuffer::SetCurrentPosition(uint32_t position) {
  if (primary_) return DS_OK;
  const uint32_t size = samples_ ? static_cast<uint32_t>(samples_->size()) : 0;
  if (position > size) return DSERR_INVALIDPARAM;
  // Rounded down to a whole frame, so 10 becomes 8 with 4-byte frames; otherwise channels or
  // sample halves would be mixed up.
  position_.store(position - position % std::max<uint32_t>(format_.blockAlign, 1));
  return DS_OK;
}

HRESULT SoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
  looping_.store((flags & DSBPLAY_LOOPING) != 0);
  plays_.fetch_add(1);
  if (!primary_) {
    const uint32_t size = samples_ ? static_cast<uint32_t>(samples_->size()) : 0;
    if (position_.load() >= size) position_.store(0);
  }
  playing_.store(true);  // sequentially consistent: see DirectSound::Started
  if (!primary_ && owner_ != nullptr) owner_->Started();
  return DS_OK;
}

// The position is kept, so a later Play resumes there. A block already being mixed is still
// finished.
HRESULT SoundBuffer::Stop() {
  playing_.store(false);
  return DS_OK;
}

// There is no reference count: the first call destroys the buffer, after its slot is cleared.
uint32_t SoundBuffer::Release() {
  playing_.store(false);
  if (!primary_ && owner_ != nullptr) owner_->RemoveVoice(this);
  delete this;
  return 0;
}

}  // namespace sorumedo
