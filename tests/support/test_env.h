// Helpers every test program shares.
#pragma once

#include <filesystem>

namespace sorumedo::testing {

// The temporary folder of this test program; XDG_* and HOME point inside it.
std::filesystem::path TestRoot();

}  // namespace sorumedo::testing
