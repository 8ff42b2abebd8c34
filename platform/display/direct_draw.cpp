// The display object and what it owns: surfaces, palettes and clippers; and the desktop it runs
// on in window mode. (The injectable faults of the display calls are kept with the platform's
// other test knobs, platform/system/test_faults.cpp.)
#include <algorithm>
#include <cstring>

#include "platform/display/desktop.h"
#include "platform/display/surface.h"

namespace sorumedo {

// Keeps the desktop's size and pixel format, and implements a display object that creates
// surfaces, palettes and clippers and lists them for clean-up. A caller creates the object,
// initializes it and sets a cooperative level before asking for surfaces; changing the display
// mode also needs the exclusive level. The display size and format start as a copy of the
// desktop's, and later shape the primary surface and the default format of the others. Palettes
// and clippers being released first have the display object drop its pointers to them. Injected
// faults are tested before state changes, so a failed call leaves things as they were.
void Desktop::Set(uint32_t width, uint32_t height, const PixelFormat& format) {
  width_ = width;
  height_ = height;
  format_ = format;
}

// --- Palette and Clipper -----------------------------------------------------------------------

HResult Palette::GetEntries(uint32_t /*flags*/, uint32_t start, uint32_t count,
                            PaletteEntry* out) const {
  // Testing start first keeps the unsigned 256 - start from wrapping. With start 250, a count of 6
  // passes and 7 is refused; start 256 passes only with count 0.
  if (out == nullptr || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
  std::memcpy(out, entries_ + start, count * sizeof(PaletteEntry));
  return DD_OK;
}

HResult Palette::SetEntries(uint32_t /*flags*/, uint32_t start, uint32_t count,
                            const PaletteEntry* entries) {
  if (entries == nullptr || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
  // memmove, unlike memcpy, allows the source to overlap this palette's own entries.
  std::memmove(entries_ + start, entries, count * sizeof(PaletteEntry));
  // Goes up on every successful call, even when count is 0 or the colours are the same.
  ++version_;
  return DD_OK;
}

uint32_t Palette::Release() {
  // Must come before the delete: Forget clears the pointers that surfaces still hold to this
  // palette. There is no reference count, so one Release ends the object.
  if (owner_ != nullptr) owner_->Forget(this);
  delete this;
  return 0;
}

HResult Clipper::SetHWnd(uint32_t /*flags*/, void* window) {
  if (TakeDisplayFault(DisplayOp::kClipperSetHWnd)) return DDERR_GENERIC;
  window_ = window;
  return DD_OK;
}

uint32_t Clipper::Release() {
  if (owner_ != nullptr) owner_->Forget(this);
  delete this;
  return 0;
}

// --- DirectDraw --------------------------------------------------------------------------------

DirectDraw* DirectDraw::Create(Desktop& desktop) {
  if (TakeDisplayFault(DisplayOp::kCreate)) return nullptr;
  return new DirectDraw(desktop);
}

DirectDraw::DirectDraw(Desktop& desktop)
    : desktop_(desktop),
      displayFormat_(desktop.format()),
      displayWidth_(desktop.width()),
      displayHeight_(desktop.height()) {}

// Tears down in order: presentation first, then surfaces, then the palettes and clippers that
// surfaces may point to.
DirectDraw::~DirectDraw() {
  // The presentation must not read a released surface or palette.
  desktop_.ForgetPresentedSurfaces();
  for (Surface* s : surfaces_) {
    // Cuts the way back to this object before the delete, so that nothing can reach Forget through
    // owner_ and erase from the list being walked.
    s->owner_ = nullptr;
    if (s->backBuffer_ != nullptr) s->backBuffer_->owner_ = nullptr;
    delete s;
  }
  // Deleted directly, since Release would call Forget and change the list during the loop.
  for (Palette* p : palettes_) delete p;
  for (Clipper* c : clippers_) delete c;
}

uint32_t DirectDraw::Release() {
  delete this;
  return 0;
}

void DirectDraw::Forget(Surface* surface) {
  surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), surface), surfaces_.end());
}

// Back buffers are not in surfaces_, so each is reached through its front surface.
void DirectDraw::Forget(Palette* palette) {
  for (Surface* s : surfaces_) {
    if (s->palette_ == palette) s->palette_ = nullptr;
    if (s->backBuffer_ != nullptr && s->backBuffer_->palette_ == palette)
      s->backBuffer_->palette_ = nullptr;
  }
  palettes_.erase(std::remove(palettes_.begin(), palettes_.end(), palette), palettes_.end());
}

void DirectDraw::Forget(Clipper* clipper) {
  for (Surface* s : surfaces_)
    if (s->clipper_ == clipper) s->clipper_ = nullptr;
  clippers_.erase(std::remove(clippers_.begin(), clippers_.end(), clipper), clippers_.end());
}

HResult DirectDraw::Initialize(DriverKind driver, const uint8_t* guid) {
  // Only one call can succeed; after a failed one initialized_ is still false, so the caller may
  // try again.
  if (initialized_) return DDERR_GENERIC;
  if (driver == DriverKind::kGuid && guid == nullptr) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kInitialize)) return DDERR_GENERIC;
  driver_ = driver;
  if (guid != nullptr) std::memcpy(driverGuid_, guid, sizeof(driverGuid_));
  initialized_ = true;
  return DD_OK;
}

HResult DirectDraw::SetCooperativeLevel(void* /*window*/, uint32_t flags) {
  if (!initialized_) return DDERR_GENERIC;
  const bool normal = (flags & DDSCL_NORMAL) != 0;
  const bool exclusive =
      (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) == (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
  // Equal means neither or both were asked for. DDSCL_EXCLUSIVE without DDSCL_FULLSCREEN gives
  // false and false, and is refused.
  if (normal == exclusive) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kSetCooperativeLevel)) return DDERR_GENERIC;
  cooperativeLevel_ = flags;
  // Going back to window mode drops any mode set by SetDisplayMode.
  if (normal) RestoreDisplayMode();
  return DD_OK;
}

HResult DirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits,
                                   uint32_t /*refresh*/, uint32_t /*flags*/) {
  if (!initialized_) return DDERR_GENERIC;
  if ((cooperativeLevel_ & DDSCL_EXCLUSIVE) == 0) return DDERR_GENERIC;
  if (!IsSurfaceSize(width, height)) return DDERR_INVALIDPARAMS;
  PixelFormat format;
  switch (bits) {
    case 8:
      format = kFormat8;
      break;
    case 16:
      format = kFormat565;
      break;
    case 24:
      format = kFormat24;
      break;
    case 32:
      format = kFormat32;
      break;
    default:
      return DDERR_UNSUPPORTED;
  }
  if (TakeDisplayFault(DisplayOp::kSetDisplayMode)) return DDERR_GENERIC;
  // Only records the mode: the desktop and the surfaces already created are not touched.
  displayFormat_ = format;
  displayWidth_ = width;
  displayHeight_ = height;
  return DD_OK;
}

// Reads the desktop afresh, so it also picks up a Desktop::Set made since this object was
// constructed.
HResult DirectDraw::RestoreDisplayMode() {
  displayFormat_ = desktop_.format();
  displayWidth_ = desktop_.width();
  displayHeight_ = desktop_.height();
  return DD_OK;
}

HResult DirectDraw::CreateSurface(const SurfaceDesc& desc, Surface** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  if (!initialized_ || cooperativeLevel_ == 0) return DDERR_GENERIC;
  // Without DDSD_CAPS the caps field is ignored and the request is for an ordinary surface.
  const uint32_t caps = (desc.flags & DDSD_CAPS) ? desc.caps : 0;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    for (Surface* s : surfaces_)
      if (s->primary_) return DDERR_GENERIC;  // there is only one screen
    const bool flipping = (caps & DDSCAPS_FLIP) != 0;
    const uint32_t backCount = (desc.flags & DDSD_BACKBUFFERCOUNT) ? desc.backBufferCount : 0;
    if (flipping) {
      if ((cooperativeLevel_ & DDSCL_EXCLUSIVE) == 0) return DDERR_GENERIC;
      // A flipping primary has exactly one back buffer: a count of 2 is unsupported, and so is a
      // missing DDSCAPS_COMPLEX.
      if (backCount != 1 || (caps & DDSCAPS_COMPLEX) == 0) return DDERR_UNSUPPORTED;
    } else if (backCount != 0) {
      return DDERR_INVALIDPARAMS;
    }
    if (TakeDisplayFault(DisplayOp::kCreateSurface)) return DDERR_GENERIC;
    // Size and format come from the current display mode; any in desc are ignored.
    Surface* primary =
        new Surface(this, displayWidth_, displayHeight_, displayFormat_, pitchPadding_);
    primary->primary_ = true;
    if (flipping) {
      Surface* back =
          new Surface(this, displayWidth_, displayHeight_, displayFormat_, pitchPadding_);
      back->frontOf_ = primary;
      primary->backBuffer_ = back;
    }
    // Only the front is listed; the back buffer is found through backBuffer_.
    surfaces_.push_back(primary);
    *out = primary;
    return DD_OK;
  }
  if ((desc.flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
    return DDERR_INVALIDPARAMS;
  if (!IsSurfaceSize(desc.width, desc.height)) return DDERR_INVALIDPARAMS;
  // With no format given, the surface takes the display's current one.
  const PixelFormat format = (desc.flags & DDSD_PIXELFORMAT) ? desc.pixelFormat : displayFormat_;
  if (!IsSurfaceFormat(format)) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kCreateSurface)) return DDERR_GENERIC;
  Surface* surface = new Surface(this, desc.width, desc.height, format, pitchPadding_);
  surfaces_.push_back(surface);
  *out = surface;
  return DD_OK;
}

HResult DirectDraw::CreateClipper(uint32_t /*flags*/, Clipper** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kCreateClipper)) return DDERR_GENERIC;
  Clipper* clipper = new Clipper(this);
  clippers_.push_back(clipper);
  *out = clipper;
  return DD_OK;
}

HResult DirectDraw::CreatePalette(uint32_t caps, const PaletteEntry* entries, Palette** out) {
  if (out == nullptr || entries == nullptr || (caps & DDPCAPS_8BIT) == 0)
    return DDERR_INVALIDPARAMS;
  if (TakeDisplayFault(DisplayOp::kCreatePalette)) return DDERR_GENERIC;
  Palette* palette = new Palette(this);
  // Copies the whole table, so the caller must supply all 256 entries.
  std::memcpy(palette->entries_, entries, sizeof(palette->entries_));
  palettes_.push_back(palette);
  *out = palette;
  return DD_OK;
}

HResult DirectDraw::RestoreAllSurfaces() {
  if (TakeDisplayFault(DisplayOp::kRestoreAllSurfaces)) return DDERR_GENERIC;
  for (Surface* s : surfaces_) s->Restore();
  return DD_OK;
}

// Returns at once without waiting, so callers cannot pace frames with it.
HResult DirectDraw::WaitForVerticalBlank(uint32_t /*flags*/, void* /*event*/) {
  return DDERR_UNSUPPORTED;
}

// Marks front and back buffers as lost without releasing them; they stay listed for
// RestoreAllSurfaces.
void DirectDraw::LoseAllSurfaces() {
  for (Surface* s : surfaces_) {
    s->lost_ = true;
    if (s->backBuffer_ != nullptr) s->backBuffer_->lost_ = true;
  }
}

}  // namespace sorumedo
