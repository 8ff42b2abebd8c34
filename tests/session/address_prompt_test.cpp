// The invite code box, driven headless: Copy puts the code on the clipboard, OK closes it.
#include "platform/session/address_prompt.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/dialog.h"

namespace sorumedo::testing {
namespace {

// SDL hands over allocated text, so it is copied before SDL_free; null becomes an empty string.
std::string Clipboard() {
  char* text = SDL_GetClipboardText();
  std::string copy = text != nullptr ? text : "";
  SDL_free(text);
  return copy;
}

TEST(InviteCodeBox, CopyPutsTheCodeShownOnTheClipboard) {
  struct Case {
    bool mayNotBeReached;
    const char* code;
  };
  const Case cases[] = {{false, "SRM1-ABCD-EFGH"}, {true, "SRM1-WXYZ-2345"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Replaces the code left by the previous case, so a Copy that does nothing is noticed.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_SetClipboardText("before");
    std::string shown;
    bool warned = false;
    int step = 0;
    // Runs while ShowInviteCode has the box open. The first call reads the texts and clicks Copy,
    // later ones click OK; other dialogs are ignored and not counted.
    SetDialogAutomation([&](DialogHandle top) {
      if (DialogTitle(top) != session::kInviteBoxTitle) return;
      if (step++ == 0) {
        shown = GetDialogItemText(top, session::kInviteCodeEditId);
        warned = GetDialogItemText(top, session::kInviteWarningId) ==
                 session::kMayNotBeReachedText;
        EXPECT_TRUE(ClickDialogItem(top, session::kInviteCopyButtonId));
      } else {
        EXPECT_TRUE(ClickDialogItem(top, IDOK));
      }
    });
    session::ShowInviteCode(c.code, c.mayNotBeReached);
    // The callback holds references to this iteration's locals, so it must be removed before they
    // go.
    SetDialogAutomation(nullptr);
    EXPECT_EQ(step, 2) << "Copy, then OK";
    EXPECT_EQ(shown, c.code);
    EXPECT_EQ(warned, c.mayNotBeReached);
    EXPECT_EQ(Clipboard(), c.code);
  }
}

}  // namespace
}  // namespace sorumedo::testing
