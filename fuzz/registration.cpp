// Fuzzes the reader of the lobby's registration files. A registration that reads must be a
// valid one, and must be written out and read back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/lobby/registry.h"

using namespace sorumedo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Registration r;
  std::string error;
  if (!ParseRegistration(text, &r, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!ValidateRegistration(r, &error)) std::abort();
  Registration back;
  if (!ParseRegistration(FormatRegistration(r), &back, &error)) std::abort();
  if (back.name != r.name || back.application != r.application || back.fileName != r.fileName ||
      back.commandLine != r.commandLine || back.path != r.path ||
      back.currentDirectory != r.currentDirectory || back.description != r.description)
    std::abort();
  return 0;
}
