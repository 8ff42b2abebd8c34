/*
 * Builds two dialogs from templates filled in code and shows message boxes with fixed or composed
 * texts. AskHostAddress carries text both ways: the caller's string fills the edit first, and the
 * trimmed answer replaces it only after OK. ShowInviteCode only shows its code and returns
 * nothing. Both dialogs handle their events in a lambda that captures by reference, which relies
 * on RunDialog coming back only once the dialog has ended.
 */
#include "platform/session/address_prompt.h"

#include <SDL.h>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace sorumedo::session {

// The header's extern declarations give these const arrays external linkage; without them each
// would be private to this file.
const char kAddressBoxTitle[] = "Internet";
const char kInviteBoxTitle[] = "招待コード";
const char kMayNotBeReachedText[] =
    "others may not reach you — ルーターがポートを開けず、"
    "このコンピュータのアドレスはインターネットから見えません。";

bool AskHostAddress(std::string* address) {
  DialogTemplate t;
  t.title = kAddressBoxTitle;
  t.cx = 170;
  t.cy = 62;
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 11;
  t.controls = {
      {-1, ControlKind::kStatic, 0, {5, 5, 160, 8}, "ホストのアドレスか招待コード（空欄ならこのコンピュータ）"},
      {kAddressEditId,
       ControlKind::kEdit,
       kStyleAutoHScroll | kStyleBorder | kStyleTabStop,
       {5, 18, 160, 12},
       ""},
      {IDOK, ControlKind::kPushButton, kStyleTabStop | kStyleDefault, {70, 40, 45, 15}, "OK"},
      {IDCANCEL, ControlKind::kPushButton, kStyleTabStop, {120, 40, 45, 15}, "Cancel"},
  };
  // The answer has a string of its own, so that *address keeps its old text when the player
  // cancels.
  std::string answer;
  const std::string shownFirst = *address;
  const intptr_t result = RunDialog(
      t, nullptr,
      [&answer, &shownFirst](DialogHandle dialog, const DialogMessage& message) -> intptr_t {
        if (message.event == DialogEvent::kInit) {
          // The same number as the longest host value that ParseConnectionData takes.
          SetEditLimit(dialog, kAddressEditId, 253);
          SetDialogItemText(dialog, kAddressEditId, shownFirst);
          SetDialogFocus(dialog, kAddressEditId);
          return 0;
        }
        if (message.event != DialogEvent::kCommand) return 0;
        if (message.id == IDOK) {
          // The text is fetched before EndDialog, while the edit can still be asked for it.
          answer = GetDialogItemText(dialog, kAddressEditId);
          EndDialog(dialog, IDOK);
        } else if (message.id == IDCANCEL) {
          EndDialog(dialog, IDCANCEL);
        }
        return 1;
      },
      0);
  // Any result but IDOK counts as a cancel and leaves *address as it was.
  if (result != IDOK) return false;
  // Spaces around a pasted address are not part of it.
  const size_t first = answer.find_first_not_of(" \t");
  const size_t last = answer.find_last_not_of(" \t");
  *address = first == std::string::npos ? "" : answer.substr(first, last - first + 1);
  return true;
}

void SayAddressUnknown(const std::string& address) {
  const std::string text =
      "ホスト「" + address + "」が見つかりません。アドレスを確かめてください。";
  ShowMessageBox(nullptr, text.c_str(), kAddressBoxTitle, 0);
}

// The reason is shown as the caller worded it, so it must already be a whole message for the
// player.
void SayCodeUnreadable(const std::string& why) {
  ShowMessageBox(nullptr, why.c_str(), kAddressBoxTitle, 0);
}

void SayCodeRefused() {
  ShowMessageBox(nullptr,
                 "ホストが参加を断りました。招待コードがこのセッションのものではありません。\n"
                 "ホストに今の招待コードを聞いてください。",
                 kAddressBoxTitle, 0);
}

void ShowInviteCode(const std::string& code, bool mayNotBeReached) {
  DialogTemplate t;
  t.title = kInviteBoxTitle;
  t.cx = 200;
  t.cy = mayNotBeReached ? 96 : 72;
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 11;
  // Height and offset grow by the same 24 units, which keeps the layout under the warning: the
  // buttons end at 65 of 72 without it and at 89 of 96 with it.
  const int top = mayNotBeReached ? 24 : 0;
  if (mayNotBeReached) {
    t.controls.push_back(
        {kInviteWarningId, ControlKind::kStatic, 0, {5, 5, 190, 16}, kMayNotBeReachedText});
  }
  t.controls.push_back({-1, ControlKind::kStatic, 0, {5, 5 + top, 190, 8},
                        "このコードを友だちに伝えてください（Internet のアドレス欄に入れます）"});
  t.controls.push_back({kInviteCodeEditId, ControlKind::kEdit,
                        kStyleAutoHScroll | kStyleBorder | kStyleTabStop, {5, 18 + top, 190, 14},
                        code});
  t.controls.push_back({kInviteCopyButtonId, ControlKind::kPushButton, kStyleTabStop,
                        {100, 50 + top, 45, 15}, "Copy"});
  t.controls.push_back({IDOK, ControlKind::kPushButton, kStyleTabStop | kStyleDefault,
                        {150, 50 + top, 45, 15}, "OK"});
  RunDialog(
      t, nullptr,
      [&code](DialogHandle dialog, const DialogMessage& message) -> intptr_t {
        if (message.event == DialogEvent::kInit) {
          SetDialogFocus(dialog, kInviteCopyButtonId);
          return 0;
        }
        if (message.event != DialogEvent::kCommand) return 0;
        if (message.id == kInviteCopyButtonId) {
          // The clipboard is the display's; without one the code stays in the edit to select.
          if (SDL_WasInit(SDL_INIT_VIDEO) == 0) SDL_InitSubSystem(SDL_INIT_VIDEO);
          // Copies the caller's string, not the edit's text, so typing in the box does not change
          // what is copied. The dialog stays open afterwards.
          SDL_SetClipboardText(code.c_str());
        } else if (message.id == IDOK || message.id == IDCANCEL) {
          // Cancel ends with IDOK too, since nobody looks at this dialog's result.
          EndDialog(dialog, IDOK);
        }
        return 1;
      },
      0);
}

}  // namespace sorumedo::session
