// Scene 7, the host's start synchronisation: it waits until every participant has answered its
// PlayerInitData with StartSync, then marks the group's battle as running and sends GameStart.
#pragma once

#include "match/scenes.h"  // NetWait
