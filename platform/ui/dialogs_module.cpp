// The loader of the dialogs' GTK module and the backend hooks of the dialog model
// (platform/ui/dialog_model.h) on top of it. The module is opened once, on the main thread,
// by the first dialog or message box that wants a window while a display is set; it stays
// open for the life of the process (GTK's libraries cannot be unloaded safely).
#include "platform/ui/dialogs_module.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/dialog_model.h"
#include "platform/ui/dialogs_module_abi.h"

// The module's file name and its folder relative to the installed program's; the build
// (CMakeLists.txt) sets both from the install layout.
#ifndef SORUMEDO_DIALOGS_MODULE_FILE
#define SORUMEDO_DIALOGS_MODULE_FILE "sorumedo-gtk.so"
#endif
#ifndef SORUMEDO_DIALOGS_MODULE_FROM_BINDIR
#define SORUMEDO_DIALOGS_MODULE_FROM_BINDIR "../lib/sorumedo"
#endif

namespace sorumedo {
namespace {

enum : int { kUntried, kAvailable, kUnavailable };

// The module and the GTK it started.
struct LoadedModule {
  std::atomic<int> state{kUntried};
  std::thread::id gtkThread;
  const SorumedoDialogsModule* table = nullptr;  // once opened, for good
  std::string testPath;                          // UseDialogsModuleForTesting
  std::vector<uint8_t> iconPng;                  // kept for a module opened later
};

// Process-wide: GTK can be started once per process, on one thread, and its libraries cannot
// be unloaded; so the module is opened once and stays, and which thread started GTK is the
// process's to know.
LoadedModule loaded;

const SorumedoDialogsHost kHost = {
    SORUMEDO_DIALOGS_MODULE_VERSION,
    [](Dialog* dialog, int32_t id) { return FindControl(*dialog, id); },
    [](Dialog* dialog) { return DialogNativeWindow(dialog); },
    [](Dialog* dialog, int32_t id) { return ClickDialogItem(dialog, id); },
    [](Dialog* dialog, int32_t id) { return ChooseDialogMenuItem(dialog, id); },
    [](Dialog* dialog, int32_t id, int32_t index) { return SelectDialogItem(dialog, id, index); },
    [](Dialog* dialog, int32_t id, uint32_t key) { return PressDialogKey(dialog, id, key); },
    [](Dialog* dialog, int32_t id, const char* text) {
      return TypeDialogText(dialog, id, text != nullptr ? text : "");
    },
    [](Dialog* dialog, int32_t id) { SetDialogFocus(dialog, id); },
    [](Dialog* dialog, int32_t index) { return ShowDialogPage(dialog, index); },
    [](Dialog* dialog) { return PressDialogOk(dialog); },
    [](Dialog* dialog) { return PressDialogCancel(dialog); },
    [](Dialog* owner, int32_t id) {
      Control* control = FindControl(*owner, id);
      if (control == nullptr || !(control->source.style & kStyleNotify) || !owner->procedure) {
        return;
      }
      DialogMessage message{DialogEvent::kCommand};
      message.id = id;
      message.notification = Notification::kDoubleClicked;
      DialogProcedure procedure = owner->procedure;  // it may replace its own hook
      procedure(owner, message);
    },
};

// A dialog's window in the module, seen as the model's view.
class ModuleView : public DialogView {
 public:
  ModuleView(const SorumedoDialogsModule& module, SorumedoDialogView* view)
      : module_(module), view_(view) {}
  ~ModuleView() override { module_.destroyView(view_); }
  void Show() override { module_.show(view_); }
  void ControlChanged(Dialog& owner, Control& control) override {
    module_.controlChanged(view_, &owner, &control);
  }
  void FocusChanged(Dialog& owner, int32_t id) override { module_.focusChanged(view_, &owner, id); }
  void PageChanged(int32_t index) override { module_.pageChanged(view_, index); }
  void* NativeWindow() override { return module_.nativeWindow(view_); }
  bool ScreenRectOf(Dialog& owner, int32_t id, ScreenRect* rect) override {
    return module_.screenRectOf(view_, &owner, id, rect);
  }
  bool WindowRect(ScreenRect* rect) override { return module_.windowRect(view_, rect); }

 private:
  const SorumedoDialogsModule& module_;
  SorumedoDialogView* view_;
};

std::string ExecutableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  const std::string exe(path, static_cast<size_t>(length));
  const size_t slash = exe.rfind('/');
  if (exe[0] != '/' || slash == std::string::npos) return std::string();
  return exe.substr(0, slash == 0 ? 1 : slash);
}

// The module's table, or nullptr with *problem saying why.
const SorumedoDialogsModule* Open(std::string* problem) {
  const std::vector<std::string> candidates =
      loaded.testPath.empty() ? DialogsModuleCandidates()
                              : std::vector<std::string>{loaded.testPath};
  if (candidates.empty()) {
    *problem = "the program's own path cannot be read from /proc/self/exe";
    return nullptr;
  }
  std::string path;
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), F_OK) == 0) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    *problem = "it is neither at " + candidates[0];
    for (size_t i = 1; i < candidates.size(); ++i) *problem += " nor at " + candidates[i];
    if (candidates.size() == 1) *problem = "there is no " + candidates[0];
    return nullptr;
  }
  // Never closed: once GTK's libraries are in, they stay.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *problem = why != nullptr ? why : path + ": dlopen failed";
    return nullptr;
  }
  auto entry = reinterpret_cast<SorumedoDialogsEntry>(dlsym(handle, kDialogsModuleEntry));
  if (entry == nullptr) {
    *problem = path + " has no " + kDialogsModuleEntry;
    return nullptr;
  }
  const SorumedoDialogsModule* table = entry(&kHost);
  if (table == nullptr) {
    *problem = path + " refuses this program's table version " +
               std::to_string(SORUMEDO_DIALOGS_MODULE_VERSION);
    return nullptr;
  }
  if (table->version != SORUMEDO_DIALOGS_MODULE_VERSION || table->dialogSize != sizeof(Dialog) ||
      table->controlSize != sizeof(Control)) {
    auto layout = [](uint32_t version, size_t dialog, size_t control) {
      return "table version " + std::to_string(version) + ", model of " +
             std::to_string(dialog) + "/" + std::to_string(control) + " bytes";
    };
    *problem = path + " was built for another version of the program (" +
               layout(table->version, table->dialogSize, table->controlSize) + "; this program: " +
               layout(SORUMEDO_DIALOGS_MODULE_VERSION, sizeof(Dialog), sizeof(Control)) + ")";
    return nullptr;
  }
  return table;
}

}  // namespace

std::vector<std::string> DialogsModuleCandidates() {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {};
  const std::string base = folder == "/" ? "" : folder;
  return {base + "/" SORUMEDO_DIALOGS_MODULE_FILE,
          base + "/" SORUMEDO_DIALOGS_MODULE_FROM_BINDIR "/" SORUMEDO_DIALOGS_MODULE_FILE};
}

bool UseDialogsModuleForTesting(const std::string& path) {
  if (loaded.table != nullptr) return false;
  loaded.testPath = path;
  loaded.state.store(kUntried);
  return true;
}

bool OnGtkThread() {
  return GtkDialogsAvailable() && std::this_thread::get_id() == loaded.gtkThread;
}

// GTK is brought up by the process's main thread only (the one that runs the dialogs); a
// message box asked for by another thread before that falls back to standard error. Without
// a display the module is not even opened.
bool GtkDialogsAvailable() {
  const int now = loaded.state.load();
  if (now != kUntried) return now == kAvailable;
  if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid()) return false;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool available = false;
  if ((x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0')) {
    std::string problem;
    loaded.table = Open(&problem);
    if (loaded.table == nullptr) {
      std::fprintf(stderr,
                   "sorumedo: the dialogs module could not be loaded (%s); dialogs are not shown "
                   "and messages go to standard error\n",
                   problem.c_str());
    } else {
      if (!loaded.iconPng.empty()) {
        loaded.table->setIcon(loaded.iconPng.data(), loaded.iconPng.size());
      }
      loaded.gtkThread = std::this_thread::get_id();
      available = loaded.table->start();
    }
  }
  loaded.state.store(available ? kAvailable : kUnavailable);
  return available;
}

std::unique_ptr<DialogView> CreateGtkView(Dialog& dialog) {
  if (!GtkDialogsAvailable()) return nullptr;
  SorumedoDialogView* view = loaded.table->createView(&dialog);
  if (view == nullptr) return nullptr;
  return std::make_unique<ModuleView>(*loaded.table, view);
}

void RunGtkEvents() {
  if (loaded.table != nullptr) loaded.table->runEvents();
}

void SetDialogIcon(const uint8_t* png, size_t size) {
  loaded.iconPng.assign(png, png + size);
  if (loaded.table != nullptr) loaded.table->setIcon(png, size);
}

}  // namespace sorumedo
