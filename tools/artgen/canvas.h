// An 8-bit palette-indexed picture with the drawing primitives the art is made of.
#pragma once

#include <cstdint>
#include <vector>

namespace sorumedo::artgen {

// Value 0 is the colour key: transparent where a sheet is copied with the key.
constexpr uint8_t kClear = 0;

// A run of palette indices from dark (0) to light (n - 1).
struct Ramp {
  uint8_t c[6] = {};
  int n = 0;
  uint8_t operator[](int level) const;  // clamped to the ramp
  uint8_t Lit(double t) const;          // t in 0..1 picks a level
};

class Canvas {
 public:
  Canvas(int w, int h, uint8_t fill = kClear);

  int w() const { return w_; }
  int h() const { return h_; }
  uint8_t Get(int x, int y) const;  // kClear outside
  void Set(int x, int y, uint8_t c);
  const std::vector<uint8_t>& pixels() const { return px_; }

  void Fill(uint8_t c);
  void Rect(int x0, int y0, int x1, int y1, uint8_t c);  // inclusive corners
  void Line(int x0, int y0, int x1, int y1, uint8_t c);
  void Disc(double cx, double cy, double r, uint8_t c);
  void Ellipse(double cx, double cy, double rx, double ry, uint8_t c);
  // An ellipse lit from the upper left, as if it were the top of a ball.
  void Ball(double cx, double cy, double rx, double ry, const Ramp& ramp, double bias = 0.0);
  // A box with a light upper-left edge and a dark lower-right edge.
  void Box(int x0, int y0, int x1, int y1, const Ramp& ramp, int base = 2);
  // A filled convex or concave polygon (even-odd rule); points are pairs x, y.
  void Poly(const std::vector<double>& pts, uint8_t c);
  // Polygon lit by height across its vertical extent (light at top).
  void PolyShaded(const std::vector<double>& pts, const Ramp& ramp, double top, double bottom);

  // Every clear pixel that touches an opaque one (4-neighbourhood) becomes c.
  void Outline(uint8_t c);
  // A checkered (half see-through) ellipse drawn only on clear pixels.
  void Shadow(double cx, double cy, double rx, double ry, uint8_t c);
  // Copies the opaque pixels of src to (x, y); clear pixels of src leave this one alone.
  void Paste(const Canvas& src, int x, int y, bool keyed = true);
  Canvas MirrorX() const;
  Canvas Rotate90() const;  // clockwise
  void Replace(uint8_t from, uint8_t to);

 private:
  // Calls at(x, y, nx, ny, d) for every pixel whose centre lies in the ellipse: nx and ny its
  // place across the ellipse (-1..1), d = nx * nx + ny * ny.
  template <typename At>
  void EachInEllipse(double cx, double cy, double rx, double ry, At at);

  int w_, h_;
  std::vector<uint8_t> px_;
};

// Small deterministic generator (the same numbers on every machine and compiler).
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t Next();
  double Unit();              // 0 <= x < 1
  int Range(int lo, int hi);  // lo..hi inclusive
  double Signed() { return Unit() * 2.0 - 1.0; }

 private:
  uint32_t s_;
};

// A hash of a position and a seed, 0 <= x < 1, for textures.
double Hash01(int x, int y, uint32_t seed);

}  // namespace sorumedo::artgen
