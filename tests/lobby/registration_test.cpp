/*
 * Checks how a program registers itself for the lobby: each application GUID has one text file in
 * a folder under XDG_DATA_HOME, and registering, listing, finding and removing all work on that
 * folder. RegisterLobby and UnregisterLobby describe the running test program itself, while
 * SaveRegistration and hand-written files cover what is accepted or refused. The folder is shared,
 * so the fixture empties it before each test, and two of them must not run at once on the same
 * folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/lobby_registration.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/lobby/registry.h"

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

// A second identity for the tests that need two programs. It must differ from applicationGuid, or
// the second save would replace the first instead of making the name ambiguous.
Guid OtherGuid() {
  Guid g{};
  Guid::Parse("{11111111-2222-3333-4444-555555555555}", &g);
  return g;
}

// The kernel keeps /proc/self/exe as a link to the running program, so the path is right whatever
// the working directory or argv[0] is.
std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(RegistrationFolder(), ignored);
  }
  void WriteFile(const std::string& stem, const std::string& text) {
    fs::create_directories(RegistrationFolder());
    // Written directly, so a test can plant text that no Registration would produce. The stream is
    // a temporary that closes at the semicolon, so the text is in the file before the folder is
    // listed.
    std::ofstream(RegistrationFolder() / (stem + ".lobby")) << text;
  }
};

TEST_F(RegistrationTest, RegisterWritesTheProgramAndUnregisterRemovesIt) {
  ASSERT_EQ(RegisterLobby("Sorumedo", "そるめーど", applicationGuid), 0u);
  const fs::path file = RegistrationFile(applicationGuid);
  ASSERT_TRUE(fs::exists(file));
  // XDG_DATA_HOME must be set when this runs: a null from getenv cannot become a path.
  EXPECT_EQ(file.parent_path(), fs::path(std::getenv("XDG_DATA_HOME")) / "sorumedo" / "lobby");

  Registration r;
  std::string error;
  ASSERT_TRUE(FindRegistration("Sorumedo", &r, &error)) << error;
  EXPECT_EQ(r.application, applicationGuid);
  EXPECT_EQ(r.commandLine, "lobby");
  EXPECT_EQ(r.description, "そるめーど");
  EXPECT_EQ(RegistrationProgram(r), SelfPath());
  EXPECT_EQ(r.currentDirectory, r.path);
  EXPECT_EQ(r.fileName, fs::path(SelfPath()).filename().string());

  // Registering again replaces the file; found by GUID as well.
  ASSERT_EQ(RegisterLobby("Sorumedo", "again", applicationGuid), 0u);
  ASSERT_TRUE(FindRegistration(applicationGuid.ToString(), &r, &error));
  EXPECT_EQ(r.description, "again");
  EXPECT_EQ(ListRegistrations(nullptr).size(), 1u);

  EXPECT_EQ(UnregisterLobby(applicationGuid), 0u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(FindRegistration("Sorumedo", &r, &error));
  // Nothing left to remove: the lobby refuses, and nothing else changes.
  EXPECT_EQ(UnregisterLobby(applicationGuid), 2u);
}

// Replaces the function that creates the lobby object. It leaves the out pointer alone, so callers
// have to go by the result.
HRESULT NoLobby(IDirectPlayLobby3A**) { return DPERR_UNAVAILABLE; }

TEST_F(RegistrationTest, FailureCodes) {
  // A name the registry cannot hold is refused by the lobby.
  EXPECT_EQ(RegisterLobby("", "x", applicationGuid), 3u);
  EXPECT_EQ(RegisterLobby("Sorumedo", "x", Guid{}), 3u);
  EXPECT_FALSE(fs::exists(RegistrationFile(Guid{})));
  // The arguments are good, so 1 can come only from the lobby object that could not be made; 3
  // above means that the lobby was there and refused.
  EXPECT_EQ(RegisterLobby("Sorumedo", "x", applicationGuid, &NoLobby), 1u);
  EXPECT_EQ(UnregisterLobby(applicationGuid, &NoLobby), 1u);
}

TEST(SplitProgramPath, AtTheLastSlash) {
  const struct {
    const char* path;
    bool ok;
    const char* directory;
    const char* file;
  } cases[] = {
      {"/usr/games/sorumedo", true, "/usr/games", "sorumedo"},
      {"/sorumedo", true, "", "sorumedo"},  // the root directory: an empty directory part
      {"/a b/c.d/e", true, "/a b/c.d", "e"},
      {"sorumedo", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string directory, file;
    ASSERT_EQ(SplitProgramPath(c.path, &directory, &file), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(file, c.file);
  }
}

TEST_F(RegistrationTest, BadFilesAreSkippedWithAReason) {
  // The stem has to match the guid line inside the text; the case with 99999999 breaks just that.
  const std::string stem = "11111111-2222-3333-4444-555555555555";
  const std::string good =
      "name=Other\nguid={11111111-2222-3333-4444-555555555555}\nfile=other\npath=/opt/other\n";
  const struct {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"good", good, true},
      {"unknown keys are ignored", good + "future=1\n", true},
      {"comments and CRLF", "# hi\r\n" + good, true},
      {"missing path", "name=Other\nguid={11111111-2222-3333-4444-555555555555}\nfile=o\n", false},
      {"file escapes", "name=O\nguid={11111111-2222-3333-4444-555555555555}\nfile=../x\npath=/p\n",
       false},
      {"file is dot-dot", "name=O\nguid={11111111-2222-3333-4444-555555555555}\nfile=..\npath=/p\n",
       false},
      {"relative path", "name=O\nguid={11111111-2222-3333-4444-555555555555}\nfile=o\npath=opt\n",
       false},
      {"duplicate key", good + "name=Again\n", false},
      {"not key=value", good + "garbage\n", false},
      {"bad guid", "name=O\nguid={zz}\nfile=o\npath=/p\n", false},
      {"guid differs from the file name",
       "name=O\nguid={99999999-2222-3333-4444-555555555555}\nfile=o\npath=/p\n", false},
      {"control character",
       "name=O\x01\nguid={11111111-2222-3333-4444-555555555555}\nfile=o\n"
       "path=/p\n",
       false},
      {"too large", good + "description=" + std::string(kMaxRegistrationFileBytes, 'd') + "\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stem is the same each time, so the new text replaces the last one and the folder holds
    // one file: it is either found or gives one problem, not both.
    WriteFile(stem, c.text);
    std::vector<std::string> problems;
    const auto found = ListRegistrations(&problems);
    EXPECT_EQ(found.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(problems.size(), c.accepted ? 0u : 1u);
  }
}

TEST_F(RegistrationTest, LookupByNameMustBeUnambiguous) {
  Registration a;
  a.name = "Game";
  a.application = applicationGuid;
  a.fileName = "game";
  a.path = "/opt/game";
  // Same name, file and path; only the GUID differs, and so b gets a file of its own.
  Registration b = a;
  b.application = OtherGuid();
  ASSERT_EQ(SaveRegistration(a), DP_OK);
  Registration found;
  std::string error;
  EXPECT_TRUE(FindRegistration("Game", &found, &error));
  ASSERT_EQ(SaveRegistration(b), DP_OK);
  EXPECT_FALSE(FindRegistration("Game", &found, &error));
  EXPECT_NE(error.find("GUID"), std::string::npos);
  EXPECT_TRUE(FindRegistration(OtherGuid().ToString(), &found, &error));
  EXPECT_EQ(found.application, OtherGuid());
  EXPECT_FALSE(FindRegistration("game", &found, &error));  // names are case-sensitive
  // Saving refuses what it could not read back.
  Registration bad = a;
  bad.fileName = "../../bin/sh";
  EXPECT_EQ(SaveRegistration(bad), DPERR_INVALIDPARAMS);
  EXPECT_EQ(RemoveRegistration(OtherGuid()), DP_OK);
  EXPECT_EQ(RemoveRegistration(OtherGuid()), DPERR_UNKNOWNAPPLICATION);
}

TEST_F(RegistrationTest, WorkingDirectory) {
  Registration r;
  // The directory is chosen in this order: currentDirectory if set, else path, else the root,
  // which SplitProgramPath hands over as an empty directory part.
  r.path = "";
  EXPECT_EQ(RegistrationWorkingDirectory(r), "/");
  r.path = "/opt/game";
  EXPECT_EQ(RegistrationWorkingDirectory(r), "/opt/game");
  r.currentDirectory = "/srv";
  EXPECT_EQ(RegistrationWorkingDirectory(r), "/srv");
  r.fileName = "game";
  // The program is looked up under path; the /srv set above does not change it.
  EXPECT_EQ(RegistrationProgram(r), "/opt/game/game");
}

}  // namespace
}  // namespace sorumedo
