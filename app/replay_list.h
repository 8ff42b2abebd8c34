// The launcher's "リプレイ": the kept recordings with date, map, players and length, newest
// first; 再生 (or a double click) plays the chosen one in the game window, 閉じる goes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "replay/replay_files.h"

namespace sorumedo {

constexpr int32_t kReplayListId = 1201;
constexpr int32_t kReplayPlayId = 1202;
constexpr int32_t kReplayCloseId = 1203;

DialogTemplate ReplayListTemplate();

// One line of the list: "2027-01-02 22:15:03  マップ 5  0:42  alice, bob" (what the reader found
// wrong, after the names).
std::string ReplayListLine(const ReplayListEntry& entry);

// Shows the list of directory's recordings over owner; the path chosen to play, or "" when the
// player closed it (or nothing was kept).
std::string ChooseReplay(DialogHandle owner, const std::string& directory);

}  // namespace sorumedo
