// mapview as its users run it: the text of every map, the PNG pictures, and bad arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/maps.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

struct ToolRun {
  // The tool's exit status, or -1 if it could not be started or did not exit normally; no test
  // expects -1.
  int status;
  std::string out;
};

ToolRun Mapview(const std::string& arguments) {
  // The shell splits the arguments, so a path with a space would need quotes. Messages on stderr
  // are dropped and out holds stdout alone.
  const std::string command = std::string(SORUMEDO_MAPVIEW) + " " + arguments + " 2>/dev/null";
  ToolRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  // WEXITSTATUS means something only after a normal exit.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Mapview, TextOfEveryMapIsItsGridAndNothingElse) {
  for (int map = 0; map < kMapCount; ++map) {
    SCOPED_TRACE(map);
    const ToolRun run = Mapview("--text " + std::to_string(map));
    ASSERT_EQ(run.status, 0);
    std::string expected;
    for (std::string_view row : MapTextTable[map]) {
      expected.append(row);
      expected += '\n';
    }
    // 32 rows of 32 characters and a newline: 32 * 33 = 1056.
    ASSERT_EQ(run.out.size(), 32u * 33u);
    EXPECT_EQ(run.out, expected);
    // Every character names a tile code, and the grid reads back as the map's own table.
    for (size_t i = 0; i < run.out.size(); ++i) {
      if (i % 33 == 32) continue;
      ASSERT_GE(TileCodeFromChar(run.out[i]), 0) << "at " << i;
      // With the newlines left out, i = 38 is row 1, column 5, and so cell 37 of the table.
      EXPECT_EQ(static_cast<uint32_t>(TileCodeFromChar(run.out[i])),
                MapTilesOf(map)[(i / 33) * 32 + i % 33]);
    }
  }
}

TEST(Mapview, PicturesAreWrittenAsPng) {
  const std::string one = (testing::TestRoot() / "map9.png").string();
  const std::string all = (testing::TestRoot() / "maps.png").string();
  ASSERT_EQ(Mapview("--png 9 " + one).status, 0);
  ASSERT_EQ(Mapview("--contact " + all + " --tile 4").status, 0);
  for (const std::string& path : {one, all}) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    // A missing or short file leaves zeros in magic, which then differs from the signature.
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
  }
}

TEST(Mapview, BadArgumentsAreRefusedWithUsageStatus) {
  // The maps end at 14, so 15 is one too many.
  for (const char* arguments : {"", "--text", "--text 15", "--text -1", "--text x", "--png 3",
                                "--tile 0 --contact x.png", "--bogus"}) {
    SCOPED_TRACE(arguments);
    const ToolRun run = Mapview(arguments);
    EXPECT_EQ(run.status, 64);
    EXPECT_TRUE(run.out.empty());
  }
  // The arguments are well formed here and only the writing fails, which is 1 and not the usage
  // status 64.
  EXPECT_EQ(Mapview("--png 1 /no/such/dir/map.png").status, 1);
}

}  // namespace
}  // namespace sorumedo
