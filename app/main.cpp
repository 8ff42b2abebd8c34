// The program's entry point: the command line becomes one text (exactly "lobby" when a lobby
// started the game), the game's shell is installed and start-up runs. A link
// sorumedo://join/CODE (the desktop opens the game with it) starts the game straight into the
// join of the host whose invite code it is, as a lobby would start it. A battle recording (a
// file ending in .smr, or its file:// link: the desktop opens the game with one) is played.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/game_hooks.h"
#include "app/winmain.h"
#include "platform/lobby/launch_settings.h"
#include "platform/session/invite_code.h"

namespace {

bool StartFromJoinLink(std::string_view link) {
  constexpr std::string_view kPrefix = "sorumedo://join/";
  if (link.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view text = link.substr(kPrefix.size());
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  sorumedo::session::InviteCode code;
  if (sorumedo::session::DecodeInviteCode(text, &code) !=
      sorumedo::session::InviteCodeError::kNone) {
    std::fprintf(stderr, "sorumedo: the link holds no invite code: %.*s\n",
                 static_cast<int>(link.size()), link.data());
    return false;
  }
  const char* user = std::getenv("USER");
  const std::string player =
      user != nullptr && sorumedo::IsValidName(user) ? std::string(user) : "Player";
  setenv(sorumedo::kLobbySessionVar, "Sorumedo", 1);  // a code names one host, whatever its name
  setenv(sorumedo::kLobbyPlayerVar, player.c_str(), 1);
  setenv(sorumedo::kLobbyCreateVar, "0", 1);
  setenv(sorumedo::kLobbyProviderVar, "internet", 1);
  setenv(sorumedo::kLobbyAddressVar, sorumedo::session::EncodeInviteCode(code).c_str(), 1);
  return true;
}

// "--replay PATH" for a recording the desktop hands over, as a path or a file:// link ("" when
// the argument is neither).
std::string ReplayOfArgument(std::string_view argument) {
  constexpr std::string_view kFile = "file://";
  constexpr std::string_view kExtension = ".smr";
  std::string path(argument);
  if (argument.substr(0, kFile.size()) == kFile) {
    // The link's path, its %XX escapes undone (the desktop writes spaces as %20).
    path.clear();
    for (size_t i = kFile.size(); i < argument.size(); ++i) {
      if (argument[i] == '%' && i + 2 < argument.size()) {
        const std::string hex(argument.substr(i + 1, 2));
        char* end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        if (end == hex.c_str() + 2 && value > 0) {
          path += static_cast<char>(value);
          i += 2;
          continue;
        }
      }
      path += argument[i];
    }
  }
  if (path.size() <= kExtension.size() ||
      path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
    return {};
  }
  return "--replay " + path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  if (argc == 2 && StartFromJoinLink(argv[1])) commandLine = "lobby";
  if (argc == 2 && commandLine != "lobby") {
    if (const std::string replay = ReplayOfArgument(argv[1]); !replay.empty()) commandLine = replay;
  }
  static int module = 0;  // the program's own resources are the embedded ones
  // Before anything of the game runs: the lower floors ask this shell for what is above them.
  sorumedo::InstallGameHooks();
  return sorumedo::WinMain(&module, nullptr, commandLine.c_str(), 1);
}
