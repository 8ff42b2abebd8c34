/*
 * Reads and writes whole files in binary mode, so bytes pass through unchanged; a write first
 * creates missing parent folders, then replaces any earlier content.
 */
#include <fstream>
#include <sstream>

#include "support/test_env.h"

namespace sorumedo::testing {

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace sorumedo::testing
