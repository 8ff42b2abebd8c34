// The scene dispatcher: the message loop calls it whenever no window message waits, and it
// runs one call of the scene that SceneCode names.
#pragma once

namespace sorumedo {

class Devices;
struct AppSettingsRecord;

// 1: quit (SceneCode 5, then the main window is destroyed); 41 the battle frame; any other
// value: the installed shell's scene of that number (GameShell::RunScene: 7 NetWait, 50 the
// results, 70 the entry scene, 80 DisplayMake in the game's own shell).
// Each scene call holds GameLock() for its whole run and is handed the devices it reads, draws
// on and plays through, and the app's settings record (the step clock, the joystick flag, the
// screen mode; the main window that the quit closes).
void SceneDispatch(Devices& devices, AppSettingsRecord& settings);

}  // namespace sorumedo
