#include "dxctrl/sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/resources.h"
#include "base/error_log.h"
#include "dxctrl/devices.h"
#include "platform/sound/direct_sound.h"
#include "support/test_env.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

class SoundTest : public ::testing::Test {
 protected:
  // The test's own settings record, handed to the sound.
  AppSettingsRecord AppSettings;
  void SetUp() override {
    AppSettings.UseSE = 1;
    SetSoundFaults({});
    errorWatch.Start([this](const char* m, uint32_t) { reports.push_back(m); });
  }
  void TearDown() override {
    TheDevices().sound.ReleaseSoundBuffers();
    TheDevices().sound.ReleaseDirectSound();
    SetSoundFaults({});
    errorWatch.Stop();
    TheDevices().sound.UseSE = 1;  // the copy the buffers were made with
  }
  void StartSound() {
    ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u);
    ASSERT_EQ(TheDevices().sound.CreatePrimaryBuffer(1, 22050, 8), 1u);
    ASSERT_EQ(TheDevices().sound.CreateSoundBuffers(&AppSettings), 1u);
  }
  std::vector<std::string> reports;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(SoundTest, EightBuffersShareOneCopyAndTheNinthPlayRestartsTheFirst) {
  StartSound();
  ResourceView wave{};
  ASSERT_TRUE(FindResource(ResourceType::kWave, kShotSoundId, &wave));
  for (int i = 0; i < kSoundVoices; ++i) {
    ASSERT_NE(TheDevices().sound.ShotBuffers[i], nullptr);
    ASSERT_NE(TheDevices().sound.BombBuffers[i], nullptr);
  }
  // Duplicates share the samples: what one buffer holds, all do.
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t s1 = 0, s2 = 0;
  ASSERT_EQ(TheDevices().sound.ShotBuffers[0]->Lock(0, 16, &p1, &s1, &p2, &s2, 0), DS_OK);
  void* q1 = nullptr;
  ASSERT_EQ(TheDevices().sound.ShotBuffers[5]->Lock(0, 16, &q1, &s1, &p2, &s2, 0), DS_OK);
  EXPECT_EQ(p1, q1);
  EXPECT_EQ(std::memcmp(p1, wave.data + 44, 16), 0);

  for (int i = 0; i < 9; ++i) TheDevices().sound.PlayShotSound();
  EXPECT_EQ(TheDevices().sound.ShotBuffers[0]->PlayCount(), 2u);
  for (int i = 1; i < kSoundVoices; ++i)
    EXPECT_EQ(TheDevices().sound.ShotBuffers[i]->PlayCount(), 1u);
  EXPECT_EQ(TheDevices().sound.NextShotIndex(), 1u);
  EXPECT_EQ(TheDevices().sound.ShotBuffers[0]->CurrentPosition() < 2048u,
            true);  // rewound by the ninth play
  TheDevices().sound.PlayBombSound();
  EXPECT_EQ(TheDevices().sound.BombBuffers[0]->PlayCount(), 1u);
}

TEST_F(SoundTest, SoundOffTouchesNothing) {
  AppSettings.UseSE = 0;
  ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u);
  EXPECT_EQ(TheDevices().sound.CreateSoundBuffers(&AppSettings), 1u);
  EXPECT_EQ(TheDevices().sound.ShotBuffers[0], nullptr);
  EXPECT_EQ(TheDevices().sound.SelectBuffer, nullptr);
  const uint32_t before = TheDevices().sound.NextShotIndex();
  TheDevices().sound.PlayShotSound();
  TheDevices().sound.PlaySelectSound();
  EXPECT_EQ(TheDevices().sound.NextShotIndex(), before);
}

TEST_F(SoundTest, EveryFailureReportsItsTextInOrder) {
  struct Case {
    const char* what;
    SoundFaults faults;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"bomb wave", {false, false, false, false, false, 1, 0, 0}, {"Failed Create Sound Buffer Bomb"}},
      {"shot wave", {false, false, false, false, false, 2, 0, 0}, {"Failed Create Sound Buffer Shot"}},
      {"select wave", {false, false, false, false, false, 3, 0, 0}, {"Failed Create Sound Buffer Shot"}},
      {"bomb duplicate", {false, false, false, false, false, 0, 3, 0}, {"Failed Duplicate Sound Buffer Bomb"}},
      {"shot duplicate", {false, false, false, false, false, 0, 9, 0}, {"Failed Duplicate Sound Buffer Shot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u);
    SetSoundFaults(c.faults);
    EXPECT_EQ(TheDevices().sound.CreateSoundBuffers(&AppSettings), 0u);
    EXPECT_EQ(reports, c.expected);
    TheDevices().sound.ReleaseSoundBuffers();
    TheDevices().sound.ReleaseDirectSound();
    SetSoundFaults({});
  }
  // A lost buffer on the first lock is locked once more and loads.
  ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u);
  SetSoundFaults({false, false, false, false, false, 0, 0, 1});
  EXPECT_EQ(TheDevices().sound.CreateSoundBuffers(&AppSettings), 1u);
  TheDevices().sound.ReleaseSoundBuffers();
  TheDevices().sound.ReleaseDirectSound();
  SetSoundFaults({false, false, false, false, false, 0, 0, 2});
  ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u);
  EXPECT_EQ(TheDevices().sound.CreateSoundBuffers(&AppSettings), 0u);

  for (bool SoundFaults::*flag : {&SoundFaults::create, &SoundFaults::initialize,
                                  &SoundFaults::cooperativeLevel}) {
    TheDevices().sound.ReleaseSoundBuffers();
    TheDevices().sound.ReleaseDirectSound();
    SoundFaults f;
    f.*flag = true;
    SetSoundFaults(f);
    EXPECT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 0u);
  }
}

TEST_F(SoundTest, PlaysBeforeTheBuffersExistDoNothing) {
  TheDevices().sound.PlayShotSound();
  TheDevices().sound.PlayBombSound();
  TheDevices().sound.PlaySelectSound();
  EXPECT_LT(TheDevices().sound.NextShotIndex(), 8u);
}

TEST_F(SoundTest, TwoThreadsPlayingKeepTheIndexInRange) {
  StartSound();
  const uint32_t start = TheDevices().sound.NextShotIndex();
  std::thread other([] {
    for (int i = 0; i < 2000; ++i) TheDevices().sound.PlayShotSound();
  });
  for (int i = 0; i < 2000; ++i) {
    TheDevices().sound.PlayShotSound();
    ASSERT_LT(TheDevices().sound.NextShotIndex(), 8u);
  }
  other.join();
  EXPECT_EQ(TheDevices().sound.NextShotIndex(), start);  // 4000 plays: a whole number of turns
}

TEST(SoundMixer, MixesPlayingBuffersAndStopsAtTheEnd) {
  DirectSound* ds = nullptr;
  ASSERT_EQ(DirectSound::Create(&ds), DS_OK);
  ASSERT_EQ(ds->Initialize(nullptr), DS_OK);
  ds->SetOutputPaused(true);  // only this test mixes
  WaveFormat format{1, 1, 22050, 22050, 1, 8, 0};
  SoundBufferDesc desc{20, DSBCAPS_STATIC, 100, 0, &format};
  SoundBuffer* a = nullptr;
  SoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &a), DS_OK);
  ASSERT_EQ(ds->DuplicateSoundBuffer(a, &b), DS_OK);
  void* p = nullptr;
  uint32_t size = 0;
  // A lock that starts at 0 and covers the whole buffer does not wrap round, so the second part is
  // not asked for.
  ASSERT_EQ(a->Lock(0, 100, &p, &size, nullptr, nullptr, 0), DS_OK);
  // Samples of 8 bits are unsigned with silence at 128, so 138 is a level of +10. Writing through
  // a fills b too, as they share the samples.
  std::memset(p, 128 + 10, size);
  a->Unlock(p, size, nullptr, 0);
  a->Play(0, 0, 0);
  b->Play(0, 0, 0);
  std::vector<int16_t> out(150);
  ds->Mix(out.data(), static_cast<int>(out.size()));
  // Each voice is widened to 16 bits as 10 << 8 = 2560, and the two add up to 5120.
  EXPECT_EQ(out[0], 2 * (10 << 8));
  EXPECT_EQ(out[149], 0);  // both ended after 100 samples
  EXPECT_FALSE(a->IsPlaying());
  // Bad formats are refused.
  WaveFormat bad{1, 3, 22050, 0, 0, 8, 0};
  SoundBufferDesc badDesc{20, DSBCAPS_STATIC, 100, 0, &bad};
  SoundBuffer* c = nullptr;
  EXPECT_LT(ds->CreateSoundBuffer(&badDesc, &c), 0);
  a->Release();
  b->Release();
  ds->Release();
}

// --- the output asleep while nothing plays -------------------------------------------------

// Counts what reaches the device: the samples of the test tone, any other sound, the buffers.
struct Heard {
  static constexpr int16_t kTone = 10 << 8;  // one 8-bit sample of 128 + 10, mixed
  std::atomic<int> tone{0};
  std::atomic<int> other{0};
  std::atomic<int> buffers{0};
  static void Tap(void* context, const int16_t* samples, int frames) {
    auto* heard = static_cast<Heard*>(context);
    for (int i = 0; i < frames; ++i) {
      if (samples[i] == kTone) {
        heard->tone.fetch_add(1);
      } else if (samples[i] != 0) {
        heard->other.fetch_add(1);
      }
    }
    heard->buffers.fetch_add(1);
  }
};

// The voluntary context switches of SDL's audio thread (SDLAudioP1, P2, ...), -1 if none.
long SdlAudioThreadSwitches() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (testing::ReadTextFile(task.path() / "comm").rfind("SDLAudioP", 0) != 0) continue;
    const std::string status = testing::ReadTextFile(task.path() / "status");
    const auto at = status.find("voluntary_ctxt_switches:");
    if (at != std::string::npos) return std::stol(status.substr(at + 24));
  }
  return -1;
}

// Waits for a state the test needs; the limit only keeps a broken build from hanging.
template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A sound object on SDL's dummy output with one buffer of a 300-sample tone.
class SleepingOutput : public ::testing::Test {
 protected:
  static constexpr int kToneSamples = 300;
  void SetUp() override {
    ASSERT_EQ(DirectSound::Create(&ds), DS_OK);
    ASSERT_EQ(ds->Initialize(nullptr), DS_OK);
    ds->SetOutputTap(&Heard::Tap, &heard);
    ds->SetLongestSleep(std::chrono::hours(1));  // only a play may end the sleep
    WaveFormat format{1, 1, 22050, 22050, 1, 8, 0};
    SoundBufferDesc desc{20, DSBCAPS_STATIC, kToneSamples, 0, &format};
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &tone), DS_OK);
    void* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(tone->Lock(0, kToneSamples, &p, &size, nullptr, nullptr, 0), DS_OK);
    std::memset(p, 128 + 10, size);
  }
  void TearDown() override {
    if (tone != nullptr) tone->Release();
    if (ds != nullptr) ds->Release();
  }
  void Play() {
    tone->SetCurrentPosition(0);
    tone->Play(0, 0, 0);
  }
  DirectSound* ds = nullptr;
  SoundBuffer* tone = nullptr;
  Heard heard;
};

TEST_F(SleepingOutput, APlayIsHeardOnceWhereverItFindsTheOutput) {
  // Where the play lands: on the running output; on the sleeping one; while the callback goes
  // to sleep (it has found nothing playing and is about to wait); at unplanned moments around
  // the falling asleep.
  enum class At { kAwake, kAsleep, kFallingAsleep, kAnywhere };
  struct Case {
    const char* what;
    At at;
    int plays;
  };
  const Case cases[] = {
      {"awake", At::kAwake, 1},
      {"asleep", At::kAsleep, 1},
      {"falling asleep", At::kFallingAsleep, 1},
      {"anywhere", At::kAnywhere, 25},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    heard.tone = 0;
    heard.other = 0;
    ds->SetSilenceBeforeSleep(c.at == At::kAwake ? 1 << 30 : 0);
    if (c.at == At::kAwake) {
      tone->Play(0, 0, 0);  // wakes it; the tone is left out of the count below
      ASSERT_TRUE(WaitUntil([&] { return !tone->IsPlaying() && !ds->OutputAsleep(); }));
      heard.tone = 0;
    } else {
      ASSERT_TRUE(WaitUntil([&] { return ds->OutputAsleep(); }));
    }
    const uint32_t wakesBefore = ds->OutputWakes();
    std::atomic<int> hookPlays{0};
    if (c.at == At::kFallingAsleep) {
      ds->SetBeforeSleepHook([&] {
        if (hookPlays.fetch_add(1) == 0) Play();
      });
      ds->SetOutputPaused(true);  // a fresh fall asleep, with the hook in place
      ds->SetOutputPaused(false);
    }
    for (int i = 0; i < c.plays; ++i) {
      if (c.at == At::kAnywhere) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
      }
      if (c.at != At::kFallingAsleep) Play();
      ASSERT_TRUE(WaitUntil([&] { return heard.tone >= (i + 1) * kToneSamples; }));
      ASSERT_TRUE(WaitUntil([&] { return !tone->IsPlaying(); }));
    }
    if (c.at == At::kAwake) {
      EXPECT_FALSE(ds->OutputAsleep());
      EXPECT_EQ(ds->OutputWakes(), wakesBefore);
      ds->SetSilenceBeforeSleep(0);
    }
    ASSERT_TRUE(WaitUntil([&] { return ds->OutputAsleep(); }));
    ds->SetBeforeSleepHook(nullptr);
    EXPECT_EQ(heard.tone, c.plays * kToneSamples);  // every play whole, none twice
    EXPECT_EQ(heard.other, 0);
    if (c.at == At::kAsleep) EXPECT_EQ(ds->OutputWakes(), wakesBefore + 1);
    if (c.at == At::kFallingAsleep) EXPECT_GE(hookPlays, 2);  // then asleep again
  }
  // Asleep, SDL's audio thread does not run once a buffer (7 buffers' time here).
  const long before = SdlAudioThreadSwitches();
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(160));
  EXPECT_EQ(SdlAudioThreadSwitches(), before);
}

TEST_F(SleepingOutput, TheOutputStaysAwakeWhileASoundPlaysAndSleepsAfterTheSilence) {
  // A looping tone never runs out: the output keeps running however long it plays; stopped,
  // it hands over the set silence and sleeps.
  ds->SetSilenceBeforeSleep(3);
  tone->Play(0, 0, DSBPLAY_LOOPING);
  ASSERT_TRUE(WaitUntil([&] { return heard.tone >= 20 * kToneSamples; }));
  EXPECT_FALSE(ds->OutputAsleep());
  const int heardBeforeStop = heard.buffers;
  tone->Stop();
  ASSERT_TRUE(WaitUntil([&] { return ds->OutputAsleep(); }));
  EXPECT_GE(heard.buffers - heardBeforeStop, 3);  // the silence after the last sound
}

TEST(SleepingOutputTeardown, ReleasesInEveryStateOfTheOutput) {
  // Released while awake, while asleep, right after a play that wakes it, while paused, and
  // with the buffer released while asleep before the object goes.
  enum class Before { kAwake, kAsleep, kPlay, kPaused };
  for (Before before : {Before::kAwake, Before::kAsleep, Before::kPlay, Before::kPaused}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(static_cast<int>(before) * 100 + round);
      DirectSound* ds = nullptr;
      ASSERT_EQ(DirectSound::Create(&ds), DS_OK);
      ASSERT_EQ(ds->Initialize(nullptr), DS_OK);
      WaveFormat format{1, 1, 22050, 22050, 1, 8, 0};
      SoundBufferDesc desc{20, DSBCAPS_STATIC, 100, 0, &format};
      SoundBuffer* a = nullptr;
      ASSERT_EQ(ds->CreateSoundBuffer(&desc, &a), DS_OK);
      ds->SetLongestSleep(std::chrono::hours(1));  // the teardown itself must wake it
      if (before != Before::kAwake) {
        ds->SetSilenceBeforeSleep(0);
        ASSERT_TRUE(WaitUntil([&] { return ds->OutputAsleep(); }));
      }
      if (before == Before::kPlay) {
        a->Play(0, 0, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
      }
      if (before == Before::kPaused) ds->SetOutputPaused(true);
      a->Release();
      ds->Release();
    }
  }
  EXPECT_EQ(SdlAudioThreadSwitches(), -1);  // every device closed
}

// With SDL's disk driver the mixed output lands in a file: a played explosion must be heard.
TEST(SoundOutput, APlayedSoundReachesTheMix) {
  const std::string file = (testing::TestRoot() / "mix.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  AppSettingsRecord AppSettings;
  AppSettings.UseSE = 1;
  ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u);
  ASSERT_EQ(TheDevices().sound.CreatePrimaryBuffer(1, 22050, 8), 1u);
  ASSERT_EQ(TheDevices().sound.CreateSoundBuffers(&AppSettings), 1u);
  TheDevices().sound.PlayShotSound();
  // The mixer lets go of a voice when it has mixed the last sample: then the whole sound is on
  // its way to the file (closing the device writes what the mixer made). The limit is only a
  // safety net for a machine under load.
  const auto playing = [] {
    for (SoundBuffer* voice : TheDevices().sound.ShotBuffers) {
      if (voice != nullptr && voice->IsPlaying()) return true;
    }
    return false;
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (playing() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(playing());
  TheDevices().sound.ReleaseSoundBuffers();
  TheDevices().sound.ReleaseDirectSound();
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 4000u);
  int loud = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, &bytes[i], 2);
    if (v > 2000 || v < -2000) ++loud;
  }
  EXPECT_GT(loud, 100);
}

}  // namespace
}  // namespace sorumedo
