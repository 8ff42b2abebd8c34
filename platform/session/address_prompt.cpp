/*
 * Shows the modal boxes of the Internet provider: one asks for the host's address, the other two
 * report a failed search or an unknown name. The answer is only trimmed here; whether it names a
 * reachable host is left to the caller.
 */
#include "platform/session/address_prompt.h"

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace sorumedo::session {

const char kAddressBoxTitle[] = "Internet";

// *address is written only when the player confirms; cancelling leaves it unchanged.
bool AskHostAddress(std::string* address) {
  DialogTemplate t;
  t.title = kAddressBoxTitle;
  t.cx = 170;
  t.cy = 62;
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 11;
  t.controls = {
      {-1, ControlKind::kStatic, 0, {5, 5, 160, 8}, "ホストのアドレス（空欄ならこのコンピュータ）"},
      {kAddressEditId,
       ControlKind::kEdit,
       kStyleAutoHScroll | kStyleBorder | kStyleTabStop,
       {5, 18, 160, 12},
       ""},
      {IDOK, ControlKind::kPushButton, kStyleTabStop | kStyleDefault, {70, 40, 45, 15}, "OK"},
      {IDCANCEL, ControlKind::kPushButton, kStyleTabStop, {120, 40, 45, 15}, "Cancel"},
  };
  // Lives outside the handler, which captures it by reference, so the text is still there after
  // the box has closed.
  std::string answer;
  const intptr_t result = RunDialog(
      t, nullptr,
      [&answer](DialogHandle dialog, const DialogMessage& message) -> intptr_t {
        if (message.event == DialogEvent::kInit) {
          // The same 253-byte limit that ParseConnectionData sets for a host value.
          SetEditLimit(dialog, kAddressEditId, 253);
          SetDialogFocus(dialog, kAddressEditId);
          return 0;
        }
        if (message.event != DialogEvent::kCommand) return 0;
        if (message.id == IDOK) {
          // The text is fetched before EndDialog, while the edit control still exists.
          answer = GetDialogItemText(dialog, kAddressEditId);
          EndDialog(dialog, IDOK);
        } else if (message.id == IDCANCEL) {
          EndDialog(dialog, IDCANCEL);
        }
        return 1;
      },
      0);
  if (result != IDOK) return false;
  // Spaces around a pasted address are not part of it.
  const size_t first = answer.find_first_not_of(" \t");
  const size_t last = answer.find_last_not_of(" \t");
  *address = first == std::string::npos ? "" : answer.substr(first, last - first + 1);
  return true;
}

void SayNobodyAnswers(const std::string& address, unsigned port) {
  const std::string text = "ホスト " + address + "（ポート " + std::to_string(port) +
                           "）から応答がありません。\n"
                           "ホストでセッションが作成されているか、アドレスと、"
                           "ファイアウォールが UDP を通すかを確かめてください。";
  ShowMessageBox(nullptr, text.c_str(), kAddressBoxTitle, 0);
}

void SayAddressUnknown(const std::string& address) {
  const std::string text =
      "ホスト「" + address + "」が見つかりません。アドレスを確かめてください。";
  ShowMessageBox(nullptr, text.c_str(), kAddressBoxTitle, 0);
}

}  // namespace sorumedo::session
