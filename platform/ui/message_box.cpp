// Message boxes: a modal GTK box when a display can be used, else a line on standard error.
#include "platform/ui/message_box.h"

#include <atomic>
#include <cstdio>

#include "platform/ui/dialog_model.h"

namespace sorumedo {
namespace {
std::atomic<MessageBoxObserver> observer{nullptr};
}  // namespace

void ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t type) {
  if (MessageBoxObserver o = observer.load(); o != nullptr) o(text, caption);
  const char* shownText = text != nullptr ? text : "";
  const char* shownCaption = caption != nullptr ? caption : "";
  if (RunMessageBoxDialog(owner, shownText, shownCaption, type) >= 0) return;
  std::fprintf(stderr, "%s: %s\n", shownCaption, shownText);
}

void SetMessageBoxObserver(MessageBoxObserver o) { observer.store(o); }

}  // namespace sorumedo
