// Runs a fuzz target's entry point over files: its committed seed corpus and the inputs that
// once found a fault (fuzz/regressions/<target>/), so that every build's tests replay them,
// under the sanitizers in the sanitizer builds. Arguments: files or folders of files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path path = argv[i];
    if (fs::is_directory(path)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::exists(path)) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  // A target without a corpus yet still gets the empty input.
  if (files.empty()) {
    std::printf("no input files: the empty input only\n");
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
    return 0;
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
    std::fflush(stdout);
    // A buffer of exactly the input's size, so that a read past its end is seen (an empty
    // input gets a pointer to no bytes, as libFuzzer gives it).
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
  }
  std::printf("%zu inputs\n", files.size());
  return 0;
}
