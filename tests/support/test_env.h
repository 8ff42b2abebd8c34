// Helpers every test program shares.
#pragma once

#include <filesystem>
#include <string>

namespace sorumedo::testing {

// The temporary folder of this test program; XDG_* and HOME point inside it.
std::filesystem::path TestRoot();

// A whole file as bytes ("" when it cannot be read), and a file written whole (folders made).
std::string ReadTextFile(const std::filesystem::path& path);
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace sorumedo::testing
