// Dialogs of the platform layer: in-memory templates, dialog procedures, property sheets.
//
// A dialog is a DialogTemplate (title, size in dialog units, font, controls with id, kind, style,
// rectangle and text, and an optional menu) plus a DialogProcedure that receives the dialog's
// events and answers through the functions below, by control id. The state of every control
// (text, check, list entries and their values, selection, enabled, shown, focus) lives in a
// model of its own, independent of the toolkit: the GTK3 backend mirrors it in real widgets,
// and a real click, a test and an input script all act through the same functions
// (ClickDialogItem, SelectDialogItem, ...), so they reach the procedure the same way.
//
// Modal: RunDialog and RunPropertySheet return when the dialog has ended; the calling thread
// runs the dialog's events meanwhile, other threads go on. Call them from the main thread only.
//
// Backends: GTK3 when a display can be opened (its module, sorumedo-gtk.so, is opened with the
// first dialog that wants a window: platform/ui/dialogs_module.h), on the process's main
// thread only (another thread gets -1, and its message boxes go to standard error);
// otherwise the headless backend, which only an automation hook (SetDialogAutomation) can
// drive; with neither, RunDialog returns -1 at once.
// UseHeadlessDialogs(true) forces the headless backend (tests).
//
// Example:
//
//   DialogTemplate t;
//   t.title = "そるめーど"; t.cx = 141; t.cy = 118; t.fontFace = "ＭＳ 明朝"; t.fontPoints = 10;
//   t.controls = {{-1, ControlKind::kStatic, 0, {50, 15, 40, 8}, "そるめーど"},
//                 {999, ControlKind::kPushButton, kStyleTabStop, {10, 50, 50, 20}, "開始"}};
//   intptr_t result = RunDialog(t, nullptr, [](DialogHandle d, const DialogMessage& m) -> intptr_t {
//     if (m.event == DialogEvent::kInit) return 1;
//     if (m.event == DialogEvent::kCommand && m.id == 999) EndDialog(d, 3);
//     return m.event == DialogEvent::kCommand ? 1 : 0;
//   }, 0);
//
//   // A test or a script clicks by control id, from the automation hook:
//   SetDialogAutomation([](DialogHandle top) { ClickDialogItem(top, 999); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorumedo {

// --- templates -------------------------------------------------------------------------------

enum class ControlKind {
  kStatic,       // a text label
  kPushButton,   // sends kCommand/kClicked
  kRadioButton,  // automatic: a click checks it and unchecks the rest of its group
  kCheckBox,     // automatic: a click toggles it
  kGroupBox,     // a frame with a caption
  kComboBox,     // drop-down list (no typing)
  kListBox,      // a list; with kStyleWantKeys a one-line "key list" that takes every key
  kEdit,         // one line of text, with a length limit
  kRule,         // a sunken horizontal line
  kIcon,         // the program's icon
};

// Style flags (any combination; a flag that does not apply to a kind is ignored).
constexpr uint32_t kStyleGroup = 1u << 0;       // starts a group (radio buttons, tab order)
constexpr uint32_t kStyleTabStop = 1u << 1;     // reached with Tab
constexpr uint32_t kStyleHidden = 1u << 2;      // starts hidden
constexpr uint32_t kStyleDisabled = 1u << 3;    // starts disabled
constexpr uint32_t kStyleRight = 1u << 4;       // static: right-aligned text
constexpr uint32_t kStyleCenter = 1u << 5;      // static: centred text
constexpr uint32_t kStyleSorted = 1u << 6;      // list/combo: entries kept in byte order
constexpr uint32_t kStyleVScroll = 1u << 7;     // list/combo: vertical scroll bar
constexpr uint32_t kStyleBorder = 1u << 8;      // list/edit: a border
constexpr uint32_t kStyleNotify = 1u << 9;      // list: sends selection, focus notifications
constexpr uint32_t kStyleWantKeys = 1u << 10;   // list: every key while focused -> kKeyToItem
constexpr uint32_t kStyleDefault = 1u << 11;    // push button: the default button (Enter)
constexpr uint32_t kStyleAutoHScroll = 1u << 12;  // edit: scrolls sideways past its width

// Dialog styles.
constexpr uint32_t kDialogCenter = 1u << 0;      // centred on the screen (else on the owner)
constexpr uint32_t kDialogClientEdge = 1u << 1;  // sunken client edge

// Rectangle in dialog units: x = average character width / 4, y = character height / 8 of the
// dialog's font.
struct DialogRect {
  int32_t x;
  int32_t y;
  int32_t cx;
  int32_t cy;
};

struct ControlTemplate {
  int32_t id;  // -1 for controls the procedure never addresses
  ControlKind kind;
  uint32_t style;
  DialogRect rect;
  std::string text;  // UTF-8; the caption, the label, or the initial edit text
};

// A menu entry: a command (id, text), a separator, or a popup with entries of its own.
struct MenuItem {
  int32_t id = 0;
  std::string text;  // "&" marks the mnemonic, as in "システム(&S)"
  bool separator = false;
  std::vector<MenuItem> popup;  // not empty: a popup
};

struct DialogTemplate {
  std::string title;
  int32_t cx = 0;  // size of the client area in dialog units
  int32_t cy = 0;
  std::string fontFace;  // a template's face name, e.g. "ＭＳ 明朝", found through fontconfig
  int32_t fontPoints = 9;
  uint32_t style = kDialogCenter;
  std::vector<ControlTemplate> controls;
  std::vector<MenuItem> menu;  // the menu bar; empty: none
};

// --- the procedure ---------------------------------------------------------------------------

struct Dialog;
using DialogHandle = Dialog*;

enum class DialogEvent {
  kInit,       // first, before the dialog is shown (a sheet's page: when first shown); param
  kCommand,    // a control or menu item: id and notification
  kNotify,     // property sheets: notify (kApply, kQueryCancel, kSetActive)
  kTimer,      // id = timer id
  kKeyToItem,  // key list: id = list, key = virtual-key code, caret = its current entry
  kDestroy,    // last; the controls still hold their state
};

enum class Notification {
  kClicked,           // button, check box, radio button, menu item
  kSelectionChanged,  // list or combo: the user chose another entry
  kDoubleClicked,     // list
  kSetFocus,          // list (kStyleNotify) or edit
  kKillFocus,         // list (kStyleNotify) or edit
  kTextChanged,       // edit
};

enum class SheetNotify {
  kNone,
  kSetActive,    // a page becomes the current one
  kApply,        // OK: every page ever shown, in order; non-zero keeps the sheet open
  kQueryCancel,  // Cancel: the current page; non-zero refuses the cancel
};

struct DialogMessage {
  DialogEvent event;
  int32_t id = 0;  // control id (command, key-to-item) or timer id
  Notification notification = Notification::kClicked;
  SheetNotify notify = SheetNotify::kNone;
  uint32_t key = 0;    // kKeyToItem: virtual-key code
  int32_t caret = -1;  // kKeyToItem: the list's current entry
  intptr_t param = 0;  // kInit: the parameter given to RunDialog or the page
};

// The procedure's answer: kInit 1 (0 if it set the focus itself); kCommand 1 handled;
// kNotify: 0 allows OK/Cancel; kKeyToItem: -2 handled, -1 default, >= 0 an entry; else 0.
using DialogProcedure = std::function<intptr_t(DialogHandle, const DialogMessage&)>;

constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;

// --- running ---------------------------------------------------------------------------------

// Shows the dialog modally; kInit gets param. Returns the EndDialog result, or -1 when it could
// not be shown. Esc and the close button send kCommand IDCANCEL (the procedure decides).
intptr_t RunDialog(const DialogTemplate& dialog, DialogHandle owner, DialogProcedure procedure,
                   intptr_t param);

struct PropertyPage {
  DialogTemplate dialog;  // its title is the tab's label
  DialogProcedure procedure;
  intptr_t param = 0;
};

// A property sheet with OK and Cancel (no Apply): a page's kInit runs when the page is first
// shown (the start page at once); OK sends kApply to every page ever shown, in page order (a
// non-zero answer keeps the sheet open on that page), then closes; Cancel or Esc sends
// kQueryCancel to the current page and closes unless it answers non-zero. Every page that was
// initialised gets kDestroy. Returns 1 after OK, 0 after Cancel, -1 when it could not be shown.
intptr_t RunPropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages,
                          DialogHandle owner, int32_t startPage = 0);

// Ends the dialog (or the sheet a page belongs to) with this result once the procedure returns.
void EndDialog(DialogHandle dialog, intptr_t result);

// --- controls, by id (the procedure's side) ----------------------------------------------
// Every function tolerates an unknown id: it does nothing and returns false, -1 or "".

bool HasDialogItem(DialogHandle dialog, int32_t id);
ControlKind DialogItemKind(DialogHandle dialog, int32_t id);

void SetDialogItemText(DialogHandle dialog, int32_t id, const std::string& text);
std::string GetDialogItemText(DialogHandle dialog, int32_t id);
// The longest text, in characters (UTF-8 code points); 0 = no limit. Longer texts, set or typed,
// are cut there.
void SetEditLimit(DialogHandle dialog, int32_t id, int32_t characters);

// Check boxes and radio buttons: 0 off, 1 on. Setting a radio button on does not clear the rest
// of its group (as with Win32's BM_SETCHECK); a click does.
void SetDialogItemCheck(DialogHandle dialog, int32_t id, int32_t state);
int32_t GetDialogItemCheck(DialogHandle dialog, int32_t id);

// Lists and combos. Entries keep a text and a value. Sorted lists insert in byte order.
void ResetListItems(DialogHandle dialog, int32_t id);
int32_t AddListItem(DialogHandle dialog, int32_t id, const std::string& text);  // index or -1
bool DeleteListItem(DialogHandle dialog, int32_t id, int32_t index);
int32_t ListItemCount(DialogHandle dialog, int32_t id);  // -1 when there is no such list
std::string GetListItemText(DialogHandle dialog, int32_t id, int32_t index);
bool SetListItemData(DialogHandle dialog, int32_t id, int32_t index, uintptr_t value);
uintptr_t GetListItemData(DialogHandle dialog, int32_t id, int32_t index);  // 0 when none
// Replaces an entry's text, keeping its value, its greying and the selection on it; a sorted
// list moves it to its place. False when there is no such entry.
bool SetListItemText(DialogHandle dialog, int32_t id, int32_t index, const std::string& text);
// A greyed entry is drawn dim and cannot be chosen by the user (SelectDialogItem refuses it, and
// a click does nothing); the procedure may still select it.
bool SetListItemGreyed(DialogHandle dialog, int32_t id, int32_t index, bool greyed);
bool IsListItemGreyed(DialogHandle dialog, int32_t id, int32_t index);
// A list of rows in columns: each entry's text holds its fields separated by '\t'. The first
// field takes the width the others leave; the next ones are as wide as columns says, in average
// characters. A row with fewer fields gives its last one the width of the columns it lacks. Every
// field too long for its width is cut with "…".
struct ListColumn {
  int32_t chars = 0;
  bool alignRight = false;
};
void SetListColumns(DialogHandle dialog, int32_t id, const std::vector<ListColumn>& columns);
// -1 clears the selection. An index outside the list clears it too and returns false.
bool SetListSelection(DialogHandle dialog, int32_t id, int32_t index);
int32_t GetListSelection(DialogHandle dialog, int32_t id);  // -1 when none

void EnableDialogItem(DialogHandle dialog, int32_t id, bool enabled);
bool IsDialogItemEnabled(DialogHandle dialog, int32_t id);
void ShowDialogItem(DialogHandle dialog, int32_t id, bool shown);
bool IsDialogItemShown(DialogHandle dialog, int32_t id);

// Moves the focus (the control that loses it gets kKillFocus, the new one kSetFocus, where
// their kinds notify). -1 or an unknown id: nothing has the focus.
void SetDialogFocus(DialogHandle dialog, int32_t id);
int32_t GetDialogFocus(DialogHandle dialog);

// Timers: kTimer with timerId every periodMs on the dialog's thread; setting an id again
// restarts it.
void SetDialogTimer(DialogHandle dialog, int32_t timerId, uint32_t periodMs);
void KillDialogTimer(DialogHandle dialog, int32_t timerId);

std::string DialogTitle(DialogHandle dialog);
// A sheet's page handle (the procedure's handle); a dialog answers itself for index 0.
DialogHandle DialogPage(DialogHandle dialog, int32_t index);
int32_t DialogPageCount(DialogHandle dialog);  // 0 for a plain dialog
int32_t ActiveDialogPage(DialogHandle dialog);
bool IsPropertySheet(DialogHandle dialog);
bool IsMessageBox(DialogHandle dialog);
// The dialog's toolkit window (GtkWindow*), nullptr in the headless backend.
void* DialogNativeWindow(DialogHandle dialog);
// Where a control is on the screen, in pixels (GTK backend, once the dialog is shown; on a sheet
// the current page's controls and the sheet's IDOK / IDCANCEL buttons). False otherwise.
struct ScreenRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
bool DialogItemScreenRect(DialogHandle dialog, int32_t id, ScreenRect* rect);
// The whole window with its frame, where the desktop draws one.
bool DialogScreenRect(DialogHandle dialog, ScreenRect* rect);

// --- acting as the user (real input, tests and scripts) --------------------------------------
// Each goes through the same path as the user's action with the GTK widgets; on a sheet it acts
// on the current page. False when the control is missing, hidden or disabled, or the action
// does not fit its kind (nothing happens then).

// Push button: kCommand kClicked. Check box: toggles, then kClicked. Radio button: checks it,
// unchecks the rest of its group, then kClicked. A menu item id of the dialog: kCommand too.
// IDOK / IDCANCEL on a sheet, a message box, or a dialog without such a control:
// PressDialogOk / PressDialogCancel.
bool ClickDialogItem(DialogHandle dialog, int32_t id);
// Chooses an item of the dialog's menu: kCommand kClicked with its id. False when the menu has
// no such item.
bool ChooseDialogMenuItem(DialogHandle dialog, int32_t id);
// Selects an entry of a list or combo and sends kSelectionChanged (not a greyed one).
bool SelectDialogItem(DialogHandle dialog, int32_t id, int32_t index);
// Focuses the control, then presses the key (virtual-key code): a key list gets kKeyToItem;
// other kinds ignore it (true all the same).
bool PressDialogKey(DialogHandle dialog, int32_t id, uint32_t virtualKey);
// Replaces an edit's text (cut to its limit) and sends kTextChanged.
bool TypeDialogText(DialogHandle dialog, int32_t id, const std::string& text);
// Sheets: OK and Cancel as described at RunPropertySheet; ShowDialogPage switches pages.
// Plain dialogs: kCommand IDOK / IDCANCEL. Message boxes: closes them.
bool PressDialogOk(DialogHandle dialog);
bool PressDialogCancel(DialogHandle dialog);
bool ShowDialogPage(DialogHandle dialog, int32_t index);

// --- automation and backends -----------------------------------------------------------------

// The topmost open dialog (sheet or message box included), or nullptr.
DialogHandle TopDialog();

// Called with the topmost open dialog about every 10 ms while any dialog is modal (both
// backends; in the headless backend it is the only thing that can end a dialog). The hook
// may act on the dialog and may open nested dialogs. nullptr removes it.
using DialogAutomation = std::function<void(DialogHandle top)>;
void SetDialogAutomation(DialogAutomation hook);

// The picture of kIcon controls: PNG bytes (copied). Without one a stock icon is shown.
void SetDialogIcon(const uint8_t* png, size_t size);

// Forces the headless backend (true) or lets a display decide again (false).
void UseHeadlessDialogs(bool headless);
// True when the GTK backend is available (a display could be opened).
bool HaveDialogDisplay();

}  // namespace sorumedo
