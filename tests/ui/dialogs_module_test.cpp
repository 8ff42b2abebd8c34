// The dialogs when their GTK module cannot be used: whatever is wrong with it, a message box
// goes to standard error after one line that says why, dialogs run as they do without a
// display (headless, driven by the automation hook alone), and nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/dialogs_module.h"
#include "platform/ui/message_box.h"
#include "support/test_env.h"

namespace sorumedo::testing {
namespace {

constexpr char kNotLoaded[] = "the dialogs module could not be loaded";

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A display to try for (no X server answers there), and the test program's settings back.
class WithoutTheModule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* d = std::getenv("DISPLAY")) display_ = d;
    setenv("DISPLAY", ":65535", 1);
    UseHeadlessDialogs(false);
  }
  void TearDown() override {
    SetDialogAutomation(nullptr);
    UseHeadlessDialogs(true);
    UseDialogsModuleForTesting(SORUMEDO_DIALOGS_MODULE);
    if (display_) {
      setenv("DISPLAY", display_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> display_;
};

TEST_F(WithoutTheModule, MessageBoxesGoToStandardErrorAndDialogsRunHeadlessWithOneLineWhy) {
  const std::string junk = (TestRoot() / "not-a-library-gtk.so").string();
  std::ofstream(junk) << "not an ELF file\n";
  struct Case {
    const char* what;
    std::string path;
    const char* why;  // in the line that says why
  };
  const Case cases[] = {
      {"missing", (TestRoot() / "nowhere" / "sorumedo-gtk.so").string(), "there is no "},
      {"not a shared object", junk, "not-a-library-gtk.so"},
      {"no entry function", SORUMEDO_TEST_MODULE_NO_ENTRY, "has no sorumedo_dialogs_module"},
      {"another version", SORUMEDO_TEST_MODULE_OTHER_VERSION,
       "was built for another version of the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(UseDialogsModuleForTesting(c.path)) << "no module may have been opened";
    ::testing::internal::CaptureStderr();
    ShowMessageBox(nullptr, "本文", "見出し", 0);
    const bool display = HaveDialogDisplay();
    SetDialogAutomation(nullptr);
    const intptr_t alone = RunDialog(DialogTemplate{}, nullptr, nullptr, 0);
    SetDialogAutomation([](DialogHandle top) { EndDialog(top, 7); });
    const intptr_t driven = RunDialog(DialogTemplate{}, nullptr, nullptr, 0);
    ShowMessageBox(nullptr, "二つ目", "見出し", 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, kNotLoaded), 1) << "said once, at the first try:\n" << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find("見出し: 本文\n"), std::string::npos) << err;
    EXPECT_NE(err.find("見出し: 二つ目\n"), std::string::npos) << err;
    EXPECT_FALSE(display);
    EXPECT_EQ(alone, -1) << "without automation a dialog cannot be shown";
    EXPECT_EQ(driven, 7) << "the headless backend runs it";
  }
}

}  // namespace
}  // namespace sorumedo::testing
