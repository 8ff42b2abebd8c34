// The dialog model and its procedure calls, driven through the headless backend.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorumedo::testing {
namespace {

// A radio group runs from a control with kStyleGroup up to the next one that has it: 10 and 11
// belong together, while 12 and 13 each start a new group. So 10 and 13 can be checked at the same
// time. Tests that must tell several dialogs or pages apart change the title, since the ids stay
// the same.
DialogTemplate Sample() {
  DialogTemplate t;
  t.title = "Sample";
  t.cx = 100;
  t.cy = 80;
  t.fontFace = "ＭＳ 明朝";
  t.fontPoints = 10;
  t.controls = {
      {10, ControlKind::kRadioButton, kStyleGroup | kStyleTabStop, {5, 5, 50, 8}, "A"},
      {11, ControlKind::kRadioButton, 0, {5, 15, 50, 8}, "B"},
      {12, ControlKind::kCheckBox, kStyleGroup | kStyleTabStop, {5, 25, 50, 8}, "C"},
      {13, ControlKind::kRadioButton, kStyleGroup, {5, 35, 50, 8}, "other group"},
      {20, ControlKind::kListBox, kStyleNotify | kStyleWantKeys | kStyleBorder, {5, 45, 40, 10}, ""},
      {21, ControlKind::kComboBox, kStyleSorted, {50, 45, 40, 50}, ""},
      {22, ControlKind::kEdit, kStyleBorder, {5, 60, 40, 12}, "start"},
      {30, ControlKind::kPushButton, 0, {50, 60, 40, 14}, "End"},
  };
  t.menu = {{0, "File", false, {{40002, "About"}, {0, "", true}, {1002, "Quit"}}}};
  return t;
}

// Runs actions in turn, one per automation call, against the topmost dialog.
struct Driver {
  std::vector<std::function<void(DialogHandle)>> steps;
  size_t next = 0;
  // The hook keeps a pointer to this Driver, which must therefore outlive the dialog it drives.
  // The index moves on before the step runs: a step that opens another dialog leads to further
  // hook calls, and those must get the next step, not the same one again. Once the steps are used
  // up, the hook does nothing.
  void Install() {
    SetDialogAutomation([this](DialogHandle top) {
      if (next < steps.size()) steps[next++](top);
    });
  }
  // Removes the hook while the steps still exist, and leaves no automation behind for the next
  // test.
  ~Driver() { SetDialogAutomation(nullptr); }
};

// Runs one dialog from init to destroy and compares the complete list of messages. Since the list
// must match exactly, it also proves what sends no command: checks set by the procedure, the
// unknown id 777, the index 5 outside the combo and the click on the disabled button.
TEST(DialogTest, ProcedureSeesInitCommandsAndDestroyAndControlsActByKind) {
  std::vector<std::string> seen;
  // Neither check value, so the test fails if the destroy message never arrives.
  int32_t checkAtDestroy = -1;
  Driver driver;
  driver.steps = {
      [](DialogHandle d) { EXPECT_TRUE(ClickDialogItem(d, 11)); },
      [](DialogHandle d) {
        // The procedure checked 10 during init; the click on 11 in the previous step moved the
        // mark within their group.
        EXPECT_EQ(GetDialogItemCheck(d, 10), 0);
        EXPECT_EQ(GetDialogItemCheck(d, 11), 1);
        EXPECT_EQ(GetDialogItemCheck(d, 13), 1) << "another group is left alone";
        EXPECT_TRUE(ClickDialogItem(d, 12));
        EXPECT_TRUE(ClickDialogItem(d, 40002)) << "menu items are commands";
        EXPECT_FALSE(ClickDialogItem(d, 777));
        // Six characters are typed against a limit of 4. Each takes three bytes in UTF-8, so a
        // limit counted in bytes would keep just the first.
        EXPECT_TRUE(TypeDialogText(d, 22, "あいうえおか"));
        EXPECT_EQ(GetDialogItemText(d, 22), "あいうえ") << "cut at the limit, by characters";
        EXPECT_TRUE(SelectDialogItem(d, 21, 0));
        EXPECT_FALSE(SelectDialogItem(d, 21, 5));
      },
      [](DialogHandle d) {
        EnableDialogItem(d, 30, false);
        EXPECT_FALSE(ClickDialogItem(d, 30)) << "a disabled button cannot be clicked";
        EnableDialogItem(d, 30, true);
        EXPECT_TRUE(ClickDialogItem(d, 30));
      },
  };
  driver.Install();
  const intptr_t result = RunDialog(
      Sample(), nullptr,
      [&](DialogHandle d, const DialogMessage& m) -> intptr_t {
        switch (m.event) {
          case DialogEvent::kInit:
            seen.push_back("init " + std::to_string(m.param));
            // 10 and 13 are both checked here so that the later click on 11 can show which of them
            // it clears.
            SetDialogItemCheck(d, 10, 1);
            SetDialogItemCheck(d, 13, 1);
            SetEditLimit(d, 22, 4);
            AddListItem(d, 21, "b");
            AddListItem(d, 21, "a");
            EXPECT_EQ(GetListItemText(d, 21, 0), "a") << "a sorted combo";
            return 1;
          case DialogEvent::kCommand:
            seen.push_back("command " + std::to_string(m.id) + " " +
                           std::to_string(static_cast<int>(m.notification)));
            // The 7 given here is what RunDialog returns.
            if (m.id == 30) EndDialog(d, 7);
            return 1;
          case DialogEvent::kDestroy:
            seen.push_back("destroy");
            // Reads the check box during destroy: the controls must still hold their state then,
            // as a procedure may save its settings at this point.
            checkAtDestroy = GetDialogItemCheck(d, 12);
            return 1;
          default:
            return 0;
        }
      },
      42);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(checkAtDestroy, 1);
  // Each command entry is the control's id followed by its notification number; clicks on buttons
  // and menu items carry 0. The edit's loss of focus comes before the combo's selection change,
  // because choosing from the combo first takes the focus away from the edit.
  const std::vector<std::string> expected = {
      "init 42",      "command 11 0", "command 12 0", "command 40002 0",
      "command 22 3",  // the edit gets the focus,
      "command 22 5",  // its text changes,
      "command 22 4",  // and it loses the focus to the combo
      "command 21 1", "command 30 0", "destroy"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(TopDialog(), nullptr);
}

// Follows one key press through a list with kStyleWantKeys: the procedure gets the key, replaces
// the list's content with one entry, and clears the highlight when the focus leaves.
TEST(DialogTest, KeyListsGetEveryKeyAndLoseTheirHighlightOnKillFocus) {
  std::vector<std::string> seen;
  Driver driver;
  driver.steps = {[](DialogHandle d) {
                    EXPECT_TRUE(PressDialogKey(d, 20, 0x74));
                    EXPECT_EQ(GetListItemText(d, 20, 0), "F5");
                    EXPECT_EQ(GetListItemData(d, 20, 0), 63u);
                    // The kill-focus command reaches the procedure before this call returns, so
                    // the cleared selection can be checked on the next line.
                    SetDialogFocus(d, 22);
                    EXPECT_EQ(GetListSelection(d, 20), -1);
                  },
                  [](DialogHandle d) { EndDialog(d, 1); }};
  driver.Install();
  RunDialog(Sample(), nullptr,
            [&](DialogHandle d, const DialogMessage& m) -> intptr_t {
              if (m.event == DialogEvent::kKeyToItem) {
                seen.push_back("key " + std::to_string(m.id) + " " + std::to_string(m.key));
                // Emptying the list first keeps it at one entry however many keys are pressed,
                // which is why index 0 is the right place for the value.
                ResetListItems(d, m.id);
                AddListItem(d, m.id, "F5");
                SetListItemData(d, m.id, 0, 63);
                return 0;  // the one entry becomes the current one
              }
              if (m.event == DialogEvent::kCommand &&
                  m.notification == Notification::kKillFocus && m.id == 20) {
                seen.push_back("kill 20");
                SetListSelection(d, 20, -1);
              }
              return m.event == DialogEvent::kInit ? 1 : 0;
            },
            0);
  // 116 is 0x74 in decimal, the key that the step pressed.
  const std::vector<std::string> expected = {"key 20 116", "kill 20"};
  EXPECT_EQ(seen, expected);
}

// The combo is sorted, so indexes shift as entries come and go. "m" is added at 0 and selected;
// "a" then takes 0 and pushes "m" to 1, along with the selection. The value 99 is set on "m" at 1
// and is found at 0 once "a" is deleted.
TEST(DialogTest, ListsKeepValuesAndSelectionsThroughChanges) {
  Driver driver;
  driver.steps = {[](DialogHandle d) {
    EXPECT_EQ(AddListItem(d, 21, "m"), 0);
    EXPECT_TRUE(SetListSelection(d, 21, 0));
    EXPECT_EQ(AddListItem(d, 21, "a"), 0);
    EXPECT_EQ(GetListSelection(d, 21), 1) << "the selection follows its entry";
    EXPECT_TRUE(SetListItemData(d, 21, 1, 99));
    EXPECT_FALSE(SetListSelection(d, 21, 5));
    EXPECT_EQ(GetListSelection(d, 21), -1) << "an index outside clears the selection";
    EXPECT_TRUE(DeleteListItem(d, 21, 0));
    EXPECT_EQ(GetListItemData(d, 21, 0), 99u);
    EXPECT_EQ(ListItemCount(d, 21), 1);
    EXPECT_EQ(ListItemCount(d, 30), -1) << "a button is no list";
    EXPECT_EQ(GetListItemData(d, 21, 3), 0u);
    ShowDialogItem(d, 21, false);
    EXPECT_FALSE(SelectDialogItem(d, 21, 0)) << "a hidden list cannot be chosen from";
    EndDialog(d, 2);
  }};
  driver.Install();
  EXPECT_EQ(RunDialog(Sample(), nullptr, [](DialogHandle, const DialogMessage&) { return 0; }, 0),
            2);
}

TEST(DialogTest, WithoutDisplayOrAutomationADialogCannotBeShown) {
  // A hook left in place would let the headless backend run the dialog.
  SetDialogAutomation(nullptr);
  bool ran = false;
  EXPECT_EQ(RunDialog(Sample(), nullptr,
                      [&](DialogHandle, const DialogMessage&) -> intptr_t {
                        ran = true;
                        return 0;
                      },
                      0),
            -1);
  EXPECT_FALSE(ran);
}

TEST(DialogTest, TimersReachTheProcedure) {
  int ticks = 0;
  Driver driver;
  // Still needed without steps: with no hook installed, RunDialog would return -1 and no timer
  // would ever fire.
  driver.Install();  // no steps: the timer ends the dialog
  RunDialog(Sample(), nullptr,
            [&](DialogHandle d, const DialogMessage& m) -> intptr_t {
              if (m.event == DialogEvent::kInit) SetDialogTimer(d, 1, 5);
              // The id is tested before the count goes up, so ticks counts nothing but messages of
              // timer 1. The third one stops the timer and ends the dialog, which fixes the final
              // count at 3.
              if (m.event == DialogEvent::kTimer && m.id == 1 && ++ticks == 3) {
                KillDialogTimer(d, 1);
                EndDialog(d, 0);
              }
              return 0;
            },
            0);
  EXPECT_EQ(ticks, 3);
}

// A sheet of three pages that record what they receive.
struct SheetRecorder {
  std::vector<std::string> seen;
  // Page 2 returns this when asked to apply: 0 accepts, 1 refuses and keeps the sheet open. It is
  // read at each apply, so a step can change it while the sheet is running.
  intptr_t applyAnswer = 0;
  // The procedures keep a pointer to this recorder, so it must outlive the sheet; the page number
  // is copied into each of them.
  std::vector<PropertyPage> Pages() {
    std::vector<PropertyPage> pages;
    for (int i = 0; i < 3; ++i) {
      PropertyPage page;
      page.dialog = Sample();
      page.dialog.title = "page" + std::to_string(i);
      page.param = i;
      page.procedure = [this, i](DialogHandle, const DialogMessage& m) -> intptr_t {
        const std::string who = std::to_string(i);
        switch (m.event) {
          case DialogEvent::kInit:
            seen.push_back("init " + who);
            return 1;
          case DialogEvent::kNotify:
            if (m.notify == SheetNotify::kApply) {
              seen.push_back("apply " + who);
              return i == 2 ? applyAnswer : 0;
            }
            if (m.notify == SheetNotify::kQueryCancel) seen.push_back("query-cancel " + who);
            return 0;
          case DialogEvent::kDestroy:
            seen.push_back("destroy " + who);
            return 1;
          default:
            return 0;
        }
      };
      pages.push_back(std::move(page));
    }
    return pages;
  }
};

// Page 1 is never shown, so it gets no message at all, not even destroy. OK asks both shown pages
// to apply, in page order, while cancel asks just the active page 2.
TEST(DialogTest, SheetPagesStartWhenShownAndOnlyShownPagesApply) {
  struct Case {
    const char* name;
    bool ok;
    std::vector<std::string> expected;
    intptr_t result;
  };
  const std::vector<Case> cases = {
      {"ok", true, {"init 0", "init 2", "apply 0", "apply 2", "destroy 0", "destroy 2"}, 1},
      {"cancel", false, {"init 0", "init 2", "query-cancel 2", "destroy 0", "destroy 2"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetRecorder recorder;
    Driver driver;
    driver.steps = {[](DialogHandle d) {
                      EXPECT_TRUE(IsPropertySheet(d));
                      EXPECT_EQ(DialogTitle(d), "Options");
                      EXPECT_EQ(DialogPageCount(d), 3);
                      EXPECT_TRUE(ShowDialogPage(d, 2));
                      EXPECT_EQ(ActiveDialogPage(d), 2);
                      // All three pages have a control 12; the check read back from page 2 shows
                      // which one was clicked.
                      EXPECT_TRUE(ClickDialogItem(d, 12)) << "acts on the current page";
                      EXPECT_EQ(GetDialogItemCheck(DialogPage(d, 2), 12), 1);
                    },
                    [&c](DialogHandle d) {
                      if (c.ok) {
                        ClickDialogItem(d, IDOK);
                      } else {
                        PressDialogCancel(d);
                      }
                    }};
    driver.Install();
    EXPECT_EQ(RunPropertySheet("Options", recorder.Pages(), nullptr), c.result);
    EXPECT_EQ(recorder.seen, c.expected);
  }
}

// Page 0 is active when OK is pressed, so the jump to page 2 can only come from its refusal. The
// second OK asks page 0 again although it had already accepted, hence two full rounds of apply
// before the destroys.
TEST(DialogTest, APageRefusingApplyKeepsTheSheetOpen) {
  SheetRecorder recorder;
  recorder.applyAnswer = 1;
  Driver driver;
  driver.steps = {[](DialogHandle d) { ShowDialogPage(d, 2); },
                  [](DialogHandle d) { ShowDialogPage(d, 0); },
                  [&recorder](DialogHandle d) {
                    PressDialogOk(d);
                    EXPECT_EQ(ActiveDialogPage(d), 2) << "back on the page that refused";
                    // Changed after PressDialogOk has returned, when the refusal has already been
                    // given, so that the next OK succeeds.
                    recorder.applyAnswer = 0;
                  },
                  [](DialogHandle d) { PressDialogOk(d); }};
  driver.Install();
  EXPECT_EQ(RunPropertySheet("Options", recorder.Pages(), nullptr), 1);
  const std::vector<std::string> expected = {"init 0", "init 2",  "apply 0",   "apply 2",
                                             "apply 0", "apply 2", "destroy 0", "destroy 2"};
  EXPECT_EQ(recorder.seen, expected);
}

// The first step is still running while the inner dialog lives: its click makes the outer
// procedure call RunDialog, which hands the second step the inner dialog and returns once that has
// ended. Then "back" is recorded, and the third step gets the outer dialog again.
TEST(DialogTest, NestedDialogsRunFromACommandAndTheHookSeesTheInnermost) {
  std::vector<std::string> tops;
  Driver driver;
  driver.steps = {
      [&](DialogHandle d) {
        tops.push_back(DialogTitle(d));
        ClickDialogItem(d, 30);  // opens the inner dialog and returns when it has ended
        tops.push_back("back");
      },
      [&](DialogHandle d) {
        tops.push_back(DialogTitle(d));
        EndDialog(d, 0);
      },
      [&](DialogHandle d) {
        tops.push_back(DialogTitle(d));
        EndDialog(d, 0);
      },
  };
  driver.Install();
  DialogTemplate outer = Sample();
  outer.title = "outer";
  RunDialog(outer, nullptr,
            [&](DialogHandle d, const DialogMessage& m) -> intptr_t {
              if (m.event == DialogEvent::kCommand && m.id == 30) {
                DialogTemplate inner = Sample();
                inner.title = "inner";
                // Blocks inside the outer dialog's command until the inner one ends, with the
                // outer dialog passed as its parent.
                RunDialog(inner, d,
                          [&](DialogHandle i, const DialogMessage& n) -> intptr_t {
                            if (n.event == DialogEvent::kCommand && n.id == 30) EndDialog(i, 0);
                            return 0;
                          },
                          0);
              }
              return 0;
            },
            0);
  const std::vector<std::string> expected = {"outer", "inner", "back", "outer"};
  EXPECT_EQ(tops, expected);
}

}  // namespace
}  // namespace sorumedo::testing
