/*
 * Draws shapes into a row-by-row buffer of palette indices. Reads outside the picture give the
 * clear index and writes outside it are dropped, so shapes may run over the edges. Ellipse and
 * Ball share one walk over pixel centres, and PolyShaded uses Poly on a second canvas as its mask.
 * Mirroring and turning return new canvases, while the other drawing calls change this one, so
 * their order decides what stays visible.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace sorumedo::artgen {

namespace {
// Light comes from the upper left and a little from the front.
constexpr double kLx = -0.48, kLy = -0.58, kLz = 0.66;
}  // namespace

uint8_t Ramp::operator[](int level) const { return c[std::clamp(level, 0, n - 1)]; }

// The cap at 0.999 keeps t = 1 inside the ramp: with n = 5, t = 0.5 gives floor(2.5) = 2 and t = 1
// gives floor(4.995) = 4. The ramp must hold at least one colour.
uint8_t Ramp::Lit(double t) const {
  int level = static_cast<int>(std::floor(std::clamp(t, 0.0, 0.999) * n));
  return (*this)[level];
}

Canvas::Canvas(int w, int h, uint8_t fill) : w_(w), h_(h), px_(static_cast<size_t>(w * h), fill) {}

uint8_t Canvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return kClear;
  return px_[static_cast<size_t>(y * w_ + x)];
}

void Canvas::Set(int x, int y, uint8_t c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  px_[static_cast<size_t>(y * w_ + x)] = c;
}

void Canvas::Fill(uint8_t c) { std::fill(px_.begin(), px_.end(), c); }

void Canvas::Rect(int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Set(x, y, c);
}

void Canvas::Line(int x0, int y0, int x1, int y1, uint8_t c) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // Integer Bresenham in which dy is negative; both end points are drawn. From (0, 0) to (3, 1),
  // err starts at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
  for (;;) {
    Set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Canvas::Disc(double cx, double cy, double r, uint8_t c) { Ellipse(cx, cy, r, r, c); }

template <typename At>
void Canvas::EachInEllipse(double cx, double cy, double rx, double ry, At at) {
  if (rx <= 0 || ry <= 0) return;
  for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry));
       ++y)
    for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx));
         ++x) {
      double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
      double d = nx * nx + ny * ny;
      // Ball takes the square root of 1 - d, so this test also keeps its argument from going
      // negative.
      if (d <= 1.0) at(x, y, nx, ny, d);
    }
}

void Canvas::Ellipse(double cx, double cy, double rx, double ry, uint8_t c) {
  EachInEllipse(cx, cy, rx, ry, [&](int x, int y, double, double, double) { Set(x, y, c); });
}

void Canvas::Ball(double cx, double cy, double rx, double ry, const Ramp& ramp, double bias) {
  EachInEllipse(cx, cy, rx, ry, [&](int x, int y, double nx, double ny, double d) {
    double nz = std::sqrt(1.0 - d);
    // Dot product of the ball's surface normal and the light direction. At the centre it is 0.66,
    // so Lit gets 0.863: level 4 of a five-colour ramp when bias is 0.
    double i = nx * kLx + ny * kLy + nz * kLz;  // -1..1
    Set(x, y, ramp.Lit(0.5 + 0.55 * i + bias));
  });
}

void Canvas::Box(int x0, int y0, int x1, int y1, const Ramp& ramp, int base) {
  Rect(x0, y0, x1, y1, ramp[base]);
  Line(x0, y0, x1, y0, ramp[base + 1]);
  Line(x0, y0, x0, y1, ramp[base + 1]);
  // Painted after the light edges, so the upper-right and lower-left corners come out dark.
  Line(x0, y1, x1, y1, ramp[base - 1]);
  Line(x1, y0, x1, y1, ramp[base - 1]);
}

void Canvas::Poly(const std::vector<double>& pts, uint8_t c) {
  size_t n = pts.size() / 2;
  if (n < 3) return;
  double ymin = pts[1], ymax = pts[1];
  for (size_t i = 0; i < n; ++i) {
    ymin = std::min(ymin, pts[2 * i + 1]);
    ymax = std::max(ymax, pts[2 * i + 1]);
  }
  for (int y = static_cast<int>(std::floor(ymin)); y <= static_cast<int>(std::ceil(ymax)); ++y) {
    double py = y + 0.5;
    std::vector<double> xs;
    for (size_t i = 0; i < n; ++i) {
      double x0 = pts[2 * i], y0 = pts[2 * i + 1];
      double x1 = pts[2 * ((i + 1) % n)], y1 = pts[2 * ((i + 1) % n) + 1];
      // The half-open test counts a corner lying exactly on the scan line once for an edge passing
      // through, which keeps the crossings in pairs. It also skips horizontal edges, so y1 - y0 is
      // never zero in the division.
      if ((y0 <= py && y1 > py) || (y1 <= py && y0 > py))
        xs.push_back(x0 + (py - y0) * (x1 - x0) / (y1 - y0));
    }
    std::sort(xs.begin(), xs.end());
    // Fills pixels whose centres lie between two crossings: 10.0 and 14.0 give columns 10 to 13.
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      for (int x = static_cast<int>(std::ceil(xs[i] - 0.5)); x + 0.5 <= xs[i + 1]; ++x)
        Set(x, y, c);
  }
}

void Canvas::PolyShaded(const std::vector<double>& pts, const Ramp& ramp, double top,
                        double bottom) {
  Canvas mask(w_, h_);
  mask.Poly(pts, 1);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      if (mask.Get(x, y)) {
        // Runs from about 1 at top to 0 at bottom; the floor of 1.0 avoids dividing by zero for a
        // flat range.
        double t = 1.0 - (y + 0.5 - top) / std::max(1.0, bottom - top);
        // A little brighter on the left, where the light comes from.
        bool edge_left = !mask.Get(x - 1, y);
        bool edge_right = !mask.Get(x + 1, y);
        double v = 0.2 + 0.7 * t + (edge_left ? 0.2 : 0.0) - (edge_right ? 0.25 : 0.0);
        Set(x, y, ramp.Lit(v));
      }
}

void Canvas::Outline(uint8_t c) {
  // New outline pixels go into a copy, since reading them back would make the outline spread
  // across the picture.
  std::vector<uint8_t> out = px_;
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      if (Get(x, y) != kClear) continue;
      if (Get(x - 1, y) || Get(x + 1, y) || Get(x, y - 1) || Get(x, y + 1))
        out[static_cast<size_t>(y * w_ + x)] = c;
    }
  px_ = out;
}

void Canvas::Shadow(double cx, double cy, double rx, double ry, uint8_t c) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
      if (nx * nx + ny * ny <= 1.0 && Get(x, y) == kClear && ((x + y) & 1) == 0) Set(x, y, c);
    }
}

void Canvas::Paste(const Canvas& src, int x, int y, bool keyed) {
  for (int j = 0; j < src.h(); ++j)
    for (int i = 0; i < src.w(); ++i) {
      uint8_t c = src.Get(i, j);
      if (keyed && c == kClear) continue;
      Set(x + i, y + j, c);
    }
}

Canvas Canvas::MirrorX() const {
  Canvas m(w_, h_);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) m.Set(w_ - 1 - x, y, Get(x, y));
  return m;
}

Canvas Canvas::Rotate90() const {
  Canvas r(h_, w_);
  // A pixel on the right edge lands on the bottom edge: in a 32 x 32 picture (31, 16) goes to (15,
  // 31).
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) r.Set(h_ - 1 - y, x, Get(x, y));
  return r;
}

void Canvas::Replace(uint8_t from, uint8_t to) {
  for (auto& p : px_)
    if (p == from) p = to;
}

uint32_t Rng::Next() {
  // xorshift32: fixed, portable sequence.
  s_ ^= s_ << 13;
  s_ ^= s_ >> 17;
  s_ ^= s_ << 5;
  return s_;
}

// The upper 24 bits divided by 2^24, so the result stays below 1.
double Rng::Unit() { return (Next() >> 8) / 16777216.0; }

// Needs hi >= lo; equal bounds give that value but still advance the generator.
int Rng::Range(int lo, int hi) {
  return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1));
}

double Hash01(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / 16777216.0;
}

}  // namespace sorumedo::artgen
