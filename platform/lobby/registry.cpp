/*
 * Keeps application registrations as small key=value files and finds the one to launch. Saving
 * validates a registration, formats it and renames a finished temporary file into place. Listing
 * goes the other way: each .lobby file is read under a size limit, parsed, validated again and
 * matched against its own file name. Lookup by name or GUID searches that list afresh on each
 * call, so nothing is cached between calls. An empty folder path means that the environment names
 * no place for the files, and every operation has to handle it.
 */
#include "platform/lobby/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/lobby/launch_settings.h"

namespace sorumedo {
namespace fs = std::filesystem;
namespace {

// Empty passes because both directory fields may be left out. Only the text is judged: the
// directory need not exist.
bool IsAbsoluteDirectory(const std::string& text) {
  return text.empty() || (text.front() == '/' && IsPlainText(text, kMaxRegistrationPathBytes));
}

// Refusing '/', "." and ".." keeps the program directly inside the registered path when
// RegistrationProgram joins the two.
bool IsPlainFileName(const std::string& text) {
  return IsValidName(text) && text != "." && text != ".." && text.find('/') == std::string::npos;
}

// The GUID as a file name: its hex digits and dashes, without braces.
std::string GuidFileStem(const Guid& application) {
  // Dropping the first and last character removes the braces: 38 characters of "{2BBA8761-...}"
  // leave a stem of 36.
  const std::string text = application.ToString();
  return text.substr(1, text.size() - 2);
}

// Fills *out only on success. The size is checked twice, because the file can grow between the
// size query and the read.
bool ReadSmallFile(const fs::path& file, std::string* out, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    *error = "not a regular file";
    return false;
  }
  const auto size = fs::file_size(file, ec);
  // ec is tested first because a failed file_size returns the largest possible value, which would
  // otherwise be reported as a file that is too large.
  if (ec || size > kMaxRegistrationFileBytes) {
    *error = ec ? "cannot read its size" : "larger than a registration can be";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot be opened";
    return false;
  }
  // One byte more than the limit is requested, so a file of 16385 bytes or more shows itself by
  // filling the buffer, while one of exactly 16384 still passes.
  std::string text(kMaxRegistrationFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer leaves the stream in a failed state, which is normal here;
  // gcount tells how many bytes really arrived.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxRegistrationFileBytes) {
    *error = "larger than a registration can be";
    return false;
  }
  *out = std::move(text);
  return true;
}

}  // namespace

fs::path RegistrationFolder() {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return fs::path(data) / "sorumedo" / "lobby";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return fs::path(home) / ".local" / "share" / "sorumedo" / "lobby";
  }
  return {};
}

fs::path RegistrationFile(const Guid& application) {
  // The empty folder is passed on as an empty file path; appending to it would give a path
  // relative to the working directory.
  const fs::path folder = RegistrationFolder();
  if (folder.empty()) return {};
  return folder / (GuidFileStem(application) + ".lobby");
}

// The first failing check supplies the reason. error may be null when the caller needs only the
// verdict.
bool ValidateRegistration(const Registration& r, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!IsValidName(r.name)) return fail("the application name is empty, too long or not text");
  if (r.application.IsZero()) return fail("the application GUID is zero");
  if (!IsPlainFileName(r.fileName)) return fail("the file name is not a plain file name");
  if (!IsPlainText(r.commandLine, kMaxNameBytes)) return fail("the command line is not text");
  if (!IsAbsoluteDirectory(r.path)) return fail("the path is not an absolute directory");
  if (!IsAbsoluteDirectory(r.currentDirectory)) {
    return fail("the current directory is not an absolute directory");
  }
  if (!IsPlainText(r.description, 1024)) return fail("the description is too long or not text");
  return true;
}

// Expects a validated registration: values are written without escaping, so a line break inside
// one would start a new line of the file. With every field at its length limit the text is about
// 10 KB, below the 16 KB that reading accepts.
std::string FormatRegistration(const Registration& r) {
  std::string text = "# Sorumedo lobby registration\n";
  text += "name=" + r.name + "\n";
  text += "guid=" + r.application.ToString() + "\n";
  text += "file=" + r.fileName + "\n";
  text += "commandline=" + r.commandLine + "\n";
  text += "path=" + r.path + "\n";
  text += "directory=" + r.currentDirectory + "\n";
  text += "description=" + r.description + "\n";
  return text;
}

// Collects into a local registration and moves it to *out only after validation, so a failure
// leaves the caller's object as it was.
bool ParseRegistration(std::string_view text, Registration* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (text.size() > kMaxRegistrationFileBytes) return fail("larger than a registration can be");
  Registration r;
  bool seen[7] = {};
  const char* keys[7] = {"name", "guid", "file", "commandline", "path", "directory", "description"};
  size_t lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final line feed, the last line is the whole remainder and the loop then ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    // Accepts files saved with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The first '=' separates key and value, so "commandline=a=b" gives the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return fail("line " + std::to_string(lineNo) + " is not key=value");
    }
    const std::string_view key = line.substr(0, eq);
    const std::string value(line.substr(eq + 1));
    int index = -1;
    for (int i = 0; i < 7; ++i) {
      if (key == keys[i]) index = i;
    }
    if (index < 0) continue;  // keys of a later version are left alone
    // A repeated key is refused instead of letting one of the two values win silently.
    if (seen[index]) return fail("key " + std::string(key) + " appears twice");
    seen[index] = true;
    switch (index) {
      case 0:
        r.name = value;
        break;
      case 1:
        if (!Guid::Parse(value.c_str(), &r.application)) return fail("guid is not a {GUID}");
        break;
      case 2:
        r.fileName = value;
        break;
      case 3:
        r.commandLine = value;
        break;
      case 4:
        r.path = value;
        break;
      case 5:
        r.currentDirectory = value;
        break;
      case 6:
        r.description = value;
        break;
    }
  }
  // The indexes follow the order of keys: 3, 5 and 6 (commandline, directory, description) may be
  // missing. path must be present, but "path=" with no value is accepted and means the root
  // directory.
  if (!seen[0] || !seen[1] || !seen[2] || !seen[4]) {
    return fail("name, guid, file and path are required");
  }
  std::string why;
  if (!ValidateRegistration(r, &why)) return fail(why);
  *out = std::move(r);
  return true;
}

// Readers see either the old file or the complete new one, because the rename replaces the target
// in a single step.
HRESULT SaveRegistration(const Registration& r) {
  if (!ValidateRegistration(r, nullptr)) return DPERR_INVALIDPARAMS;
  const fs::path file = RegistrationFile(r.application);
  if (file.empty()) return DPERR_GENERIC;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return DPERR_GENERIC;
  // The process id keeps two programs saving at once from sharing a temporary file. The name ends
  // in ".new" and a number, so ListRegistrations skips a leftover one by its extension.
  const fs::path temporary = file.string() + ".new" + std::to_string(getpid());
  {
    // The inner block closes the stream before the file is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatRegistration(r);
    // Flushing first brings out write errors such as a full disk, so that the test below sees
    // them.
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return DPERR_GENERIC;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return DPERR_GENERIC;
  }
  return DP_OK;
}

HRESULT RemoveRegistration(const Guid& application) {
  const fs::path file = RegistrationFile(application);
  if (file.empty()) return DPERR_GENERIC;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return DPERR_UNKNOWNAPPLICATION;
  // remove also returns false without an error when the file vanished after the check above; that
  // counts as a failure too.
  if (!fs::remove(file, ec) || ec) return DPERR_GENERIC;
  return DP_OK;
}

// One bad file does not stop the listing. problems may be null when the caller does not want the
// reasons.
std::vector<Registration> ListRegistrations(std::vector<std::string>* problems) {
  std::vector<Registration> found;
  const fs::path folder = RegistrationFolder();
  std::error_code ec;
  // A missing folder is the normal state before the first save and gives an empty list, not a
  // problem.
  if (folder.empty() || !fs::is_directory(folder, ec)) return found;
  // The error-code forms do not throw on a directory error; the loop ends and the registrations
  // found so far are returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() != ".lobby") continue;
    std::string text, why;
    Registration r;
    if (!ReadSmallFile(file, &text, &why) || !ParseRegistration(text, &r, &why)) {
      if (problems != nullptr) problems->push_back(file.string() + ": " + why);
      continue;
    }
    // A file must hold the registration its name promises, so that a copied or renamed file
    // cannot stand in for another application.
    if (file.stem() != GuidFileStem(r.application)) {
      if (problems != nullptr) {
        problems->push_back(file.string() + ": its GUID does not match the file name");
      }
      continue;
    }
    found.push_back(std::move(r));
  }
  // Directory order is unspecified, so equal names are ordered by GUID text to give the same list
  // each time.
  std::sort(found.begin(), found.end(), [](const Registration& a, const Registration& b) {
    return a.name != b.name ? a.name < b.name : a.application.ToString() < b.application.ToString();
  });
  return found;
}

bool FindRegistration(std::string_view nameOrGuid, Registration* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  const std::string key(nameOrGuid);
  Guid guid{};
  // Text that parses as a GUID is compared with GUIDs only, even if some registration uses that
  // text as its name.
  const bool byGuid = Guid::Parse(key.c_str(), &guid);
  std::vector<Registration> matches;
  for (Registration& r : ListRegistrations(nullptr)) {
    // The list is a temporary that lives until the loop ends, so its elements can be moved out.
    if (byGuid ? r.application == guid : r.name == key) matches.push_back(std::move(r));
  }
  if (matches.empty()) return fail("no registration named \"" + key + "\"");
  // Only names can be ambiguous: a GUID fixes the file name, and the listing drops files whose
  // name differs.
  if (matches.size() > 1) {
    return fail("more than one registration is named \"" + key + "\"; give its GUID");
  }
  *out = std::move(matches.front());
  return true;
}

// An empty path gives "/" plus the file name, which is the root directory as intended.
std::string RegistrationProgram(const Registration& r) { return r.path + "/" + r.fileName; }

std::string RegistrationWorkingDirectory(const Registration& r) {
  if (!r.currentDirectory.empty()) return r.currentDirectory;
  return r.path.empty() ? "/" : r.path;
}

}  // namespace sorumedo
