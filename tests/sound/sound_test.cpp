#include "dxctrl/sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  ASSERT_EQ(a->Lock(0, 100, &p, &size, nullptr, nullptr, 0), DS_OK);
  std::memset(p, 128 + 10, size);
  a->Unlock(p, size, nullptr, 0);
  a->Play(0, 0, 0);
  b->Play(0, 0, 0);
  std::vector<int16_t> out(150);
  ds->Mix(out.data(), static_cast<int>(out.size()));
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
