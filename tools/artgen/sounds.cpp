// The three sound effects, synthesised: 8-bit unsigned mono PCM at 22050 Hz.
#include <algorithm>
#include <cmath>

#include "art.h"

namespace sorumedo::artgen {

namespace {

constexpr double kRate = kSampleRate;

// Signal in -1..1 to 8-bit unsigned samples (silence is 128); the last few milliseconds are
// faded so the sound never ends on a click.
std::vector<uint8_t> ToPcm(const std::vector<double>& s) {
  std::vector<uint8_t> out(s.size());
  const size_t fade = std::min<size_t>(s.size() / 4, 400);
  for (size_t i = 0; i < s.size(); ++i) {
    double v = s[i];
    if (i + fade >= s.size()) v *= static_cast<double>(s.size() - 1 - i) / fade;
    long q = std::lround(128.0 + 127.0 * std::clamp(v, -1.0, 1.0));
    out[i] = static_cast<uint8_t>(std::clamp(q, 0L, 255L));
  }
  return out;
}

// One-pole low-pass filter with a cutoff that may change every sample.
class LowPass {
 public:
  double Run(double x, double cutoff_hz) {
    double a = 1.0 - std::exp(-2.0 * M_PI * cutoff_hz / kRate);
    y_ += a * (x - y_);
    return y_;
  }

 private:
  double y_ = 0;
};

}  // namespace

std::vector<uint8_t> MakeShotSound() {
  // A short blast: a crack of bright noise, a body of darkening noise and a falling thump.
  const int n = static_cast<int>(1.1 * kRate);
  std::vector<double> s(static_cast<size_t>(n));
  Rng rng(150);
  LowPass lp1, lp2;
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = i / kRate;
    double noise = rng.Signed();
    double attack = std::min(1.0, t / 0.003);
    double cutoff = 300 + 3200 * std::exp(-t * 7.0);
    double body = lp2.Run(lp1.Run(noise, cutoff), cutoff) * 2.2 * attack * std::exp(-t * 3.4);
    double crack = t < 0.04 ? noise * 0.55 * (1 - t / 0.04) : 0.0;
    double freq = 45 + 110 * std::exp(-t * 14.0);
    phase += 2 * M_PI * freq / kRate;
    double thump = std::sin(phase) * 0.7 * attack * std::exp(-t * 8.0);
    s[static_cast<size_t>(i)] = std::tanh(1.4 * (body + crack + thump));
  }
  return ToPcm(s);
}

std::vector<uint8_t> MakeBombSound() {
  // A destruction: a heavy blast, a long low rumble and crackling debris.
  const int n = static_cast<int>(2.0 * kRate);
  std::vector<double> s(static_cast<size_t>(n));
  Rng rng(151);
  LowPass blast1, blast2, rumble1, rumble2, debris;
  double brown = 0, phase = 0, crackle = 0;
  for (int i = 0; i < n; ++i) {
    double t = i / kRate;
    double noise = rng.Signed();
    double attack = std::min(1.0, t / 0.005);
    double cutoff = 160 + 3200 * std::exp(-t * 3.5);
    double blast =
        blast2.Run(blast1.Run(noise, cutoff), cutoff) * 2.4 * attack * std::exp(-t * 2.6);
    brown = std::clamp(brown + noise * 0.08, -1.0, 1.0) * 0.998;
    double rumble = rumble2.Run(rumble1.Run(brown, 130), 110) * 2.2 * (1 - std::exp(-t * 25)) *
                    std::exp(-t * 1.5);
    double freq = 30 + 70 * std::exp(-t * 5.0);
    phase += 2 * M_PI * freq / kRate;
    double sub = std::sin(phase) * 0.6 * attack * std::exp(-t * 2.2);
    // Debris: sparse clicks that ring briefly.
    if (t > 0.15 && t < 1.6 && rng.Unit() < 0.0018)
      crackle = rng.Signed() * 0.7 * std::exp(-t * 1.2);
    crackle *= 0.93;
    double thud = debris.Run(crackle, 1400) * 2.0;
    s[static_cast<size_t>(i)] = std::tanh(1.1 * (blast + rumble + sub + thud));
  }
  return ToPcm(s);
}

std::vector<uint8_t> MakeSelectSound() {
  // A bright two-step blip, exactly 192 samples.
  const int n = 192;
  std::vector<double> s(n);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double freq = i < 80 ? 1318.5 : 1975.5;
    phase += 2 * M_PI * freq / kRate;
    double env = std::min(1.0, i / 6.0) * (1.0 - static_cast<double>(i) / n);
    // A softened square wave: bright but not harsh.
    s[static_cast<size_t>(i)] = 0.55 * env * std::tanh(3.0 * std::sin(phase));
  }
  std::vector<uint8_t> out(n);
  for (int i = 0; i < n; ++i)
    out[static_cast<size_t>(i)] =
        static_cast<uint8_t>(std::lround(128.0 + 127.0 * s[static_cast<size_t>(i)]));
  return out;
}

}  // namespace sorumedo::artgen
