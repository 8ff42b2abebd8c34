// The dialog model, the procedure calls, the modal loop, the headless backend and the message
// boxes (a modal GTK box when a display can be used, else a line on standard error).
#include "platform/ui/dialog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "platform/ui/dialog_model.h"
#include "platform/ui/message_box.h"

namespace sorumedo {
namespace {

using Clock = std::chrono::steady_clock;

// The program's dialogs: every dialog alive (what a handle may name), the modal ones, the
// automation hook and the message boxes' observer.
struct DialogSystem {
  // MakeDialog adds a dialog and Forget takes it out, a sheet's pages included. A pointer left
  // here after its dialog is freed would be read by RunTimers.
  std::set<const Dialog*> live;
  std::vector<Dialog*> openStack;  // modal dialogs, innermost last
  DialogAutomation automation;
  // The hook does not run before this moment. SetDialogAutomation sets it back to the clock's
  // epoch, so a new hook runs at the next pass of the modal loop.
  Clock::time_point nextAutomation;
  // Keeps ChooseBackend from considering a display, and makes RunMessageBoxDialog give up, so
  // message boxes go to standard error.
  bool forcedHeadless = false;
  std::atomic<MessageBoxObserver> messageBoxObserver{nullptr};  // any thread may show a box
};

// Process-wide: a DialogHandle is a bare pointer handed out as a window handle is, and whether
// one still names a dialog is known only from this set of the live ones, which every call given
// a handle must reach: the dialog procedures, the scripts, the tests and the GTK module's host
// table (plain C functions that get no pointer of ours). The modal ones nest on the one thread
// that runs them (GTK's, started once per process), and any thread may show a message box.
DialogSystem dialogs;

// Without a procedure (sheets and message boxes have none) the answer is 0, which for a kNotify
// message means consent.
intptr_t Send(Dialog& dialog, const DialogMessage& message) {
  if (!dialog.procedure) return 0;
  // The procedure may run a nested dialog that replaces the hook; call a copy.
  DialogProcedure procedure = dialog.procedure;
  return procedure(&dialog, message);
}

// The callers here ignore the answer: a click counts as done whether or not the procedure handled
// it.
intptr_t SendCommand(Dialog& dialog, int32_t id, Notification notification) {
  DialogMessage message{DialogEvent::kCommand};
  message.id = id;
  message.notification = notification;
  return Send(dialog, message);
}

// A page has no view of its own; the sheet's view shows all its pages. Null in the headless
// backend, so callers must test it.
DialogView* ViewOf(Dialog& dialog) {
  if (dialog.sheet != nullptr) return dialog.sheet->view.get();
  return dialog.view.get();
}

// To be called after the model has been changed, since the view is handed the control as it now
// stands. Without a view the model alone holds the state.
void Changed(Dialog& dialog, Control& control) {
  if (DialogView* view = ViewOf(dialog)) view->ControlChanged(dialog, control);
}

// Compares the pointer's value and never reads through it, so a handle may be passed in after its
// dialog is gone. Whatever dereferences a caller's handle must go through here first.
Dialog* Live(DialogHandle handle) {
  return handle != nullptr && dialogs.live.count(handle) != 0 ? handle : nullptr;
}

// The dialog whose controls an action addresses: a sheet's current page, else itself.
Dialog* Target(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  if (dialog != nullptr && dialog->kind == DialogKind::kSheet) {
    // The index is checked before it is used; a sheet with no valid current page has nothing to
    // act on.
    if (dialog->active < 0 || dialog->active >= static_cast<int32_t>(dialog->pages.size())) {
      return nullptr;
    }
    return dialog->pages[dialog->active].get();
  }
  return dialog;
}

// Looks in the very dialog named, not in a sheet's current page: a procedure works on its page by
// the page's own handle, and a sheet itself has no controls.
Control* Find(DialogHandle handle, int32_t id) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr ? FindControl(*dialog, id) : nullptr;
}

// The dialog a handle names, or the sheet when it names one of its pages.
Dialog* Outer(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr && dialog->sheet != nullptr ? dialog->sheet : dialog;
}

// 0 lets the sheet go on, any other answer refuses, where the caller looks at it (ApplySheet and
// CancelSheet do, ActivatePage does not).
intptr_t SendNotify(Dialog& page, SheetNotify notify) {
  DialogMessage message{DialogEvent::kNotify};
  message.notify = notify;
  return Send(page, message);
}

// The control the user can act on: there, shown and enabled.
Control* Actionable(Dialog* target, int32_t id) {
  // A null target is accepted so that callers can pass the result of Target straight in.
  if (target == nullptr) return nullptr;
  Control* control = FindControl(*target, id);
  return control != nullptr && control->shown && control->enabled ? control : nullptr;
}

bool IsList(const Control& control) {
  return control.source.kind == ControlKind::kListBox ||
         control.source.kind == ControlKind::kComboBox;
}

// Decides who gets kSetFocus and kKillFocus: every edit, and a list box only with kStyleNotify.
// Combos and buttons get neither.
bool Notifies(const Control& control) {
  if (control.source.kind == ControlKind::kEdit) return true;
  return control.source.kind == ControlKind::kListBox && (control.source.style & kStyleNotify);
}

// Counts UTF-8 characters by their first bytes: a byte of the form 10xxxxxx continues a character
// and is not counted. With limit 2, "aéb" (61 C3 A9 62) counts 61 and C3, skips A9 and cuts at 62,
// leaving the three bytes of "aé". A limit of 0 or less cuts nothing.
std::string CutToCharacters(const std::string& text, int32_t limit) {
  if (limit <= 0) return text;
  int32_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls on the first byte of the character that is one too many, so a character is
      // not split.
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

// Searches popups to any depth. Separators and popup headings are no commands, so their own ids do
// not match; a heading with id 0 over an item with id 5 yields 5 but not 0.
bool HasMenuItem(const std::vector<MenuItem>& items, int32_t id) {
  for (const MenuItem& item : items) {
    if (!item.separator && item.popup.empty() && item.id == id) return true;
    if (HasMenuItem(item.popup, id)) return true;
  }
  return false;
}

// Builds the model from a copy of the template, so nothing points back into the caller's. The
// result is registered as live, and each path that drops it must call Forget first.
std::unique_ptr<Dialog> MakeDialog(DialogKind kind, const DialogTemplate& source,
                                   DialogProcedure procedure, intptr_t param) {
  auto dialog = std::make_unique<Dialog>();
  dialog->kind = kind;
  dialog->source = source;
  dialog->procedure = std::move(procedure);
  dialog->param = param;
  for (const ControlTemplate& t : source.controls) {
    Control control;
    control.source = t;
    control.text = t.text;
    // The flags give only the starting state; from here on shown and enabled change in the
    // control, while source.style stays as the template had it.
    control.shown = (t.style & kStyleHidden) == 0;
    control.enabled = (t.style & kStyleDisabled) == 0;
    dialog->controls.push_back(std::move(control));
  }
  dialogs.live.insert(dialog.get());
  return dialog;
}

// Pages were registered one by one, so they are removed one by one along with their sheet. This
// must run while the dialog still exists, as it walks its page list.
void Forget(Dialog& dialog) {
  for (auto& page : dialog.pages) dialogs.live.erase(page.get());
  dialogs.live.erase(&dialog);
}

// kInit, and the focus on the first control that takes it when the procedure asks for that.
void Initialise(Dialog& dialog) {
  DialogMessage message{DialogEvent::kInit};
  message.param = dialog.param;
  // A non-zero answer asks for the default focus, but a focus the procedure has already set is
  // left alone. Hidden and disabled controls are passed over in template order.
  if (Send(dialog, message) != 0 && dialog.focus < 0) {
    for (const Control& control : dialog.controls) {
      if ((control.source.style & kStyleTabStop) && control.shown && control.enabled) {
        SetDialogFocus(&dialog, control.source.id);
        break;
      }
    }
  }
}

// Works in two passes, collecting what is due before sending anything. A procedure may open or
// close dialogs and set or kill timers, which would upset the iteration over the live set and the
// timer maps.
void RunTimers() {
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<Dialog*, int32_t>> due;
  // Goes through all live dialogs, not just the innermost, so the timers of an outer dialog keep
  // running while a nested one is modal.
  for (const Dialog* constDialog : dialogs.live) {
    Dialog* dialog = const_cast<Dialog*>(constDialog);
    for (auto& [id, timer] : dialog->timers) {
      if (now >= timer.due) {
        // Counted from now, not from the missed moment, so delays do not pile up: with a period of
        // 100 ms, a timer due at 1000 but seen at 1350 fires once and is next due at 1450. Moving
        // it on before sending also keeps a nested modal loop from firing it again at once.
        timer.due = now + std::chrono::milliseconds(timer.period);
        due.emplace_back(dialog, id);
      }
    }
  }
  for (auto [dialog, id] : due) {
    // An earlier message of this pass may have killed the timer or removed the dialog. Liveness is
    // tested first because the second test reads the dialog.
    if (!Live(dialog) || dialog->timers.count(id) == 0) continue;
    DialogMessage message{DialogEvent::kTimer};
    message.id = id;
    Send(*dialog, message);
  }
}

void RunAutomation() {
  if (!dialogs.automation || dialogs.openStack.empty()) return;
  const Clock::time_point now = Clock::now();
  if (now < dialogs.nextAutomation) return;
  // Moved on before the hook runs: a hook that opens a nested dialog is called again from that
  // dialog's loop, and the spacing must hold there too.
  dialogs.nextAutomation = now + std::chrono::milliseconds(10);
  // The hook may replace or remove itself through SetDialogAutomation, so a copy is called and the
  // running function outlives that.
  DialogAutomation hook = dialogs.automation;
  hook(dialogs.openStack.back());
}

enum class Backend { kNone, kHeadless, kGtk };

Backend ChooseBackend() {
  // A usable display wins over an automation hook, and then a thread other than GTK's gets no
  // backend at all, hook or not. The hook decides only when there is no display or headless use is
  // forced.
  if (!dialogs.forcedHeadless && GtkDialogsAvailable()) {
    return OnGtkThread() ? Backend::kGtk : Backend::kNone;
  }
  if (dialogs.automation) return Backend::kHeadless;
  return Backend::kNone;
}

// Runs the dialog until it has ended. The view, if any, is already shown.
void RunModal(Dialog& dialog) {
  // Nested calls stack up: a procedure or hook that runs another dialog stays inside this loop's
  // current step until that one has ended, and the newest is the last entry.
  dialogs.openStack.push_back(&dialog);
  while (!dialog.ended) {
    RunTimers();
    // The flag is tested again after the timers, since a kTimer handler may have ended the dialog
    // and the hook should not be run on its behalf any more.
    if (!dialog.ended) RunAutomation();
    if (dialog.ended) break;
    if (dialog.view) {
      RunGtkEvents();
    } else if (!dialogs.automation) {
      // Nobody can answer a headless dialog any more.
      dialog.ended = true;
      // The same value as for a dialog that could not be shown, so callers treat a hook removed
      // halfway like a missing backend.
      dialog.result = -1;
    } else {
      // Keeps the headless loop from spinning at full speed; it is shorter than the hook's 10 ms,
      // so the hook is hardly delayed.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Found by address, so the removal does not depend on the dialog being the last entry. The
  // search succeeds because the entry was added at the top of this function.
  dialogs.openStack.erase(std::find(dialogs.openStack.begin(), dialogs.openStack.end(), &dialog));
}

// Runs while the dialog is still registered, so the procedure can read its controls through the
// handle during kDestroy. The flag is set before sending, so a second call sends nothing.
void Destroy(Dialog& dialog) {
  if (dialog.destroyed) return;
  dialog.destroyed = true;
  // Before kDestroy, so that timers set earlier cannot fire if the procedure runs a nested dialog
  // while handling it.
  dialog.timers.clear();
  DialogMessage message{DialogEvent::kDestroy};
  Send(dialog, message);
}

// Makes a page current: kInit at its first showing, then kSetActive each time, then the view. The
// page that was current is not told or asked.
bool ActivatePage(Dialog& sheet, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(sheet.pages.size())) return false;
  Dialog& page = *sheet.pages[index];
  // Set before kInit, so that functions which act on the sheet's current page already reach this
  // one from inside the procedure.
  sheet.active = index;
  if (!sheet.initialised[index]) {
    // Marked before kInit is sent, so a procedure that activates its own page meanwhile does not
    // get a second kInit. The mark also decides which pages later get kApply and kDestroy.
    sheet.initialised[index] = true;
    Initialise(page);
  }
  SendNotify(page, SheetNotify::kSetActive);
  if (sheet.view) sheet.view->PageChanged(index);
  return true;
}

}  // namespace

// -1 is shared by controls nobody addresses and also stands for "no focus", so it never matches.
// When an id occurs twice, the first in template order is found. The pointer leads into
// dialog.controls.
Control* FindControl(Dialog& dialog, int32_t id) {
  if (id == -1) return nullptr;
  for (Control& control : dialog.controls) {
    if (control.source.id == id) return &control;
  }
  return nullptr;
}

bool IsLiveDialog(const Dialog* dialog) { return dialog != nullptr && dialogs.live.count(dialog); }

// --- running ---------------------------------------------------------------------------------

intptr_t RunDialog(const DialogTemplate& source, DialogHandle owner, DialogProcedure procedure,
                   intptr_t param) {
  const Backend backend = ChooseBackend();
  if (backend == Backend::kNone) return -1;
  std::unique_ptr<Dialog> dialog =
      MakeDialog(DialogKind::kPlain, source, std::move(procedure), param);
  // An owner that is null or no longer live becomes no owner.
  dialog->owner = Live(owner);
  if (backend == Backend::kGtk) {
    dialog->view = CreateGtkView(*dialog);
    if (!dialog->view) {
      // The dialog is freed on return, so it has to leave the live set here as well.
      Forget(*dialog);
      return -1;
    }
  }
  // Before Show, so the window first appears with the contents and focus kInit gave it.
  Initialise(*dialog);
  // A procedure may end the dialog during kInit. It is then never shown and the modal loop has
  // nothing to do, yet kDestroy is still sent: EndDialog(d, 3) in kInit makes this function return
  // 3.
  if (!dialog->ended && dialog->view) dialog->view->Show();
  RunModal(*dialog);
  // The order matters: kDestroy while the view and the handle still work, then the view, which was
  // made for this model, then the entry in the live set. The result can still be read because the
  // model is freed only on return.
  Destroy(*dialog);
  dialog->view.reset();
  Forget(*dialog);
  return dialog->result;
}

intptr_t RunPropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages,
                          DialogHandle owner, int32_t startPage) {
  const Backend backend = ChooseBackend();
  if (backend == Backend::kNone || pages.empty()) return -1;
  DialogTemplate sheetTemplate;
  sheetTemplate.title = caption;
  // The sheet is a dialog without procedure or controls; its pages do the work, each a dialog with
  // its own procedure and handle.
  std::unique_ptr<Dialog> sheet = MakeDialog(DialogKind::kSheet, sheetTemplate, nullptr, 0);
  sheet->owner = Live(owner);
  for (const PropertyPage& page : pages) {
    std::unique_ptr<Dialog> made =
        MakeDialog(DialogKind::kPage, page.dialog, page.procedure, page.param);
    // The link by which Outer and ViewOf get from a page to its sheet, so ending a page ends the
    // sheet and a page's changes reach the sheet's view.
    made->sheet = sheet.get();
    sheet->pages.push_back(std::move(made));
    // Runs parallel to pages, one flag for each, under the same index.
    sheet->initialised.push_back(false);
  }
  if (backend == Backend::kGtk) {
    // Made only once all pages are in place, since the view is built from the sheet as it stands.
    sheet->view = CreateGtkView(*sheet);
    if (!sheet->view) {
      Forget(*sheet);
      return -1;
    }
  }
  // An index outside the pages falls back to the first, which exists because an empty page list
  // was turned away above.
  if (startPage < 0 || startPage >= static_cast<int32_t>(pages.size())) startPage = 0;
  ActivatePage(*sheet, startPage);
  if (!sheet->ended && sheet->view) sheet->view->Show();
  RunModal(*sheet);
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    // A page that was never shown had no kInit and so gets no kDestroy.
    if (sheet->initialised[i]) Destroy(*sheet->pages[i]);
  }
  sheet->destroyed = true;
  sheet->view.reset();
  Forget(*sheet);
  return sheet->result;
}

// Returns -1 when no box can be shown, which makes ShowMessageBox print the text instead. An
// automation hook alone is not enough for a box, unlike for RunDialog, but once a box is open the
// hook sees it as the topmost dialog.
intptr_t RunMessageBoxDialog(void* owner, const std::string& text, const std::string& caption,
                             uint32_t type) {
  if (dialogs.forcedHeadless || !OnGtkThread()) return -1;
  DialogTemplate source;
  source.title = caption.empty() ? "エラー" : caption;  // a box without a caption, as Windows titles it
  std::unique_ptr<Dialog> box = MakeDialog(DialogKind::kMessageBox, source, nullptr, 0);
  box->owner = Live(static_cast<DialogHandle>(owner));
  box->messageText = text;
  box->messageType = type;
  box->view = CreateGtkView(*box);
  if (!box->view) {
    Forget(*box);
    return -1;
  }
  box->view->Show();
  RunModal(*box);
  box->view.reset();
  Forget(*box);
  return box->result;
}

// Only marks the dialog; the modal loop notices once control is back there. The calling procedure
// runs on with a handle that still works, and a later call replaces the result.
void EndDialog(DialogHandle handle, intptr_t result) {
  Dialog* dialog = Outer(handle);
  if (dialog == nullptr) return;
  dialog->ended = true;
  dialog->result = result;
}

// --- controls --------------------------------------------------------------------------------

bool HasDialogItem(DialogHandle dialog, int32_t id) { return Find(dialog, id) != nullptr; }

ControlKind DialogItemKind(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  // An unknown id looks like a label here; HasDialogItem tells the two apart.
  return control != nullptr ? control->source.kind : ControlKind::kStatic;
}

// Updates the model and the view but sends no kTextChanged, so a procedure may call it from its
// own handler without being called back by it. TypeDialogText is the one that notifies.
void SetDialogItemText(DialogHandle dialog, int32_t id, const std::string& text) {
  if (Control* control = Find(dialog, id)) {
    control->text = control->source.kind == ControlKind::kEdit
                        ? CutToCharacters(text, control->limit)
                        : text;
    Changed(*dialog, *control);
  }
}

std::string GetDialogItemText(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  return control != nullptr ? control->text : std::string();
}

void SetEditLimit(DialogHandle dialog, int32_t id, int32_t characters) {
  if (Control* control = Find(dialog, id)) {
    // A negative limit becomes 0, no limit. Text already in the control stays as it is until it is
    // next set.
    control->limit = std::max(characters, 0);
    Changed(*dialog, *control);
  }
}

void SetDialogItemCheck(DialogHandle dialog, int32_t id, int32_t state) {
  if (Control* control = Find(dialog, id)) {
    control->check = state != 0 ? 1 : 0;
    Changed(*dialog, *control);
  }
}

int32_t GetDialogItemCheck(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  return control != nullptr ? control->check : 0;
}

void ResetListItems(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control)) return;
  control->entries.clear();
  // The old index would name an entry that no longer exists.
  control->selection = -1;
  Changed(*dialog, *control);
}

// Sorted lists put a new entry after those with the same text, so equal entries keep the order
// they were added in: "b" added to {"a", "b", "b"} gets index 3. Unsorted lists append.
int32_t AddListItem(DialogHandle dialog, int32_t id, const std::string& text) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control)) return -1;
  auto& entries = control->entries;
  auto at = entries.end();
  if (control->source.style & kStyleSorted) {
    at = std::upper_bound(entries.begin(), entries.end(), text,
                          [](const std::string& t, const ListEntry& e) { return t < e.text; });
  }
  // Taken before the insertion, which may invalidate the iterator.
  const int32_t index = static_cast<int32_t>(at - entries.begin());
  entries.insert(at, ListEntry{text, 0, false});
  // Keeps the selection on the same entry: with entry 1 selected, an insertion at 0 makes it 2. No
  // selection, -1, lies below every index and stays.
  if (control->selection >= index) ++control->selection;
  Changed(*dialog, *control);
  return index;
}

bool DeleteListItem(DialogHandle dialog, int32_t id, int32_t index) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control)) return false;
  if (index < 0 || index >= static_cast<int32_t>(control->entries.size())) return false;
  control->entries.erase(control->entries.begin() + index);
  // Deleting the selected entry leaves nothing selected rather than a neighbour; deleting one
  // before it moves the index down, so selection 2 becomes 1 when entry 0 goes.
  if (control->selection == index) {
    control->selection = -1;
  } else if (control->selection > index) {
    --control->selection;
  }
  Changed(*dialog, *control);
  return true;
}

int32_t ListItemCount(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control)) return -1;
  return static_cast<int32_t>(control->entries.size());
}

std::string GetListItemText(DialogHandle dialog, int32_t id, int32_t index) {
  Control* control = Find(dialog, id);
  // No test of the kind is needed: only AddListItem puts entries in, and it accepts lists and
  // combos alone, so for other kinds each index is out of range.
  if (control == nullptr || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
    return std::string();
  }
  return control->entries[index].text;
}

bool SetListItemData(DialogHandle dialog, int32_t id, int32_t index, uintptr_t value) {
  Control* control = Find(dialog, id);
  if (control == nullptr || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
    return false;
  }
  // The view is not told, as the value is kept for the procedure and changes no text.
  control->entries[index].value = value;
  return true;
}

bool SetListItemText(DialogHandle dialog, int32_t id, int32_t index, const std::string& text) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control) || index < 0 ||
      index >= static_cast<int32_t>(control->entries.size())) {
    return false;
  }
  auto& entries = control->entries;
  // The whole entry is copied, so its value and greying travel with the new text.
  ListEntry entry = entries[index];
  entry.text = text;
  if (!(control->source.style & kStyleSorted)) {
    entries[index] = std::move(entry);
    Changed(*dialog, *control);
    return true;
  }
  // Out and in again at its sorted place; the selection follows the entry.
  const bool selected = control->selection == index;
  // From here the selection is corrected twice, for the removal and for the insertion. In {a, b,
  // c} with b selected, renaming a to d leaves {b, c} with selection 0; d goes in at 2, past the
  // selection, which stays 0 and still names b.
  entries.erase(entries.begin() + index);
  if (control->selection > index) --control->selection;
  auto at = std::upper_bound(entries.begin(), entries.end(), entry.text,
                             [](const std::string& t, const ListEntry& e) { return t < e.text; });
  const int32_t place = static_cast<int32_t>(at - entries.begin());
  entries.insert(at, std::move(entry));
  if (selected) {
    control->selection = place;
  } else if (control->selection >= place) {
    ++control->selection;
  }
  Changed(*dialog, *control);
  return true;
}

bool SetListItemGreyed(DialogHandle dialog, int32_t id, int32_t index, bool greyed) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control) || index < 0 ||
      index >= static_cast<int32_t>(control->entries.size())) {
    return false;
  }
  // The view is told only of a real change. Greying the selected entry does not deselect it.
  if (control->entries[index].greyed != greyed) {
    control->entries[index].greyed = greyed;
    Changed(*dialog, *control);
  }
  return true;
}

bool IsListItemGreyed(DialogHandle dialog, int32_t id, int32_t index) {
  Control* control = Find(dialog, id);
  if (control == nullptr || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
    return false;
  }
  return control->entries[index].greyed;
}

void SetListColumns(DialogHandle dialog, int32_t id, const std::vector<ListColumn>& columns) {
  Control* control = Find(dialog, id);
  if (control == nullptr || control->source.kind != ControlKind::kListBox) return;
  // Only the layout is stored; the entries keep their tab-separated text. Combos are turned away.
  control->columns = columns;
  Changed(*dialog, *control);
}

uintptr_t GetListItemData(DialogHandle dialog, int32_t id, int32_t index) {
  Control* control = Find(dialog, id);
  if (control == nullptr || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
    return 0;
  }
  return control->entries[index].value;
}

// For the procedure's use: no kSelectionChanged is sent and greying is not looked at. With three
// entries, index 3 clears the selection and returns false, while -1 clears it and returns true.
bool SetListSelection(DialogHandle dialog, int32_t id, int32_t index) {
  Control* control = Find(dialog, id);
  if (control == nullptr || !IsList(*control)) return false;
  const bool inside = index >= 0 && index < static_cast<int32_t>(control->entries.size());
  control->selection = inside ? index : -1;
  Changed(*dialog, *control);
  return inside || index == -1;
}

int32_t GetListSelection(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  return control != nullptr && IsList(*control) ? control->selection : -1;
}

void EnableDialogItem(DialogHandle dialog, int32_t id, bool enabled) {
  if (Control* control = Find(dialog, id)) {
    // Focus and selection are left as they are, even when the control being disabled has the
    // focus.
    control->enabled = enabled;
    Changed(*dialog, *control);
  }
}

bool IsDialogItemEnabled(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  return control != nullptr && control->enabled;
}

void ShowDialogItem(DialogHandle dialog, int32_t id, bool shown) {
  if (Control* control = Find(dialog, id)) {
    control->shown = shown;
    Changed(*dialog, *control);
  }
}

bool IsDialogItemShown(DialogHandle dialog, int32_t id) {
  Control* control = Find(dialog, id);
  return control != nullptr && control->shown;
}

void SetDialogFocus(DialogHandle handle, int32_t id) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return;
  if (FindControl(*dialog, id) == nullptr) id = -1;
  const int32_t previous = dialog->focus;
  // Setting the same focus again sends nothing, which also ends any loop in which a notification
  // or the view leads back here.
  if (previous == id) return;
  // Stored before anyone is told, so a procedure that asks for the focus while handling kKillFocus
  // already gets the new control.
  dialog->focus = id;
  if (DialogView* view = ViewOf(*dialog)) view->FocusChanged(*dialog, id);
  // The loser is notified before the winner. An id of -1 finds no control, so going from or to no
  // focus sends just the other half.
  if (Control* lost = FindControl(*dialog, previous); lost != nullptr && Notifies(*lost)) {
    SendCommand(*dialog, previous, Notification::kKillFocus);
  }
  if (Control* got = FindControl(*dialog, id); got != nullptr && Notifies(*got)) {
    SendCommand(*dialog, id, Notification::kSetFocus);
  }
}

int32_t GetDialogFocus(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr ? dialog->focus : -1;
}

void SetDialogTimer(DialogHandle handle, int32_t timerId, uint32_t periodMs) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return;
  // Creates the timer or reuses the one with this id, so setting it again starts a full new
  // period.
  Timer& timer = dialog->timers[timerId];
  // At least 1 ms; a period of 0 would leave the timer due at each pass of the loop.
  timer.period = std::max<uint32_t>(periodMs, 1);
  timer.due = Clock::now() + std::chrono::milliseconds(timer.period);
}

void KillDialogTimer(DialogHandle handle, int32_t timerId) {
  // Also cancels a tick RunTimers has already collected but not yet sent, because it looks the id
  // up again before sending.
  if (Dialog* dialog = Live(handle)) dialog->timers.erase(timerId);
}

std::string DialogTitle(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr ? dialog->source.title : std::string();
}

DialogHandle DialogPage(DialogHandle handle, int32_t index) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return nullptr;
  // A plain dialog or a page counts as its own page 0, so callers can walk both sorts alike,
  // although DialogPageCount gives 0 for it.
  if (dialog->kind != DialogKind::kSheet) return index == 0 ? dialog : nullptr;
  if (index < 0 || index >= static_cast<int32_t>(dialog->pages.size())) return nullptr;
  return dialog->pages[index].get();
}

int32_t DialogPageCount(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr && dialog->kind == DialogKind::kSheet
             ? static_cast<int32_t>(dialog->pages.size())
             : 0;
}

int32_t ActiveDialogPage(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr && dialog->kind == DialogKind::kSheet ? dialog->active : 0;
}

bool IsPropertySheet(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr && dialog->kind == DialogKind::kSheet;
}

bool IsMessageBox(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  return dialog != nullptr && dialog->kind == DialogKind::kMessageBox;
}

void* DialogNativeWindow(DialogHandle handle) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return nullptr;
  DialogView* view = ViewOf(*dialog);
  return view != nullptr ? view->NativeWindow() : nullptr;
}

bool DialogItemScreenRect(DialogHandle handle, int32_t id, ScreenRect* rect) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return false;
  DialogView* view = ViewOf(*dialog);
  if (view == nullptr) return false;
  // These two buttons belong to the window and not to a page, so the view is asked about the sheet
  // or box itself, even if the page has a control with the same id.
  if ((dialog->kind == DialogKind::kSheet || dialog->kind == DialogKind::kMessageBox) &&
      (id == IDOK || id == IDCANCEL)) {
    return view->ScreenRectOf(*dialog, id, rect);
  }
  Dialog* target = Target(dialog);
  return target != nullptr && view->ScreenRectOf(*target, id, rect);
}

bool DialogScreenRect(DialogHandle handle, ScreenRect* rect) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return false;
  DialogView* view = ViewOf(*dialog);
  return view != nullptr && view->WindowRect(rect);
}

// --- acting as the user ----------------------------------------------------------------------

bool ClickDialogItem(DialogHandle handle, int32_t id) {
  Dialog* dialog = Live(handle);
  if (dialog == nullptr) return false;
  if (dialog->kind == DialogKind::kSheet || dialog->kind == DialogKind::kMessageBox) {
    // On a sheet or box these ids mean the window's own buttons and are never looked up among the
    // page's controls.
    if (id == IDOK) return PressDialogOk(dialog);
    if (id == IDCANCEL) return PressDialogCancel(dialog);
    if (dialog->kind == DialogKind::kMessageBox) return false;
  }
  Dialog* target = Target(dialog);
  if (target == nullptr) return false;
  Control* control = FindControl(*target, id);
  if (control == nullptr) {
    // Without such a control the press still goes through. A page handle ends up at its sheet,
    // since PressButton goes from the page to the outer dialog.
    if (id == IDOK || id == IDCANCEL) return id == IDOK ? PressDialogOk(target) : PressDialogCancel(target);
    if (!HasMenuItem(target->source.menu, id)) return false;
    SendCommand(*target, id, Notification::kClicked);
    return true;
  }
  if (!control->shown || !control->enabled) return false;
  switch (control->source.kind) {
    case ControlKind::kPushButton:
      break;
    case ControlKind::kCheckBox:
      // Toggled before kClicked is sent, so the procedure reads the new state.
      control->check = control->check != 0 ? 0 : 1;
      Changed(*target, *control);
      break;
    case ControlKind::kRadioButton: {
      // The group runs from the control that starts it to the next one that starts another.
      const auto self = static_cast<size_t>(control - target->controls.data());
      // Walks back to the nearest control with kStyleGroup, or to the first control. For radios 0
      // (group), 1, 2 and a button 3 (group), a click on 2 goes back to 0, and the loop then
      // covers 0 to 2 and stops at 3.
      size_t first = self;
      while (first > 0 && !(target->controls[first].source.style & kStyleGroup)) --first;
      for (size_t i = first; i < target->controls.size(); ++i) {
        Control& other = target->controls[i];
        // The starting control carries the flag itself, so only a later one ends the group.
        if (i > first && (other.source.style & kStyleGroup)) break;
        if (other.source.kind != ControlKind::kRadioButton) continue;
        const int32_t check = i == self ? 1 : 0;
        // Only controls whose state really changes are reported to the view.
        if (other.check != check) {
          other.check = check;
          Changed(*target, other);
        }
      }
      break;
    }
    default:
      return false;
  }
  // Focus moves first, so an edit that loses it gets kKillFocus before the procedure sees the
  // click and can settle its text.
  SetDialogFocus(target, id);
  SendCommand(*target, id, Notification::kClicked);
  return true;
}

bool ChooseDialogMenuItem(DialogHandle handle, int32_t id) {
  Dialog* target = Target(handle);
  if (target == nullptr || !HasMenuItem(target->source.menu, id)) return false;
  // The focus stays where it is, unlike with a button click.
  SendCommand(*target, id, Notification::kClicked);
  return true;
}

bool SelectDialogItem(DialogHandle handle, int32_t id, int32_t index) {
  Dialog* target = Target(handle);
  Control* control = Actionable(target, id);
  if (control == nullptr || !IsList(*control)) return false;
  if (index < 0 || index >= static_cast<int32_t>(control->entries.size())) return false;
  if (control->entries[index].greyed) return false;
  // Focus notifications go out before the selection changes, so a kSetFocus handler still sees the
  // old entry.
  SetDialogFocus(target, id);
  control->selection = index;
  Changed(*target, *control);
  // Combos always notify, list boxes only when their style asks for it. Choosing the entry already
  // selected notifies too.
  if (control->source.kind == ControlKind::kComboBox || (control->source.style & kStyleNotify)) {
    SendCommand(*target, id, Notification::kSelectionChanged);
  }
  return true;
}

bool PressDialogKey(DialogHandle handle, int32_t id, uint32_t virtualKey) {
  Dialog* target = Target(handle);
  Control* control = Actionable(target, id);
  if (control == nullptr) return false;
  SetDialogFocus(target, id);
  if (control->source.kind != ControlKind::kListBox || !(control->source.style & kStyleWantKeys)) {
    return true;
  }
  DialogMessage message{DialogEvent::kKeyToItem};
  message.id = id;
  message.key = virtualKey;
  message.caret = control->selection;
  const intptr_t answer = Send(*target, message);
  // Looked up afresh, as the procedure has run in between and the list may have changed.
  control = FindControl(*target, id);
  // Only an answer that is a valid index moves the selection: with five entries 4 selects the
  // last, while 5 and the negative answers change nothing. No kSelectionChanged follows.
  if (answer >= 0 && control != nullptr &&
      answer < static_cast<intptr_t>(control->entries.size())) {
    control->selection = static_cast<int32_t>(answer);
    Changed(*target, *control);
  }
  return true;
}

bool TypeDialogText(DialogHandle handle, int32_t id, const std::string& text) {
  Dialog* target = Target(handle);
  Control* control = Actionable(target, id);
  if (control == nullptr || control->source.kind != ControlKind::kEdit) return false;
  SetDialogFocus(target, id);
  // The text replaces what was there and is cut before the procedure hears of it, so kTextChanged
  // always finds text within the limit.
  control->text = CutToCharacters(text, control->limit);
  Changed(*target, *control);
  SendCommand(*target, id, Notification::kTextChanged);
  return true;
}

namespace {

// OK: every page ever shown applies, in order; one that refuses keeps the sheet open on it.
void ApplySheet(Dialog& sheet) {
  for (size_t i = 0; i < sheet.pages.size(); ++i) {
    if (!sheet.initialised[i]) continue;
    // Pages before the refusing one have applied by now and are asked again at the next OK, so a
    // page's kApply must bear repeating.
    if (SendNotify(*sheet.pages[i], SheetNotify::kApply) != 0) {
      // Sends the page kSetActive even if it was current already.
      ActivatePage(sheet, static_cast<int32_t>(i));
      return;
    }
  }
  EndDialog(&sheet, 1);
}

// Cancel: the current page may refuse it.
void CancelSheet(Dialog& sheet) {
  // The index is valid because a page is activated before the modal loop starts.
  if (SendNotify(*sheet.pages[sheet.active], SheetNotify::kQueryCancel) == 0) {
    EndDialog(&sheet, 0);
  }
}

// OK (ok) or Cancel of whatever the handle names.
bool PressButton(DialogHandle handle, bool ok) {
  Dialog* dialog = Outer(handle);
  if (dialog == nullptr) return false;
  switch (dialog->kind) {
    case DialogKind::kMessageBox:
      // Cancel gives the same result as OK. It is not negative, so ShowMessageBox knows the box
      // was shown.
      EndDialog(dialog, IDOK);  // its one button
      break;
    case DialogKind::kSheet:
      ok ? ApplySheet(*dialog) : CancelSheet(*dialog);
      break;
    default:
      // Only sends the command; whether the dialog closes is up to its procedure.
      SendCommand(*dialog, ok ? IDOK : IDCANCEL, Notification::kClicked);
      break;
  }
  // True means the press was delivered, not that the dialog ended; a page may have refused.
  return true;
}

}  // namespace

bool PressDialogOk(DialogHandle handle) { return PressButton(handle, true); }
bool PressDialogCancel(DialogHandle handle) { return PressButton(handle, false); }

bool ShowDialogPage(DialogHandle handle, int32_t index) {
  Dialog* dialog = Outer(handle);
  if (dialog == nullptr || dialog->kind != DialogKind::kSheet) return false;
  return ActivatePage(*dialog, index);
}

// --- automation and backends -----------------------------------------------------------------

DialogHandle TopDialog() { return dialogs.openStack.empty() ? nullptr : dialogs.openStack.back(); }

void SetDialogAutomation(DialogAutomation hook) {
  // Removing the hook while a headless dialog is open makes its loop end it with -1.
  dialogs.automation = std::move(hook);
  dialogs.nextAutomation = Clock::time_point{};
}

// --- message boxes ---------------------------------------------------------------------------

void ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t type) {
  // Called on the thread that shows the box, before it appears, and given the pointers as they
  // came, so it must cope with null. The pointer is loaded once, so the one tested is the one
  // called.
  if (MessageBoxObserver o = dialogs.messageBoxObserver.load(); o != nullptr) o(text, caption);
  // A std::string cannot be built from a null pointer, so null becomes an empty text.
  const char* shownText = text != nullptr ? text : "";
  const char* shownCaption = caption != nullptr ? caption : "";
  if (RunMessageBoxDialog(owner, shownText, shownCaption, type) >= 0) return;
  std::fprintf(stderr, "%s: %s\n", shownCaption, shownText);
}

void SetMessageBoxObserver(MessageBoxObserver o) { dialogs.messageBoxObserver.store(o); }

// Counts for dialogs opened from now on; one already open keeps its view.
void UseHeadlessDialogs(bool headless) { dialogs.forcedHeadless = headless; }

// Says nothing about the calling thread: on a thread other than GTK's, RunDialog still returns -1
// when this is true.
bool HaveDialogDisplay() { return !dialogs.forcedHeadless && GtkDialogsAvailable(); }

}  // namespace sorumedo
