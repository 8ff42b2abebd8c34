/*
 * Lets the player pick one kept recording in a modal dialog and hands back its path. The
 * recordings are read once, before the dialog opens, and the dialog procedure fills the list box
 * from that snapshot. A row's index is therefore also its index in the snapshot, which is how a
 * selection is turned back into a path. The result travels through a shared string that stays
 * empty unless a playable row is accepted.
 */
#include "app/replay_list.h"

#include <cstdio>
#include <memory>

namespace sorumedo {

DialogTemplate ReplayListTemplate() {
  DialogTemplate t{.title = "リプレイ",
                   .cx = 300,
                   .cy = 170,
                   .fontFace = "ＭＳ 明朝",
                   .fontPoints = 10,
                   .style = kDialogCenter};
  t.controls = {
      {-1, ControlKind::kStatic, 0, {10, 8, 280, 8}, "記録された対戦（新しい順）"},
      {kReplayListId, ControlKind::kListBox,
       kStyleTabStop | kStyleVScroll | kStyleBorder | kStyleNotify, {10, 20, 280, 120}, ""},
      {kReplayPlayId, ControlKind::kPushButton, kStyleTabStop | kStyleDefault, {170, 147, 55, 16},
       "再生"},
      {kReplayCloseId, ControlKind::kPushButton, kStyleTabStop, {235, 147, 55, 16}, "閉じる"},
  };
  return t;
}

std::string ReplayListLine(const ReplayListEntry& entry) {
  char head[96];
  // Rounded before the split into minutes and seconds, so 59.6 becomes 60 and shows as 1:00, not
  // 0:60.
  const int seconds = static_cast<int>(entry.seconds + 0.5);
  if (entry.mapNo >= 0) {
    std::snprintf(head, sizeof(head), "%s  マップ %d  %d:%02d  ", entry.date.c_str(),
                  entry.mapNo + 1, seconds / 60, seconds % 60);
  } else {
    std::snprintf(head, sizeof(head), "%s  ", entry.date.c_str());
  }
  // The names are joined outside the fixed buffer, so its 96 bytes never cut them short.
  std::string line = head + entry.players;
  if (!entry.problem.empty()) line += "  (" + entry.problem + ")";
  return line;
}

std::string ChooseReplay(DialogHandle owner, const std::string& directory) {
  auto list = std::make_shared<std::vector<ReplayListEntry>>(ListReplays(directory));
  auto chosen = std::make_shared<std::string>();
  auto play = [list, chosen](DialogHandle dialog) {
    // With no recordings the placeholder text is row 0 while the snapshot's size is 0, so the
    // upper bound rejects it. The disabled button alone would not do, since IDOK and a double
    // click also lead here.
    const int32_t at = GetListSelection(dialog, kReplayListId);
    if (at < 0 || at >= static_cast<int32_t>(list->size())) return;
    // A file whose header could not be read has nothing to play.
    if ((*list)[static_cast<size_t>(at)].mapNo < 0) return;
    *chosen = (*list)[static_cast<size_t>(at)].path;
    EndDialog(dialog, 1);
  };
  RunDialog(
      ReplayListTemplate(), owner,
      [list, play](DialogHandle dialog, const DialogMessage& message) -> intptr_t {
        switch (message.event) {
          case DialogEvent::kInit:
            ResetListItems(dialog, kReplayListId);
            // Keep this order and add no other rows before these, or play picks the wrong
            // recording.
            for (const ReplayListEntry& entry : *list)
              AddListItem(dialog, kReplayListId, ReplayListLine(entry));
            if (list->empty()) {
              AddListItem(dialog, kReplayListId, "記録された対戦はまだありません");
              EnableDialogItem(dialog, kReplayPlayId, false);
            } else {
              SetListSelection(dialog, kReplayListId, 0);
            }
            return 1;
          case DialogEvent::kCommand:
            if (message.id == kReplayPlayId || message.id == IDOK ||
                (message.id == kReplayListId &&
                 message.notification == Notification::kDoubleClicked)) {
              play(dialog);
            } else if (message.id == kReplayCloseId || message.id == IDCANCEL) {
              EndDialog(dialog, 0);
            }
            return 1;
          default:
            return 0;
        }
      },
      0);
  return *chosen;
}

}  // namespace sorumedo
