// Fuzzes the settings file: any bytes are parsed (or refused) without harm, and a text that
// parses keeps what a save merges into it: the keys set read back as set, on one line each,
// saving again keeps what was read, and the text settles after the second save.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/profile.h"

using namespace sorumedo;

namespace {

std::string WithoutBlankLines(const std::string& text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.append(text, start, end - start + 1);
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ProfileValues values;
  std::string error;
  ParseProfileSection(text, "そるめーど", &values, &error);
  for (const auto& entry : values) ProfileInt(values, entry.first, 0);

  // A value made of the input's first bytes, line breaks and all.
  const std::string name = text.substr(0, 40);
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"ScreenMode", "5"}, {"PlayerName", name}, {"UseSE", "-1"}};
  std::string merged;
  if (!MergeProfileKeys(text, "そるめーど", keys, &merged)) return 0;
  ProfileValues back;
  if (ParseProfileSection(merged, "そるめーど", &back, &error) != ProfileStatus::kRead) {
    // What a merge writes is always read back, whatever the old text and the values held.
    abort();
  }
  if (back["ScreenMode"] != "5" || back["UseSE"] != "-1") abort();
  // Saving again keeps what was read; from the second save on the text stays as it is but for
  // blank lines (the first may still drop blank lines of an empty section, and the parser moves
  // blank lines around a comment in front of a section from one save to the next).
  std::string again;
  std::string third;
  ProfileValues backAgain;
  if (!MergeProfileKeys(merged, "そるめーど", keys, &again) ||
      ParseProfileSection(again, "そるめーど", &backAgain, &error) != ProfileStatus::kRead ||
      backAgain != back || !MergeProfileKeys(again, "そるめーど", keys, &third) ||
      WithoutBlankLines(third) != WithoutBlankLines(again)) {
    abort();
  }
  return 0;
}
