// The input script: what parses and what is refused with its line, the key names, the values a
// script can wait for, and how a running script waits, presses and gives up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/automation.h"
#include "app/launcher.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "match/messages.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/system/clock.h"
#include "platform/ui/dialog.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

// A comment line and a blank line give no step of their own, so the fourteen lines below make
// twelve steps. The last line ends in \r\n, which has to parse as a plain "quit".
TEST(ScriptParse, AcceptsEveryCommand) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(
      ParseScript("# a comment\n"
                  "timeout 5000\n"
                  "wait 250\n"
                  "wait scene 70\n"
                  "wait Player2.life <= 84   # trailing comment\n"
                  "wait chat Player1 : Clean HIT!\n"
                  "press shot\n"
                  "press ESC 40\n"
                  "hold lock\n"
                  "release lock\n"
                  "walk down 128\n"
                  "note half way\n"
                  "\n"
                  "quit\r\n",
                  &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[0].kind, ScriptStep::Kind::kTimeout);
  EXPECT_EQ(steps[2].kind, ScriptStep::Kind::kWaitVar);
  // The script wrote "wait scene 70" with no comparison, so the parser fills in "==".
  EXPECT_EQ(steps[2].op, "==");
  EXPECT_EQ(steps[2].value, 70);
  EXPECT_EQ(steps[3].player, "Player2");
  EXPECT_EQ(steps[3].text, "life");
  EXPECT_EQ(steps[3].op, "<=");
  // Lines are counted from 1 and include those that give no step: the fourth step stands on the
  // fifth line because the script opens with a comment.
  EXPECT_EQ(steps[3].line, 5);
  // A chat text runs to the end of its line, with its colon and inner spaces kept rather than
  // split into words.
  EXPECT_EQ(steps[4].text, "Player1 : Clean HIT!");
  // The optional number after a key is how many milliseconds to hold it; it shares the value field
  // with the wait numbers.
  EXPECT_EQ(steps[6].value, 40);
  // Down is stored as 2, its place in the order up, right, down, left when counted from 0.
  EXPECT_EQ(steps[9].direction, 2);
  EXPECT_EQ(steps[10].text, "half way");
}

TEST(ScriptParse, RefusesBadLinesNamingTheLine) {
  const struct {
    const char* line;
    const char* why;
  } kCases[] = {
      {"jump 3", "unknown command 'jump'"},
      {"wait", "wait NAME"},
      {"wait -5", "wait wants milliseconds"},
      {"wait scene seventy", "a number was expected"},
      {"wait scene ~ 70", "unknown comparison"},
      {"wait speed 3", "nothing called 'speed'"},
      {"wait Player2.scene 70", "nothing called 'scene'"},
      {"wait .x 3", "no player name"},
      {"wait chat", "wait chat wants a text"},
      {"wait chat    ", "wait chat wants a text"},
      {"press", "press KEY"},
      {"press NOSUCHKEY", "unknown key"},
      {"press shot 0", "milliseconds from 1"},
      {"hold", "hold KEY"},
      {"walk sideways 3", "up, right, down or left"},
      {"walk up 0", "1 to 1024"},
      {"timeout", "timeout wants"},
      {"wait scene 99999999999", "a number was expected"},
      {"dialog", "dialog click|select"},
      {"dialog press 3", "unknown dialog action 'press'"},
      {"dialog click", "dialog click ID"},
      {"dialog click ok", "dialog click ID"},
      {"dialog select 30001", "dialog select ID INDEX"},
      {"dialog select 30001 -1", "dialog select ID INDEX"},
      {"dialog key 30151", "dialog key ID KEY"},
      {"dialog key 30151 HYPER", "unknown key 'HYPER'"},
      {"dialog text", "dialog text ID TEXT"},
      {"dialog ok now", "dialog ok"},
      {"dialog page x", "dialog page INDEX"},
      {"dialog wait", "dialog wait TITLE"},
      {"dialog choose 30251", "dialog choose ID TEXT"},
      {"dialog absent x room", "dialog absent ID TEXT"},
      {"dialog shows 30257", "dialog shows ID TEXT"},
      {"wait box", "wait box wants a text"},
      {"wait chat", "wait chat wants a text"},
  };
  for (const auto& c : kCases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(ParseScript(std::string("wait 1\n") + c.line + "\n", &steps, &error)) << c.line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << c.line << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
  }
}

// A dialog step keeps the control's id in value and a list position or page number in index. Text
// goes to text and a key to dik, so one step type serves every action.
TEST(ScriptParse, DialogCommandsNameTheControlAndWhatToDo) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("dialog click 999\n"
                          "dialog select 30001 1\n"
                          "dialog key 30151 F5\n"
                          "dialog text 30256 Ayu  Kaz # the rest of the line\n"
                          "dialog text 30255\n"
                          "dialog ok\n"
                          "DIALOG Cancel\n"
                          "dialog page 2\n"
                          "dialog wait Version Information\n"
                          "dialog choose 30251 Local (this computer)\n"
                          "dialog absent 30252 Alice の部屋\n",
                          &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 11u);
  // All the dialog commands share one kind, and op tells them apart.
  for (const ScriptStep& step : steps) EXPECT_EQ(step.kind, ScriptStep::Kind::kDialog);
  EXPECT_EQ(steps[0].op, "click");
  EXPECT_EQ(steps[0].value, 999);
  EXPECT_EQ(steps[1].value, 30001);
  // The index is separate from the id because "select" needs both: control 30001, entry 1.
  EXPECT_EQ(steps[1].index, 1);
  EXPECT_EQ(steps[2].dik, 0x3Fu) << "F5";
  // The text is cut at the '#' and nowhere else: the two inner spaces stay, and so does the one
  // before the '#'. A script that must type an exact text should leave no space before a trailing
  // comment.
  EXPECT_EQ(steps[3].text, "Ayu  Kaz ");
  // No text after the id is accepted as an empty text, unlike "choose" and "absent", which refuse
  // a line without one.
  EXPECT_EQ(steps[4].text, "");
  // Command words match in any case and are stored in lower case, so later code can compare op
  // directly.
  EXPECT_EQ(steps[6].op, "cancel");
  // A page has no control id, so its number goes to index and not to value.
  EXPECT_EQ(steps[7].index, 2);
  EXPECT_EQ(steps[8].text, "Version Information");
  EXPECT_EQ(steps[9].op, "choose");
  EXPECT_EQ(steps[9].value, 30251);
  EXPECT_EQ(steps[9].text, "Local (this computer)");
  EXPECT_EQ(steps[10].op, "absent");
  EXPECT_EQ(steps[10].text, "Alice の部屋");
}

TEST(ScriptKeys, GameKeysFollowTheKeySetUpAndNamesAreTheKeySetUpsOwn) {
  uint32_t dik = 0;
  int slot = -1;
  ASSERT_TRUE(LookUpKey("shot", &dik, &slot));
  EXPECT_EQ(slot, 5);
  EXPECT_EQ(dik, TheDevices().input.DIKeyConfig[5]);
  ASSERT_TRUE(LookUpKey("Left", &dik, &slot));
  EXPECT_EQ(slot, 0);
  ASSERT_TRUE(LookUpKey("esc", &dik, &slot));
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(dik, 1u);
  ASSERT_TRUE(LookUpKey("F12", &dik, &slot));
  EXPECT_EQ(dik, 88u);
  ASSERT_TRUE(LookUpKey("space", &dik, &slot));
  EXPECT_EQ(dik, 57u);
  EXPECT_FALSE(LookUpKey("HYPER", &dik, &slot));
  EXPECT_FALSE(LookUpKey("", &dik, &slot));
}

class ScriptValues : public ::testing::Test {
 protected:
  void SetUp() override {
    sorumedo::testing::ResetSharedState();
    GameLock()->NetPlayerTable[0].playerId = 1;
    GameLock()->NetPlayerTable[0].name = CopyText("Me");
    GameLock()->NetPlayerTable[3].playerId = 7;
    GameLock()->NetPlayerTable[3].name = CopyText("Kaz");
    GameLock()->PlayerTable[0].x = 96;
    GameLock()->PlayerTable[3].life = 52;
    GameLock()->PlayerTable[3].facing = 2;
    GameLock()->BombTable[3].state = 10;
    GameLock()->NetPlayerTable[3].entered = 1;
  }
  void TearDown() override { sorumedo::testing::ResetSharedState(); }
};

TEST_F(ScriptValues, ReadsTheLocalPlayerAndOthersByName) {
  int64_t value = 0;
  ASSERT_TRUE(ReadScriptValue(*GameLock(), "", "x", &value));
  EXPECT_EQ(value, 96);
  ASSERT_TRUE(ReadScriptValue(*GameLock(), "", "players", &value));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(ReadScriptValue(*GameLock(), "Kaz", "life", &value));
  EXPECT_EQ(value, 52);
  ASSERT_TRUE(ReadScriptValue(*GameLock(), "Kaz", "facing", &value));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(ReadScriptValue(*GameLock(), "Kaz", "shot", &value));
  EXPECT_EQ(value, 10);
  ASSERT_TRUE(ReadScriptValue(*GameLock(), "Kaz", "entered", &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(ReadScriptValue(*GameLock(), "Nobody", "life", &value));
  EXPECT_FALSE(ReadScriptValue(*GameLock(), "Kaz", "scene", &value));
}

// A running script, with the clock in the test's hand and the trace in a file.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sorumedo::testing::ResetSharedState();
    GameLock()->AllocateChatLine();
    SetClockSource([this] { return now; });
    path = (sorumedo::testing::TestRoot() /
            ("script-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt"))
               .string();
    ASSERT_TRUE(OpenTrace(path.c_str()));
    std::string error;
    ASSERT_TRUE(StartAutomation(&error)) << error;  // no variables set: the chat lines only
  }
  void TearDown() override {
    ResetScript();
    StopAutomation(0);
    SetClockSource(nullptr);
    sorumedo::testing::ResetSharedState();
  }
  void Start(const std::string& text) {
    std::string error;
    ASSERT_TRUE(StartScript(text, &error)) << error;
  }
  void Tick(uint32_t advance = 0) {
    now += advance;
    ScriptTick(nullptr);
  }
  // The trace's lines of one word, their rest.
  std::vector<std::string> Lines(const std::string& word) {
    std::ifstream in(path);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string ms, w;
      words >> ms >> w;
      std::string rest;
      std::getline(words, rest);
      if (w == word) found.push_back(rest.empty() ? rest : rest.substr(1));
    }
    return found;
  }

  uint32_t now = 1000;
  std::string path;
};

TEST_F(ScriptRun, PressHoldsTheKeyForItsTimeAndWaitsHoldTheScript) {
  Start("wait scene 70\npress X 50\nnote pressed\n");
  Tick();
  Tick(1000);
  EXPECT_TRUE(Lines("input").empty()) << "pressed before the scene came";
  GameLock()->SceneCode = kSceneEntry;
  Tick();  // the pass before the waiting room's first call, which clears the keys
  EXPECT_TRUE(Lines("input").empty()) << "pressed before the scene's first call";
  Tick();
  EXPECT_EQ(Lines("input"), std::vector<std::string>{"X down"});
  Tick(49);
  EXPECT_EQ(Lines("input").size(), 1u) << "released too early";
  Tick(1);
  EXPECT_EQ(Lines("input"), (std::vector<std::string>{"X down", "X up"}));
  EXPECT_EQ(Lines("note"), (std::vector<std::string>{"pressed", "script done"}));
  EXPECT_TRUE(ScriptDone());
  EXPECT_FALSE(ScriptFailed());
}

// A key step reached while a dialog runs the script waits for the game window, and its time
// starts only then: the key still goes down and is held for its time.
TEST_F(ScriptRun, APressReachedInADialogIsGivenOnceTheGameWindowRunsAgain) {
  Start("press X 50\n");
  ScriptDialogTick();
  // This is longer than the 50 ms hold. If the time counted from when the step was reached, the
  // hold would be over before the key went down.
  now += 1000;
  ScriptDialogTick();
  EXPECT_TRUE(Lines("input").empty()) << "a key went to the game window from a dialog";
  Tick(1000);
  EXPECT_EQ(Lines("input"), std::vector<std::string>{"X down"});
  Tick(50);
  EXPECT_EQ(Lines("input"), (std::vector<std::string>{"X down", "X up"}));
}

TEST_F(ScriptRun, ChatWaitsTakeTheLinesInTheOrderTheyCame) {
  Start("wait chat HIT\nnote one\nwait chat HIT\nnote two\nwait chat HIT\nnote three\n");
  GameLock()->PostChatLine("%s : Clean HIT!", "Ayu");
  GameLock()->PostChatLine("%s : Clean HIT!", "Ayu");
  Tick();
  EXPECT_EQ(Lines("note"), (std::vector<std::string>{"one", "two"}));
  GameLock()->PostChatLine("%s : EXIT", "Kaz");
  Tick(10);
  EXPECT_EQ(Lines("note").size(), 2u);
  GameLock()->PostChatLine("%s : CRASHED! no HIT", "Kaz");
  Tick(10);
  EXPECT_EQ(Lines("note"), (std::vector<std::string>{"one", "two", "three", "script done"}));
  EXPECT_EQ(Lines("chat").size(), 4u);
}

// A wait fails once its whole limit has gone: 499 ms is still in time, 500 is not.
TEST_F(ScriptRun, AWaitThatRunsOutFailsAndQuits) {
  Start("timeout 500\nwait scene 41\nnote never\n");
  Tick();
  Tick(499);
  EXPECT_FALSE(ScriptFailed());
  Tick(1);
  EXPECT_TRUE(ScriptFailed());
  ASSERT_EQ(Lines("fail").size(), 1u);
  EXPECT_NE(Lines("fail")[0].find("line 2"), std::string::npos);
  // The failed script leaves by the player's own road, a press of F12, and both halves of it are
  // given without a further pass.
  EXPECT_EQ(Lines("input"), (std::vector<std::string>{"F12 down", "F12 up"}));
  EXPECT_TRUE(Lines("note").empty());
}

TEST_F(ScriptRun, ASceneWaitSeesEverySceneTheChecksSawSinceItBegan) {
  // A battle that came and went before the wait began does not count.
  GameLock()->SceneCode = kSceneBattle;
  TraceCheck();
  GameLock()->SceneCode = kSceneResults;
  TraceCheck();
  Start("wait scene 41\nnote battle\nwait scene != 50\nnote left\n");
  Tick();
  EXPECT_TRUE(Lines("note").empty());
  // One that came and went between two passes does.
  GameLock()->SceneCode = kSceneBattle;
  TraceCheck();
  GameLock()->SceneCode = kSceneResults;
  TraceCheck();
  Tick(10);
  EXPECT_EQ(Lines("note"), std::vector<std::string>{"battle"});
  // The next scene wait starts afresh: the battle before it is not its own.
  Tick(10);
  EXPECT_EQ(Lines("note").size(), 1u);
  GameLock()->SceneCode = kSceneEntry;
  TraceCheck();
  GameLock()->SceneCode = kSceneResults;
  Tick(10);
  EXPECT_EQ(Lines("note"), (std::vector<std::string>{"battle", "left", "script done"}));
}

TEST_F(ScriptRun, WalkHoldsTheDirectionUntilThePlayerHasMovedThatFar) {
  GameLock()->PlayerTable[0].y = 416;
  Start("walk down 10\nnote there\n");
  Tick();
  EXPECT_EQ(Lines("input"), std::vector<std::string>{"NUMPAD2 down"});
  GameLock()->PlayerTable[0].y = 424;
  Tick(20);
  EXPECT_EQ(Lines("input").size(), 1u);
  GameLock()->PlayerTable[0].y = 426;
  Tick(20);
  EXPECT_EQ(Lines("input"), (std::vector<std::string>{"NUMPAD2 down", "NUMPAD2 up"}));
  EXPECT_EQ(Lines("note")[0], "there");
}

TEST_F(ScriptRun, AWalkAgainstAWallGivesUpAfterThreeSeconds) {
  GameLock()->PlayerTable[0].x = 0;
  Start("walk left 32\nnote past\n");
  Tick();
  // The position moves only with the game's steps, which wake the loop anyway: the script asks
  // to be woken only for the stall limit, not every few milliseconds.
  EXPECT_EQ(ScriptWaitMs(), 3000);
  Tick(2000);
  EXPECT_EQ(ScriptWaitMs(), 1000);
  Tick(999);
  EXPECT_EQ(ScriptWaitMs(), 1);
  EXPECT_EQ(Lines("input").size(), 1u);
  Tick(1);
  EXPECT_EQ(Lines("input").size(), 2u);
  EXPECT_EQ(Lines("note")[0], "walk stopped after 0 px");
  EXPECT_EQ(Lines("note")[1], "past");
}

}  // namespace
}  // namespace sorumedo

namespace sorumedo {
namespace {

// A script given through SORUMEDO_SCRIPT drives modal dialogs by control id, through the same
// actions as the user's clicks and keys.
class ScriptDialogs : public ::testing::Test {
 protected:
  void Run(const std::string& script) {
    const std::string file = (sorumedo::testing::TestRoot() / "dialog-script.txt").string();
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before StartAutomation reads it.
    std::ofstream(file) << script;
    setenv("SORUMEDO_SCRIPT", file.c_str(), 1);
    std::string error;
    ASSERT_TRUE(StartAutomation(&error)) << error;
    unsetenv("SORUMEDO_SCRIPT");
  }
  void TearDown() override {
    StopAutomation(0);
    ResetScript();
  }
};

// The dialog is modal, so RunDialog returns only when something ends it; here the script's last
// click does. The procedure writes down what it is told, and that list is compared with the
// script.
TEST_F(ScriptDialogs, ControlsAreDrivenByIdAndEveryActionReachesTheProcedure) {
  Run("dialog wait Keys\n"
      "dialog key 20 F5\n"
      "dialog key 20 0\n"
      "dialog text 22 Ayu\n"
      "dialog select 21 1\n"
      "dialog click 12\n"
      "dialog click 30\n");
  DialogTemplate t;
  t.title = "Keys";
  t.cx = 100;
  t.cy = 60;
  // The list box asks for its keys with kStyleWantKeys, which is what brings the two key steps to
  // the procedure as kKeyToItem.
  t.controls = {
      {12, ControlKind::kCheckBox, 0, {5, 5, 50, 8}, "check"},
      {20, ControlKind::kListBox, kStyleNotify | kStyleWantKeys, {5, 15, 40, 10}, ""},
      {21, ControlKind::kComboBox, 0, {50, 15, 40, 50}, ""},
      {22, ControlKind::kEdit, 0, {5, 30, 40, 12}, ""},
      {30, ControlKind::kPushButton, 0, {50, 30, 40, 14}, "End"},
  };
  std::vector<std::string> seen;
  const intptr_t result = RunDialog(
      t, nullptr,
      [&](DialogHandle d, const DialogMessage& m) -> intptr_t {
        if (m.event == DialogEvent::kInit) {
          // The combo box needs two entries before the script can select index 1.
          AddListItem(d, 21, "a");
          AddListItem(d, 21, "b");
        } else if (m.event == DialogEvent::kKeyToItem) {
          // The procedure gets virtual key codes, not the scan codes a parsed step holds: F5
          // arrives as 116 and "0" as 48.
          seen.push_back("key " + std::to_string(m.key));
          return -2;
        } else if (m.event == DialogEvent::kCommand) {
          if (m.notification == Notification::kTextChanged) {
            seen.push_back("text " + GetDialogItemText(d, 22));
          } else if (m.notification == Notification::kSelectionChanged) {
            seen.push_back("select " + std::to_string(GetListSelection(d, 21)));
          } else if (m.notification == Notification::kClicked) {
            // The check box state is read at each click. It is already 1 when its own click is
            // reported, so the box changes before the notification goes out, and it is still 1 at
            // the click on button 30.
            seen.push_back("click " + std::to_string(m.id) + " " +
                           std::to_string(GetDialogItemCheck(d, 12)));
            if (m.id == 30) EndDialog(d, 5);
          }
        }
        return 0;
      },
      0);
  EXPECT_EQ(result, 5);
  const std::vector<std::string> expected = {"key 116",      "key 48",   "text Ayu",
                                             "select 1",     "click 12 1", "click 30 1"};
  EXPECT_EQ(seen, expected);
  ScriptTick(nullptr);  // the game loop's next pass finds the script at its end
  EXPECT_TRUE(ScriptDone());
}

TEST_F(ScriptDialogs, AnActionThatCannotBeDoneFailsTheScriptAndLeavesTheDialogs) {
  Run("dialog click 1000\n"
      "dialog click 4242\n");
  GameSettings settings;  // the run's settings and help viewers, fresh
  HelpViewers help;
  EXPECT_EQ(ShowLauncher(settings, help), 0)
      << "the failed script cancels the sheet, then the launcher";
  EXPECT_TRUE(ScriptFailed());
}

// The program whose battle start display runs while the host leaves and the last other player
// leaves the battle: both messages wait for the game lock the display holds, and are handled the
// moment it ends, before the main thread's next pass. The exit ends the battle that has just
// begun; the script that waits for the battle and then for its results still sees both.
class SceneWaitAcrossHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    sorumedo::testing::ResetSharedState();
    GameLock()->AllocateChatLine();
    SetClockSource([this] { return now; });
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    trace = (sorumedo::testing::TestRoot() / ("scene-wait-" + name + ".txt")).string();
    const std::string script = (sorumedo::testing::TestRoot() / "scene-wait-script.txt").string();
    std::ofstream(script) << Script();
    setenv("SORUMEDO_TRACE", trace.c_str(), 1);
    setenv("SORUMEDO_SCRIPT", script.c_str(), 1);
    std::string error;
    const bool started = StartAutomation(&error);
    unsetenv("SORUMEDO_TRACE");
    unsetenv("SORUMEDO_SCRIPT");
    ASSERT_TRUE(started) << error;
    testing::GameSession().directPlay = &session;
    testing::GameSession().sessionContext.isHost =
        1;  // it took over when the host left, so the battle's end is its call
    GameLock()->NetPlayerTable[0].playerId = 3;
    GameLock()->NetPlayerTable[0].name = CopyText("Player3");
    GameLock()->NetPlayerTable[1].playerId = 2;
    GameLock()->NetPlayerTable[1].name = CopyText("Player2");
    GameLock()->PlayerTable[0].state = kStateAlive;
    GameLock()->PlayerTable[1].state = kStateAlive;
    MatchLock guard = GameLock();
    GameLock()->SceneCode = kSceneDisplayMake;
    TraceCheck();
  }
  virtual std::string Script() const {
    return "wait scene 41\nnote battle\nwait scene 50\nnote results\n";
  }
  void TearDown() override {
    testing::GameSession().directPlay = nullptr;
    ResetScript();
    StopAutomation(0);
    SetClockSource(nullptr);
    sorumedo::testing::ResetSharedState();
  }
  // The trace's scene and chat lines, without their times.
  std::vector<std::string> ScenesAndChat() {
    std::ifstream in(trace);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      const std::string rest = line.substr(line.find(' ') + 1);
      if (rest.rfind("scene ", 0) == 0 || rest.rfind("chat ", 0) == 0) found.push_back(rest);
    }
    return found;
  }
  bool TraceHas(const std::string& text) {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
      if (line.substr(line.find(' ') + 1) == text) return true;
    return false;
  }

  uint32_t now = 5000;
  std::string trace;
  testing::FakeDirectPlay session;
};

TEST_F(SceneWaitAcrossHandlers, ABattleEndedByAnExitBeforeTheNextPassStillCounts) {
  ScriptTick(nullptr);
  EXPECT_FALSE(TraceHas("note battle"));
  {
    // The display's last act, under the lock the scene call holds.
    MatchLock guard = GameLock();
    GameLock()->SceneCode = kSceneBattle;
  }
  // The receive thread takes the lock first: Player2's exit leaves one player in the battle.
  session.incoming.push_back({2, 3, {kMsgExit}});
  DrainMessages(testing::GameSession());
  ASSERT_EQ(GameLock()->SceneCode, kSceneResults);
  now += 16;
  ScriptTick(nullptr);
  EXPECT_TRUE(TraceHas("note battle"));
  EXPECT_TRUE(TraceHas("note results"));
  EXPECT_FALSE(ScriptFailed());
  // The trace says what happened in the order it happened: the battle began before the exit.
  EXPECT_EQ(ScenesAndChat(),
            (std::vector<std::string>{"scene 80", "scene 41", "chat Player2 : EXIT", "scene 50"}));
}

// The step before the scene wait still runs while the battle begins and ends (a key held through
// the battle start display, which runs no script pass, or a timed wait as here): the wait that
// starts after it still counts the battle.
class SceneWaitAfterALongStep : public SceneWaitAcrossHandlers {
 protected:
  std::string Script() const override { return "wait 100\nwait scene 41\nnote battle\n"; }
};

TEST_F(SceneWaitAfterALongStep, ABattleThatCameAndWentDuringTheStepBeforeCounts) {
  ScriptTick(nullptr);  // the timed wait begins
  for (uint32_t scene : {kSceneBattle, kSceneResults}) {
    MatchLock guard = GameLock();
    GameLock()->SceneCode = scene;
    TraceCheck();
  }
  now += 200;
  ScriptTick(nullptr);  // the timed wait ends and the scene wait begins, in the results
  now += 16;
  ScriptTick(nullptr);
  EXPECT_TRUE(TraceHas("note battle"));
  EXPECT_FALSE(ScriptFailed());
}

}  // namespace
}  // namespace sorumedo
