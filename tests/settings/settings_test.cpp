// HOLVEN.INI: the profile's reads and atomic writes, and the game settings kept in it.
#include "app/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "platform/session/connection.h"
#include "platform/session/directplay.h"
#include "platform/system/profile.h"
#include "platform/system/utf8.h"
#include "support/test_env.h"
#include "support/test_shell.h"

namespace sorumedo::testing {
namespace {

namespace fs = std::filesystem;


// Gives each test a missing settings file, a fresh settings record and a watch that collects
// reported errors, so that a test can count them. The tests share one folder on disk, so whatever
// else a test puts there it must remove itself.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value from outside would override the stored screen mode when a test loads it.
    unsetenv("SORUMEDO_FULL_SCREEN");
    path = ProfilePath();
    fs::remove(path);
    errorWatch.Start([this](const char* message, uint32_t) { reports.push_back(message); });
  }
  // The watch's callback writes into this object, so it has to stop before the object is gone.
  void TearDown() override { errorWatch.Stop(); }
  // The run's settings, fresh for each test, under their names.
  GameSettings settings;
  // References into settings, so a load or a change through either name is seen by both.
  IniSettingsRecord& IniSettings = settings.IniSettings;
  AppSettingsRecord& AppSettings = settings.AppSettings;
  std::string path;
  std::vector<std::string> reports;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(SettingsFile, TheFileLivesInTheConfigFolder) {
  EXPECT_EQ(path, std::string(std::getenv("XDG_CONFIG_HOME")) + "/sorumedo/HOLVEN.INI");
}

TEST_F(SettingsFile, AFirstRunGivesFullScreenSoundAndNoLobby) {
  LoadSettings(settings);
  EXPECT_EQ(IniSettings.iniScreenMode, 0);
  EXPECT_EQ(IniSettings.UseLobby, 0);
  EXPECT_EQ(IniSettings.iniUseSE, 1);
  EXPECT_STREQ(IniSettings.SessionName, "");
  EXPECT_STREQ(IniSettings.PlayerName, "");
  EXPECT_EQ(AppSettings.ScreenMode, kScreenModeFull);
  EXPECT_EQ(AppSettings.UseSE, 1u);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(fs::exists(path)) << "reading makes no file";
}

TEST_F(SettingsFile, StoredValuesAreUsedAndWrittenBackAsTheyStand) {
  struct Case {
    const char* screenMode;
    const char* useSE;
    uint32_t appScreenMode;
    uint32_t appUseSE;
  };
  // The stored text is read as atoi reads it: 7abc is 7. For the screen 0 means full and the other
  // numbers here a window; for the sound only 1 means on, so 2 and -3 are off.
  const Case cases[] = {
      {"0", "1", kScreenModeFull, 1},  {"1", "0", kScreenModeWindow, 0},
      {"5", "2", kScreenModeWindow, 0}, {"-1", "1", kScreenModeWindow, 1},
      {"7abc", "-3", kScreenModeWindow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screenMode) + " / " + c.useSE);
    WriteTextFile(path, std::string("[そるめーど]\nScreenMode=") + c.screenMode + "\nUseSE=" + c.useSE +
                        "\nUseLobby=1\nSessionName=夜の部\nPlayerName=Ayu\n");
    LoadSettings(settings);
    EXPECT_EQ(AppSettings.ScreenMode, c.appScreenMode);
    EXPECT_EQ(AppSettings.UseSE, c.appUseSE);
    EXPECT_EQ(IniSettings.UseLobby, 1);
    EXPECT_STREQ(IniSettings.SessionName, "夜の部");
    EXPECT_STREQ(IniSettings.PlayerName, "Ayu");
    ASSERT_EQ(SaveSettings(IniSettings), 1u);
    ProfileValues values;
    std::string error;
    ASSERT_EQ(ReadProfileSection(path, "そるめーど", &values, &error), ProfileStatus::kRead);
    // The number read is what is saved, not what the game made of it: 5 stays 5 although it is
    // used as a window, and 7abc becomes 7.
    EXPECT_EQ(values["ScreenMode"], std::to_string(std::atoi(c.screenMode)));
    EXPECT_EQ(values["UseSE"], std::to_string(std::atoi(c.useSE)));
    EXPECT_EQ(values["UseLobby"], "1");
  }
}

TEST_F(SettingsFile, TheEnvironmentChoosesTheScreenForTheRunOnly) {
  WriteTextFile(path, "[そるめーど]\nScreenMode=0\n");
  // Here 0 asks for a window, while the stored ScreenMode=0 asks for full screen, so the two
  // results below can tell which one was used.
  setenv("SORUMEDO_FULL_SCREEN", "0", 1);
  LoadSettings(settings);
  unsetenv("SORUMEDO_FULL_SCREEN");
  EXPECT_EQ(AppSettings.ScreenMode, kScreenModeWindow);
  EXPECT_EQ(IniSettings.iniScreenMode, 0) << "what is stored stays";
}

TEST_F(SettingsFile, SavingKeepsEveryOtherKeyAndSection) {
  WriteTextFile(path,
            "; written by hand\n[Other]\nkey=value\n\n[そるめーど]\nDXCTRL_Device=2 0 0 0 1\n"
            "screenmode=1\n");
  // Loading first matters: the save writes the values held in memory, so a record not loaded would
  // replace the stored screen mode.
  LoadSettings(settings);
  EXPECT_EQ(IniSettings.iniScreenMode, 1) << "key names ignore letter case";
  IniSettings.iniUseSE = 0;
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  const std::string text = ReadTextFile(path);
  EXPECT_NE(text.find("; written by hand"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]\nkey=value"), std::string::npos) << text;
  EXPECT_NE(text.find("DXCTRL_Device=2 0 0 0 1"), std::string::npos) << text;
  EXPECT_NE(text.find("UseSE=0"), std::string::npos) << text;
  ProfileValues values;
  std::string error;
  ReadProfileSection(path, "そるめーど", &values, &error);
  EXPECT_EQ(values.size(), 6u) << "screenmode was replaced, not doubled";
}

TEST_F(SettingsFile, ANameCannotWriteKeysOfItsOwn) {
  WriteTextFile(path, "[そるめーど]\nScreenMode=1\n");
  LoadSettings(settings);
  // Written as it stands, the name would add a second ScreenMode and a section of its own.
  std::snprintf(IniSettings.PlayerName, sizeof(IniSettings.PlayerName), "%s",
                "Ayu\nScreenMode=0\r\n[Other]\tx=1");
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  LoadSettings(settings);
  EXPECT_EQ(IniSettings.iniScreenMode, 1);
  // Each line feed, carriage return and tab becomes one space, which is why the CR LF pair leaves
  // two.
  EXPECT_STREQ(IniSettings.PlayerName, "Ayu ScreenMode=0  [Other] x=1");
  ProfileValues other;
  std::string error;
  ReadProfileSection(path, "Other", &other, &error);
  EXPECT_TRUE(other.empty());
}

// What a file may not hold is not written either: the bytes of a surrogate, an overlong form or
// a value past U+10FFFF are saved as '?', so the file stays readable.
TEST_F(SettingsFile, BytesOfNoCharacterAreSavedAsQuestionMarks) {
  // The text is split into several literals because B and C are hex digits and would be read as
  // part of the escape before them. Three bytes of a surrogate, three of an overlong form and four
  // past U+10FFFF give 3, 3 and 4 question marks.
  std::snprintf(IniSettings.PlayerName, sizeof(IniSettings.PlayerName), "%s",
                "A\xED\xA0\x80" "B\xE0\x80\x80" "C\xF4\x90\x80\x80" "ミナ");
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  LoadSettings(settings);
  EXPECT_TRUE(reports.empty());
  EXPECT_STREQ(IniSettings.PlayerName, "A???B???C????ミナ");
}

TEST_F(SettingsFile, LongNamesAreCutAtAWholeCharacter) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "あ";  // 300 bytes
  WriteTextFile(path, "[そるめーど]\nPlayerName=" + name + "\nSessionName=" + std::string(250, 'x') + "\n");
  LoadSettings(settings);
  // At most 191 bytes are kept, as the plain name below shows. A 64th character would need 64 * 3
  // = 192, so the cut falls back to 63 * 3 = 189.
  EXPECT_EQ(std::strlen(IniSettings.PlayerName), 189u) << "63 whole characters of 3 bytes";
  EXPECT_EQ(std::strlen(IniSettings.SessionName), 191u);
}

TEST_F(SettingsFile, AFileFarTooLargeIsNotTakenForSettings) {
  // The ScreenMode=1 at the top is well formed, so a 0 afterwards shows that the size ruled the
  // whole file out, not that the key was missed.
  WriteTextFile(path, "[そるめーど]\nScreenMode=1\n; " + std::string(1100000, 'x') + "\n");
  LoadSettings(settings);
  EXPECT_EQ(IniSettings.iniScreenMode, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("larger than"), std::string::npos) << reports[0];
}

TEST_F(SettingsFile, ABrokenFileGivesDefaultsOneReportAndStaysUntilTheNextSave) {
  // Only the name's bytes are not UTF-8, yet the whole file is refused, the good ScreenMode=1 with
  // it.
  const std::string broken = "[そるめーど]\nScreenMode=1\nPlayerName=\xff\xfe\n";
  WriteTextFile(path, broken);
  LoadSettings(settings);
  EXPECT_EQ(IniSettings.iniScreenMode, 0);
  EXPECT_EQ(AppSettings.ScreenMode, kScreenModeFull);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Failed Read Settings", 0), 0u) << reports[0];
  EXPECT_EQ(ReadTextFile(path), broken) << "loading leaves the file alone";
  // The save does not depend on the broken text: it writes the defaults now in memory, and the
  // file can be read again.
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  ProfileValues values;
  std::string error;
  EXPECT_EQ(ReadProfileSection(path, "そるめーど", &values, &error), ProfileStatus::kRead);
  EXPECT_EQ(values["ScreenMode"], "0");
}

// A folder where the file should be: it cannot be read nor replaced (also not by root).
TEST_F(SettingsFile, AFileThatCannotBeReplacedIsReportedAndLeftAsItIs) {
  fs::create_directories(path);
  LoadSettings(settings);
  EXPECT_EQ(AppSettings.ScreenMode, kScreenModeFull);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Failed Read Settings", 0), 0u) << reports[0];
  EXPECT_EQ(SaveSettings(IniSettings), 0u);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].rfind("Failed Save Settings", 0), 0u) << reports[1];
  EXPECT_TRUE(fs::is_directory(path));
  // A failed save must clean up its temporary file; only the lock file may stay.
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "HOLVEN.INI" || name == "HOLVEN.INI.lock") << "left behind: " << name;
  }
  fs::remove_all(path);
}

TEST_F(SettingsFile, TextsThatAreNoSettingsFileAreRefused) {
  // The text with a zero byte is given with its length, since a string built from the literal
  // alone would end at the zero.
  const std::string cases[] = {
      std::string("[S]\nk=\xff\n"),              // not UTF-8
      std::string("[S]\nk=\xE0\x80\x80\n"),     // an overlong form of U+0000
      std::string("[S]\nk=\xED\xA0\x80\n"),     // a surrogate (U+D800)
      std::string("[S]\nk=\xF4\x90\x80\x80\n"), // past U+10FFFF
      std::string("[S]\nk=a\0b\n", 9),           // a zero byte
      std::string("[S\nk=1\n"),                   // a section line left open ...
      std::string("[S\rk=1]\n"),                  // ... also when a CR ends the line
  };
  for (const std::string& text : cases) {
    ProfileValues values;
    std::string error;
    EXPECT_EQ(ParseProfileSection(text, "S", &values, &error), ProfileStatus::kBroken) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(SettingsFile, ProfileIntegersReadAsTheIniFunctionsDo) {
  // Leading spaces and a sign are taken, and reading stops at the first other character. A value
  // without digits gives 0; the default 9 is only for a key that is missing.
  ProfileValues values{{"a", "  42"}, {"b", "-7x"}, {"c", "x"}, {"d", ""}, {"e", "+3"}};
  EXPECT_EQ(ProfileInt(values, "a", 9), 42);
  EXPECT_EQ(ProfileInt(values, "b", 9), -7);
  EXPECT_EQ(ProfileInt(values, "c", 9), 0);
  EXPECT_EQ(ProfileInt(values, "d", 9), 0);
  EXPECT_EQ(ProfileInt(values, "e", 9), 3);
  EXPECT_EQ(ProfileInt(values, "missing", 9), 9);
  EXPECT_EQ(ProfileInt(values, "A", 9), 42) << "letter case does not matter";
}

// Two programs saving at once, each its own key, keep each other's: every save reads, changes
// and replaces the file under the lock.
TEST_F(SettingsFile, TwoProgramsSavingAtOnceKeepEachOthersKeys) {
  std::vector<pid_t> children;
  for (const char* key : {"First", "Second"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string e;
      for (int i = 0; i < 100; ++i) {
        // _exit ends the child without running the test program's exit handlers or flushing output
        // buffers copied from the parent.
        if (!WriteProfileKeys(path, "S", {{key, std::to_string(i)}}, &e)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must be finished before the file is read, or 99 might not be there yet.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ProfileValues values;
  std::string error;
  ASSERT_EQ(ReadProfileSection(path, "S", &values, &error), ProfileStatus::kRead) << error;
  // Without the lock, a save of Second that had read First=98 could replace the file after
  // First=99 was written, and 98 would be back.
  EXPECT_EQ(values["First"], "99");
  EXPECT_EQ(values["Second"], "99");
}

// A process killed while it saves, again and again, leaves the old file or a new one, each
// whole, and never loses the other section.
TEST_F(SettingsFile, AKilledSaveLeavesTheOldFileOrTheNewOne) {
  // A long body makes each save take longer, so a kill is more likely to land in the middle of
  // one.
  const std::string big(200000, 'q');
  std::vector<std::pair<std::string, std::string>> a = {{"Version", "A"}, {"Body", "a" + big}};
  std::vector<std::pair<std::string, std::string>> b = {{"Version", "B"}, {"Body", "b" + big}};
  std::string error;
  WriteTextFile(path, "[Keep]\nthis=1\n");
  ASSERT_TRUE(WriteProfileKeys(path, "S", a, &error)) << error;
  for (int round = 0; round < 12; ++round) {
    // The pipe holds the parent back until the child has been through one save, so the kill hits a
    // child that is already saving.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      std::string e;
      for (int i = 0;; ++i) {
        // The version and the body change together in one save, so a mix of two saves would show
        // below.
        WriteProfileKeys(path, "S", i % 2 == 0 ? b : a, &e);
        if (i == 0) (void)!write(ready[1], "r", 1);
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 and the test fail instead of waiting for ever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Delays of 0 to 4 ms in turn move the kill to different points of a save.
    usleep(1000 * (round % 5));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ProfileValues values;
    ASSERT_EQ(ReadProfileSection(path, "S", &values, &error), ProfileStatus::kRead) << error;
    const std::string version = values["Version"];
    ASSERT_TRUE(version == "A" || version == "B") << version;
    // The first letter of the body belongs to the version, so an A with a b body would be half of
    // each save.
    EXPECT_EQ(values["Body"], (version == "A" ? "a" : "b") + big);
    ProfileValues kept;
    ReadProfileSection(path, "Keep", &kept, &error);
    EXPECT_EQ(kept["this"], "1");
  }
  // The temporary files of killed saves are all that may be left behind beside the file, and
  // the next save removes them.
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("HOLVEN.INI", 0), 0u) << name;
  }
  ASSERT_TRUE(WriteProfileKeys(path, "S", a, &error)) << error;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "HOLVEN.INI" || name == "HOLVEN.INI.lock") << "left behind: " << name;
  }
}

// What a killed save leaves ("HOLVEN.INI." and six letters or digits, written under the lock)
// is removed by the next save; nothing else beside the file is touched.
TEST_F(SettingsFile, TemporaryFilesOfAKilledSaveAreRemovedByTheNextSave) {
  const fs::path folder = fs::path(path).parent_path();
  fs::create_directories(folder);
  // The removed names end in exactly six letters or digits. Those kept miss by length (lock, bak
  // and the seven letters abcdefg), by a hyphen, or by another name in front.
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"HOLVEN.INI.Ab3dEf", true},   {"HOLVEN.INI.000000", true},
      {"HOLVEN.INI.lock", false},    {"HOLVEN.INI.abcdefg", false},
      {"HOLVEN.INI.ab-def", false},  {"HOLVEN.INI.bak", false},
      {"OTHER.INI.abcdef", false},   {"notes.txt", false},
  };
  for (const auto& c : cases) WriteTextFile(folder / c.name, "left\n");
  fs::create_directories(folder / "HOLVEN.INI.Folder");  // not a file: left alone
  EXPECT_EQ(SaveSettings(IniSettings), 1u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(folder / "HOLVEN.INI.Folder"));
  // The fixture removes only the settings file, and
  // AFileThatCannotBeReplacedIsReportedAndLeftAsItIs takes other names in this folder for
  // leftovers.
  for (const auto& c : cases) fs::remove(folder / c.name);
  fs::remove(folder / "HOLVEN.INI.Folder");
}

// The Internet provider's connection data, as the provider list of a session object given
// the settings' game port hands it out (what the connection dialog then connects with).
std::string InternetConnectionData(uint16_t gamePort) {
  IDirectPlay4A* session = nullptr;
  if (CreateDirectPlay(&session) < 0 || session == nullptr) return "(no session object)";
  EXPECT_TRUE(SetSessionOptions(session, SessionOptions{gamePort, nullptr}));
  std::string found = "(no Internet provider)";
  // The lambda captures nothing, as its way to found is the context pointer passed near the end.
  // It copies the text before the session is released and returns true to go on to the next
  // provider.
  session->EnumConnections(
      nullptr,
      [](const Guid& provider, const void* connection, uint32_t, const PlayerName&, uint32_t,
         void* context) {
        if (provider == session::kInternetProviderGuid) {
          *static_cast<std::string*>(context) = static_cast<const char*>(connection);
        }
        return true;
      },
      &found, 0);
  session->Release();
  return found;
}

TEST_F(SettingsFile, TheGamePortIsReadForTheSessionAndKeptByASave) {
  struct Case {
    const char* line;      // nullptr: no GamePort key
    const char* expected;  // what the connection data says of it
  };
  // 47631 is a valid port and yet adds nothing, like a missing key. 0, 70000 (above 65535) and a
  // word are no ports and add nothing either.
  const Case cases[] = {
      {nullptr, nullptr}, {"GamePort=47700", "gameport=47700"}, {"GamePort=47631", nullptr},
      {"GamePort=0", nullptr}, {"GamePort=70000", nullptr}, {"GamePort=port", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line != nullptr ? c.line : "none");
    WriteTextFile(path, std::string("[そるめーど]\nScreenMode=1\n") +
                            (c.line != nullptr ? std::string(c.line) + "\n" : ""));
    LoadSettings(settings);
    const std::string data = InternetConnectionData(IniSettings.GamePort);
    if (c.expected != nullptr) {
      EXPECT_NE(data.find(std::string(";") + c.expected), std::string::npos) << data;
    } else {
      EXPECT_EQ(data.find("gameport="), std::string::npos) << data;
    }
    ASSERT_EQ(SaveSettings(IniSettings), 1u);
    ProfileValues values;
    std::string error;
    ASSERT_EQ(ReadProfileSection(path, "そるめーど", &values, &error), ProfileStatus::kRead);
    // Compared with the line as written: even the unusable 70000 and the word port survive a save.
    if (c.line != nullptr) EXPECT_EQ("GamePort=" + values["GamePort"], c.line);
  }
}

// The connection's road (provider and Internet address) comes back at the next start as it was
// stored; a value that is none of the allowed is ignored with one line, and the other keys are
// kept. Nothing is written for it before a provider is known.
TEST_F(SettingsFile, TheConnectionsRoadComesBackAndABadValueIsIgnored) {
  struct Case {
    const char* lines;
    const char* provider;  // as loaded
    const char* address;
    bool complaint;        // a line on standard error
  };
  // A bad provider drops the address with it, as in the modem row; a bad address leaves the
  // provider. A space, a semicolon or characters outside ASCII make an address bad, so x;port=1
  // cannot bring a key of its own into the connection data.
  const Case cases[] = {
      {"Provider=internet\nHostAddress=192.0.2.7\n", "internet", "192.0.2.7", false},
      {"Provider=lan\nHostAddress=\n", "lan", "", false},
      {"Provider=internet\nHostAddress=R2M0-255T-27A8-MGT8\n", "internet", "R2M0-255T-27A8-MGT8",
       false},
      {"Provider=internet\nHostAddress=host.example.org\n", "internet", "host.example.org", false},
      {"", "", "", false},
      {"Provider=modem\nHostAddress=192.0.2.7\n", "", "192.0.2.7", true},
      {"Provider=Local\n", "", "", true},  // the game writes lower case only
      {"Provider=internet\nHostAddress=a b\n", "internet", "", true},
      {"Provider=internet\nHostAddress=x;port=1\n", "internet", "", true},
      {"Provider=internet\nHostAddress=名前\n", "internet", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteTextFile(path, std::string("[そるめーど]\nUseSE=0\n") + c.lines);
    ::testing::internal::CaptureStderr();
    // Only this call may run between the two capture calls, so that what is found on standard
    // error is its own.
    LoadSettings(settings);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(IniSettings.Provider, c.provider);
    EXPECT_STREQ(IniSettings.HostAddress, c.address);
    EXPECT_EQ(said.find("HOLVEN.INI") != std::string::npos, c.complaint) << said;
    EXPECT_TRUE(reports.empty());
  }
  // A long address is no address either.
  WriteTextFile(path, "[そるめーど]\nProvider=internet\nHostAddress=" + std::string(200, 'a') + "\n");
  ::testing::internal::CaptureStderr();
  LoadSettings(settings);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("HostAddress"), std::string::npos);
  EXPECT_STREQ(IniSettings.HostAddress, "");

  // Saved and read back: both values as they stand, every other key kept.
  WriteTextFile(path, "[そるめーど]\nDXCTRL_Device=2 0 0 0 1\nGamePort=47700\n");
  LoadSettings(settings);
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  // An empty provider is not written at all, so a first save does not add the key.
  EXPECT_EQ(ReadTextFile(path).find("Provider"), std::string::npos) << "no provider known yet";
  CopyTextInto(IniSettings.Provider, "internet");
  CopyTextInto(IniSettings.HostAddress, "192.0.2.7");
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  // A second record stands for the next start: it gets the values only through the file.
  GameSettings next;
  LoadSettings(next);
  EXPECT_STREQ(next.IniSettings.Provider, "internet");
  EXPECT_STREQ(next.IniSettings.HostAddress, "192.0.2.7");
  CopyTextInto(IniSettings.Provider, "local");
  CopyTextInto(IniSettings.HostAddress, "");  // this computer, the last time
  ASSERT_EQ(SaveSettings(IniSettings), 1u);
  LoadSettings(next);
  EXPECT_STREQ(next.IniSettings.Provider, "local");
  EXPECT_STREQ(next.IniSettings.HostAddress, "");
  ProfileValues values;
  std::string error;
  ASSERT_EQ(ReadProfileSection(path, "そるめーど", &values, &error), ProfileStatus::kRead);
  EXPECT_EQ(values["DXCTRL_Device"], "2 0 0 0 1");
  EXPECT_EQ(values["GamePort"], "47700");
}

}  // namespace
}  // namespace sorumedo::testing
