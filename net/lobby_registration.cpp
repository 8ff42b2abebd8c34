/*
 * Registers the running program with the lobby and removes it again. Each call makes its own lobby
 * object, uses it for one request and releases it before returning; registration also needs the
 * program's path, split into directory and file name.
 */
#include "net/lobby_registration.h"

#include <unistd.h>

#include <vector>

#include "platform/lobby/directplay_lobby.h"

namespace sorumedo {
namespace {

// The running program's full path; empty when it cannot be read.
std::string ProgramPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink cuts a long path without an error and adds no terminator, so a full buffer may hold
    // a cut path. Only a shorter result is taken; otherwise the buffer doubles, from 4096 bytes up
    // to 1 MiB.
    if (static_cast<size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(length));
    }
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool SplitProgramPath(const std::string& path, std::string* directory, std::string* fileName) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  *directory = path.substr(0, slash);
  *fileName = path.substr(slash + 1);
  return true;
}

uint32_t RegisterLobby(const char* applicationName, const char* description,
                       const Guid& application, LobbyFactory factory) {
  IDirectPlayLobby3A* lobby = nullptr;
  if (CreateDirectPlayLobby(&lobby, factory) < 0 || lobby == nullptr) return 1;
  std::string directory;
  std::string fileName;
  // An unreadable path arrives here empty, has no slash and so also returns 2.
  if (!SplitProgramPath(ProgramPath(), &directory, &fileName)) {
    lobby->Release();
    return 2;
  }
  ApplicationDesc desc{};
  desc.flags = 0;
  desc.applicationName = applicationName;
  desc.application = application;
  // desc only points into fileName and directory, so both must outlive the RegisterApplication
  // call.
  desc.fileName = fileName.c_str();
  desc.commandLine = "lobby";
  desc.path = directory.c_str();
  desc.currentDirectory = directory.c_str();
  desc.description = description;
  const HRESULT result = lobby->RegisterApplication(0, &desc);
  lobby->Release();
  return result < 0 ? 3 : 0;
}

uint32_t UnregisterLobby(const Guid& application, LobbyFactory factory) {
  IDirectPlayLobby3A* lobby = nullptr;
  if (CreateDirectPlayLobby(&lobby, factory) < 0 || lobby == nullptr) return 1;
  const HRESULT result = lobby->UnregisterApplication(0, application);
  lobby->Release();
  return result < 0 ? 2 : 0;
}

}  // namespace sorumedo
