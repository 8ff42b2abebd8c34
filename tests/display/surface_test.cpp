// Software surfaces: rectangle copies and colour keys, fills, locking and pitch, lost surfaces and
// restore, flipping and the display object's pixel formats.
#include "platform/display/desktop.h"
#include "platform/display/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace sorumedo {
namespace {

// EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
// that returns one. The fill goes through Blt, so it also raises the surface's row versions.
SurfacePtr Filled(uint32_t w, uint32_t h, const PixelFormat& f, uint32_t value) {
  SurfacePtr s(Surface::Create(w, h, f));
  const BltEffects fx{value};
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  return s;
}

// A source whose pixel (x, y) is 1 + x + 10y, with a key-coloured (0) hole at (1, 1).
SurfacePtr Numbered(uint32_t w, uint32_t h, const PixelFormat& f = kFormat8) {
  SurfacePtr s(Surface::Create(w, h, f));
  // Values tell pixels apart without repeats up to a width of 10. On a 20-wide surface (10, 0) and
  // (0, 1) both hold 11, so a check that must pin one exact source pixel needs a narrower surface.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s->SetPixel(x, y, 1 + x + 10 * y);
  s->SetPixel(1, 1, 0);
  return s;
}

// Right and bottom edges are exclusive: at x = 12 a 20-wide copy ends at 32 and fits, at 13 it
// ends at 33 and is refused. An empty rectangle is accepted and draws nothing. In the far-out case
// 0x7FFFFFF0 + 20 does not fit a signed 32-bit integer, so the bounds check must not form that sum
// in 32 bits.
TEST(BltFast, RectanglesMustLieWhollyInsideBothSurfaces) {
  struct Case {
    const char* name;
    int32_t x, y;
    Rect rect;
    HResult result;
  };
  // Destination 32 × 16, source 20 × 10.
  const Case cases[] = {
      {"inside", 3, 4, {2, 1, 6, 5}, DD_OK},
      {"touching every edge", 12, 6, {0, 0, 20, 10}, DD_OK},
      {"whole source at origin", 0, 0, {0, 0, 20, 10}, DD_OK},
      {"empty rectangle", 5, 5, {3, 3, 3, 3}, DD_OK},
      {"destination right edge + 1", 13, 6, {0, 0, 20, 10}, DDERR_INVALIDRECT},
      {"destination bottom edge + 1", 12, 7, {0, 0, 20, 10}, DDERR_INVALIDRECT},
      {"destination left of 0", -1, 0, {0, 0, 4, 4}, DDERR_INVALIDRECT},
      {"destination above 0", 0, -1, {0, 0, 4, 4}, DDERR_INVALIDRECT},
      {"source left of 0", 0, 0, {-1, 0, 4, 4}, DDERR_INVALIDRECT},
      {"source above 0", 0, 0, {0, -16, 4, 4}, DDERR_INVALIDRECT},
      {"source past its right", 0, 0, {16, 0, 21, 4}, DDERR_INVALIDRECT},
      {"source past its bottom", 0, 0, {0, 8, 4, 11}, DDERR_INVALIDRECT},
      {"inverted", 0, 0, {4, 4, 2, 6}, DDERR_INVALIDRECT},
      {"far out (no overflow)", 0x7FFFFFF0, 0, {0, 0, 20, 10}, DDERR_INVALIDRECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both surfaces are made anew for each case, so the background of 99 proves that a refused
    // copy wrote nothing, not even the part that would have fitted.
    SurfacePtr dst = Filled(32, 16, kFormat8, 99);
    SurfacePtr src = Numbered(20, 10);
    EXPECT_EQ(dst->BltFast(c.x, c.y, src.get(), &c.rect, DDBLTFAST_NOCOLORKEY), c.result);
    if (c.result != DD_OK) {
      // A refused copy draws nothing.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(dst->GetPixel(x, y), 99u);
      continue;
    }
    const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        // A destination pixel inside the copied area maps back to the source by removing the
        // destination corner and adding the rectangle's corner. In the first case (3, 4) reads
        // source (2, 1), which holds 1 + 2 + 10 = 13.
        const bool in = x >= c.x && x < c.x + w && y >= c.y && y < c.y + h;
        const uint32_t want = in ? src->GetPixel(c.rect.left + x - c.x, c.rect.top + y - c.y) : 99;
        ASSERT_EQ(dst->GetPixel(x, y), want) << x << "," << y;
      }
  }
}

TEST(BltFast, ColourKeySkipsKeyedSourcePixelsInEveryDepth) {
  for (const PixelFormat& f : {kFormat8, kFormat565, kFormat555, kFormat24, kFormat32}) {
    SCOPED_TRACE(f.bitCount);
    // The hole at source (1, 1) lands on (2, 2), as the copy goes to (1, 1). The pixel at (4, 4)
    // comes from source (3, 3) and holds 1 + 3 + 30 = 34. The background 77 is above every value
    // in the source, so the two cannot be confused.
    SurfacePtr src = Numbered(4, 4, f);
    const ColorKey key{0, 0};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    const Rect all{0, 0, 4, 4};

    SurfacePtr keyed = Filled(6, 6, f, 77);
    ASSERT_EQ(keyed->BltFast(1, 1, src.get(), &all, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(keyed->GetPixel(2, 2), 77u) << "the key pixel lets the destination show";
    EXPECT_EQ(keyed->GetPixel(1, 1), 1u);
    EXPECT_EQ(keyed->GetPixel(4, 4), 34u);

    // The source still has its key set here. The flag of the single call decides whether the key
    // is used, not the state of the source.
    SurfacePtr plain = Filled(6, 6, f, 77);
    ASSERT_EQ(plain->BltFast(1, 1, src.get(), &all, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(plain->GetPixel(2, 2), 0u) << "without the key flag the key colour is copied";
  }
  // A keyed copy from a source without a key copies everything.
  SurfacePtr src = Numbered(4, 4);
  SurfacePtr dst = Filled(4, 4, kFormat8, 77);
  // A null rectangle stands for the whole source. The flag asks for a key that this source does
  // not have, and the copy then goes ahead unkeyed, so the 0 at (1, 1) arrives.
  ASSERT_EQ(dst->BltFast(0, 0, src.get(), nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  EXPECT_EQ(dst->GetPixel(1, 1), 0u);
}

TEST(BltFast, RefusesMissingSourceOtherFormatsAndBusySurfaces) {
  SurfacePtr dst = Filled(8, 8, kFormat8, 1);
  // A surface of another depth: BltFast does not convert between pixel formats, so source and
  // destination must share one.
  SurfacePtr deep = Filled(8, 8, kFormat565, 1);
  SurfacePtr src = Numbered(8, 8);
  EXPECT_EQ(dst->BltFast(0, 0, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dst->BltFast(0, 0, deep.get(), nullptr, 0), DDERR_INVALIDPARAMS);
  // A lock on the source is enough to refuse the copy, although the destination is free. The same
  // call succeeds once the lock is given back.
  LockedRect held{};
  ASSERT_EQ(src->Lock(nullptr, &held, 0), DD_OK);
  EXPECT_EQ(dst->BltFast(0, 0, src.get(), nullptr, 0), DDERR_SURFACEBUSY);
  ASSERT_EQ(src->Unlock(), DD_OK);
  EXPECT_EQ(dst->BltFast(0, 0, src.get(), nullptr, 0), DD_OK);
}

// The 6 × 6 block moves by (2, 2) onto itself. A plain top-down copy in place would overwrite (2,
// 2) with 1 before reading it and would then put 1 at (4, 4) instead of 1 + 2 + 20 = 23. The
// source pixels must therefore be read as they were before the first write.
TEST(BltFast, OverlappingCopyWithinOneSurfaceReadsTheOriginalPixels) {
  SurfacePtr s = Numbered(8, 8);
  const Rect r{0, 0, 6, 6};
  ASSERT_EQ(s->BltFast(2, 2, s.get(), &r, 0), DD_OK);
  EXPECT_EQ(s->GetPixel(7, 7), 1u + 5 + 50);
  EXPECT_EQ(s->GetPixel(2, 2), 1u);
  EXPECT_EQ(s->GetPixel(4, 4), 1u + 2 + 20);
}

TEST(Blt, ColourFillPaintsTheRectangleInTheSurfaceFormat) {
  struct Case {
    PixelFormat format;
    uint32_t fill;
    uint32_t stored;
  };
  // A fill value is a raw pixel, not a colour to convert. Bits above the depth are dropped: 0x1FF
  // becomes 0xFF in 8 bits, and 0xAB123456 loses its top byte in 24 bits.
  const Case cases[] = {{kFormat8, 0x1FF, 0xFF},
                        {kFormat565, 0xFFE0, 0xFFE0},
                        {kFormat24, 0xAB123456, 0x123456},
                        {kFormat32, 0xFFFF00, 0xFFFF00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.bitCount);
    SurfacePtr s = Filled(10, 6, c.format, 0);
    const Rect r{2, 1, 7, 4};
    const BltEffects fx{c.fill};
    ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DD_OK);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool in = x >= 2 && x < 7 && y >= 1 && y < 4;
        ASSERT_EQ(s->GetPixel(x, y), in ? c.stored : 0u) << x << "," << y;
      }
  }
  SurfacePtr s = Filled(10, 6, kFormat8, 5);
  const BltEffects fx{9};
  // The right edge 11 is past the width of 10. Without a clipper the fill is refused as a whole
  // and not cut, so (9, 0), which lies inside both the rectangle and the surface, still holds 5.
  const Rect outside{8, 0, 11, 2};
  EXPECT_EQ(s->Blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s->GetPixel(9, 0), 5u);
}

// The window-mode presentation: the back surface copied to the desktop's primary surface, the
// left and top edges cut by hand, the rest by the clipper.
TEST(Blt, CopyToAClippedPrimaryCutsAtTheSurfaceEdges) {
  TheDesktop().Set(800, 600, kFormat8);
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  Surface* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface({DDSD_CAPS, 0, 0, 0, DDSCAPS_PRIMARYSURFACE, {}}, &primary), DD_OK);
  EXPECT_EQ(primary->width(), 800u);
  SurfacePtr back = Numbered(640, 480);
  // This is the copy for a window whose left edge is 100 pixels off the desktop: the source starts
  // at x = 100 and 540 columns remain. The 480 rows from y = 150 end at 630, which is 30 past the
  // 600-row desktop, and that part is left to the clipper.
  const Rect dest{0, 150, 540, 630}, source{100, 0, 640, 480};
  EXPECT_EQ(primary->Blt(&dest, back.get(), &source, DDBLT_ASYNC, nullptr), DDERR_INVALIDRECT)
      << "without a clipper a rectangle past the bottom is refused";
  Clipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper), DD_OK);
  // The address of a local variable serves as the window handle; the clipper has to be given a
  // window before it is attached to the primary surface.
  int window = 0;
  ASSERT_EQ(clipper->SetHWnd(0, &window), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
  ASSERT_EQ(primary->Blt(&dest, back.get(), &source, DDBLT_ASYNC, nullptr), DD_OK);
  EXPECT_EQ(primary->GetPixel(0, 150), back->GetPixel(100, 0));
  // Cutting must not shift or scale the picture. Column 539 reads 100 + 539 = 639 and the last
  // visible row, 599, reads 599 - 150 = 449. Column 540 is just past the destination and stays 0.
  EXPECT_EQ(primary->GetPixel(539, 599), back->GetPixel(639, 449));
  EXPECT_EQ(primary->GetPixel(540, 150), 0u);
  // The whole 640 × 480 source into 320 × 240 would need scaling, which Blt refuses instead of
  // cutting the source to fit.
  const Rect stretched{0, 0, 320, 240};
  EXPECT_EQ(primary->Blt(&stretched, back.get(), nullptr, DDBLT_ASYNC, nullptr), DDERR_UNSUPPORTED);
  dd->Release();
  // The desktop is shared by all tests in the program, so a test that changes its mode sets 640 ×
  // 480 in 8 bits again before it ends.
  TheDesktop().Set(640, 480, kFormat8);
}

TEST(Lock, GivesThePitchAndRefusesASecondLock) {
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  // The padding makes the pitch differ from the width in bytes, so code that steps through rows by
  // width instead of pitch gives wrong pixels here.
  dd->SetPitchPadding(24);
  Surface* s = nullptr;
  ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 10, 4, 0,
                               DDSCAPS_OFFSCREENPLAIN, kFormat24},
                              &s),
            DD_OK);
  LockedRect locked{};
  const Rect part{2, 1, 5, 3};
  ASSERT_EQ(s->Lock(&part, &locked, DDLOCK_WAIT), DD_OK);
  // Ten pixels of 3 bytes are 30, which is rounded up to 32, and the padding adds 24, giving 56.
  // The pitch belongs to the whole surface, while width and height are those of the locked part: 5
  // - 2 = 3 and 3 - 1 = 2.
  EXPECT_EQ(locked.pitch, 32 + 24);
  EXPECT_EQ(locked.width, 3u);
  EXPECT_EQ(locked.height, 2u);
  EXPECT_EQ(locked.format.bitCount, 24u);
  // The bits pointer starts at the locked rectangle's corner (2, 1), so one pitch further is (2,
  // 2). Bytes run blue, green, red; with green left at 0 the pixel reads back as 0x110033.
  locked.bits[locked.pitch + 0] = 0x33;  // blue of (2, 2)
  locked.bits[locked.pitch + 2] = 0x11;  // red of (2, 2)
  LockedRect again{};
  // While a lock is held, a second lock, a fill and a device context are all refused as busy. Each
  // Lock needs exactly one Unlock, and an extra one reports that nothing is locked.
  EXPECT_EQ(s->Lock(nullptr, &again, 0), DDERR_SURFACEBUSY);
  const BltEffects fx{1};
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
  DeviceContext* dc = nullptr;
  EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
  ASSERT_EQ(s->Unlock(), DD_OK);
  EXPECT_EQ(s->Unlock(), DDERR_NOTLOCKED);
  EXPECT_EQ(s->GetPixel(2, 2), 0x110033u);
  // Tried after the unlock, so that the refusal comes from the rectangle, 11 wide on a 10-wide
  // surface, and not from a lock still held.
  const Rect bad{0, 0, 11, 4};
  EXPECT_EQ(s->Lock(&bad, &locked, 0), DDERR_INVALIDRECT);
  dd->Release();
}

// A full-screen display in 8 bits: a primary surface with one back buffer, and a 64 × 32 offscreen
// sheet that is not part of the flipping chain. The tests use the sheet to tell what happens to a
// chain from what happens to a lone surface. The back buffer is fetched from the primary and is
// not created or released separately.
class LostSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dd_ = DirectDraw::Create(TheDesktop());
    ASSERT_EQ(dd_->Initialize(DriverKind::kDefault, nullptr), DD_OK);
    // Exclusive level first, then the mode, then the surfaces: mode changes and flipping surfaces
    // need that level, and surfaces take their format from the mode in force when they are
    // created.
    ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(dd_->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
    ASSERT_EQ(dd_->CreateSurface({DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                                  0,
                                  0,
                                  1,
                                  DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
                                  {}},
                                 &primary_),
              DD_OK);
    ASSERT_EQ(primary_->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back_), DD_OK);
    ASSERT_EQ(
        dd_->CreateSurface(
            {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 64, 32, 0, DDSCAPS_OFFSCREENPLAIN, {}}, &sheet_),
        DD_OK);
  }
  void TearDown() override {
    // Releasing the display object ends the surfaces it made, so none is released here. Clearing
    // the faults keeps one that was armed but not used up from striking in the next test.
    dd_->Release();
    ClearDisplayFaults();
  }
  DirectDraw* dd_ = nullptr;
  Surface* primary_ = nullptr;
  Surface* back_ = nullptr;
  Surface* sheet_ = nullptr;
};

TEST_F(LostSurfaceTest, LostSurfacesRefuseEveryCallUntilRestored) {
  const Rect r{0, 0, 32, 32};
  sheet_->SetPixel(0, 0, 42);
  // Every surface of the display object is lost at once, as when another program takes the screen.
  // Copy, fill, flip, flip status, lock and device context must each answer DDERR_SURFACELOST, so
  // a caller can notice the loss from whichever call it makes first.
  dd_->LoseAllSurfaces();
  EXPECT_EQ(back_->BltFast(0, 0, sheet_, &r, 0), DDERR_SURFACELOST);
  const BltEffects fx{3};
  EXPECT_EQ(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
  EXPECT_EQ(primary_->Flip(nullptr, 0), DDERR_SURFACELOST);
  EXPECT_EQ(back_->GetFlipStatus(DDGFS_ISFLIPDONE), DDERR_SURFACELOST);
  LockedRect locked{};
  EXPECT_EQ(sheet_->Lock(nullptr, &locked, 0), DDERR_SURFACELOST);
  DeviceContext* dc = nullptr;
  EXPECT_EQ(back_->GetDC(&dc), DDERR_SURFACELOST);

  // A failed restore must leave the surfaces lost, so that the caller can simply try again. The
  // second attempt works because the fault covers one call.
  FailNextDisplayCall(DisplayOp::kRestoreAllSurfaces);
  EXPECT_NE(dd_->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(sheet_->IsLost(), DDERR_SURFACELOST);
  ASSERT_EQ(dd_->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(sheet_->IsLost(), DD_OK);
  EXPECT_EQ(back_->IsLost(), DD_OK) << "the back buffer comes back with its primary";
  EXPECT_NE(sheet_->GetPixel(0, 0), 42u) << "restored memory does not keep the picture";
  EXPECT_EQ(back_->BltFast(0, 0, sheet_, &r, 0), DD_OK);

  // A lost source alone also refuses the copy.
  sheet_->MarkLost();
  EXPECT_EQ(back_->BltFast(0, 0, sheet_, &r, 0), DDERR_SURFACELOST);
  EXPECT_EQ(sheet_->Restore(), DD_OK);
}

TEST_F(LostSurfaceTest, FlipShowsTheBackBufferAndInjectedResultsAreRecorded) {
  const BltEffects fx{17};
  ASSERT_EQ(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  std::vector<SurfaceCall> log;
  primary_->SetCallLog(&log);
  // The second argument is how many calls get the injected result. Such a call returns it without
  // doing its work, so the primary still shows 0 after the first flip; the second flip goes
  // through.
  primary_->InjectResult(DDERR_WASSTILLDRAWING, 1);
  EXPECT_EQ(primary_->Flip(nullptr, 0), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(primary_->GetPixel(10, 10), 0u) << "a refused flip shows nothing";
  EXPECT_EQ(primary_->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(primary_->GetPixel(10, 10), 17u);
  // The back buffer keeps its 17 after the flip. The flip copies its picture to the primary and
  // does not swap the two, so drawing can go on from the picture just shown.
  EXPECT_EQ(back_->GetPixel(10, 10), 17u);
  // The log holds refused calls as well as successful ones, each with its flags and result, in the
  // order they were made.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].result, DDERR_WASSTILLDRAWING);
  EXPECT_EQ(log[1].flags, DDFLIP_WAIT);
  EXPECT_EQ(back_->Flip(nullptr, 0), DDERR_GENERIC) << "only the primary flips";
  // The sheet is not a back buffer of this primary, so it cannot be named as the surface to flip
  // to.
  EXPECT_EQ(primary_->Flip(sheet_, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(back_->GetFlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  // Flip status can report a drawing still in progress for several polls in a row. With a count of
  // 2 the third poll succeeds, which lets a waiting loop be tested without real time passing.
  back_->InjectResult(DDERR_WASSTILLDRAWING, 2);
  EXPECT_EQ(back_->GetFlipStatus(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(back_->GetFlipStatus(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(back_->GetFlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(back_->Release(), 1u) << "the back buffer goes with its primary";
}

// A surface created without a pixel format takes the display's. The test also walks the required
// order: Initialize once, then a cooperative level, then surfaces, with mode changes and flipping
// chains kept for the exclusive level.
TEST(DirectDraw, SurfacesTakeTheDisplayFormat) {
  TheDesktop().Set(1024, 768, kFormat565);
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  Surface* s = nullptr;
  const SurfaceDesc sheet{
      DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 256, 96, 0, DDSCAPS_OFFSCREENPLAIN, {}};
  EXPECT_NE(dd->CreateSurface(sheet, &s), DD_OK) << "not initialised yet";
  ASSERT_EQ(dd->Initialize(DriverKind::kEmulationOnly, nullptr), DD_OK);
  EXPECT_NE(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  EXPECT_NE(dd->SetDisplayMode(640, 480, 8, 0, 0), DD_OK) << "window mode keeps the desktop";
  ASSERT_EQ(dd->CreateSurface(sheet, &s), DD_OK);
  PixelFormat f{};
  ASSERT_EQ(s->GetPixelFormat(&f), DD_OK);
  EXPECT_EQ(f, kFormat565);
  // 256 pixels of 2 bytes are 512, a whole number of four-byte units, so no rounding is added.
  EXPECT_EQ(s->pitch(), 512);
  Surface* flipping = nullptr;
  EXPECT_NE(dd->CreateSurface({DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                               0,
                               0,
                               1,
                               DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
                               {}},
                              &flipping),
            DD_OK)
      << "flipping needs the exclusive level";

  ASSERT_EQ(
      dd->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT),
      DD_OK);
  ASSERT_EQ(dd->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
  // The same description as before now gives an 8-bit surface, because the display mode has
  // changed in between. The older surface stays at 16 bits, so two surfaces of one display can
  // differ in format and then cannot be copied to each other.
  Surface* eight = nullptr;
  ASSERT_EQ(dd->CreateSurface(sheet, &eight), DD_OK);
  EXPECT_EQ(eight->bitCount(), 8u);
  EXPECT_EQ(s->bitCount(), 16u) << "existing surfaces keep their format";
  EXPECT_EQ(dd->SetDisplayMode(640, 480, 12, 0, 0), DDERR_UNSUPPORTED);
  // At 8 bits this would be 100000 × 100000 = 10,000,000,000 bytes, more than 32 bits can count.
  // The creation must report an error and not go by a wrapped size.
  Surface* huge = nullptr;
  EXPECT_NE(
      dd->CreateSurface(
          {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 100000, 100000, 0, DDSCAPS_OFFSCREENPLAIN, {}},
          &huge),
      DD_OK);
  // Goes back to the desktop's own 565 format, not to the last mode that was set.
  dd->RestoreDisplayMode();
  EXPECT_EQ(dd->displayFormat(), kFormat565);
  EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_UNSUPPORTED);
  // Released ahead of its display object: the count reaches 0 at once, and the display object's
  // own release below must no longer touch this surface.
  EXPECT_EQ(s->Release(), 0u);
  dd->Release();
  TheDesktop().Set(640, 480, kFormat8);
}

TEST(DirectDraw, InjectedFaultsHitTheNamedCallOnly) {
  // A fault is used up by the call it strikes: the first Create gives null, and the next one with
  // the same arguments works.
  FailNextDisplayCall(DisplayOp::kCreate);
  EXPECT_EQ(DirectDraw::Create(TheDesktop()), nullptr);
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_NE(dd, nullptr);
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  const SurfaceDesc sheet{
      DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 8, 8, 0, DDSCAPS_OFFSCREENPLAIN, {}};
  // The 2 lets two creations pass before the fault. The first two surfaces are made, the third
  // fails and leaves its pointer null, and the fourth works again.
  FailNextDisplayCall(DisplayOp::kCreateSurface, 2);
  Surface* s[4] = {};
  EXPECT_EQ(dd->CreateSurface(sheet, &s[0]), DD_OK);
  EXPECT_EQ(dd->CreateSurface(sheet, &s[1]), DD_OK);
  EXPECT_NE(dd->CreateSurface(sheet, &s[2]), DD_OK);
  EXPECT_EQ(s[2], nullptr);
  EXPECT_EQ(dd->CreateSurface(sheet, &s[3]), DD_OK);
  // A fault belongs to one kind of call and hits the next of that kind, on whichever surface it is
  // made. The second read of the same surface succeeds.
  FailNextDisplayCall(DisplayOp::kGetPixelFormat);
  PixelFormat f{};
  EXPECT_NE(s[0]->GetPixelFormat(&f), DD_OK);
  EXPECT_EQ(s[0]->GetPixelFormat(&f), DD_OK);
  dd->Release();
}

TEST(Palette, EntriesAreSetAndReadWithinBounds) {
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
  PaletteEntry entries[256] = {};
  entries[21] = {255, 255, 0, 0};
  Palette* palette = nullptr;
  EXPECT_NE(dd->CreatePalette(0, entries, &palette), DD_OK) << "8-bit palettes only";
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries, &palette), DD_OK);
  // The version grows with each change of the entries, so a reader can tell that the colours
  // changed by comparing two numbers instead of 256 entries.
  const uint32_t before = palette->version();
  const PaletteEntry red[2] = {{255, 0, 0, 0}, {0, 0, 255, 0}};
  // Start plus count may reach 256 but not pass it: 254 + 2 fits, while 255 + 2 and, in the read
  // below, 254 + 3 give 257 and are refused. Entry 21 is outside the written range and keeps its
  // colour.
  ASSERT_EQ(palette->SetEntries(0, 254, 2, red), DD_OK);
  EXPECT_GT(palette->version(), before);
  EXPECT_EQ(palette->SetEntries(0, 255, 2, red), DDERR_INVALIDPARAMS);
  PaletteEntry out[3] = {};
  ASSERT_EQ(palette->GetEntries(0, 21, 1, out), DD_OK);
  EXPECT_EQ(out[0].green, 255);
  EXPECT_EQ(palette->GetEntries(0, 254, 3, out), DDERR_INVALIDPARAMS);

  Surface* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                               0,
                               0,
                               1,
                               DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
                               {}},
                              &primary),
            DD_OK);
  // The palette is set on the primary alone. Its release further down must clear the pointer in
  // both surfaces of the chain, otherwise they would refer to a palette that no longer exists.
  ASSERT_EQ(primary->SetPalette(palette), DD_OK);
  Surface* back = nullptr;
  ASSERT_EQ(primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back), DD_OK);
  EXPECT_EQ(back->palette(), palette) << "the back buffer shows through the same palette";
  palette->Release();
  EXPECT_EQ(primary->palette(), nullptr) << "a released palette is detached";
  EXPECT_EQ(back->palette(), nullptr);
  dd->Release();
}

// --- what a draw touched and what a primary surface shows ------------------------------------

// Each way of writing pixels marks the rows it wrote, and only those: the presentation decides
// from these which rows of a picture to look at.
TEST(RowVersions, EveryWayOfWritingMarksExactlyTheRowsItWrote) {
  struct Case {
    const char* name;
    std::function<void(Surface*, Surface*)> write;  // (surface 32 × 24, a 20 × 10 source)
    // The range is half open, so top equal to bottom means no row at all, as in the refused copy.
    int32_t top, bottom;                            // the rows it writes
  };
  const BltEffects fx{7};
  const Case cases[] = {
      {"BltFast", [](Surface* s, Surface* src) {
         // Source rows 2 to 6 are five rows; placed at y = 11 they cover 11 to 15, hence the range
         // 11 to 16. The columns play no part in the marks.
         const Rect r{0, 2, 8, 7};
         EXPECT_EQ(s->BltFast(3, 11, src, &r, DDBLTFAST_NOCOLORKEY), DD_OK);
       }, 11, 16},
      {"keyed BltFast", [](Surface* s, Surface* src) {
         const ColorKey key{0, 0};
         ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
         // All ten source rows from y = 20 would end at 30 on a 24-row surface, so this copy is
         // refused and must mark nothing. Just the three-row copy after it counts, marking rows 20
         // to 22.
         EXPECT_EQ(s->BltFast(0, 20, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_INVALIDRECT);
         const Rect r{0, 0, 4, 3};
         EXPECT_EQ(s->BltFast(0, 20, src, &r, DDBLTFAST_SRCCOLORKEY), DD_OK);
       }, 20, 23},
      {"Blt copy", [](Surface* s, Surface* src) {
         const Rect to{4, 1, 8, 5}, from{0, 0, 4, 4};
         EXPECT_EQ(s->Blt(&to, src, &from, 0, nullptr), DD_OK);
       }, 1, 5},
      {"colour fill", [&fx](Surface* s, Surface*) {
         const Rect to{0, 6, 32, 9};
         EXPECT_EQ(s->Blt(&to, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
       }, 6, 9},
      {"SetPixel", [](Surface* s, Surface*) { s->SetPixel(5, 17, 3); }, 17, 18},
      {"writable Row", [](Surface* s, Surface*) { s->Row(4)[0] = 9; }, 4, 5},
      {"Lock", [](Surface* s, Surface*) {
         // The lock covers rows 8 to 11, and the one byte written lies in row 8 + 3 = 11, yet all
         // four rows are expected as marked. The surface cannot see what is written through the
         // pointer, so a lock counts as a write to every row it covers.
         const Rect r{2, 8, 6, 12};
         LockedRect locked{};
         ASSERT_EQ(s->Lock(&r, &locked, 0), DD_OK);
         locked.bits[3 * locked.pitch] = 1;
         EXPECT_EQ(s->Unlock(), DD_OK);
       }, 8, 12},
      {"refused copy", [](Surface* s, Surface* src) {
         EXPECT_EQ(s->BltFast(30, 0, src, nullptr, 0), DDERR_INVALIDRECT);
       }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr s = Filled(32, 24, kFormat8, 1);
    SurfacePtr src = Numbered(20, 10);
    // Taken after Filled, whose fill has already marked every row. A row counts as written by the
    // tested call when its version is above this surface-wide number.
    const uint64_t before = s->version();
    c.write(s.get(), src.get());
    for (uint32_t y = 0; y < 24; ++y) {
      const bool written = static_cast<int32_t>(y) >= c.top && static_cast<int32_t>(y) < c.bottom;
      EXPECT_EQ(s->RowVersion(y) > before, written) << "row " << y;
    }
  }
}

// A window-mode display: a 200 × 100 desktop with a clipped primary surface and a 64 × 48
// picture copied onto it.
class ShownPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheDesktop().Set(200, 100, kFormat8);
    dd_ = DirectDraw::Create(TheDesktop());
    ASSERT_EQ(dd_->Initialize(DriverKind::kDefault, nullptr), DD_OK);
    ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(dd_->CreateSurface({DDSD_CAPS, 0, 0, 0, DDSCAPS_PRIMARYSURFACE, {}}, &primary_),
              DD_OK);
    ASSERT_EQ(dd_->CreateClipper(0, &clipper_), DD_OK);
    ASSERT_EQ(clipper_->SetHWnd(0, &window_), DD_OK);
    ASSERT_EQ(primary_->SetClipper(clipper_), DD_OK);
    ASSERT_EQ(dd_->CreateSurface(
                  {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 64, 48, 0, DDSCAPS_OFFSCREENPLAIN, {}},
                  &picture_),
              DD_OK);
    // The largest value is 63 + 3 × 47 + 1 = 205, so no pixel is 0. A 0 on the desktop therefore
    // means that nothing was copied there, or that a test blackened the picture first.
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 64; ++x) picture_->SetPixel(x, y, (x + 3 * y) % 251 + 1);
  }
  void TearDown() override {
    dd_->Release();
    TheDesktop().Set(640, 480, kFormat8);
  }
  // Copies the picture to (x, y) of the desktop, cut at its edges.
  void Show(int32_t x, int32_t y) {
    // Both rectangles are 64 × 48, as Blt does not scale. Parts beyond the desktop are cut by the
    // clipper, so any position can be passed.
    const Rect to{x, y, x + 64, y + 48}, from{0, 0, 64, 48};
    ASSERT_EQ(primary_->Blt(&to, picture_, &from, DDBLT_ASYNC, nullptr), DD_OK);
  }
  // Reading the marks also clears them: a second call without a new copy in between gives zeros. A
  // test must take them once after each Show to see the changes of that copy alone.
  std::vector<uint8_t> Changes(Surface* s, uint32_t rows) {
    std::vector<uint8_t> marks(rows, 0);
    s->TakeShownChanges(marks.data(), rows);
    return marks;
  }
  static std::vector<uint8_t> Marks(uint32_t rows, std::initializer_list<uint32_t> set) {
    std::vector<uint8_t> marks(rows, 0);
    for (uint32_t y : set) marks[y] = 1;
    return marks;
  }
  DirectDraw* dd_ = nullptr;
  Surface* primary_ = nullptr;
  Surface* picture_ = nullptr;
  Clipper* clipper_ = nullptr;
  int window_ = 0;
};

TEST_F(ShownPictureTest, ThePrimaryShowsTheWholePictureWhileTheDesktopHoldsItsCutPart) {
  Surface::ShownPicture shown{};
  EXPECT_FALSE(primary_->GetShownPicture(&shown)) << "nothing shown yet";
  // From (170, 70) to the 200 × 100 edge there are 30 columns and 30 rows. The shown picture is
  // still reported at its full 64 × 48, because the primary keeps the whole source and not just
  // the visible part.
  Show(170, 70);  // 30 × 30 of it on the desktop
  ASSERT_TRUE(primary_->GetShownPicture(&shown));
  EXPECT_EQ(shown.width, 64u);
  EXPECT_EQ(shown.height, 48u);
  for (uint32_t y = 0; y < 48; ++y)
    EXPECT_EQ(std::memcmp(shown.pixels + y * shown.pitch, picture_->Row(y), 64), 0) << y;
  // The picture is drawn on before anyone reads the desktop: the desktop still holds the
  // picture as it was copied, and the shown picture too.
  const BltEffects black{0};
  // Blackens the source after the copy. Pixel (5, 5) of the shown picture must still be 5 + 15 + 1
  // = 21, and the desktop corner (199, 99), which is picture pixel (29, 29), must still be 29 + 87
  // + 1 = 117. Later drawing on the source must not leak into either.
  ASSERT_EQ(picture_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &black), DD_OK);
  EXPECT_EQ(shown.pixels[5 * shown.pitch + 5], (5 + 15) % 251 + 1);
  EXPECT_EQ(primary_->GetPixel(170, 70), 1u);
  EXPECT_EQ(primary_->GetPixel(199, 99), (29 + 3 * 29) % 251 + 1);
  EXPECT_EQ(primary_->GetPixel(169, 70), 0u);
  // Copied again to another place: the first place keeps the first picture.
  Show(0, 0);
  EXPECT_EQ(primary_->GetPixel(63, 47), 0u) << "the black picture";
  EXPECT_EQ(primary_->GetPixel(170, 70), 1u) << "the first picture, where it went";
}

TEST_F(ShownPictureTest, OnlyTheRowsWhosePixelsChangedAreReported) {
  Show(10, 10);
  EXPECT_EQ(Changes(primary_, 48), std::vector<uint8_t>(48, 1)) << "a first picture: every row";
  EXPECT_EQ(Changes(primary_, 48), Marks(48, {})) << "taken";
  // Drawn again the same everywhere but rows 4 and 30..31; row 40 drawn over and back.
  Surface* other = nullptr;
  ASSERT_EQ(dd_->CreateSurface(
                {DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 64, 48, 0, DDSCAPS_OFFSCREENPLAIN, {}},
                &other),
            DD_OK);
  // Copying the picture away and back writes every row with the values it already had. The row
  // versions rise but the pixels stay equal, so a report built on versions alone would list all 48
  // rows.
  ASSERT_EQ(other->BltFast(0, 0, picture_, nullptr, 0), DD_OK);
  ASSERT_EQ(picture_->BltFast(0, 0, other, nullptr, 0), DD_OK);
  // The real changes: pixel (3, 4) goes from 3 + 12 + 1 = 16 to 0, and rows 30 and 31, whose
  // values lie between 91 and 157, are filled with 200. Row 40 is changed and put back, so it must
  // not be reported.
  picture_->SetPixel(3, 4, 0);
  const Rect rows30{0, 30, 64, 32};
  const BltEffects fill{200};
  ASSERT_EQ(picture_->Blt(&rows30, nullptr, nullptr, DDBLT_COLORFILL, &fill), DD_OK);
  const uint32_t kept = picture_->GetPixel(9, 40);
  picture_->SetPixel(9, 40, kept + 1);
  picture_->SetPixel(9, 40, kept);
  Show(10, 10);
  EXPECT_EQ(Changes(primary_, 48), Marks(48, {4, 30, 31}));
  // The picture was shown at (10, 10), so desktop pixel (13, 14) is picture pixel (3, 4).
  EXPECT_EQ(primary_->GetPixel(13, 14), 0u);
  // Nothing drawn: nothing changed.
  Show(10, 10);
  EXPECT_EQ(Changes(primary_, 48), Marks(48, {}));
  // Another picture of the same size: every row again.
  const Rect to{10, 10, 74, 58}, from{0, 0, 64, 48};
  // This surface differs from the shown one in three rows, yet all 48 are expected. Rows are
  // compared with the last copy just while the same surface is shown; a new source starts afresh.
  ASSERT_EQ(primary_->Blt(&to, other, &from, DDBLT_ASYNC, nullptr), DD_OK);
  EXPECT_EQ(Changes(primary_, 48), std::vector<uint8_t>(48, 1));
  EXPECT_EQ(primary_->GetPixel(13, 14), other->GetPixel(3, 4));
}

// Full screen: the flip brings the primary's own pixels up to the back buffer, and what it
// reports changed covers rows written on the primary itself.
TEST(ShownPicture, AFlipReportsTheRowsThatDifferAndThoseWrittenOnThePrimary) {
  TheDesktop().Set(640, 480, kFormat8);
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
  ASSERT_EQ(dd->SetDisplayMode(64, 32, 8, 0, 0), DD_OK);
  Surface* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_BACKBUFFERCOUNT, 0, 0, 1,
                               DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, {}},
                              &primary),
            DD_OK);
  Surface* back = nullptr;
  ASSERT_EQ(primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back), DD_OK);
  // Takes the marks, which clears them, and turns them into a list of row numbers, so each call
  // covers what happened since the one before.
  auto changes = [&] {
    std::vector<uint8_t> marks(32, 0);
    primary->TakeShownChanges(marks.data(), 32);
    std::vector<uint32_t> rows;
    for (uint32_t y = 0; y < 32; ++y)
      if (marks[y] != 0) rows.push_back(y);
    return rows;
  };
  back->SetPixel(1, 1, 5);
  ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
  EXPECT_EQ(changes().size(), 32u);
  Surface::ShownPicture shown{};
  ASSERT_TRUE(primary->GetShownPicture(&shown));
  // The cast picks the read-only Row. The writable one marks its row as written, which would add
  // row 0 to the next report.
  EXPECT_EQ(shown.pixels, static_cast<const Surface*>(primary)->Row(0))
      << "read where the primary keeps its pixels";
  EXPECT_EQ(shown.pixels[shown.pitch + 1], 5u);

  back->SetPixel(2, 3, 6);
  // Writes the 0 that was already there. The flip compares pixels, so row 3 is reported and row 7
  // is not.
  back->SetPixel(2, 7, 0);  // the same as before
  ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
  EXPECT_EQ(changes(), (std::vector<uint32_t>{3}));

  // Row 9 is written on the primary alone, and the flip puts the back buffer's 0 over it. Row 12
  // ends up with 8 on both sides, so the flip finds no difference there, but the screen has
  // changed since the last report. Both rows must be listed, which needs the primary's own writes
  // to be counted along with the flip's comparison.
  primary->SetPixel(0, 9, 4);   // on the screen itself, then flipped over with what it was
  primary->SetPixel(0, 12, 8);
  back->SetPixel(0, 12, 8);     // and one that the back buffer now agrees with
  ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
  EXPECT_EQ(changes(), (std::vector<uint32_t>{9, 12}));
  EXPECT_EQ(primary->GetPixel(0, 9), 0u);
  EXPECT_EQ(primary->GetPixel(0, 12), 8u);
  // A flip with nothing drawn since the last one reports no rows, so the marks of rows 9 and 12
  // were used up by the call before.
  ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
  EXPECT_TRUE(changes().empty());
  dd->Release();
}

}  // namespace
}  // namespace sorumedo
