#include "app/launcher.h"

namespace sorumedo {
namespace {
Launcher installed = nullptr;
}  // namespace

const char kNoLauncherText[] =
    "sorumedo: a match is started through the lobby, for example\n"
    "  build/release/tools/lobby/lobby --program build/release/sorumedo -n 2\n"
    "for two players in two windows on this computer, or\n"
    "  scripts/play.sh\n"
    "which builds the game first. See README.md (\"Play\") for players on two machines.\n";

void SetLauncher(Launcher launcher) { installed = launcher; }
bool HasLauncher() { return installed != nullptr; }
int32_t RunLauncher() { return installed != nullptr ? installed() : 0; }

}  // namespace sorumedo
