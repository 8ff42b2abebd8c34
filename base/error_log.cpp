// The failure hook. Each report becomes one line "<UTC time stamp> <message> <number>" appended
// to softerr.log; the line is built in a fixed buffer (no allocation, nothing that can throw)
// and handed to the kernel in one write on a file opened for appending, under a lock, so two
// threads never mix or lose lines. When the log cannot be written the line goes to standard
// error instead. Control characters in a message are escaped, so a message can never make a
// second line of its own.
//
// The log is bounded: a line that would take the file past kLogLimitBytes first moves it to
// softerr.log.1 (replacing the one before), so at most two files' worth is kept and the oldest
// lines rotate away. A report repeated within kRepeatWindowMs of its last written line (a
// picture's error, 60 times a second) is counted instead of written; its count is written with
// it when it comes again after the window, when a newer line takes its place among the
// remembered ones, or when the program ends.
#include "base/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <cerrno>
#include <cstdint>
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
constexpr const char kRotatedSuffix[] = ".1";
constexpr int64_t kLogLimitBytes = 2 << 20;  // 2 MiB a file
constexpr int64_t kRepeatWindowMs = 10000;
constexpr size_t kRemembered = 16;  // reports whose repeats are counted

// A report lately written, and how often it came again since (under the log's lock).
struct Remembered {
  char body[kLineBytes];  // the line without its time stamp and newline
  size_t length = 0;
  int64_t writtenMs = 0;
  uint64_t writtenAs = 0;  // the how-manieth line written: the smallest is pushed out first
  uint32_t repeats = 0;
};

// What the log has written lately, with the limits the tests may lower, and the lock that lets
// one line at a time into the file or onto standard error; the file's size is not the
// process's to own, so every write looks at it.
struct LogState {
  std::mutex lock;
  Remembered remembered[kRemembered];
  uint64_t linesWritten = 0;
  int64_t limitBytes = kLogLimitBytes;
  ErrorLogClock clock = nullptr;
  bool flushAtExit = false;
};
// Process-wide: ErrorLog is the failure hook every floor and thread calls with no context of
// ours (a handler on the receive thread, a library's callback, the exit's flush), so its lines
// and their lock are the process's.
LogState logState;

int64_t NowMs() {
  if (logState.clock != nullptr) return logState.clock();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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

// The stamp's length, and room for a repeat count after the number.
constexpr size_t kStampBytes = 32;
constexpr size_t kCountBytes = 48;

// "<message> <number>": the part of a line that tells two reports apart.
size_t BuildBody(char* buffer, const char* message, uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%u", number);
  // Leave room for the stamp, " <number>", a count and the newline, so a long message is cut,
  // never the number.
  const size_t room = kLineBytes - kStampBytes - kCountBytes - 1;
  LineBuilder line{buffer, room - std::strlen(digits) - 1};
  line.PutEscaped(message);
  if (line.truncated && line.length >= 3) {
    std::memcpy(buffer + line.length - 3, "...", 3);
  }
  line.capacity = room;
  line.Put(' ');
  line.Put(digits);
  return line.length;
}

// "<stamp> <body>[ (repeated N more times)]\n" into buffer (kLineBytes).
size_t BuildLine(char* buffer, const char* body, size_t length, uint32_t repeats) {
  LineBuilder line{buffer, kLineBytes - 1};
  PutTimeStamp(line);
  line.Put(' ');
  for (size_t i = 0; i < length; ++i) line.Put(body[i]);
  if (repeats > 0) {
    char count[kCountBytes];
    std::snprintf(count, sizeof(count), " (repeated %u more times)", repeats);
    line.Put(count);
  }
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

// The log opened for appending and locked against the other copies of the game that write it
// (one desktop often runs several): -1 when it cannot be opened. A file another copy moved away
// while this one waited for the lock is let go and the log opened again.
int OpenLockedLog(const char* path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return fd;  // no lock to be had: write unlocked rather than not at all
    }
    struct stat opened {}, named {};
    if (fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      return fd;
    }
    close(fd);
  }
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
}

void WriteLine(const char* line, size_t size) {
  char path[kPathBytes];
  bool written = false;
  if (PrepareLogPath(path)) {
    int fd = OpenLockedLog(path);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0 &&
        info.st_size + static_cast<int64_t>(size) > logState.limitBytes) {
      // The oldest lines rotate away: the full file becomes the one kept beside it.
      char rotated[kPathBytes];
      if (std::strlen(path) + sizeof(kRotatedSuffix) <= sizeof(rotated)) {
        std::snprintf(rotated, sizeof(rotated), "%s%s", path, kRotatedSuffix);
        if (rename(path, rotated) == 0) {
          close(fd);
          fd = OpenLockedLog(path);
        }
      }
    }
    if (fd >= 0) {
      written = WriteAll(fd, line, size);
      close(fd);
    }
  }
  if (!written) WriteAll(STDERR_FILENO, line, size);
}

void WriteRemembered(const Remembered& entry) {
  char line[kLineBytes];
  WriteLine(line, BuildLine(line, entry.body, entry.length, entry.repeats));
}

// Writes the counts still owed (under logState.lock).
void FlushRepeatsLocked() {
  for (Remembered& entry : logState.remembered) {
    if (entry.length > 0 && entry.repeats > 0) {
      WriteRemembered(entry);
      entry.repeats = 0;
    }
  }
}

void FlushAtExit() { FlushErrorLog(); }

// Writes the report, or counts it when it came within the window of its last line (under
// logState.lock).
void LogLocked(const char* body, size_t length) {
  const int64_t now = NowMs();
  Remembered* same = nullptr;
  Remembered* oldest = &logState.remembered[0];
  for (Remembered& entry : logState.remembered) {
    if (entry.length == length && std::memcmp(entry.body, body, length) == 0) same = &entry;
    if (entry.length == 0 || (oldest->length != 0 && entry.writtenAs < oldest->writtenAs))
      oldest = &entry;
  }
  if (same != nullptr && now - same->writtenMs < kRepeatWindowMs) {
    same->repeats += 1;
    return;
  }
  if (same == nullptr) {
    // A newer report takes the place of the one written longest ago, whose count goes out
    // first.
    if (oldest->length > 0 && oldest->repeats > 0) WriteRemembered(*oldest);
    same = oldest;
    std::memcpy(same->body, body, length);
    same->length = length;
    same->repeats = 0;
  }
  // The count of what came since its last line goes out with it: one line for many.
  same->writtenMs = now;
  same->writtenAs = ++logState.linesWritten;
  WriteRemembered(*same);
  same->repeats = 0;
  if (!logState.flushAtExit) {
    logState.flushAtExit = true;
    std::atexit(&FlushAtExit);
  }
}

}  // namespace

void FlushErrorLog() {
  std::lock_guard<std::mutex> guard(logState.lock);
  FlushRepeatsLocked();
}

void SetErrorLogLimitsForTesting(int64_t limitBytes, ErrorLogClock clock) {
  std::lock_guard<std::mutex> guard(logState.lock);
  FlushRepeatsLocked();
  for (Remembered& entry : logState.remembered) entry = Remembered{};
  logState.limitBytes = limitBytes > 0 ? limitBytes : kLogLimitBytes;
  logState.clock = clock;
}

void ErrorLog(const char* message, uint32_t number) {
  if (message == nullptr) message = "";
  char body[kLineBytes];
  const size_t length = BuildBody(body, message, number);
  {
    std::lock_guard<std::mutex> guard(logState.lock);
    LogLocked(body, length);
  }

  // The shell sees it too, outside the write lock: it may report itself.
  try {
    CurrentShell()->ErrorReported(message, number);
  } catch (...) {
    // A shell's failure must not reach the reporting caller.
  }
}

}  // namespace sorumedo
