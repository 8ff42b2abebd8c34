// Sound output: static sample buffers (duplicates share their samples and keep their own play
// position), played once or looped, mixed in the SDL audio callback. Results: DS_OK (0) for
// success, negative values for errors.
//
// The output sleeps while nothing plays: SDL's audio thread runs once a buffer for as long as
// its device is open, paused or not, so after a few buffers of silence the callback itself
// waits, and with it the thread, until a buffer is started. A play never waits for that: it
// marks its buffer playing and wakes the callback, which mixes it from its first sample and
// hands it to the device at once. (Closing the device instead would lose the first buffer
// now and then: SDL opens a device paused and its thread may mix that first buffer before
// the opener can start it.)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/test_faults.h"
#include "platform/types.h"

namespace sorumedo {

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = -3001;
constexpr HRESULT DSERR_BUFFERLOST = -3002;
constexpr HRESULT DSERR_NODRIVER = -3003;
constexpr HRESULT DSERR_INVALIDPARAM = -3004;
constexpr HRESULT DSERR_UNINITIALIZED = -3005;
constexpr HRESULT DSERR_BADFORMAT = -3006;

constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 1;
constexpr uint32_t DSBCAPS_STATIC = 2;
constexpr uint32_t DSBPLAY_LOOPING = 1;

struct WaveFormat {
  uint16_t formatTag;  // 1 = PCM
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

struct SoundBufferDesc {
  uint32_t size;  // 20 as the callers fill it
  uint32_t flags;
  uint32_t bufferBytes;
  uint32_t reserved;
  const WaveFormat* format;
};

class DirectSound;

class SoundBuffer {
 public:
  HRESULT SetFormat(const WaveFormat* format);  // primary buffer only
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2,
               uint32_t* size2, uint32_t flags);
  HRESULT Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2);
  HRESULT SetCurrentPosition(uint32_t position);
  HRESULT Play(uint32_t reserved1, uint32_t priority, uint32_t flags);
  HRESULT Stop();
  uint32_t Release();

  bool IsPlaying() const { return playing_.load(); }
  uint32_t CurrentPosition() const { return position_.load(); }
  // How many times this buffer was started (for tests of the play rotation).
  uint32_t PlayCount() const { return plays_.load(); }

 private:
  friend class DirectSound;
  SoundBuffer() = default;
  ~SoundBuffer() = default;

  DirectSound* owner_ = nullptr;
  bool primary_ = false;
  WaveFormat format_{};
  std::shared_ptr<std::vector<uint8_t>> samples_;
  std::atomic<uint32_t> position_{0};
  std::atomic<bool> playing_{false};
  std::atomic<bool> looping_{false};
  std::atomic<uint32_t> plays_{0};
  uint32_t step_ = 1 << 16;  // sample step per output frame, 16.16 fixed point
  uint32_t fraction_ = 0;    // used by the mixer only
};

struct SoundDeviceInfo {
  const Guid* guid;  // derived from the device name, stable across runs; nullptr: the default
  std::string name;
};

class DirectSound {
 public:
  static HRESULT Create(DirectSound** out);
  // nullptr opens the default device; otherwise the device whose guid matches.
  HRESULT Initialize(const Guid* device);
  HRESULT SetCooperativeLevel(void* window, uint32_t level);
  HRESULT CreateSoundBuffer(const SoundBufferDesc* desc, SoundBuffer** out);
  HRESULT DuplicateSoundBuffer(SoundBuffer* source, SoundBuffer** out);
  uint32_t Release();

  // Mixes frames of 16-bit mono output from every playing buffer (the audio callback's work);
  // true when a buffer played in them.
  bool Mix(int16_t* out, int frames);
  // Stops (or resumes) the device asking for output; once this returns, the audio callback
  // does not run until resumed (tests drive Mix themselves).
  void SetOutputPaused(bool paused);

  // How many buffers of silence the callback hands over before it sleeps (kSilenceBeforeSleep
  // unless a test or a measurement sets another; a very large count keeps it awake).
  static constexpr int kSilenceBeforeSleep = 2;
  void SetSilenceBeforeSleep(int buffers);
  // The callback sleeps at most this long at a time (kLongestSleep unless a test sets more):
  // SDL holds its device lock around the callback, and whatever SDL does under it (a lost
  // device, say) waits at most that long.
  static constexpr std::chrono::milliseconds kLongestSleep{2000};
  void SetLongestSleep(std::chrono::milliseconds longest);
  // Whether the callback sleeps now (SDL's audio thread with it), and how often a play or the
  // teardown or pause woke it.
  bool OutputAsleep() const { return asleep_.load(); }
  uint32_t OutputWakes() const { return wakes_.load(); }
  // Sees every buffer of output handed to the device, on the audio thread, after the mix
  // (nullptr to remove). For tests and measurements.
  using OutputTap = void (*)(void* context, const int16_t* samples, int frames);
  void SetOutputTap(OutputTap tap, void* context);
  // Runs on the audio thread each time the callback has decided to sleep, right before it
  // looks a last time for a started buffer (a test plays from here to hit that moment).
  void SetBeforeSleepHook(std::function<void()> hook);

 private:
  friend class SoundBuffer;
  static constexpr int kMaxVoices = 64;
  DirectSound() = default;
  ~DirectSound();
  bool AddVoice(SoundBuffer* buffer);
  void RemoveVoice(SoundBuffer* buffer);
  static void AudioCallback(void* user, uint8_t* stream, int len);
  // A buffer was started: wakes the callback if it sleeps.
  void Started();
  bool AnyPlayingLocked() const;
  void SetAwakeLocked(bool awake);

  uint32_t device_ = 0;  // SDL_AudioDeviceID
  int outputRate_ = 22050;
  bool audioReady_ = false;
  std::atomic<SoundBuffer*> voices_[kMaxVoices] = {};

  // The mixer's lock: the callback holds it while it mixes (not while it sleeps); a buffer
  // leaves the voices under it. SDL's own device lock is not taken while the callback may
  // sleep, since the callback runs under it.
  std::mutex mixMu_;
  std::condition_variable started_;
  // Set by the callback before its last look for a started buffer, cleared when it wakes; a
  // play marks its buffer before it reads this (both sequentially consistent), so either the
  // callback's look sees the buffer or the play sees asleep_ and wakes it.
  std::atomic<bool> asleep_{false};
  std::atomic<uint32_t> wakes_{0};
  bool stayAwake_ = false;  // under mixMu_: teardown or pause, the callback must not sleep
  int silenceBeforeSleep_ = kSilenceBeforeSleep;  // under mixMu_
  std::chrono::milliseconds longestSleep_ = kLongestSleep;  // under mixMu_
  int silentBuffers_ = 0;                          // the callback's own
  std::function<void()> beforeSleep_;              // under mixMu_
  std::atomic<OutputTap> tap_{nullptr};
  std::atomic<void*> tapContext_{nullptr};
};

// The output devices for the device setup, each to callback until it returns 0: first the
// default output (no guid, named kPrimarySoundDriverText), then every output device SDL knows.
// DS_OK, or an error when the devices cannot be listed.
constexpr char kPrimarySoundDriverText[] = "Primary Sound Driver";
HRESULT EnumSoundDevices(const std::function<uint32_t(const SoundDeviceInfo&)>& callback);

// Faults a test can inject: SoundFaults and SetSoundFaults (platform/system/test_faults.h).

}  // namespace sorumedo
