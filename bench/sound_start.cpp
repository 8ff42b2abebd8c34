// How soon the shot's sound starts: from the play call to the audio callback that hands the
// first non-silent sample of the shot to the output device, with the output asleep (the
// callback waiting after the silence, "cold") and awake (running once a buffer, "warm", as the
// output always ran before it slept). The game plays the shot in the battle step that reads
// the key, so the key adds at most that step's wait to these figures.
//
// The output is SDL's: the dummy driver unless SDL_AUDIODRIVER names another
// (scripts/measure-sound-start.sh runs it on the dummy driver and on a PulseAudio null sink).
// Each iteration's time is the measured delay (manual time); the counters give the median,
// the 90th percentile and the longest over the run, in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "assets/resources.h"
#include "dxctrl/sound.h"
#include "platform/sound/direct_sound.h"

namespace sorumedo {
namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

// What the device is handed: when the first sound came after the last arming, and how many
// silent buffers came since.
struct Watch {
  std::atomic<int64_t> firstSoundNs{0};
  std::atomic<int> silentBuffers{0};
  static void Tap(void* context, const int16_t* samples, int frames) {
    auto* watch = static_cast<Watch*>(context);
    const bool sound = std::any_of(samples, samples + frames, [](int16_t s) { return s != 0; });
    if (!sound) {
      watch->silentBuffers.fetch_add(1);
      return;
    }
    int64_t none = 0;
    watch->firstSoundNs.compare_exchange_strong(none, NowNs());
  }
};

template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = SteadyClock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (SteadyClock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void SoundStart(benchmark::State& state, bool cold) {
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) setenv("SDL_AUDIODRIVER", "dummy", 1);
  DirectSound* ds = nullptr;
  if (DirectSound::Create(&ds) != DS_OK || ds->Initialize(nullptr) != DS_OK) {
    state.SkipWithError("no sound output");
    return;
  }
  // The shot as the game loads it: the WAVE resource's format and the samples after its header.
  ResourceView wave{};
  if (!FindResource(ResourceType::kWave, kShotSoundId, &wave) || wave.size <= 44) {
    state.SkipWithError("no shot sound");
    ds->Release();
    return;
  }
  WaveFormat format{};
  std::memcpy(&format.formatTag, wave.data + 20, 2);
  std::memcpy(&format.channels, wave.data + 22, 2);
  std::memcpy(&format.samplesPerSec, wave.data + 24, 4);
  std::memcpy(&format.avgBytesPerSec, wave.data + 28, 4);
  std::memcpy(&format.blockAlign, wave.data + 32, 2);
  std::memcpy(&format.bitsPerSample, wave.data + 34, 2);
  const auto bytes = static_cast<uint32_t>(wave.size - 44);
  SoundBufferDesc desc{20, DSBCAPS_STATIC, bytes, 0, &format};
  SoundBuffer* shot = nullptr;
  if (ds->CreateSoundBuffer(&desc, &shot) != DS_OK) {
    state.SkipWithError("no sound buffer");
    ds->Release();
    return;
  }
  void* part = nullptr;
  uint32_t size = 0;
  shot->Lock(0, bytes, &part, &size, nullptr, nullptr, 0);
  std::memcpy(part, wave.data + 44, size);

  Watch watch;
  ds->SetOutputTap(&Watch::Tap, &watch);
  ds->SetSilenceBeforeSleep(cold ? DirectSound::kSilenceBeforeSleep : 1 << 30);
  std::mt19937 random(11);
  std::vector<double> delays;
  for (auto _ : state) {
    // Quiet first: the last shot stopped and at least two silent buffers handed over since
    // (and, cold, the output asleep), so that the next sound seen is this iteration's.
    shot->Stop();
    if (cold) {
      WaitUntil([&] { return ds->OutputAsleep(); });
    } else {
      const int seen = watch.silentBuffers.load();
      WaitUntil([&] { return watch.silentBuffers.load() >= seen + 2; });
      // A random point within the device's buffer period.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 23220));
    }
    watch.firstSoundNs.store(0);
    const int64_t played = NowNs();
    shot->SetCurrentPosition(0);
    shot->Play(0, 0, 0);
    if (!WaitUntil([&] { return watch.firstSoundNs.load() != 0; })) {
      state.SkipWithError("the shot never reached the device");
      break;
    }
    const double seconds = static_cast<double>(watch.firstSoundNs.load() - played) / 1e9;
    delays.push_back(seconds * 1000.0);
    state.SetIterationTime(seconds);
  }
  ds->SetOutputTap(nullptr, nullptr);
  shot->Release();
  ds->Release();
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  state.counters["median_ms"] = delays[delays.size() / 2];
  state.counters["p90_ms"] = delays[delays.size() * 9 / 10];
  state.counters["max_ms"] = delays.back();
}

void BM_ShotSoundStartCold(benchmark::State& state) { SoundStart(state, true); }
void BM_ShotSoundStartWarm(benchmark::State& state) { SoundStart(state, false); }

BENCHMARK(BM_ShotSoundStartCold)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShotSoundStartWarm)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorumedo
