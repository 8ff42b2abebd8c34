#include "platform/system/profile.h"

// Texts are UTF-8 end to end; the file is checked for valid UTF-8 before it is parsed.
#define SI_NO_CONVERSION
// The packaged header keeps its template bodies behind this switch; this is the one user.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system/utf8.h"

namespace sorumedo {
namespace {

// A settings file is a few hundred bytes; anything this large is not one.
constexpr size_t kMaxProfileBytes = 1024 * 1024;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// U+FEFF in UTF-8.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Reads the whole file. kMissing when it does not exist.
ProfileStatus ReadWhole(const std::string& path, std::string* text, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ProfileStatus::kMissing;
    *error = path + ": " + std::strerror(errno);
    return ProfileStatus::kBroken;
  }
  text->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = path + ": " + std::strerror(errno);
      close(fd);
      return ProfileStatus::kBroken;
    }
    if (got == 0) break;
    text->append(buffer, static_cast<size_t>(got));
    if (text->size() > kMaxProfileBytes) {
      *error = path + ": larger than " + std::to_string(kMaxProfileBytes) + " bytes";
      close(fd);
      return ProfileStatus::kBroken;
    }
  }
  close(fd);
  return ProfileStatus::kRead;
}

// Parses text into ini. kBroken with *error when it is not a text of lines in UTF-8.
ProfileStatus Parse(const std::string& text, CSimpleIniA* ini, std::string* error) {
  if (text.find('\0') != std::string::npos || !IsUtf8(text)) {
    *error = "not a UTF-8 text file";
    return ProfileStatus::kBroken;
  }
  // A byte-order mark belongs in front of the first line only: the parser skips it there, and a
  // save writes one there, so one further on (the start of a key's name, say) would change
  // what the file says once it is saved.
  const bool byteOrderMark = text.compare(0, 3, kByteOrderMark) == 0;
  if (text.find(kByteOrderMark, byteOrderMark ? 3 : 0) != std::string::npos) {
    *error = "a byte-order mark after the start";
    return ProfileStatus::kBroken;
  }
  // A section line must close on its own line ("[name]"); the parser would otherwise take the
  // lines after an unclosed "[" into the section's name.
  for (size_t start = byteOrderMark ? 3 : 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);  // the parser ends lines at either
    if (end == std::string::npos) end = text.size();
    const size_t first = text.find_first_not_of(" \t", start);
    if (first < end && text[first] == '[' && text.find(']', first) >= end) {
      *error = "a section line without its ']'";
      return ProfileStatus::kBroken;
    }
    start = end + 1;
  }
  if (ini->LoadData(text) < 0) {
    *error = "cannot be parsed";
    return ProfileStatus::kBroken;
  }
  return ProfileStatus::kRead;
}

void Configure(CSimpleIniA* ini) {
  ini->SetUnicode(true);
  ini->SetMultiKey(false);
  ini->SetSpaces(false);
}

// A key or value is one line of UTF-8 text: line breaks and other control characters would
// start a line of their own (another key, another section), so they become blanks, and a byte
// that is no part of a UTF-8 character (which would make the file unreadable) becomes '?'; a
// byte-order mark is left out.
std::string OneLine(const std::string& text) {
  std::string line;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      line += '?';
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      line += ' ';
    } else if (text.compare(i, length, kByteOrderMark) == 0) {
      // Invisible, and a file may hold one only in front of its first line.
    } else {
      line.append(text, i, length);
    }
    i += length;
  }
  return line;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool ProfileKeyLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string ProfilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    return std::string();
  }
  return base + "/sorumedo/HOLVEN.INI";
}

ProfileStatus ParseProfileSection(const std::string& text, const std::string& section,
                                  ProfileValues* values, std::string* error) {
  values->clear();
  CSimpleIniA ini;
  Configure(&ini);
  if (Parse(text, &ini, error) != ProfileStatus::kRead) return ProfileStatus::kBroken;
  CSimpleIniA::TNamesDepend keys;
  ini.GetAllKeys(section.c_str(), keys);
  for (const auto& key : keys) {
    const char* value = ini.GetValue(section.c_str(), key.pItem, nullptr);
    if (value != nullptr) (*values)[key.pItem] = value;
  }
  return ProfileStatus::kRead;
}

ProfileStatus ReadProfileSection(const std::string& path, const std::string& section,
                                 ProfileValues* values, std::string* error) {
  values->clear();
  std::string text;
  const ProfileStatus status = ReadWhole(path, &text, error);
  if (status != ProfileStatus::kRead) return status;
  const ProfileStatus parsed = ParseProfileSection(text, section, values, error);
  if (parsed == ProfileStatus::kBroken) *error = path + ": " + *error;
  return parsed;
}

bool MergeProfileKeys(const std::string& text, const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      std::string* merged) {
  CSimpleIniA ini;
  Configure(&ini);
  std::string ignored;
  if (Parse(text, &ini, &ignored) != ProfileStatus::kRead) {
    ini.Reset();  // a broken file gives way to one with only these keys
  }
  for (const auto& [key, value] : keys) {
    ini.SetValue(section.c_str(), OneLine(key).c_str(), OneLine(value).c_str());
  }
  merged->clear();
  return ini.Save(*merged) >= 0;
}

namespace {

// Every save writes "<file>.XXXXXX" (six letters or digits) beside the file under the lock and
// renames or removes it before letting go, so one found under the lock is what a save that was
// killed left: it is removed.
void RemoveLeftTemporaries(const std::string& path) {
  const std::string folder = Folder(path);
  const std::string prefix = path.substr(path.find_last_of('/') + 1) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool temporary = true;
    for (size_t i = prefix.size(); i < name.size(); ++i)
      temporary = temporary && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    if (!temporary) continue;
    const std::string left = folder + "/" + name;
    struct stat info {};
    if (lstat(left.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(left.c_str());
  }
  closedir(dir);
}

}  // namespace

bool WriteProfileKeys(const std::string& path, const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys,
                      std::string* error) {
  if (path.empty()) {
    *error = "no folder for the settings file (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  const std::string folder = Folder(path);
  if (!MakeFolders(folder)) {
    *error = folder + ": " + std::strerror(errno);
    return false;
  }
  // One writer at a time: the read, the change and the rename happen under the lock, so two
  // programs saving at once both keep each other's keys.
  const std::string lockPath = path + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    *error = lockPath + ": " + std::strerror(errno);
    return false;
  }
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }

  RemoveLeftTemporaries(path);

  std::string text;
  std::string ignored;
  if (ReadWhole(path, &text, &ignored) != ProfileStatus::kRead) text.clear();
  std::string data;
  bool ok = MergeProfileKeys(text, section, keys, &data);

  std::string temporary = path + ".XXXXXX";
  const int fd = ok ? mkstemp(temporary.data()) : -1;
  if (fd < 0) {
    *error = ok ? temporary + ": " + std::strerror(errno) : path + ": cannot be formatted";
    ok = false;
  } else {
    ok = WriteAll(fd, data) && fsync(fd) == 0;
    if (!ok) *error = temporary + ": " + std::strerror(errno);
    if (close(fd) != 0 && ok) {
      *error = temporary + ": " + std::strerror(errno);
      ok = false;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
      *error = path + ": " + std::strerror(errno);
      ok = false;
    }
    if (!ok) unlink(temporary.c_str());
  }
  if (ok) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  close(lock);
  return ok;
}

std::string ProfileString(const ProfileValues& values, const std::string& key,
                          const std::string& fallback) {
  const auto found = values.find(key);
  return found != values.end() ? found->second : fallback;
}

int32_t ProfileInt(const ProfileValues& values, const std::string& key, int32_t fallback) {
  const auto found = values.find(key);
  if (found == values.end()) return fallback;
  const std::string& text = found->second;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace sorumedo
