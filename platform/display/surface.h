// Software drawing surfaces and the display object that owns them: the game's stand-in for its
// 2D graphics interface. Surfaces hold 8-bit palette indices or 16-bit (5-6-5 or 5-5-5), 24-bit
// or 32-bit pixels, copy rectangles (optionally skipping a source colour key), fill rectangles,
// lock for direct access, flip, and can be lost and restored as a whole.
//
// Calls return a result code (DD_OK on success). The codes that change the game's flow are
// DD_OK, DDERR_WASSTILLDRAWING and DDERR_SURFACELOST; everything else is a plain failure.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sorumedo {

using HResult = uint32_t;

// --- result codes ----------------------------------------------------------------------------
constexpr HResult DD_OK = 0;
constexpr HResult DDERR_WASSTILLDRAWING = 0x8876021Cu;
constexpr HResult DDERR_SURFACELOST = 0x887601C2u;
constexpr HResult DDERR_GENERIC = 0x80004005u;        // any other failure
constexpr HResult DDERR_UNSUPPORTED = 0x80004001u;    // the operation is not available
constexpr HResult DDERR_INVALIDPARAMS = 0x80070057u;  // a null or nonsensical argument
constexpr HResult DDERR_INVALIDRECT = 0x88760096u;    // a rectangle outside a surface
constexpr HResult DDERR_SURFACEBUSY = 0x887600AEu;    // the surface is locked or has a DC
constexpr HResult DDERR_NOTLOCKED = 0x887602E6u;      // Unlock without Lock

inline bool Succeeded(HResult result) { return result == DD_OK; }

// --- flags -----------------------------------------------------------------------------------
// BltFast
constexpr uint32_t DDBLTFAST_NOCOLORKEY = 0x0;
constexpr uint32_t DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr uint32_t DDBLTFAST_WAIT = 0x10;
// Blt
constexpr uint32_t DDBLT_ASYNC = 0x200;
constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLT_KEYSRC = 0x8000;
constexpr uint32_t DDBLT_WAIT = 0x1000000;
// Flip and GetFlipStatus
constexpr uint32_t DDFLIP_WAIT = 0x1;
constexpr uint32_t DDGFS_CANFLIP = 0x1;
constexpr uint32_t DDGFS_ISFLIPDONE = 0x2;
// Colour keys
constexpr uint32_t DDCKEY_SRCBLT = 0x8;
// Lock
constexpr uint32_t DDLOCK_WAIT = 0x1;
// Surface description fields and capabilities
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
// Cooperative levels
constexpr uint32_t DDSCL_FULLSCREEN = 0x1;
constexpr uint32_t DDSCL_ALLOWREBOOT = 0x2;
constexpr uint32_t DDSCL_NORMAL = 0x8;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;
// Palettes
constexpr uint32_t DDPCAPS_8BIT = 0x4;
// Vertical blank
constexpr uint32_t DDWAITVB_BLOCKBEGIN = 0x1;

// --- plain records ---------------------------------------------------------------------------

// left, top inclusive; right, bottom exclusive.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Bits per pixel and, for 16 bits and more, the channel masks. 8-bit surfaces hold palette
// indices and have zero masks.
struct PixelFormat {
  uint32_t bitCount;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};

constexpr PixelFormat kFormat8{8, 0, 0, 0};
constexpr PixelFormat kFormat565{16, 0xF800, 0x07E0, 0x001F};
constexpr PixelFormat kFormat555{16, 0x7C00, 0x03E0, 0x001F};
constexpr PixelFormat kFormat24{24, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr PixelFormat kFormat32{32, 0xFF0000, 0x00FF00, 0x0000FF};

bool operator==(const PixelFormat& a, const PixelFormat& b);

// What a surface can be: 4 or 8 bits of palette indices, or 16, 24 or 32 bits with all three
// channel masks set; each side 1 to 8192 pixels.
bool IsSurfaceFormat(const PixelFormat& format);
bool IsSurfaceSize(uint32_t width, uint32_t height);

// One palette entry: red, green, blue and a flags byte.
struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

constexpr uint8_t PC_RESERVED = 0x1;
constexpr uint8_t PC_NOCOLLAPSE = 0x4;

struct ColorKey {
  uint32_t low;
  uint32_t high;
};

// What a colour-fill Blt paints with (a palette index or a pixel value of the surface's format).
struct BltEffects {
  uint32_t fillColor;
};

// What Lock hands out: the first byte of the locked rectangle and the distance between rows.
struct LockedRect {
  uint8_t* bits;
  int32_t pitch;
  uint32_t width;
  uint32_t height;
  PixelFormat format;
};

// What CreateSurface is asked for. Only the fields named in flags are read; a surface without
// DDSD_PIXELFORMAT takes the display's format.
struct SurfaceDesc {
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  uint32_t backBufferCount;
  uint32_t caps;
  PixelFormat pixelFormat;
};

class Desktop;
class DirectDraw;
class Palette;
class Clipper;
class DeviceContext;

// One call on a surface, as recorded by a call log (for tests that check what was drawn).
struct SurfaceCall {
  enum class Op { kBltFast, kBlt, kFlip, kGetFlipStatus };
  Op op;
  int32_t x;  // BltFast destination corner; Blt: destination left/top
  int32_t y;
  const class Surface* source;
  Rect sourceRect;  // the rectangle given (or the whole source when none was given)
  Rect destRect;    // Blt only
  uint32_t flags;
  uint32_t fillColor;
  HResult result;
};

// A rectangle of pixels with a fixed format. Created by DirectDraw::CreateSurface (owned by that
// object, released with Release() or together with it) or stand-alone by Surface::Create.
class Surface {
 public:
  // A stand-alone surface (no display object): everything but Flip and RestoreAllSurfaces works.
  // nullptr when the size or the format is not one of those supported.
  static Surface* Create(uint32_t width, uint32_t height, const PixelFormat& format);

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Destroys the surface (an attached back buffer goes with its primary surface and ignores
  // Release). Returns 0.
  uint32_t Release();

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bitCount() const { return format_.bitCount; }
  uint32_t bytesPerPixel() const { return (format_.bitCount + 7) / 8; }
  int32_t pitch() const { return pitch_; }
  const PixelFormat& format() const { return format_; }
  bool isPrimary() const { return primary_; }

  HResult GetPixelFormat(PixelFormat* out) const;
  HResult SetColorKey(uint32_t flags, const ColorKey* key);
  // DDERR_GENERIC when no key of that kind is set.
  HResult GetColorKey(uint32_t flags, ColorKey* out) const;

  // Copies sourceRect (whole source when null) of source to (x, y), unstretched and unclipped.
  // A rectangle that does not lie wholly inside both surfaces is refused (DDERR_INVALIDRECT), as
  // is a source of another pixel format. With DDBLTFAST_SRCCOLORKEY, source pixels within the
  // source's key range are skipped (no key set: nothing is skipped).
  HResult BltFast(int32_t x, int32_t y, Surface* source, const Rect* sourceRect, uint32_t flags);

  // With DDBLT_COLORFILL: fills destRect (whole surface when null) with effects->fillColor.
  // Otherwise copies sourceRect of source to destRect (same size, no stretching; DDBLT_KEYSRC
  // uses the source key). Without a clipper the destination rectangle must lie inside the
  // surface; with one it is cut to the surface's bounds and the source cut alike.
  HResult Blt(const Rect* destRect, Surface* source, const Rect* sourceRect, uint32_t flags,
              const BltEffects* effects);

  // Primary surface with an attached back buffer: shows the back buffer (its pixels are copied
  // to the primary surface; the back buffer keeps its own). target must be null.
  HResult Flip(Surface* target, uint32_t flags);
  // DD_OK once the last flip is done (always, unless a result was injected).
  HResult GetFlipStatus(uint32_t flags);
  // DDSCAPS_BACKBUFFER on a flipping primary: its back buffer (owned by the primary).
  HResult GetAttachedSurface(uint32_t caps, Surface** out);

  HResult Lock(const Rect* rect, LockedRect* out, uint32_t flags);
  HResult Unlock();
  bool isLocked() const { return locked_; }

  HResult SetClipper(Clipper* clipper);
  Clipper* clipper() const { return clipper_; }
  HResult SetPalette(Palette* palette);
  Palette* palette() const { return palette_; }

  // A GDI device context drawing into this surface (see platform/display/gdi.h). Only one at a
  // time; the surface is busy for blits and locks until ReleaseDC.
  HResult GetDC(DeviceContext** out);
  HResult ReleaseDC(DeviceContext* dc);

  // Lost surfaces refuse every drawing call with DDERR_SURFACELOST until restored. Restoring
  // gives back the memory but not the pixels (they hold junk until redrawn).
  HResult IsLost() const;
  HResult Restore();
  void MarkLost() { lost_ = true; }

  // Test and fault hooks: the next `count` calls of BltFast, Blt, Flip or GetFlipStatus return
  // `result` without doing anything (after being recorded in the call log).
  void InjectResult(HResult result, int count);
  // Every BltFast, Blt, Flip and GetFlipStatus call is appended to *log (null: no log).
  void SetCallLog(std::vector<SurfaceCall>* log) { callLog_ = log; }

  // Direct pixel access for loaders, converters and tests (no lock needed, no checks beyond the
  // bounds: out-of-range reads give 0 and writes are dropped). The writable row counts as
  // written (that row alone: write other rows through their own Row).
  uint8_t* Row(uint32_t y) {
    if (pending_ != nullptr) ShowPendingCopy();
    ++version_;
    if (y < height_) rowVersions_[y] = version_;
    return pixels_.data() + static_cast<size_t>(y) * pitch_;
  }
  const uint8_t* Row(uint32_t y) const {
    if (pending_ != nullptr) ShowPendingCopy();
    return pixels_.data() + static_cast<size_t>(y) * pitch_;
  }
  uint32_t GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint32_t value);

  DirectDraw* owner() const { return owner_; }

  // Tells whether the pixels may have changed: the serial is this surface's own (no two surfaces
  // of the program share one), the version grows with every way of writing its pixels. A copy
  // made of the pixels stays good while both are as they were.
  uint64_t serial() const { return serial_; }
  uint64_t version() const { return version_; }
  // The version at the last write of row y: the rows written since a version v are those whose
  // row version is above v (0 for a row never written, or one out of range).
  uint64_t RowVersion(uint32_t y) const { return y < height_ ? rowVersions_[y] : 0; }

  // What a primary surface shows: the whole picture of its last successful Flip (its own
  // pixels) or of the last successful copy onto it (the source surface's whole picture as it
  // was then, however the copy was cut), kept by the surface so that the presentation reads it
  // where it is and needs no copy of its own. False before the first.
  struct ShownPicture {
    const uint8_t* pixels;
    int32_t pitch;
    uint32_t width;
    uint32_t height;
    PixelFormat format;
  };
  bool GetShownPicture(ShownPicture* out) const;
  // Marks (sets to 1) in rows[0 .. count) the rows of the shown picture that differ from what
  // it was at the last call (every row after a change of picture, size or format, or of the
  // surface's own pixels in full screen); true when any did. The rows a copy or a flip carries
  // over are compared only where their source was written since the one before.
  bool TakeShownChanges(uint8_t* rows, uint32_t count) const;

 private:
  friend class DirectDraw;
  Surface(DirectDraw* owner, uint32_t width, uint32_t height, const PixelFormat& format,
          uint32_t extraPitch);
  ~Surface();

  bool TakeInjected(HResult* result);
  void Record(SurfaceCall call);
  void FillJunk();
  // Rows [top, bottom) were written.
  void Touch(int32_t top, int32_t bottom);

  // A primary surface's shown picture (GetShownPicture) and, in window mode, the copy onto its
  // own pixels that is still to be made from it (made when anything reads or writes them).
  struct Shown;
  struct PendingCopy;
  Shown& TheShown();
  void DeferCopy(const Rect& to, const Rect& from);
  void ShowPendingCopy() const;
  void ShowFrom(const Surface* source);
  void ShowOwnPixels();

  DirectDraw* owner_;
  uint32_t width_;
  uint32_t height_;
  PixelFormat format_;
  int32_t pitch_;
  std::vector<uint8_t> pixels_;
  bool primary_ = false;
  Surface* backBuffer_ = nullptr;  // owned, flipping primary only
  Surface* frontOf_ = nullptr;     // set on a back buffer: its primary
  bool hasSrcKey_ = false;
  ColorKey srcKey_{0, 0};
  bool locked_ = false;
  int32_t lockedTop_ = 0;  // the rows of the lock
  int32_t lockedBottom_ = 0;
  DeviceContext* dc_ = nullptr;
  bool lost_ = false;
  Clipper* clipper_ = nullptr;
  Palette* palette_ = nullptr;
  HResult injected_ = DD_OK;
  int injectedCount_ = 0;
  std::vector<SurfaceCall>* callLog_ = nullptr;
  uint64_t serial_;
  uint64_t version_ = 0;
  std::vector<uint64_t> rowVersions_;
  std::unique_ptr<Shown> shown_;             // primary surfaces only, from the first picture
  mutable std::unique_ptr<PendingCopy> pending_;  // window mode: see ShowPendingCopy
};

struct SurfaceReleaser {
  void operator()(Surface* s) const {
    if (s != nullptr) s->Release();
  }
};
using SurfacePtr = std::unique_ptr<Surface, SurfaceReleaser>;

// An 8-bit palette of 256 entries.
class Palette {
 public:
  HResult GetEntries(uint32_t flags, uint32_t start, uint32_t count, PaletteEntry* out) const;
  HResult SetEntries(uint32_t flags, uint32_t start, uint32_t count, const PaletteEntry* entries);
  const PaletteEntry* entries() const { return entries_; }
  // Grows on every SetEntries, so a presenter can tell when to rebuild its colour lookup.
  uint32_t version() const { return version_; }
  uint32_t Release();

 private:
  friend class DirectDraw;
  explicit Palette(DirectDraw* owner) : owner_(owner) {}
  DirectDraw* owner_;
  PaletteEntry entries_[256] = {};
  uint32_t version_ = 0;
};

// Cuts what is drawn onto the primary surface to a window.
class Clipper {
 public:
  HResult SetHWnd(uint32_t flags, void* window);
  void* window() const { return window_; }
  uint32_t Release();

 private:
  friend class DirectDraw;
  explicit Clipper(DirectDraw* owner) : owner_(owner) {}
  DirectDraw* owner_;
  void* window_ = nullptr;
};

// Which display driver Initialize picks.
enum class DriverKind { kDefault, kHardwareOnly, kEmulationOnly, kGuid };

// The display object: sets the display mode, creates surfaces, palettes and clippers, and
// restores its surfaces after they were lost. Everything it created is destroyed with it.
class DirectDraw {
 public:
  // A display object on desktop (which must outlive it): window mode draws in the desktop's
  // format, and its primary surface's pictures go to the desktop's presentation. nullptr when
  // creation fails (a fault injected with DisplayOp::kCreate).
  static DirectDraw* Create(Desktop& desktop);

  DirectDraw(const DirectDraw&) = delete;
  DirectDraw& operator=(const DirectDraw&) = delete;

  HResult Initialize(DriverKind driver, const uint8_t* guid /* 16 bytes, kGuid only */);
  HResult SetCooperativeLevel(void* window, uint32_t flags);
  // Full screen only (exclusive level): the display takes this size and depth (8, 16, 24, 32;
  // 16 means 5-6-5). The monitor itself is never switched.
  HResult SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh,
                         uint32_t flags);
  HResult RestoreDisplayMode();
  HResult CreateSurface(const SurfaceDesc& desc, Surface** out);
  HResult CreateClipper(uint32_t flags, Clipper** out);
  HResult CreatePalette(uint32_t caps, const PaletteEntry* entries, Palette** out);
  HResult RestoreAllSurfaces();
  // DDERR_UNSUPPORTED: there is no vertical blank to wait for in the software display.
  HResult WaitForVerticalBlank(uint32_t flags, void* event);
  uint32_t Release();

  // The format new surfaces take: the display mode's in full screen, else the desktop's.
  const PixelFormat& displayFormat() const { return displayFormat_; }
  Desktop& desktop() const { return desktop_; }
  uint32_t displayWidth() const { return displayWidth_; }
  uint32_t displayHeight() const { return displayHeight_; }
  uint32_t cooperativeLevel() const { return cooperativeLevel_; }
  DriverKind driver() const { return driver_; }
  // The 16 bytes of the driver chosen by id (kGuid); nullptr for the other kinds.
  const uint8_t* driverGuid() const { return driver_ == DriverKind::kGuid ? driverGuid_ : nullptr; }

  // What another program taking the display does: every surface becomes lost.
  void LoseAllSurfaces();
  // Test hook: extra bytes at the end of every row of surfaces created from now on, so that code
  // which assumes pitch == width × bytes per pixel is caught.
  void SetPitchPadding(uint32_t bytes) { pitchPadding_ = bytes; }

 private:
  friend class Surface;
  friend class Palette;
  friend class Clipper;
  explicit DirectDraw(Desktop& desktop);
  ~DirectDraw();
  void Forget(Surface* surface);
  void Forget(Palette* palette);
  void Forget(Clipper* clipper);

  Desktop& desktop_;
  bool initialized_ = false;
  DriverKind driver_ = DriverKind::kDefault;
  uint8_t driverGuid_[16] = {};
  uint32_t cooperativeLevel_ = 0;
  PixelFormat displayFormat_;
  uint32_t displayWidth_;
  uint32_t displayHeight_;
  uint32_t pitchPadding_ = 0;
  std::vector<Surface*> surfaces_;
  std::vector<Palette*> palettes_;
  std::vector<Clipper*> clippers_;
};

// --- injected faults -------------------------------------------------------------------------
// Lets tests reach every failure path of the set-up: the next call of op (after `skip`
// successful ones) fails. Kept with the platform's other test knobs
// (platform/system/test_faults.cpp).
enum class DisplayOp {
  kCreate,
  kInitialize,
  kSetCooperativeLevel,
  kSetDisplayMode,
  kCreateSurface,
  kGetAttachedSurface,
  kCreateClipper,
  kClipperSetHWnd,
  kSetClipper,
  kCreatePalette,
  kSetPalette,
  kSetColorKey,
  kGetPixelFormat,
  kRestoreAllSurfaces,
  kGetDC,
  kCreateFont,
  kLock,
  kUnlock,
  kCreateWindowPalette,  // platform/system/gdi_palette.h
  kEnumDisplayDrivers,   // platform/system/render_drivers.h
  kCount,
};
void FailNextDisplayCall(DisplayOp op, int skip = 0);
// While held, every call of op fails.
void HoldDisplayFault(DisplayOp op, bool held);
void ClearDisplayFaults();
// True (and the fault used up) when the current call of op is to fail.
bool TakeDisplayFault(DisplayOp op);

}  // namespace sorumedo
