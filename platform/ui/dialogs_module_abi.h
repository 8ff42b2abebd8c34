// The boundary between the dialogs and their GTK backend, which is built as a module of its own
// (sorumedo-gtk.so) and opened with dlopen only when the first real dialog or message box is
// shown: a program that never shows one (a battle started from a lobby) neither maps GTK nor
// pays for its relocations. Only platform/ui/dialogs_module.cpp (the loader) and
// platform/ui/dialog_gtk.cpp (the module) include this.
//
// Both sides are plain tables of C functions. The module exports one symbol,
// kDialogsModuleEntry; the loader calls it with the host table and gets the module table back.
// Each side checks the other's version, and the loader also checks that both were compiled
// with the same layout of the shared model (Dialog, Control), which the module reads directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui/dialog.h"

namespace sorumedo {
struct Control;
}  // namespace sorumedo

extern "C" {

// Raised whenever either table or the shared model changes in a way the other side must know.
#define SORUMEDO_DIALOGS_MODULE_VERSION 2u

// One GTK window of a dialog, sheet or message box; only the module looks inside.
struct SorumedoDialogView;

// What the module may ask of the dialog model (platform/ui/dialog.cpp); the user's actions go
// through the same calls as a test's or a script's.
struct SorumedoDialogsHost {
  uint32_t version;  // SORUMEDO_DIALOGS_MODULE_VERSION
  sorumedo::Control* (*findControl)(sorumedo::Dialog* dialog, int32_t id);
  void* (*nativeWindow)(sorumedo::Dialog* dialog);
  bool (*click)(sorumedo::Dialog* dialog, int32_t id);
  bool (*chooseMenuItem)(sorumedo::Dialog* dialog, int32_t id);
  bool (*select)(sorumedo::Dialog* dialog, int32_t id, int32_t index);
  bool (*pressKey)(sorumedo::Dialog* dialog, int32_t id, uint32_t virtualKey);
  bool (*typeText)(sorumedo::Dialog* dialog, int32_t id, const char* text);
  void (*setFocus)(sorumedo::Dialog* dialog, int32_t id);
  bool (*showPage)(sorumedo::Dialog* dialog, int32_t index);
  bool (*pressOk)(sorumedo::Dialog* dialog);
  bool (*pressCancel)(sorumedo::Dialog* dialog);
  // A list's double click: kCommand kDoubleClicked to the owner's procedure.
  void (*doubleClicked)(sorumedo::Dialog* owner, int32_t id);
};

struct SorumedoDialogsModule {
  uint32_t version;      // SORUMEDO_DIALOGS_MODULE_VERSION
  uint32_t dialogSize;   // sizeof(sorumedo::Dialog) as the module was compiled
  uint32_t controlSize;  // sizeof(sorumedo::Control)
  // Brings GTK up on the calling thread; false when no display can be opened.
  bool (*start)(void);
  // The window of a plain dialog, a sheet (with its pages) or a message box; nullptr on failure.
  SorumedoDialogView* (*createView)(sorumedo::Dialog* dialog);
  void (*destroyView)(SorumedoDialogView* view);
  // The calls of DialogView (platform/ui/dialog_model.h), one by one.
  void (*show)(SorumedoDialogView* view);
  void (*controlChanged)(SorumedoDialogView* view, sorumedo::Dialog* owner,
                         sorumedo::Control* control);
  void (*focusChanged)(SorumedoDialogView* view, sorumedo::Dialog* owner, int32_t id);
  void (*pageChanged)(SorumedoDialogView* view, int32_t index);
  void* (*nativeWindow)(SorumedoDialogView* view);
  bool (*screenRectOf)(SorumedoDialogView* view, sorumedo::Dialog* owner, int32_t id,
                       sorumedo::ScreenRect* rect);
  bool (*windowRect)(SorumedoDialogView* view, sorumedo::ScreenRect* rect);
  // One round of the toolkit's events, waiting up to about 10 ms for one.
  void (*runEvents)(void);
  // The picture of kIcon controls (PNG bytes, copied).
  void (*setIcon)(const uint8_t* png, size_t size);
};

// The module's one exported function: nullptr when it does not speak the host's version.
typedef const SorumedoDialogsModule* (*SorumedoDialogsEntry)(const SorumedoDialogsHost* host);

}  // extern "C"

namespace sorumedo {
inline constexpr char kDialogsModuleEntry[] = "sorumedo_dialogs_module";
}  // namespace sorumedo
