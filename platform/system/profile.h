// The settings file: keys of one section of an INI file, read and written without touching the
// rest of the file (other keys, other sections, comments). A save writes a temporary file in the
// same folder and renames it over the old one, under a lock file, so a crash or two programs
// saving at once leave the old file or the new one, never half of either.
//
//   ProfileValues values;
//   std::string error;
//   if (ReadProfileSection(ProfilePath(), "そるめーど", &values, &error) == ProfileStatus::kBroken)
//     ReportSomewhere(error);
//   int32_t mode = ProfileInt(values, "ScreenMode", 0);
//   WriteProfileKeys(ProfilePath(), "そるめーど", {{"ScreenMode", "1"}}, &error);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sorumedo {

// The game's file: $XDG_CONFIG_HOME/sorumedo/HOLVEN.INI, or ~/.config/sorumedo/HOLVEN.INI.
// Empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string ProfilePath();

// Key names compare without regard to ASCII letter case, as the INI functions do.
struct ProfileKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using ProfileValues = std::map<std::string, std::string, ProfileKeyLess>;

enum class ProfileStatus {
  kRead,     // the file was read (the section may still be missing)
  kMissing,  // there is no file yet
  kBroken,   // the file exists but cannot be read or parsed; *error says why
};

// Reads every key of section into *values (cleared first).
ProfileStatus ReadProfileSection(const std::string& path, const std::string& section,
                                 ProfileValues* values, std::string* error);

// The same from a file's text (the fuzz target and WriteProfileKeys share them).
ProfileStatus ParseProfileSection(const std::string& text, const std::string& section,
                                  ProfileValues* values, std::string* error);
// The text with these keys of section set and everything else kept; a text that cannot be
// parsed gives one with only these keys. Control characters in keys and values (line breaks
// above all, which would start keys of their own) are written as blanks, bytes that are not
// UTF-8 as '?'. False when the text cannot be formatted.
bool MergeProfileKeys(const std::string& text, const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      std::string* merged);

// Sets these keys of section (in this order for new keys), keeping everything else of the
// file (through MergeProfileKeys); creates the folder and the file when missing. A file that cannot be parsed is replaced
// by one holding only these keys. False with *error when nothing could be written (the old file
// is then left as it was).
bool WriteProfileKeys(const std::string& path, const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      std::string* error);

// A key's text, or fallback when it is missing.
std::string ProfileString(const ProfileValues& values, const std::string& key,
                          const std::string& fallback);
// A key as an integer the way the INI functions read one: leading blanks, an optional sign and
// decimal digits up to the first other character ("12ab" is 12, "ab" is 0); fallback when the
// key is missing. Values beyond 32 bits wrap as the digits are read.
int32_t ProfileInt(const ProfileValues& values, const std::string& key, int32_t fallback);

}  // namespace sorumedo
