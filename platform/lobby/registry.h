// Application registrations of the lobby: one small text file per application, named after
// its GUID, in $XDG_DATA_HOME/sorumedo/lobby/ (default ~/.local/share/sorumedo/lobby/).
// The files are outside input: they are read with a size limit and every value is checked.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lobby/directplay_lobby.h"

namespace sorumedo {

struct Registration {
  std::string name;
  Guid application{};
  std::string fileName;          // no directory part
  std::string commandLine;       // one argument for the program; may be empty
  std::string path;              // absolute directory, or empty for the root directory
  std::string currentDirectory;  // absolute, or empty for the program's directory
  std::string description;
};

constexpr size_t kMaxRegistrationFileBytes = 16 * 1024;
constexpr size_t kMaxRegistrationPathBytes = 4096;

// The folder of the registration files; empty when neither XDG_DATA_HOME nor HOME gives one.
std::filesystem::path RegistrationFolder();
// The file that holds the registration of an application.
std::filesystem::path RegistrationFile(const Guid& application);

bool ValidateRegistration(const Registration& registration, std::string* error);
std::string FormatRegistration(const Registration& registration);
bool ParseRegistration(std::string_view text, Registration* out, std::string* error);

// Writes (or replaces) the registration; the file is written beside and renamed into place.
HRESULT SaveRegistration(const Registration& registration);
// DPERR_UNKNOWNAPPLICATION when there is none.
HRESULT RemoveRegistration(const Guid& application);
// Every readable registration, sorted by name; files that fail to parse are skipped and
// described in *problems.
std::vector<Registration> ListRegistrations(std::vector<std::string>* problems);
// By GUID ("{...}") or by name (exact, case-sensitive). False with a reason when there is
// none, or when a name matches more than one registration.
bool FindRegistration(std::string_view nameOrGuid, Registration* out, std::string* error);

// The program a registration starts: path + "/" + file name.
std::string RegistrationProgram(const Registration& registration);
// The directory it starts in: the current directory, else the program's directory.
std::string RegistrationWorkingDirectory(const Registration& registration);

}  // namespace sorumedo
