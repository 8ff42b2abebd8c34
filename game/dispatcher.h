// The scene dispatcher: the message loop calls it whenever no window message waits, and it
// runs one call of the scene that SceneCode names.
#pragma once

namespace sorumedo {

class Devices;

// 1: quit (SceneCode 5, then the main window is destroyed); 7 NetWait; 41 the battle frame;
// 50 the results; 70 the entry scene; 80 DisplayMake; any other value: nothing.
// Each scene call holds GameLock() for its whole run and is handed the devices it reads, draws
// on and plays through.
void SceneDispatch(Devices& devices);

// The scenes above the battle core that the dispatcher runs; the shell fills the table at
// start-up (an empty entry: the scene does nothing). Set before the message loop runs.
struct SceneTable {
  void (*netWait)(Devices&) = nullptr;      // 7
  void (*results)(Devices&) = nullptr;      // 50
  void (*entry)(Devices&) = nullptr;        // 70
  void (*displayMake)(Devices&) = nullptr;  // 80
};
void SetSceneTable(const SceneTable& table);

}  // namespace sorumedo
