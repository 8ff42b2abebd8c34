// The effect sheet (the explosion and the life-gauge frame) and the program icon.
#include <algorithm>
#include <cmath>

#include "art.h"

namespace sorumedo::artgen {

namespace {

const Palette& P() { return GamePal(); }

Canvas ExplosionFrame(int f) {
  const Palette& p = P();
  // Size grows quickly and then holds; heat falls every frame; late frames thin out.
  const double radius[9] = {7, 10, 12, 13.5, 14.5, 15, 15.2, 15.4, 15.5};
  const double heat[9] = {1.0, 0.96, 0.86, 0.74, 0.6, 0.45, 0.32, 0.22, 0.14};
  const double density[9] = {1, 1, 1, 1, 1, 0.92, 0.72, 0.5, 0.28};
  const double R = radius[f];
  Rng rng(1234);
  double puffs[9][3];
  puffs[0][0] = 16;
  puffs[0][1] = 16;
  puffs[0][2] = 0.72 * R;
  for (int k = 1; k < 9; ++k) {
    double a = (k - 1) * M_PI / 4 + rng.Signed() * 0.35;
    double d = (0.42 + 0.12 * rng.Unit()) * R;
    puffs[k][0] = 16 + d * std::cos(a);
    puffs[k][1] = 16 + d * std::sin(a) * 0.95;
    puffs[k][2] = (0.42 + 0.14 * rng.Unit()) * R;
  }
  Canvas c(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double px = x + 0.5, py = y + 0.5;
      // The puffs merge smoothly (a field of soft blobs), so no seams show inside the cloud.
      double field = 0;
      for (auto& pf : puffs) {
        double d2 = (std::pow(px - pf[0], 2) + std::pow(py - pf[1], 2)) / (pf[2] * pf[2]);
        if (d2 < 1.0) field += (1 - d2) * (1 - d2);
      }
      if (field < 0.22) continue;
      if (Hash01(x, y, 700 + f) >= density[f]) continue;
      // Hottest in the middle, a little lower than the centre as the smoke rises.
      double centre = std::hypot(px - 16, (py - 17) * 1.1) / R;
      double h = heat[f] * (1.12 - 0.9 * centre * centre) + 0.08 * (Hash01(x, y, 900 + f) - 0.5);
      if (h > 0.36) {
        int level = std::clamp(static_cast<int>((h - 0.36) / 0.11), 0, 5);
        // Dying fire turns to dark smoke with a few glowing specks.
        if (level <= 1 && Hash01(x, y, 950 + f) < 0.7) {
          c.Set(x, y, p.smoke[level]);
        } else {
          c.Set(x, y, p.fire[level]);
        }
      } else {
        int level = std::clamp(static_cast<int>(h / 0.09), 0, 4);
        // Smoke gets lighter as it thins out.
        level = std::clamp(level + (f >= 6 ? 1 : 0), 0, 4);
        c.Set(x, y, p.smoke[level]);
      }
    }
  if (f <= 5) c.Outline(f <= 3 ? p.fire[0] : p.smoke[0]);
  if (f == 0) {  // the flash throws short bright sparks
    for (int k = 0; k < 8; ++k) {
      double a = k * M_PI / 4 + M_PI / 8;
      int from = k % 2 ? 9 : 8, to = k % 2 ? 11 : 13;
      for (int s = from; s <= to; ++s)
        c.Set(static_cast<int>(16 + s * std::cos(a)), static_cast<int>(16 + s * std::sin(a)),
              p.fire[s < 11 ? 5 : 4]);
    }
  }
  if (f >= 4) {  // embers flying out
    Rng sparks(55 + f);
    for (int i = 0; i < 10 - f; ++i) {
      double a = sparks.Unit() * 2 * M_PI, d = R * (0.9 + 0.15 * f * sparks.Unit());
      int x = static_cast<int>(16 + d * std::cos(a)), y = static_cast<int>(16 + d * std::sin(a));
      if (x > 0 && y > 0 && x < 31 && y < 31) c.Set(x, y, p.fire[3]);
    }
  }
  return c;
}

}  // namespace

Canvas DrawEffects() {
  const Palette& p = P();
  Canvas sheet(kEffectW, kEffectH);
  for (int f = 0; f < 9; ++f) sheet.Paste(ExplosionFrame(f), 32 * f, 0, false);
  // Life-gauge frame at (0, 32), 205 x 16: a two-pixel border around a half see-through
  // interior (every other pixel is the key, so the map shows through).
  const int x0 = 0, y0 = 32, w = 205, h = 16;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool outer = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      bool inner = x == 1 || y == 1 || x == w - 2 || y == h - 2;
      uint8_t v;
      if (outer) {
        v = p.outline;
      } else if (inner) {
        v = (x == w - 2 || y == h - 2) ? p.gauge_frame_lo : p.gauge_frame_hi;
      } else {
        v = ((x + y) & 1) ? p.gauge_dark : kClear;
      }
      sheet.Set(x0 + x, y0 + y, v);
    }
  // Notches every 20 life points on the lower edge.
  for (int life = 20; life < 100; life += 20)
    sheet.Set(x0 + 2 + 2 * life, y0 + h - 2, p.gauge_frame_hi);
  return sheet;
}

RgbaImage DrawIcon(int size) {
  // A round bomb with a lit fuse, designed on a 64 x 64 grid and drawn at size, 4 x larger and
  // averaged down for smooth edges.
  const int kSize = size, kSs = 4, kBig = kSize * kSs;
  const double scale = 64.0 / size;
  std::vector<double> acc(static_cast<size_t>(kSize * kSize * 4), 0.0);
  auto put = [&](int bx, int by, double r, double g, double b) {
    size_t i = static_cast<size_t>(((by / kSs) * kSize + bx / kSs) * 4);
    acc[i] += r;
    acc[i + 1] += g;
    acc[i + 2] += b;
    acc[i + 3] += 1.0;
  };
  const double cx = 28, cy = 37, rad = 22;
  for (int by = 0; by < kBig; ++by)
    for (int bx = 0; bx < kBig; ++bx) {
      double x = (bx + 0.5) / kSs * scale, y = (by + 0.5) / kSs * scale;
      double nx = (x - cx) / rad, ny = (y - cy) / rad, d = nx * nx + ny * ny;
      if (d <= 1.0) {
        double nz = std::sqrt(1 - d);
        double light = std::max(0.0, -0.5 * nx - 0.6 * ny + 0.62 * nz);
        double spec = std::pow(std::max(0.0, light), 24);
        double v = 20 + 70 * light;
        put(bx, by, v * 0.8 + 230 * spec, v * 0.85 + 230 * spec, v * 1.25 + 230 * spec);
        continue;
      }
      // The fuse cap and the fuse.
      if (x > 36 && x < 46 && y > 10 && y < 20 && std::abs((x - 41) + (y - 15)) < 6) {
        put(bx, by, 140, 144, 156);
        continue;
      }
      double t = (x - 44) / 12.0;
      if (t >= 0 && t <= 1) {
        double fy = 13 - 8 * std::sin(t * M_PI * 0.9);
        if (std::abs(y - fy) < 1.6) {
          put(bx, by, 196, 150, 90);
          continue;
        }
      }
      // The spark.
      double sx = x - 56.5, sy = y - 6;
      double sr = std::hypot(sx, sy), sa = std::atan2(sy, sx);
      if (sr < 3.0 + 3.5 * std::pow(std::abs(std::cos(4 * sa)), 6)) {
        bool core = sr < 2.2;
        put(bx, by, 255, core ? 255 : 200, core ? 210 : 40);
      }
    }
  RgbaImage img;
  img.w = img.h = kSize;
  img.px.resize(static_cast<size_t>(kSize * kSize * 4));
  for (int i = 0; i < kSize * kSize; ++i) {
    double n = acc[static_cast<size_t>(i * 4 + 3)];
    for (int k = 0; k < 3; ++k)
      img.px[static_cast<size_t>(i * 4 + k)] =
          n > 0 ? static_cast<uint8_t>(
                      std::lround(std::min(255.0, acc[static_cast<size_t>(i * 4 + k)] / n)))
                : 0;
    img.px[static_cast<size_t>(i * 4 + 3)] =
        static_cast<uint8_t>(std::lround(255.0 * n / (kSs * kSs)));
  }
  return img;
}

}  // namespace sorumedo::artgen
