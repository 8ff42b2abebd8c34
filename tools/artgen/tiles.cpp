// The map chip sheet: the 20 ground tiles, one row of 32 x 32 chips.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "art.h"

namespace sorumedo::artgen {

namespace {

const Palette& P() { return GamePal(); }

// One full wave across a tile: waves of whole multiples of it meet seamlessly at tile edges.
constexpr double kTurn = 2 * M_PI / 32;

// Speckled ground: mostly level `mid` of the ramp, with lighter and darker flecks.
void Speckle(Canvas& c, const Ramp& r, int mid, uint32_t seed, double light = 0.12,
             double dark = 0.12) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double h = Hash01(x, y, seed);
      int level = mid;
      if (h < dark)
        level = mid - 1;
      else if (h > 1.0 - light)
        level = mid + 1;
      c.Set(x, y, r[level]);
    }
}

void Grass(Canvas& c, uint32_t seed = 1) {
  const Palette& p = P();
  Speckle(c, p.grass, 2, seed, 0.14, 0.16);
  // Tufts: a light blade over a dark root.
  Rng rng(seed + 77);
  for (int i = 0; i < 10; ++i) {
    int x = rng.Range(1, 30), y = rng.Range(2, 30);
    c.Set(x, y, p.grass[4]);
    c.Set(x, y - 1, p.grass[3]);
    c.Set(x + 1, y, p.grass[1]);
  }
}

void Dirt(Canvas& c, uint32_t seed) {
  const Palette& p = P();
  Speckle(c, p.dirt, 2, seed, 0.12, 0.14);
  Rng rng(seed + 5);
  for (int i = 0; i < 6; ++i) {
    int x = rng.Range(2, 29), y = rng.Range(2, 29);
    c.Set(x, y, p.dirt[4]);
    c.Set(x + 1, y + 1, p.dirt[0]);
    c.Set(x + 1, y, p.dirt[3]);
  }
}

// A dark blot on the ground below something that stands on it.
void GroundShadow(Canvas& c, double cx, double cy, double rx, double ry, const Ramp& r, int level) {
  c.Ellipse(cx, cy, rx, ry, r[level]);
}

// A small flame standing on (x, y), s its size: red rim, orange body, yellow heart.
void Flame(Canvas& c, double x, double y, double s) {
  const Palette& p = P();
  Canvas f(32, 32);
  f.Ellipse(x, y - 1.5 * s, 2.6 * s, 2.2 * s, p.fire[2]);
  f.Poly({x - 2.4 * s, y - 1.8 * s, x - 0.6 * s, y - 6.5 * s, x + 0.4 * s, y - 3.8 * s, x + 1.4 * s,
          y - 7.5 * s, x + 2.5 * s, y - 1.8 * s},
         p.fire[2]);
  f.Ellipse(x + 0.2, y - 1.4 * s, 1.4 * s, 1.5 * s, p.fire[4]);
  f.Poly({x - 1.0 * s, y - 1.8 * s, x + 0.6 * s, y - 5.0 * s, x + 1.3 * s, y - 1.8 * s}, p.fire[4]);
  f.Set(static_cast<int>(x), static_cast<int>(y - 1.5 * s), p.fire[5]);
  f.Outline(p.fire[1]);
  c.Paste(f, 0, 0);
}

Canvas Tree() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 11);
  GroundShadow(c, 18, 23, 12, 7, p.grass, 0);
  // The trunk shows below the crown.
  Canvas trunk(32, 32);
  trunk.Rect(14, 20, 18, 28, p.wood[1]);
  trunk.Rect(14, 20, 15, 28, p.wood[2]);
  trunk.Rect(12, 28, 20, 28, p.wood[1]);
  trunk.Outline(p.wood[0]);
  c.Paste(trunk, 0, 0);
  // A crown of leaf clusters, darkest at the back.
  Canvas crown(32, 32);
  const double blobs[][3] = {{9.5, 11, 6.5}, {22, 10, 6.5}, {16, 7, 7},   {10, 17, 6},
                             {22, 17, 6},    {16, 19, 6},   {16, 13, 7.5}};
  for (auto& b : blobs) crown.Ball(b[0], b[1], b[2], b[2], p.leaf, -0.08);
  // Leafy texture.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (crown.Get(x, y) && Hash01(x, y, 9) < 0.13) crown.Set(x, y, p.leaf[1]);
  crown.Set(12, 8, p.leaf[5]);
  crown.Set(13, 8, p.leaf[5]);
  crown.Set(19, 6, p.leaf[5]);
  crown.Outline(p.leaf[0]);
  c.Paste(crown, 0, 0);
  return c;
}

// What a shot leaves of a tree: a tall, narrow, charred trunk with a splintered top standing on
// scorched grass, still smouldering. It reads apart from the fresh stump (3: short, wide, brown
// with rings) and from the burnt hut (9: a wide frame on an ash floor) at a glance.
Canvas BurntTree() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 12);
  // Scorched grass round the foot, ragged at its edge.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double nx = (x + 0.5 - 16) / 12, ny = (y + 0.5 - 25) / 5.5;
      double d = nx * nx + ny * ny + 0.35 * Hash01(x, y, 3);
      if (d < 0.7)
        c.Set(x, y, p.ash[Hash01(x, y, 4) < 0.35 ? 2 : 1]);
      else if (d < 1.0)
        c.Set(x, y, p.grass[0]);
    }
  Canvas t(32, 32);
  // The trunk, lit from the left, flaring into roots, its top broken into splinters.
  t.Rect(13, 11, 18, 26, p.ash[1]);
  t.Rect(13, 11, 14, 26, p.ash[3]);
  t.Rect(15, 11, 15, 26, p.ash[2]);
  t.Poly({9.5, 27.5, 13.5, 21, 13.5, 27.5}, p.ash[1]);
  t.Poly({22.5, 27.5, 18.5, 21, 18.5, 27.5}, p.ash[0]);
  t.Poly({13, 12, 13, 6, 14.6, 10, 15.8, 7.5, 17, 10.5, 18.2, 3.5, 19, 12}, p.ash[1]);
  t.Line(13, 7, 13, 11, p.ash[3]);
  // Two branch stubs, burnt short.
  t.Line(13, 16, 9, 12, p.ash[1]);
  t.Line(13, 17, 9, 13, p.ash[0]);
  t.Line(18, 14, 22, 11, p.ash[1]);
  t.Line(18, 15, 22, 12, p.ash[0]);
  // Glowing cracks in the bark.
  t.Line(16, 17, 16, 19, p.fire[2]);
  t.Set(16, 18, p.fire[4]);
  t.Set(14, 22, p.fire[3]);
  t.Set(17, 13, p.fire[3]);
  t.Outline(p.outline);
  c.Paste(t, 0, 0);
  // A small flame on the splintered top, and smoke rising from it.
  Flame(c, 17.5, 7.5, 0.6);
  for (auto [sx, sy, level] : {std::tuple{20, 3, 3}, std::tuple{21, 2, 4}, std::tuple{22, 1, 3},
                               std::tuple{21, 4, 2}, std::tuple{23, 0, 2}}) {
    c.Set(sx, sy, p.smoke[level]);
  }
  return c;
}

Canvas Stump() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 13);
  GroundShadow(c, 18, 21, 11, 7, p.grass, 0);
  Canvas s(32, 32);
  // Roots and bark, then the cut face with its rings.
  s.Ball(8, 22, 3, 2, p.wood, -0.2);
  s.Ball(25, 21, 3, 2, p.wood, -0.2);
  s.Ball(16, 24.5, 3, 2, p.wood, -0.2);
  s.Rect(7, 13, 25, 21, p.wood[1]);
  s.Ellipse(16, 21, 9.5, 4, p.wood[1]);
  for (int x = 8; x <= 24; x += 3) s.Line(x, 16, x, 23, p.wood[0]);
  s.Ellipse(16, 13, 9.5, 5, p.wood[3]);
  s.Ellipse(16, 13, 7, 3.6, p.wood[4]);
  s.Ellipse(16, 13, 5, 2.5, p.wood[3]);
  s.Ellipse(16, 13, 2.5, 1.2, p.wood[2]);
  s.Line(16, 13, 21, 11, p.wood[2]);
  s.Outline(p.wood[0]);
  c.Paste(s, 0, 0);
  return c;
}

Canvas Boulder() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 14);
  GroundShadow(c, 19, 21, 13, 9, p.grass, 0);
  Canvas b(32, 32);
  b.Ball(16, 16, 13, 11.5, p.stone, -0.1);
  b.Ball(10, 20, 6, 5, p.stone, -0.18);
  // Grain: a shade darker here and there.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int level = 1; level < p.stone.n; ++level)
        if (b.Get(x, y) == p.stone[level] && Hash01(x, y, 17) < 0.14) {
          b.Set(x, y, p.stone[level - 1]);
          break;
        }
  b.Line(17, 9, 20, 15, p.stone[0]);
  b.Line(20, 15, 18, 20, p.stone[0]);
  b.Line(21, 9, 22, 12, p.stone[4]);
  b.Rect(10, 9, 12, 9, p.stone[5]);
  b.Outline(p.stone[0]);
  c.Paste(b, 0, 0);
  return c;
}

Canvas RockyGround() {
  const Palette& p = P();
  Canvas c(32, 32, p.stone[0]);
  Speckle(c, p.ash, 2, 23);
  // A tumble of rocks covering the ground.
  const double rocks[][4] = {{5, 5, 6, 5},     {17, 4, 6.5, 5}, {28, 6, 5.5, 5.5}, {9, 15, 6, 5},
                             {22, 15, 7, 5.5}, {4, 25, 5, 5.5}, {15, 26, 6.5, 5},  {27, 26, 5.5, 5},
                             {31, 16, 3, 4},   {0, 15, 3, 4},   {16, 0, 5, 2.5},   {16, 32, 5, 2}};
  for (auto& r : rocks) {
    Canvas rock(32, 32);
    rock.Ball(r[0], r[1], r[2], r[3], p.stone, -0.22);
    rock.Outline(p.stone[0]);
    c.Paste(rock, 0, 0);
  }
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int level = 1; level < p.stone.n; ++level)
        if (c.Get(x, y) == p.stone[level] && Hash01(x, y, 31) < 0.14) {
          c.Set(x, y, p.stone[level - 1]);
          break;
        }
  return c;
}

void WaterBase(Canvas& c, const Ramp& r, int mid, uint32_t seed) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double v = std::sin((x + 2 * y) * kTurn * 2 + seed) + std::sin((x - y) * kTurn + seed * 2);
      int level = mid + (v > 1.2 ? 1 : 0) - (v < -1.3 ? 1 : 0);
      c.Set(x, y, r[level]);
    }
}

void Waves(Canvas& c, uint8_t col, uint32_t seed, int count) {
  Rng rng(seed);
  for (int i = 0; i < count; ++i) {
    int x = rng.Range(1, 25), y = rng.Range(2, 29), len = rng.Range(3, 6);
    for (int k = 0; k < len; ++k) c.Set(x + k, y + (k == 0 || k == len - 1 ? 1 : 0), col);
  }
}

Canvas ShallowWater() {
  const Palette& p = P();
  Canvas c(32, 32);
  WaterBase(c, p.shallow, 2, 3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (Hash01(x, y, 41) < 0.05) c.Set(x, y, p.sand[1]);
  Waves(c, p.shallow[4], 8, 6);
  return c;
}

Canvas Thicket() {
  const Palette& p = P();
  Canvas c(32, 32);
  Speckle(c, p.leaf, 2, 15, 0.15, 0.25);
  // Tall grass and reeds, packed densely: blades leaning a little, light at the tips.
  Rng rng(52);
  for (int i = 0; i < 70; ++i) {
    int x = rng.Range(0, 31), y = rng.Range(5, 33), len = rng.Range(4, 8);
    int lean = rng.Range(-2, 2);
    int shade = rng.Range(2, 4);
    for (int k = 0; k < len; ++k) {
      int bx = x + (lean * k) / len, by = y - k;
      c.Set(bx, by, k >= len - 2 ? p.grass[std::min(4, shade + 1)] : p.leaf[shade]);
    }
    c.Set(x + 1, y, p.leaf[0]);
    c.Set(x, y + 1, p.leaf[0]);
  }
  return c;
}

Canvas Hut() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 16);
  GroundShadow(c, 18, 27, 14, 4, p.grass, 0);
  Canvas h(32, 32);
  // Front wall of logs with a door.
  h.Rect(5, 19, 26, 28, p.wood[2]);
  for (int y = 20; y <= 28; y += 3) h.Rect(5, y, 26, y, p.wood[1]);
  h.Rect(13, 21, 18, 28, p.wood[0]);
  h.Rect(14, 22, 17, 28, p.ash[1]);
  h.Set(17, 25, p.gold[3]);
  h.Rect(7, 21, 10, 24, p.gold[3]);  // a lit window
  h.Rect(8, 21, 8, 24, p.wood[0]);
  h.Rect(7, 22, 10, 22, p.wood[0]);
  // Thatched roof seen from above and in front.
  h.PolyShaded({1, 20, 16, 2, 31, 20}, p.thatch, 2, 20);
  h.Rect(2, 19, 30, 20, p.thatch[1]);
  for (int i = 0; i < 7; ++i) {
    double y = 6 + i * 2.2;
    double half = (y - 2) * 15.0 / 18.0 - 1;
    h.Line(static_cast<int>(16 - half), static_cast<int>(y), static_cast<int>(16 + half),
           static_cast<int>(y), p.thatch[(i % 2) ? 2 : 1]);
  }
  h.Line(16, 2, 16, 4, p.thatch[4]);
  h.Outline(p.wood[0]);
  c.Paste(h, 0, 0);
  return c;
}

// What a shot leaves of a hut: its charred frame (two posts and what is left of the roof beams)
// over an ash floor the size of the hut, rubble heaped along the foot, flames still burning.
Canvas BurntHut() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 16);
  // The grey ash floor where the hut stood, its edge ragged.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double edge = 1.6 * Hash01(x, y, 62);
      if (x >= 2 + edge && x <= 29 - edge && y >= 7 + edge && y <= 30 - edge * 0.5)
        c.Set(x, y, p.smoke[Hash01(x, y, 61) < 0.25 ? 3 : (Hash01(x, y, 64) < 0.25 ? 1 : 2)]);
    }
  Canvas f(32, 32);
  // Two corner posts, blackened, lit from the left.
  f.Rect(5, 9, 7, 27, p.wood[0]);
  f.Rect(5, 9, 5, 27, p.ash[3]);
  f.Rect(24, 12, 26, 27, p.wood[0]);
  f.Rect(24, 12, 24, 27, p.ash[3]);
  // The left rafter still reaches the ridge; the right one broke and hangs down.
  f.Line(6, 9, 16, 2, p.wood[0]);
  f.Line(6, 10, 16, 3, p.ash[2]);
  f.Line(16, 2, 19, 4, p.wood[0]);
  f.Line(25, 12, 21, 17, p.wood[0]);
  f.Line(24, 12, 20, 17, p.ash[2]);
  // The tie beam, snapped in the middle.
  f.Rect(7, 14, 14, 15, p.wood[0]);
  f.Line(15, 15, 18, 19, p.wood[0]);
  f.Rect(19, 15, 24, 16, p.wood[0]);
  f.Outline(p.outline);
  c.Paste(f, 0, 0);
  // Rubble along the foot: stones and charred logs.
  Canvas r(32, 32);
  for (auto [rx, ry, size] :
       {std::tuple{9.0, 26.0, 2.6}, std::tuple{14.0, 27.5, 2.2}, std::tuple{19.5, 26.5, 2.8},
        std::tuple{24.5, 28.0, 2.0}, std::tuple{11.5, 23.5, 1.8}, std::tuple{17.0, 24.0, 2.0}}) {
    r.Ball(rx, ry, size, size * 0.8, p.stone, -0.1);
  }
  r.Rect(6, 28, 13, 29, p.wood[0]);
  r.Line(16, 29, 23, 25, p.wood[0]);
  r.Line(16, 30, 23, 26, p.ash[2]);
  r.Outline(p.outline);
  c.Paste(r, 0, 0);
  // Flames among the remains.
  for (auto [fx, fy, fs] :
       {std::tuple{11.0, 20.0, 1.0}, std::tuple{21.0, 22.5, 1.2}, std::tuple{27.0, 26.0, 0.7}}) {
    Flame(c, fx, fy + 2, fs);
  }
  Rng rng(63);
  for (int i = 0; i < 8; ++i) {
    // Two statements: the order of the draws must not depend on the compiler.
    int x = rng.Range(3, 28);
    int y = rng.Range(18, 29);
    c.Set(x, y, p.fire[3]);
  }
  return c;
}

Canvas PathUpDown() {
  const Palette& p = P();
  Canvas c(32, 32);
  Grass(c, 17);
  Canvas d(32, 32);
  Dirt(d, 18);
  for (int y = 0; y < 32; ++y) {
    int left = 7 + static_cast<int>(std::round(1.2 * std::sin(y * kTurn * 2))),
        right = 24 + static_cast<int>(std::round(1.2 * std::sin(y * kTurn + 2)));
    for (int x = left; x <= right; ++x) c.Set(x, y, d.Get(x, y));
    c.Set(left - 1, y, p.grass[0]);
    c.Set(right + 1, y, p.grass[0]);
  }
  return c;
}

Canvas DirtGround() {
  Canvas c(32, 32);
  Dirt(c, 19);
  const Palette& p = P();
  c.Line(6, 22, 10, 21, p.dirt[1]);
  c.Line(20, 8, 24, 9, p.dirt[1]);
  return c;
}

Canvas BridgePlanksAcross() {
  const Palette& p = P();
  Canvas c(32, 32);
  // Boards running left and right, laid over two beams at the sides.
  for (int y = 0; y < 32; ++y) {
    int row = y % 6;
    for (int x = 0; x < 32; ++x) {
      uint8_t v = row == 5 ? p.wood[0] : (row == 0 ? p.wood[3] : p.wood[2]);
      if (row != 5 && Hash01(x, y / 6, 71) < 0.06) v = p.wood[1];
      c.Set(x, y, v);
    }
  }
  for (int y = 0; y < 32; y += 6) {
    c.Set(4, y + 2, p.grey[1]);
    c.Set(27, y + 2, p.grey[1]);
  }
  c.Rect(0, 0, 1, 31, p.wood[1]);
  c.Rect(30, 0, 31, 31, p.wood[0]);
  c.Rect(1, 0, 1, 31, p.wood[3]);
  return c;
}

Canvas DeepWater() {
  const Palette& p = P();
  Canvas c(32, 32);
  WaterBase(c, p.water, 1, 5);
  Waves(c, p.water[2], 9, 5);
  return c;
}

Canvas RippledWater() {
  const Palette& p = P();
  Canvas c(32, 32);
  WaterBase(c, p.water, 2, 7);
  // Crests of ripples with a dark trough under each.
  for (int k = 0; k < 4; ++k) {
    int y0 = 3 + k * 8;
    for (int x = 0; x < 32; ++x) {
      int y = y0 + static_cast<int>(std::round(1.5 * std::sin((x + k * 5) * kTurn * 2)));
      c.Set(x, y, p.water[4]);
      c.Set(x, y + 1, p.water[1]);
      if ((x + k) % 7 == 0) c.Set(x, y - 1, p.white);
    }
  }
  return c;
}

Canvas CrackedWater() {
  const Palette& p = P();
  Canvas c(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) c.Set(x, y, p.ice[Hash01(x, y, 81) < 0.2 ? 1 : 2]);
  // White cracks, each with a dark shadow below it.
  const int cracks[][4] = {{0, 6, 12, 10},  {12, 10, 20, 4}, {12, 10, 15, 22}, {15, 22, 31, 19},
                           {15, 22, 8, 31}, {20, 4, 31, 8},  {0, 25, 8, 31},   {24, 20, 27, 31}};
  for (auto& k : cracks) {
    c.Line(k[0], k[1] + 1, k[2], k[3] + 1, p.water[2]);
    c.Line(k[0], k[1], k[2], k[3], p.white);
  }
  c.Rect(3, 14, 6, 15, p.ice[3]);
  c.Rect(22, 11, 25, 11, p.ice[3]);
  return c;
}

Canvas BrickPaving() {
  const Palette& p = P();
  Canvas c(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int row = y / 8, offset = (row % 2) * 8;
      int bx = (x + offset) % 16, by = y % 8;
      uint8_t v;
      if (by == 7 || bx == 15) {
        v = p.stone[2];  // mortar
      } else if (by == 0 || bx == 0) {
        v = p.brick[3];
      } else if (by == 6 || bx == 14) {
        v = p.brick[1];
      } else {
        v = p.brick[Hash01((x + offset) / 16, row, 91) < 0.35 ? 1 : 2];
        if (Hash01(x, y, 92) < 0.08) v = p.brick[3];
      }
      c.Set(x, y, v);
    }
  return c;
}

Canvas StoneBlock() {
  const Palette& p = P();
  Canvas c(32, 32);
  // The top face: dressed stone with faint horizontal tooling marks.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double h = Hash01(x, y, 95);
      int level = 3;
      if (h < 0.1 || (y % 5 == 2 && Hash01(x / 3, y, 96) < 0.5))
        level = 2;
      else if (h > 0.93)
        level = 4;
      c.Set(x, y, p.stone[level]);
    }
  // Bevelled edges: light on the upper left, dark on the lower right.
  for (int i = 0; i < 3; ++i) {
    c.Rect(i, i, 31 - i, i, p.stone[5 - i]);
    c.Rect(i, i, i, 31 - i, p.stone[4 - i / 2]);
    c.Rect(i, 31 - i, 31 - i, 31 - i, p.stone[i]);
    c.Rect(31 - i, i + 1, 31 - i, 31 - i, p.stone[1 + i / 2]);
  }
  // A chipped corner and a few pits.
  c.Rect(24, 24, 28, 24, p.stone[1]);
  c.Rect(26, 22, 28, 23, p.stone[2]);
  c.Set(9, 20, p.stone[1]);
  c.Set(10, 21, p.stone[4]);
  c.Set(20, 9, p.stone[1]);
  c.Set(21, 10, p.stone[4]);
  return c;
}

}  // namespace

Canvas DrawMapChips() {
  const Palette& p = P();
  Canvas chips[20] = {Canvas(32, 32),
                      Tree(),
                      BurntTree(),
                      Stump(),
                      Boulder(),
                      RockyGround(),
                      ShallowWater(),
                      Thicket(),
                      Hut(),
                      BurntHut(),
                      PathUpDown(),
                      PathUpDown().Rotate90(),
                      DirtGround(),
                      BridgePlanksAcross(),
                      BridgePlanksAcross().Rotate90(),
                      DeepWater(),
                      RippledWater(),
                      CrackedWater(),
                      BrickPaving(),
                      StoneBlock()};
  Grass(chips[0], 1);
  (void)p;
  Canvas sheet(kChipW, kChipH);
  for (int t = 0; t < 20; ++t) sheet.Paste(chips[t], 32 * t, 0, false);
  return sheet;
}

}  // namespace sorumedo::artgen
