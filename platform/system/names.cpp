/*
 * Asks the system for the host name and the login name; each output is cleared first, so a failure
 * leaves it empty.
 */
#include "platform/system/names.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace sorumedo {

bool ComputerName(std::string* name) {
  name->clear();
  char buffer[256] = {};
  // The byte held back stays zero, so a name cut to fit still ends.
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return false;
  *name = buffer;
  return !name->empty();
}

bool UserName(std::string* name) {
  name->clear();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    *name = found->pw_name;
  }
  return !name->empty();
}

}  // namespace sorumedo
