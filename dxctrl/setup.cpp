// The device set-up and teardown.
#include "dxctrl/setup.h"

#include "base/error_log.h"
#include "dxctrl/devices.h"
#include "dxctrl/palette.h"
#include "dxctrl/sprite_sheets.h"
#include "platform/display/desktop.h"
#include "platform/display/gdi.h"
#include "platform/sound/direct_sound.h"

namespace sorumedo {

namespace {

// Exclusive access is what allows the display mode change and page flipping, and DirectDraw
// accepts it only together with the full-screen flag.
constexpr uint32_t kFullScreenLevel = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE;
constexpr char kGameFontFace[] = "ＭＳ 明朝";

uint32_t Fail(const char* message) {
  ErrorLog(message, 0);
  return 0;
}

// Takes the pointer by reference so that it is null afterwards; a second teardown then skips the
// surface instead of releasing it twice.
void ReleaseSurface(Surface*& surface) {
  if (surface == nullptr) return;
  surface->Release();
  surface = nullptr;
}

// The surface field points at the member to fill, not at a surface, because the members are still
// empty when the table is built.
struct SheetStep {
  Surface** surface;
  uint32_t width;
  uint32_t height;
  const char* failure;
};

}  // namespace

uint32_t DisplayDevices::CreateDirectDraw() {
  DirectDrawObject = DirectDraw::Create(TheDesktop());
  if (DirectDrawObject == nullptr) return 0;
  DriverKind driver = DriverKind::kDefault;
  const uint8_t* guid = nullptr;
  // An unlisted mode falls through to the default driver with a null guid; the guid is passed only
  // for kVideoDeviceByGuid.
  switch (VideoDeviceMode) {
    case kVideoDeviceEmulation:
      driver = DriverKind::kEmulationOnly;
      break;
    case kVideoDeviceHardware:
      driver = DriverKind::kHardwareOnly;
      break;
    case kVideoDeviceByGuid:
      driver = DriverKind::kGuid;
      guid = VideoDeviceGuid.bytes;
      break;
    default:
      break;
  }
  // The object stays when Initialize fails: the teardown releases it.
  return DirectDrawObject->Initialize(driver, guid) == DD_OK ? 1 : 0;
}

// The order is fixed by DirectDraw: the cooperative level comes first, then the display mode, then
// the primary surface, which takes the mode in force when it is made.
uint32_t DisplayDevices::CreatePrimarySurface(WindowHandle window, uint32_t width, uint32_t height,
                                              uint32_t bits, uint32_t backCount, uint32_t mode) {
  if (DirectDrawObject == nullptr) return 0;
  const uint32_t level = mode == kScreenModeWindow ? DDSCL_NORMAL : kFullScreenLevel;
  if (DirectDrawObject->SetCooperativeLevel(window, level) != DD_OK) return 0;
  // A window keeps the desktop's mode, so width, height and bits have no effect there.
  if (mode != kScreenModeWindow &&
      DirectDrawObject->SetDisplayMode(width, height, bits, 0, 0) != DD_OK)
    return 0;
  SurfaceDesc desc{};
  // With back buffers the primary becomes a flipping chain: backCount 1 gives one visible and one
  // hidden surface. The count is read only when its flag is set.
  if (backCount != 0) {
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.backBufferCount = backCount;
  } else {
    desc.flags = DDSD_CAPS;
    desc.caps = DDSCAPS_PRIMARYSURFACE;
  }
  Surface* made = nullptr;
  if (DirectDrawObject->CreateSurface(desc, &made) != DD_OK) return 0;
  PrimarySurface = made;
  return 1;
}

// Needs a primary made with a back count above 0. On failure *target keeps its old value.
uint32_t DisplayDevices::GetAttachedBackSurface(Surface** target) {
  if (PrimarySurface == nullptr || target == nullptr) return 0;
  Surface* back = nullptr;
  if (PrimarySurface->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back) != DD_OK) return 0;
  *target = back;
  return 1;
}

uint32_t DisplayDevices::CreateOffscreenSurface(Surface** target, uint32_t width, uint32_t height) {
  if (DirectDrawObject == nullptr || target == nullptr) return 0;
  // No pixel format is given, so the surface takes the display's format and can be blitted to the
  // primary without conversion.
  SurfaceDesc desc{};
  desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.width = width;
  desc.height = height;
  desc.caps = DDSCAPS_OFFSCREENPLAIN;
  Surface* made = nullptr;
  if (DirectDrawObject->CreateSurface(desc, &made) != DD_OK) return 0;
  *target = made;
  return 1;
}

uint32_t DisplayDevices::ReleaseDirectDraw() {
  if (DirectDrawObject != nullptr) {
    // The mode is restored and the primary released while the display object still exists, since
    // both depend on it.
    DirectDrawObject->RestoreDisplayMode();
    ReleaseSurface(PrimarySurface);
    DirectDrawObject->Release();
    DirectDrawObject = nullptr;
  }
  // These ended with the display object.
  PrimarySurface = nullptr;
  BackSurface = nullptr;
  WindowClipper = nullptr;
  DirectDrawPalette = nullptr;
  return 1;
}

// Success is 0 here, unlike the set-up steps that return 1; MakeGameFont turns the result round.
uint32_t CreateGameFont(FontHandle* out, int32_t height, int32_t width, uint32_t bold,
                        const char* face) {
  if (out == nullptr || face == nullptr) return 1;
  LogFont font{};
  // A positive height asks GDI for the cell height, and a width of 0 lets it choose the width that
  // suits that height.
  font.height = height;
  font.width = width;
  font.escapement = 0;
  font.orientation = 900;
  font.weight = bold != 0 ? FW_BOLD : FW_NORMAL;
  font.charSet = DEFAULT_CHARSET;
  font.pitchAndFamily = FF_SCRIPT;
  font.faceName = face;
  FontObject made = CreateFontIndirectA(&font);
  if (made == nullptr) return 1;
  *out = made;
  return 0;
}

uint32_t FreeGameMemory() {
  // Run after the receive thread stopped; the lock is free then.
  MatchLock locked = GameLock();
  Match& match = *locked;
  for (NetPlayerRecord& slot : match.NetPlayerTable) FreeText(slot.name);
  match.FreeChatLine();
  match.battle.FreeMapGrid();
  return 1;
}

uint32_t MakeGameFont(AppSettingsRecord* settings) {
  if (settings == nullptr) return 0;
  return CreateGameFont(&settings->gameFont, 18, 0, 0, kGameFontFace) == 0 ? 1 : 0;
}

// Stops at the first failure and undoes nothing. What was already made stays in the members, where
// ShutdownDisplay finds it; null members are skipped there.
uint32_t DisplayDevices::CreateDisplaySurfaces(AppSettingsRecord* settings) {
  if (settings == nullptr) return 0;
  // Stored before the first step that can fail, because ShutdownDisplay reads the colour depth and
  // the font through it.
  this->settings = settings;
  WindowHandle window = settings->mainWindow;

  if (CreateDirectDraw() == 0) return Fail("Failed Create Direct Draw");
  // Only full screen can flip, so it asks for an 8-bit mode with one back buffer. A window asks
  // for none and draws into a separate off-screen surface of the same size.
  const bool windowMode = settings->ScreenMode == kScreenModeWindow;
  const uint32_t made =
      windowMode ? CreatePrimarySurface(window, kScreenWidth, kScreenHeight, settings->colorDepth,
                                        0, kScreenModeWindow)
                 : CreatePrimarySurface(window, kScreenWidth, kScreenHeight, 8, 1, kScreenModeFull);
  if (made == 0) return Fail("Failed Create Primary Surface");
  const uint32_t back = windowMode
                            ? CreateOffscreenSurface(&BackSurface, kScreenWidth, kScreenHeight)
                            : GetAttachedBackSurface(&BackSurface);
  if (back == 0) return Fail("Failed Create Back Surface");

  // In window mode the primary is the whole desktop. The clipper keeps blits inside the visible
  // part of the game's window.
  if (windowMode) {
    Clipper* clipper = nullptr;
    if (DirectDrawObject->CreateClipper(0, &clipper) != DD_OK) return Fail("Failed Create Clipper");
    WindowClipper = clipper;
    if (WindowClipper->SetHWnd(0, window) != DD_OK) return Fail("Failed Clipper Set Window Handle");
    if (PrimarySurface->SetClipper(WindowClipper) != DD_OK)
      return Fail("Failed Set Clipper to Primary Surface");
  }

  const SheetStep sheets[] = {
      {&MapChipSurface, 640, 32, "Failed Create MapChip Sprite Surface"},
      {&CharacterSurface, 256, 480, "Failed Create Character Sprite Surface"},
      {&EffectSurface, 288, 48, "Failed Create Effect Sprite Surface"},
      {&LetterSurface, 384, 176, "Failed Create Letter Sprite Surface"},
      {&FontAsciiSurface, 256, 96, "Failed Create FontAscii Sprite Surface"},
  };
  for (const SheetStep& sheet : sheets) {
    if (CreateOffscreenSurface(sheet.surface, sheet.width, sheet.height) == 0)
      return Fail(sheet.failure);
  }
  return 1;
}

// The pictures must be loaded before the palette is made, since loading the first one fills
// GamePalette, which CreatePalette then reads.
uint32_t DisplayDevices::SetupDisplay(AppSettingsRecord* settings) {
  if (CreateDisplaySurfaces(settings) == 0) return 0;

  if (LoadSpriteSheets(settings) == 0) return Fail("Failed Load Sprite Data to Surface");

  Palette* palette = nullptr;
  if (DirectDrawObject->CreatePalette(DDPCAPS_8BIT, GamePalette, &palette) != DD_OK)
    return Fail("Failed Create Direct Draw Palette");
  DirectDrawPalette = palette;
  // Full screen owns the 8-bit display and attaches the palette to the primary. A window on an
  // 8-bit desktop shares the system palette, so its colours go there instead.
  if (settings->ScreenMode != kScreenModeWindow) {
    if (PrimarySurface->SetPalette(DirectDrawPalette) != DD_OK) return Fail("Failed SetPalette");
  } else if (settings->colorDepth == 8) {
    ResetSystemPalette();
    CreateWindowPalette(GamePalette);
  }

  // Low and high are both 0, so just pixels of value 0 are left out, and only by blits that ask
  // for source keying.
  const ColorKey key{0, 0};
  for (Surface* sheet :
       {CharacterSurface, MapChipSurface, FontAsciiSurface, EffectSurface, LetterSurface}) {
    sheet->SetColorKey(DDCKEY_SRCBLT, &key);  // a key that cannot be set is not reported
  }
  return 1;
}

// Input and display failures end the set-up with 0. A missing sound device does not: the game goes
// on silently.
uint32_t Devices::SetupDirectX(AppSettingsRecord* settings) {
  if (settings == nullptr) return 0;
  WindowHandle window = settings->mainWindow;

  if (input.CreateDirectInput(settings->instance) == 0) return Fail("Failed Create Direct Input");
  if (input.CreateDIKeyBoardDevice(window) == 0) return Fail("Failed Create DIKeyBoardDevice");
  // The joystick is tried only when UseJoyStick is exactly 1, and then its failure is fatal.
  if (settings->UseJoyStick == 1 && input.CreateDIJoyStickDevice(window) == 0)
    return Fail("Failed Create DIJoyStickDevice");

  if (sound.CreateDirectSound(window) == 0) {
    ErrorLog("Failed Create Direct Sound", 0);
    // Changes the caller's record, so the sound steps below are skipped and the copy in
    // sound.UseSE becomes 0 too.
    settings->UseSE = 0;
  }
  sound.UseSE = settings->UseSE;
  if (settings->UseSE != 0) {
    // Without the primary buffer the effects still play in the device's own format, so this is
    // only logged; missing wave data is fatal.
    if (sound.CreatePrimaryBuffer(1, 22050, 8) == 0) ErrorLog("Failed Create DS Primary Buffer", 0);
    if (sound.CreateSoundBuffers(settings) == 0) return Fail("Failed Load Wave Data");
    // A primary buffer can only be played looping. Keeping it running spares the mixer a restart
    // for each short effect.
    if (sound.PrimaryBuffer != nullptr) sound.PrimaryBuffer->Play(0, 0, DSBPLAY_LOOPING);
  }

  // SetupDisplay logs its own failing step, so nothing is logged again here.
  if (display.SetupDisplay(settings) == 0) return 0;
  if (MakeGameFont(settings) == 0) return Fail("Failed Create MSMinchyo");
  return 1;
}

// The sheets go before the DirectDraw object that made them. It also works after a set-up that
// stopped half way.
uint32_t DisplayDevices::ShutdownDisplay() {
  ReleaseSurface(LetterSurface);
  ReleaseSurface(FontAsciiSurface);
  ReleaseSurface(MapChipSurface);
  ReleaseSurface(EffectSurface);
  ReleaseSurface(CharacterSurface);
  ReleaseDirectDraw();
  // Null when the display set-up was never reached; there is then no font or palette to free.
  if (settings == nullptr) return 1;
  if (settings->colorDepth == 8) ReleaseWindowPalette();
  if (settings->gameFont != nullptr) {
    DeleteObject(static_cast<FontObject>(settings->gameFont));
    settings->gameFont = nullptr;
  }
  return 1;
}

// Sound buffers go before their device, because ReleaseSoundBuffers does nothing to them once the
// device is gone. In window mode at 8 bits ReleaseWindowPalette runs here and again in
// ShutdownDisplay, so it must accept a second call.
uint32_t Devices::ShutdownDirectX() {
  FreeGameMemory();
  if (display.settings != nullptr && display.settings->ScreenMode == kScreenModeWindow)
    display.ReleaseWindowPalette();
  sound.ReleaseSoundBuffers();
  input.ReleaseDirectInput();
  sound.ReleaseDirectSound();
  display.ShutdownDisplay();
  return 1;
}

}  // namespace sorumedo
