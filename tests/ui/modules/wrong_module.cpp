// A dialogs module the loader must refuse: WRONG_MODULE_NO_ENTRY exports nothing it looks for,
// WRONG_MODULE_OTHER_VERSION answers with a table of another version.
#include "platform/ui/dialogs_module_abi.h"

#if defined(WRONG_MODULE_OTHER_VERSION)
namespace {
const SorumedoDialogsModule kTable = {SORUMEDO_DIALOGS_MODULE_VERSION + 1};
}  // namespace

extern "C" __attribute__((visibility("default"))) const SorumedoDialogsModule*
sorumedo_dialogs_module(const SorumedoDialogsHost*) {
  return &kTable;
}
#else
extern "C" __attribute__((visibility("default"))) int sorumedo_something_else() { return 0; }
#endif
