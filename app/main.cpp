// The program's entry point: the command line becomes one text (exactly "lobby" when a lobby
// started the game), the game's shell is installed and start-up runs.
#include <string>

#include "app/game_hooks.h"
#include "app/winmain.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  static int module = 0;  // the program's own resources are the embedded ones
  // Before anything of the game runs: the lower floors ask this shell for what is above them.
  sorumedo::InstallGameHooks();
  return sorumedo::WinMain(&module, nullptr, commandLine.c_str(), 1);
}
