// Inside the dialogs: the control model every backend shares, and the view interface a
// toolkit backend implements to mirror it. Only platform/ui includes this.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace sorumedo {

struct ListEntry {
  std::string text;
  uintptr_t value = 0;
  bool greyed = false;
};

struct Control {
  ControlTemplate source;
  std::string text;
  int32_t check = 0;
  std::vector<ListEntry> entries;
  int32_t selection = -1;
  bool enabled = true;
  bool shown = true;
  int32_t limit = 0;  // characters; 0 none
  std::vector<ListColumn> columns;  // lists: the columns after the first (SetListColumns)
};

class DialogView;

enum class DialogKind { kPlain, kSheet, kPage, kMessageBox };

struct Timer {
  uint32_t period = 0;
  std::chrono::steady_clock::time_point due;
};

struct Dialog {
  DialogKind kind = DialogKind::kPlain;
  DialogTemplate source;
  DialogProcedure procedure;
  intptr_t param = 0;
  std::vector<Control> controls;
  int32_t focus = -1;  // control id
  std::map<int32_t, Timer> timers;

  // Sheets: their pages; pages: their sheet.
  std::vector<std::unique_ptr<Dialog>> pages;
  std::vector<bool> initialised;
  int32_t active = 0;
  Dialog* sheet = nullptr;

  bool ended = false;
  intptr_t result = 0;
  bool destroyed = false;

  std::string messageText;  // message boxes
  uint32_t messageType = 0;

  Dialog* owner = nullptr;
  std::unique_ptr<DialogView> view;  // nullptr: headless
};

// What a toolkit backend does to show a dialog and keep its widgets in step with the model.
class DialogView {
 public:
  virtual ~DialogView() = default;
  // Shows the window once the dialog's kInit has run.
  virtual void Show() = 0;
  // The model of one control of owner (the dialog itself or one of a sheet's pages) changed
  // (text, check, entries, selection, enabled, shown).
  virtual void ControlChanged(Dialog& owner, Control& control) = 0;
  virtual void FocusChanged(Dialog& owner, int32_t id) = 0;
  // Sheets: another page became current (its kInit has run).
  virtual void PageChanged(int32_t index) = 0;
  virtual void* NativeWindow() = 0;
  // owner: the dialog or page that holds the control (a sheet for its own buttons).
  virtual bool ScreenRectOf(Dialog& owner, int32_t id, ScreenRect* rect) = 0;
  virtual bool WindowRect(ScreenRect* rect) = 0;
};

// Backend hooks (dialogs_module.cpp, on top of the GTK module dialog_gtk.cpp). The first call
// of GtkDialogsAvailable on the main thread with a display set opens the module; false when
// it cannot be opened or no display can be used. CreateGtkView returns nullptr then; it builds
// the window of a plain dialog, a sheet (with its pages) or a message box.
bool GtkDialogsAvailable();
// True on the thread that brought GTK up (the only one that may show dialogs with it).
bool OnGtkThread();
std::unique_ptr<DialogView> CreateGtkView(Dialog& dialog);
// Runs one round of the toolkit's events, waiting up to about 10 ms for one.
void RunGtkEvents();

// The model's side, for backends: find a control, apply the user's action.
Control* FindControl(Dialog& dialog, int32_t id);
bool IsLiveDialog(const Dialog* dialog);
// Message boxes: shown as a dialog of their own when a display can be used; -1 otherwise.
intptr_t RunMessageBoxDialog(void* owner, const std::string& text, const std::string& caption,
                             uint32_t type);

}  // namespace sorumedo
