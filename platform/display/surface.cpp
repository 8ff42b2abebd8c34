// Software surfaces: pixel storage, rectangle copies with an optional source key, colour fills,
// locking, flipping and the lost/restored state.
#include "platform/display/surface.h"

#include <algorithm>
#include <cstring>

#include "platform/display/desktop.h"
#include "platform/display/fast_copy.h"
#include "platform/display/gdi.h"

namespace sorumedo {

namespace {

// Assembles the value low byte first and one byte at a time, so p needs no alignment: the bytes 34
// 12 read as 0x1234. Any size other than 1, 2 or 3 reads four bytes.
uint32_t ReadPixel(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    case 3:
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
             (static_cast<uint32_t>(p[2]) << 16);
    default:
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
             (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}

// Mirror of ReadPixel: the low byte goes first, and bits of v above the pixel size are dropped.
void WritePixel(uint8_t* p, uint32_t bytes, uint32_t v) {
  for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A rectangle lies inside a w × h area (empty rectangles too, as long as they are not inverted).
bool Inside(const Rect& r, uint32_t w, uint32_t h) {
  // The sides are widened to 64 bits so that signed coordinates and unsigned sizes compare without
  // wrapping. An empty rectangle may sit right on the far edge, for example top = bottom = h, so
  // callers must not touch its first row.
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
         static_cast<int64_t>(r.right) <= static_cast<int64_t>(w) &&
         static_cast<int64_t>(r.bottom) <= static_cast<int64_t>(h);
}

// 16 bits give 0xFFFF. A full 32 needs its own case because shifting a 32-bit value by 32 is
// undefined.
uint32_t ValueMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

}  // namespace

// Masks count at any depth, so two 8-bit formats with different masks are unequal, and Blt and
// BltFast refuse to copy between them.
bool operator==(const PixelFormat& a, const PixelFormat& b) {
  return a.bitCount == b.bitCount && a.redMask == b.redMask && a.greenMask == b.greenMask &&
         a.blueMask == b.blueMask;
}

// 4-bit and 8-bit pixels are indices, so their masks are not looked at. Deeper pixels hold colour
// directly and need all three masks.
bool IsSurfaceFormat(const PixelFormat& format) {
  switch (format.bitCount) {
    case 4:
    case 8:
      return true;
    case 16:
    case 24:
    case 32:
      return format.redMask != 0 && format.greenMask != 0 && format.blueMask != 0;
    default:
      return false;
  }
}

// The limit also keeps the constructor's 32-bit arithmetic in range: 8192 pixels of 32 bits are
// 262144 bits per row.
bool IsSurfaceSize(uint32_t width, uint32_t height) {
  constexpr uint32_t kMaxSide = 8192;
  return width != 0 && height != 0 && width <= kMaxSide && height <= kMaxSide;
}

// Returns null for a size or format that is not allowed. The surface has no owner, so Release
// simply deletes it.
Surface* Surface::Create(uint32_t width, uint32_t height, const PixelFormat& format) {
  if (!IsSurfaceSize(width, height) || !IsSurfaceFormat(format)) return nullptr;
  return new Surface(nullptr, width, height, format, 0);
}

Surface::Surface(DirectDraw* owner, uint32_t width, uint32_t height, const PixelFormat& format,
                 uint32_t extraPitch)
    : owner_(owner), width_(width), height_(height), format_(format), serial_(TheDesktop().NextSurfaceSerial()) {
  const uint32_t rowBytes = (width * format.bitCount + 7) / 8;
  pitch_ = static_cast<int32_t>(((rowBytes + 3) & ~3u) + extraPitch);
  pixels_.assign(static_cast<size_t>(pitch_) * height, 0);
  rowVersions_.assign(height, 0);
}

// --- what a primary surface shows --------------------------------------------------------------

// The picture a primary surface shows. In full screen that is its own pixels, the back buffer's
// copy; in window mode a copy of the last source copied onto it, kept whole (the source is the
// picture the window shows, while the desktop only holds the part inside it).
struct Surface::Shown {
  bool valid = false;
  bool own = false;  // the surface's own pixels (full screen), else `pixels`
  std::vector<uint8_t> pixels;
  int32_t pitch = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format{};
  // What it was last brought up to: the source's serial and version, and in full screen the
  // surface's own version right after (a later write of its own pixels shows on the screen).
  uint64_t sourceSerial = 0;
  uint64_t sourceVersion = 0;
  uint64_t ownVersion = 0;
  // Per row: differs from what the last TakeShownChanges saw.
  std::vector<uint8_t> changed;
  bool anyChanged = false;
};

// Window mode: the copy of the shown picture's `from` onto the surface's own pixels at `to`,
// not made yet. Nothing reads the desktop's pixels while the game runs, so the copy is made
// only when something does (a read, a write, a lock); the copy is the same whenever it is made,
// because the shown picture changes only with the next copy onto the surface, which makes this
// one first unless it covers the same rectangles.
struct Surface::PendingCopy {
  Rect to;
  Rect from;
  bool fresh;  // set by the copy being made now, which the shown picture is about to follow
};

Surface::Shown& Surface::TheShown() {
  if (shown_ == nullptr) shown_ = std::make_unique<Shown>();
  return *shown_;
}

void Surface::Touch(int32_t top, int32_t bottom) {
  ++version_;
  top = std::max(top, 0);
  bottom = std::min<int64_t>(bottom, height_);
  for (int32_t y = top; y < bottom; ++y) rowVersions_[y] = version_;
}

void Surface::ShowPendingCopy() const {
  if (pending_ == nullptr) return;
  // The surface was made writable; only the display object's own calls keep it const.
  auto* self = const_cast<Surface*>(this);
  const PendingCopy copy = *pending_;
  self->pending_.reset();
  const Shown& shown = *shown_;
  const size_t bytes = bytesPerPixel();
  const size_t rowBytes = static_cast<size_t>(copy.to.right - copy.to.left) * bytes;
  for (int32_t r = 0; r < copy.to.bottom - copy.to.top; ++r) {
    std::memcpy(self->pixels_.data() + static_cast<size_t>(copy.to.top + r) * pitch_ +
                    static_cast<size_t>(copy.to.left) * bytes,
                shown.pixels.data() + static_cast<size_t>(copy.from.top + r) * shown.pitch +
                    static_cast<size_t>(copy.from.left) * bytes,
                rowBytes);
  }
}

void Surface::DeferCopy(const Rect& to, const Rect& from) {
  if (pending_ != nullptr && (pending_->to.left != to.left || pending_->to.top != to.top ||
                              pending_->to.right != to.right || pending_->to.bottom != to.bottom ||
                              pending_->from.left != from.left || pending_->from.top != from.top)) {
    ShowPendingCopy();
  }
  pending_ = std::make_unique<PendingCopy>(PendingCopy{to, from, true});
  Touch(to.top, to.bottom);
}

// The shown picture follows the source of a successful copy onto this (window mode): only the
// rows the source wrote since the last time are compared, and only those that differ copied.
void Surface::ShowFrom(const Surface* source) {
  Shown& s = TheShown();
  // A copy still owed to the desktop is made from the picture as it was.
  if (pending_ != nullptr && !pending_->fresh) ShowPendingCopy();
  if (pending_ != nullptr) pending_->fresh = false;
  const uint32_t height = source->height_;
  const size_t rowBytes = (static_cast<size_t>(source->width_) * source->format_.bitCount + 7) / 8;
  const bool same = s.valid && !s.own && s.sourceSerial == source->serial_ &&
                    s.width == source->width_ && s.height == height &&
                    s.pitch == source->pitch_ && s.format == source->format_;
  if (!same) {
    s.valid = true;
    s.own = false;
    s.width = source->width_;
    s.height = height;
    s.pitch = source->pitch_;
    s.format = source->format_;
    s.sourceSerial = source->serial_;
    s.pixels.resize(static_cast<size_t>(s.pitch) * height);
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(s.pixels.data() + static_cast<size_t>(y) * s.pitch, source->Row(y), rowBytes);
    s.changed.assign(height, 1);
    s.anyChanged = true;
  } else {
    for (uint32_t y = 0; y < height; ++y) {
      if (source->rowVersions_[y] <= s.sourceVersion) continue;
      uint8_t* kept = s.pixels.data() + static_cast<size_t>(y) * s.pitch;
      const uint8_t* row = source->Row(y);
      if (std::memcmp(kept, row, rowBytes) == 0) continue;
      std::memcpy(kept, row, rowBytes);
      s.changed[y] = 1;
      s.anyChanged = true;
    }
  }
  s.sourceVersion = source->version_;
}

// Full screen: the flip brings the surface's own pixels up to the back buffer, comparing only
// the rows the back buffer wrote since the last flip (all of them when the surface's own
// pixels were written meanwhile or nothing was shown yet) and copying only those that differ.
void Surface::ShowOwnPixels() {
  ShowPendingCopy();  // a copy onto it owed from before
  Shown& s = TheShown();
  const Surface* back = backBuffer_;
  const size_t rowBytes = (static_cast<size_t>(width_) * format_.bitCount + 7) / 8;
  const bool same = s.valid && s.own && s.sourceSerial == back->serial_ && s.ownVersion == version_;
  if (!s.valid || !s.own || s.height != height_) {
    s.changed.assign(height_, 1);
    s.anyChanged = true;
  }
  s.valid = true;
  s.own = true;
  s.pixels.clear();
  s.pixels.shrink_to_fit();
  s.width = width_;
  s.height = height_;
  s.pitch = pitch_;
  s.format = format_;
  bool wrote = false;
  const uint64_t written = version_ + 1;
  for (uint32_t y = 0; y < height_; ++y) {
    // A row written on the surface itself since the last flip shows changed either way.
    const bool ownWrite = rowVersions_[y] > s.ownVersion;
    if (same && back->rowVersions_[y] <= s.sourceVersion) continue;
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * pitch_;
    const uint8_t* from = back->pixels_.data() + static_cast<size_t>(y) * back->pitch_;
    const bool differs = std::memcmp(row, from, rowBytes) != 0;
    if (differs) {
      std::memcpy(row, from, rowBytes);
      rowVersions_[y] = written;
      wrote = true;
    }
    if (differs || ownWrite) {
      s.changed[y] = 1;
      s.anyChanged = true;
    }
  }
  if (wrote) version_ = written;
  s.sourceSerial = back->serial_;
  s.sourceVersion = back->version_;
  s.ownVersion = version_;
}

bool Surface::GetShownPicture(ShownPicture* out) const {
  if (shown_ == nullptr || !shown_->valid || out == nullptr) return false;
  const Shown& s = *shown_;
  out->pixels = s.own ? pixels_.data() : s.pixels.data();
  out->pitch = s.pitch;
  out->width = s.width;
  out->height = s.height;
  out->format = s.format;
  return true;
}

bool Surface::TakeShownChanges(uint8_t* rows, uint32_t count) const {
  if (shown_ == nullptr || !shown_->valid) return false;
  Shown& s = *shown_;
  if (!s.anyChanged) return false;
  const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(s.changed.size()));
  for (uint32_t y = 0; y < n; ++y) rows[y] |= s.changed[y];
  std::fill(s.changed.begin(), s.changed.end(), uint8_t{0});
  s.anyChanged = false;
  return true;
}

Surface::~Surface() {
  // The back buffer is owned here, so a pointer obtained from GetAttachedSurface dies with this
  // surface.
  delete backBuffer_;
  delete dc_;
}

uint32_t Surface::Release() {
  if (frontOf_ != nullptr) return 1;  // goes with its primary surface
  // The presentation must not read a released primary surface.
  if (primary_ && owner_ != nullptr) owner_->desktop().ForgetPresentedSurfaces();
  if (owner_ != nullptr) owner_->Forget(this);
  delete this;
  return 0;
}

HResult Surface::GetPixelFormat(PixelFormat* out) const {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kGetPixelFormat)) return DDERR_GENERIC;
  *out = format_;
  return DD_OK;
}

// Only the source key is supported. A null key switches keying off, after which copies that ask
// for a key run as plain copies.
HResult Surface::SetColorKey(uint32_t flags, const ColorKey* key) {
  if ((flags & DDCKEY_SRCBLT) == 0) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kSetColorKey)) return DDERR_GENERIC;
  if (key == nullptr) {
    hasSrcKey_ = false;
    return DD_OK;
  }
  hasSrcKey_ = true;
  srcKey_ = *key;
  return DD_OK;
}

HResult Surface::GetColorKey(uint32_t flags, ColorKey* out) const {
  if ((flags & DDCKEY_SRCBLT) == 0 || out == nullptr) return DDERR_INVALIDPARAMS;
  if (!hasSrcKey_) return DDERR_GENERIC;
  *out = srcKey_;
  return DD_OK;
}

// Leaves result untouched when it returns false, so callers may read it only after true.
bool Surface::TakeInjected(HResult* result) {
  if (injectedCount_ <= 0) return false;
  --injectedCount_;
  *result = injected_;
  return true;
}

// With a count of 2, the next two calls among BltFast, Blt, Flip and GetFlipStatus return this
// result before any check or drawing, and the third runs normally. A new call replaces what was
// left of the old count; zero or less turns injection off.
void Surface::InjectResult(HResult result, int count) {
  injected_ = result;
  injectedCount_ = count;
}

void Surface::Record(SurfaceCall call) {
  if (callLog_ != nullptr) callLog_->push_back(call);
}

uint32_t Surface::GetPixel(int32_t x, int32_t y) const {
  // Outside the surface the answer is 0, which cannot be told apart from a real pixel of value 0.
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width_ || static_cast<uint32_t>(y) >= height_)
    return 0;
  const uint8_t* row = Row(static_cast<uint32_t>(y));
  if (format_.bitCount == 4) {
    const uint8_t b = row[x / 2];
    // Two pixels share a byte, the even one in the high half: x = 3 reads the low half of byte 1.
    return (x % 2 == 0) ? (b >> 4) : (b & 0x0F);
  }
  const uint32_t bytes = bytesPerPixel();
  return ReadPixel(row + static_cast<size_t>(x) * bytes, bytes);
}

// Ignores points outside the surface and does not look at the lost, locked or device context
// state; that is left to the caller.
void Surface::SetPixel(int32_t x, int32_t y, uint32_t value) {
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width_ || static_cast<uint32_t>(y) >= height_)
    return;
  ++version_;
  uint8_t* row = Row(static_cast<uint32_t>(y));
  if (format_.bitCount == 4) {
    uint8_t& b = row[x / 2];
    // Only one half of the byte changes, so the neighbouring pixel is kept.
    b = (x % 2 == 0) ? static_cast<uint8_t>((b & 0x0F) | ((value & 0x0F) << 4))
                     : static_cast<uint8_t>((b & 0xF0) | (value & 0x0F));
    return;
  }
  const uint32_t bytes = bytesPerPixel();
  WritePixel(row + static_cast<size_t>(x) * bytes, bytes, value);
}

void Surface::FillJunk() {
  pending_.reset();  // the desktop's pixels are junk now, whatever was owed to them
  if (primary_ && owner_ != nullptr && shown_ != nullptr && shown_->own) {
    // The shown picture is these pixels: the presentation keeps its own copy of it first.
    owner_->desktop().KeepPresentedPicture();
    shown_->valid = false;
  }
  Touch(0, static_cast<int32_t>(height_));
  // Restored memory holds whatever the display left there; a fixed pattern makes a missing
  // reload visible.
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
}

namespace {

// Copies a w × h block between surfaces of the same format; keyed skips pixels in [low, high].
void CopyBlock(Surface* dst, int32_t dx, int32_t dy, const Surface* src, int32_t sx, int32_t sy,
               int32_t w, int32_t h, bool keyed, ColorKey key) {
  // Callers have already checked the bounds, matched the formats and ruled out 4-bit pixels. An
  // empty block must stop here, because its top may be one past the last row and Row would be
  // asked for a row that does not exist.
  if (w <= 0 || h <= 0) return;
  const uint32_t bytes = dst->bytesPerPixel();
  const size_t rowBytes = static_cast<size_t>(w) * bytes;
  // A copy within one surface may overlap: take the source block first.
  std::vector<uint8_t> staged;
  const bool same = (dst == src);
  if (same) {
    // The staged rows are packed without padding, which is why the source step below is rowBytes
    // rather than the pitch in this case.
    staged.resize(rowBytes * h);
    for (int32_t r = 0; r < h; ++r)
      std::memcpy(staged.data() + rowBytes * r, src->Row(sy + r) + static_cast<size_t>(sx) * bytes,
                  rowBytes);
  }
  // Rows of the source and the destination block, one row apart.
  const uint8_t* from0 =
      same ? staged.data() : src->Row(static_cast<uint32_t>(sy)) + static_cast<size_t>(sx) * bytes;
  const ptrdiff_t fromStep = same ? static_cast<ptrdiff_t>(rowBytes) : src->pitch();
  uint8_t* to0 = dst->Row(static_cast<uint32_t>(dy)) + static_cast<size_t>(dx) * bytes;
  const ptrdiff_t toStep = dst->pitch();
  if (!keyed) {
    // The test is on bytes, not pixels: 32 pixels at 8 bits or 16 pixels at 16 bits both take this
    // path.
    if (rowBytes == 32) {
      // A map tile row: one fixed-size move the compiler does inline.
      for (int32_t r = 0; r < h; ++r) std::memcpy(to0 + toStep * r, from0 + fromStep * r, 32);
      return;
    }
    CopyBlockBytes(to0, toStep, from0, fromStep, rowBytes, h);
    return;
  }
  // Only a key of exactly 0 to 0 fits this routine; any other range goes through the loops below.
  if (bytes == 1 && key.low == 0 && key.high == 0) {
    // Sprites and glyphs: index 0 is transparent.
    CopyBlockSkippingZero(to0, toStep, from0, fromStep, rowBytes, h);
    return;
  }
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* from = from0 + fromStep * r;
    uint8_t* to = to0 + toStep * r;
    if (bytes == 1) {
      // Palette indices: the common case of every sprite copy.
      for (int32_t c = 0; c < w; ++c)
        if (from[c] < key.low || from[c] > key.high) to[c] = from[c];
      continue;
    }
    for (int32_t c = 0; c < w; ++c) {
      const uint32_t v = ReadPixel(from + static_cast<size_t>(c) * bytes, bytes);
      // Both ends of the key belong to it, and the comparison is on the whole raw pixel value, not
      // on each colour channel.
      if (v >= key.low && v <= key.high) continue;
      WritePixel(to + static_cast<size_t>(c) * bytes, bytes, v);
    }
  }
}

}  // namespace

HResult Surface::BltFast(int32_t x, int32_t y, Surface* source, const Rect* sourceRect,
                         uint32_t flags) {
  SurfaceCall call{
      SurfaceCall::Op::kBltFast, x, y, source, {0, 0, 0, 0}, {0, 0, 0, 0}, flags, 0, DD_OK};
  if (sourceRect != nullptr) {
    call.sourceRect = *sourceRect;
  } else if (source != nullptr) {
    call.sourceRect = {0, 0, static_cast<int32_t>(source->width_),
                       static_cast<int32_t>(source->height_)};
  }
  auto run = [&]() -> HResult {
    HResult injected;
    if (TakeInjected(&injected)) return injected;
    if (source == nullptr) return DDERR_INVALIDPARAMS;
    if (lost_ || source->lost_) return DDERR_SURFACELOST;
    if (locked_ || dc_ != nullptr || source->locked_ || source->dc_ != nullptr)
      return DDERR_SURFACEBUSY;
    if (format_.bitCount == 4) return DDERR_UNSUPPORTED;
    if (!(format_ == source->format_)) return DDERR_INVALIDPARAMS;
    const Rect& s = call.sourceRect;
    if (!Inside(s, source->width_, source->height_)) return DDERR_INVALIDRECT;
    const int64_t w = static_cast<int64_t>(s.right) - s.left;
    const int64_t h = static_cast<int64_t>(s.bottom) - s.top;
    if (x < 0 || y < 0 || x + w > static_cast<int64_t>(width_) ||
        y + h > static_cast<int64_t>(height_))
      return DDERR_INVALIDRECT;
    const bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0 && source->hasSrcKey_;
    CopyBlock(this, x, y, source, s.left, s.top, static_cast<int32_t>(w), static_cast<int32_t>(h),
              keyed, source->srcKey_);
    Touch(y, static_cast<int32_t>(y + h));
    return DD_OK;
  };
  call.result = run();
  Record(call);
  return call.result;
}

HResult Surface::Blt(const Rect* destRect, Surface* source, const Rect* sourceRect, uint32_t flags,
                     const BltEffects* effects) {
  const Rect whole{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  SurfaceCall call{SurfaceCall::Op::kBlt, 0, 0, source, {0, 0, 0, 0}, whole, flags, 0, DD_OK};
  if (destRect != nullptr) call.destRect = *destRect;
  call.x = call.destRect.left;
  call.y = call.destRect.top;
  if (sourceRect != nullptr) {
    call.sourceRect = *sourceRect;
  } else if (source != nullptr) {
    call.sourceRect = {0, 0, static_cast<int32_t>(source->width_),
                       static_cast<int32_t>(source->height_)};
  }
  if (effects != nullptr) call.fillColor = effects->fillColor;
  auto run = [&]() -> HResult {
    HResult injected;
    if (TakeInjected(&injected)) return injected;
    if (lost_ || (source != nullptr && source->lost_)) return DDERR_SURFACELOST;
    if (locked_ || dc_ != nullptr) return DDERR_SURFACEBUSY;
    if (format_.bitCount == 4) return DDERR_UNSUPPORTED;
    Rect d = call.destRect;
    if (d.left > d.right || d.top > d.bottom) return DDERR_INVALIDRECT;
    if (flags & DDBLT_COLORFILL) {
      if (effects == nullptr) return DDERR_INVALIDPARAMS;
      if (clipper_ != nullptr) {
        d.left = std::max(d.left, 0);
        d.top = std::max(d.top, 0);
        d.right = std::min<int64_t>(d.right, width_);
        d.bottom = std::min<int64_t>(d.bottom, height_);
        if (d.left >= d.right || d.top >= d.bottom) return DD_OK;
      } else if (!Inside(d, width_, height_)) {
        return DDERR_INVALIDRECT;
      }
      const uint32_t value = effects->fillColor & ValueMask(format_.bitCount);
      const uint32_t bytes = bytesPerPixel();
      const size_t fillBytes = static_cast<size_t>(d.right - d.left) * bytes;
      if (bytes == 1) {
        for (int32_t yy = d.top; yy < d.bottom; ++yy)
          std::memset(Row(yy) + d.left, static_cast<int>(value), fillBytes);
        return DD_OK;
      }
      // Deeper pixels: the first row pixel by pixel, the others copied from it.
      if (d.top == d.bottom) return DD_OK;
      uint8_t* first = Row(d.top) + static_cast<size_t>(d.left) * bytes;
      uint8_t* pixel = first;
      for (int32_t xx = d.left; xx < d.right; ++xx, pixel += bytes) WritePixel(pixel, bytes, value);
      for (int32_t yy = d.top + 1; yy < d.bottom; ++yy)
        CopyRowBytes(Row(yy) + static_cast<size_t>(d.left) * bytes, first, fillBytes);
      return DD_OK;
    }
    if (source == nullptr) return DDERR_INVALIDPARAMS;
    if (source->locked_ || source->dc_ != nullptr) return DDERR_SURFACEBUSY;
    if (!(format_ == source->format_)) return DDERR_INVALIDPARAMS;
    Rect s = call.sourceRect;
    if (!Inside(s, source->width_, source->height_)) return DDERR_INVALIDRECT;
    if (static_cast<int64_t>(s.right) - s.left != static_cast<int64_t>(d.right) - d.left ||
        static_cast<int64_t>(s.bottom) - s.top != static_cast<int64_t>(d.bottom) - d.top)
      return DDERR_UNSUPPORTED;  // no stretching
    if (clipper_ != nullptr) {
      // Cut the destination to the surface and the source by the same amounts.
      if (d.left < 0) {
        s.left -= d.left;
        d.left = 0;
      }
      if (d.top < 0) {
        s.top -= d.top;
        d.top = 0;
      }
      if (d.right > static_cast<int32_t>(width_)) {
        s.right -= d.right - static_cast<int32_t>(width_);
        d.right = static_cast<int32_t>(width_);
      }
      if (d.bottom > static_cast<int32_t>(height_)) {
        s.bottom -= d.bottom - static_cast<int32_t>(height_);
        d.bottom = static_cast<int32_t>(height_);
      }
      if (d.left >= d.right || d.top >= d.bottom) return DD_OK;
    } else if (!Inside(d, width_, height_)) {
      return DDERR_INVALIDRECT;
    }
    const bool keyed = (flags & DDBLT_KEYSRC) != 0 && source->hasSrcKey_;
    if (primary_ && owner_ != nullptr && !keyed && source != this) {
      // The picture onto the desktop: the window shows the source's whole picture, which the
      // surface keeps as its shown picture; the desktop's own pixels get their part of it when
      // something looks at them.
      DeferCopy(d, s);
      return DD_OK;
    }
    CopyBlock(this, d.left, d.top, source, s.left, s.top, d.right - d.left, d.bottom - d.top, keyed,
              source->srcKey_);
    Touch(d.top, d.bottom);
    return DD_OK;
  };
  call.result = run();
  Record(call);
  if (call.result == DD_OK && primary_ && source != nullptr && (flags & DDBLT_COLORFILL) == 0 &&
      owner_ != nullptr) {
    ShowFrom(source);
    owner_->desktop().Present(this, source);
  }
  return call.result;
}

HResult Surface::Flip(Surface* target, uint32_t flags) {
  SurfaceCall call{SurfaceCall::Op::kFlip, 0,     0, target, {0, 0, 0, 0},
                   {0, 0, 0, 0},           flags, 0, DD_OK};
  auto run = [&]() -> HResult {
    HResult injected;
    if (TakeInjected(&injected)) return injected;
    if (target != nullptr) return DDERR_INVALIDPARAMS;
    if (!primary_ || backBuffer_ == nullptr) return DDERR_GENERIC;
    if (lost_ || backBuffer_->lost_) return DDERR_SURFACELOST;
    if (locked_ || dc_ != nullptr || backBuffer_->locked_ || backBuffer_->dc_ != nullptr)
      return DDERR_SURFACEBUSY;
    ShowOwnPixels();
    return DD_OK;
  };
  call.result = run();
  Record(call);
  if (call.result == DD_OK && owner_ != nullptr) owner_->desktop().Present(this, backBuffer_);
  return call.result;
}

HResult Surface::GetFlipStatus(uint32_t flags) {
  SurfaceCall call{
      SurfaceCall::Op::kGetFlipStatus, 0, 0, nullptr, {0, 0, 0, 0}, {0, 0, 0, 0}, flags, 0, DD_OK};
  auto run = [&]() -> HResult {
    HResult injected;
    if (TakeInjected(&injected)) return injected;
    // Flip finishes its copy before it returns, so there is no pending state to report and both
    // questions get the same answer.
    if ((flags & (DDGFS_CANFLIP | DDGFS_ISFLIPDONE)) == 0) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    return DD_OK;
  };
  call.result = run();
  Record(call);
  return call.result;
}

HResult Surface::GetAttachedSurface(uint32_t caps, Surface** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kGetAttachedSurface)) return DDERR_GENERIC;
  if ((caps & DDSCAPS_BACKBUFFER) == 0 || backBuffer_ == nullptr) return DDERR_GENERIC;
  *out = backBuffer_;
  return DD_OK;
}

HResult Surface::Lock(const Rect* rect, LockedRect* out, uint32_t /*flags*/) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kLock)) return DDERR_GENERIC;
  if (lost_) return DDERR_SURFACELOST;
  if (locked_ || dc_ != nullptr) return DDERR_SURFACEBUSY;
  Rect r{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  if (rect != nullptr) r = *rect;
  if (!Inside(r, width_, height_) || r.left == r.right || r.top == r.bottom)
    return DDERR_INVALIDRECT;
  if (format_.bitCount == 4 && (r.left % 2) != 0) return DDERR_INVALIDRECT;
  locked_ = true;
  out->bits = Row(r.top) + static_cast<size_t>(r.left) * format_.bitCount / 8;
  lockedTop_ = r.top;
  lockedBottom_ = r.bottom;
  Touch(lockedTop_, lockedBottom_);
  out->pitch = pitch_;
  out->width = static_cast<uint32_t>(r.right - r.left);
  out->height = static_cast<uint32_t>(r.bottom - r.top);
  out->format = format_;
  return DD_OK;
}

HResult Surface::Unlock() {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  Touch(lockedTop_, lockedBottom_);  // written through the pointer meanwhile
  if (TakeDisplayFault(DisplayOp::kUnlock)) return DDERR_GENERIC;
  return DD_OK;
}

// The clipper is not owned and must outlive its use here. Blt only asks whether one is set; null
// detaches it.
HResult Surface::SetClipper(Clipper* clipper) {
  if (TakeDisplayFault(DisplayOp::kSetClipper)) return DDERR_GENERIC;
  clipper_ = clipper;
  return DD_OK;
}

HResult Surface::SetPalette(Palette* palette) {
  if (TakeDisplayFault(DisplayOp::kSetPalette)) return DDERR_GENERIC;
  // Null is accepted at any depth, so a palette can be cleared without checking the format.
  if (format_.bitCount != 8 && palette != nullptr) return DDERR_UNSUPPORTED;
  palette_ = palette;
  // The back buffer follows the primary, so both use the same palette after a flip.
  if (backBuffer_ != nullptr) backBuffer_->palette_ = palette;
  return DD_OK;
}

// While the context is open, Lock, Blt, BltFast and Flip report the surface as busy, so each
// successful call needs a matching ReleaseDC.
HResult Surface::GetDC(DeviceContext** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kGetDC)) return DDERR_GENERIC;
  if (lost_) return DDERR_SURFACELOST;
  if (locked_ || dc_ != nullptr) return DDERR_SURFACEBUSY;
  if (format_.bitCount == 4) return DDERR_UNSUPPORTED;
  dc_ = new DeviceContext(this);
  ++version_;
  *out = dc_;
  return DD_OK;
}

HResult Surface::ReleaseDC(DeviceContext* dc) {
  // Only the context this surface handed out is accepted, and a second release of it fails because
  // dc_ is null by then. A font still selected is not freed and remains the caller's to delete.
  if (dc == nullptr || dc != dc_) return DDERR_INVALIDPARAMS;
  delete dc_;
  dc_ = nullptr;
  ++version_;
  return DD_OK;
}

HResult Surface::IsLost() const { return lost_ ? DDERR_SURFACELOST : DD_OK; }

HResult Surface::Restore() {
  // Pixels are overwritten only if the surface was really lost, so the caller must redraw after a
  // loss but keeps its picture otherwise. The back buffer decides by its own flag.
  if (lost_) {
    lost_ = false;
    FillJunk();
  }
  if (backBuffer_ != nullptr) backBuffer_->Restore();
  return DD_OK;
}

}  // namespace sorumedo
