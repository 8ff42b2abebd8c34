// The failure hook. Each report becomes one line "<UTC time stamp> <message> <number>" appended
// to softerr.log; the line is built in a fixed buffer (no allocation, nothing that can throw)
// and handed to the kernel in one write on a file opened for appending, under a lock, so two
// threads never mix or lose lines. When the log cannot be written the line goes to standard
// error instead. Control characters in a message are escaped, so a message can never make a
// second line of its own.
#include "base/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/game_shell.h"

namespace sorumedo {
namespace {

constexpr size_t kLineBytes = 2048;
constexpr size_t kPathBytes = 4096;
constexpr const char kLogFolder[] = "/sorumedo";
constexpr const char kLogName[] = "/softerr.log";

// One line at a time into the file or onto standard error. Process-wide: any thread may report,
// through ErrorLog, which takes no context.
std::mutex writeLock;

// A bounded text builder on a caller's buffer; keeps room for the final newline.
struct LineBuilder {
  char* buffer;
  size_t capacity;  // bytes usable before the newline
  size_t length = 0;
  bool truncated = false;

  void Put(char c) {
    if (length < capacity) {
      buffer[length++] = c;
    } else {
      truncated = true;
    }
  }
  void Put(const char* text) {
    for (; *text != '\0'; ++text) Put(*text);
  }
  // Copies a message, writing control characters and backslashes as escapes.
  void PutEscaped(const char* text) {
    static const char kHex[] = "0123456789abcdef";
    for (; *text != '\0'; ++text) {
      const unsigned char c = static_cast<unsigned char>(*text);
      if (c == '\\') {
        Put("\\\\");
      } else if (c == '\n') {
        Put("\\n");
      } else if (c == '\r') {
        Put("\\r");
      } else if (c == '\t') {
        Put("\\t");
      } else if (c < 0x20 || c == 0x7f) {
        Put("\\x");
        Put(kHex[c >> 4]);
        Put(kHex[c & 15]);
      } else {
        Put(static_cast<char>(c));
      }
    }
  }
};

// "2026-12-18T11:41:18.123Z"
void PutTimeStamp(LineBuilder& line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  const int n = std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ",
                              utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                              utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
  if (n > 0) line.Put(text);
}

size_t BuildLine(char* buffer, const char* message, uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%u", number);
  // Leave room for " <number>\n" so a long message is cut, never the number.
  LineBuilder line{buffer, kLineBytes - 1 - std::strlen(digits) - 1};
  PutTimeStamp(line);
  line.Put(' ');
  line.PutEscaped(message);
  if (line.truncated && line.length >= 3) {
    std::memcpy(buffer + line.length - 3, "...", 3);
  }
  line.capacity = kLineBytes - 1;
  line.Put(' ');
  line.Put(digits);
  buffer[line.length++] = '\n';
  return line.length;
}

bool Append(char* path, size_t length, const char* text) {
  const size_t more = std::strlen(text);
  if (length + more + 1 > kPathBytes) return false;
  std::memcpy(path + length, text, more + 1);
  return true;
}

// Makes every missing folder of path (an absolute path), owner-only like other state folders.
bool MakeFolders(char* path) {
  for (char* p = path + 1;; ++p) {
    if (*p != '/' && *p != '\0') continue;
    const char saved = *p;
    *p = '\0';
    const bool ok = mkdir(path, 0700) == 0 || errno == EEXIST;
    *p = saved;
    if (!ok) return false;
    if (saved == '\0') break;
  }
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Fills path with the log file's name and makes its folder; false when there is no usable one.
bool PrepareLogPath(char* path) {
  size_t length = 0;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    if (!Append(path, 0, state)) return false;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    if (!Append(path, 0, home) || !Append(path, std::strlen(path), "/.local/state")) {
      return false;
    }
  }
  length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
  if (!Append(path, length, kLogFolder)) return false;
  if (!MakeFolders(path)) return false;
  return Append(path, std::strlen(path), kLogName);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteLine(const char* line, size_t size) {
  char path[kPathBytes];
  bool written = false;
  if (PrepareLogPath(path)) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      written = WriteAll(fd, line, size);
      close(fd);
    }
  }
  if (!written) WriteAll(STDERR_FILENO, line, size);
}

}  // namespace

void ErrorLog(const char* message, uint32_t number) {
  if (message == nullptr) message = "";
  char line[kLineBytes];
  const size_t size = BuildLine(line, message, number);
  {
    std::lock_guard<std::mutex> guard(writeLock);
    WriteLine(line, size);
  }

  // The shell sees it too, outside the write lock: it may report itself.
  try {
    CurrentShell()->ErrorReported(message, number);
  } catch (...) {
    // A shell's failure must not reach the reporting caller.
  }
}

}  // namespace sorumedo
