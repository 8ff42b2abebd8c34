// Message boxes on standard error, until the GTK dialogs replace this body.
#include "platform/ui/message_box.h"

#include <atomic>
#include <cstdio>

namespace sorumedo {
namespace {
std::atomic<MessageBoxObserver> observer{nullptr};
}  // namespace

void ShowMessageBox(void*, const char* text, const char* caption, uint32_t) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  if (MessageBoxObserver o = observer.load(); o != nullptr) o(text, caption);
}

void SetMessageBoxObserver(MessageBoxObserver o) { observer.store(o); }

}  // namespace sorumedo
