// The start-up wiring of the lower layers' call-outs: the dispatcher's scene table, the
// battle's sounds and messages and the receive thread's message handlers (the message loop's
// own hooks are app/main_loop.h). Each lower piece owns its interface; the shell fills them
// all here.
#pragma once

namespace sorumedo {

// Installs the game's own hooks (again); run before the message loop and the session start.
void InstallGameHooks();

// The battle's game-end report: the host writes the group data, the others tell the host.
void ReportBattleEnd();

}  // namespace sorumedo
