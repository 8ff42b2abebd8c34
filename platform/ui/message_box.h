// Message boxes: a text, a caption and one OK button, owned by a window or by none.
#pragma once

#include <cstdint>

namespace sorumedo {

// type 0: one OK button. Shows the box and returns when it is closed. Until the dialogs land this
// writes
// "<caption>: <text>" to standard error and returns at once.
void ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t type);

// Tests watch the boxes shown (nullptr to stop).
using MessageBoxObserver = void (*)(const char* text, const char* caption);
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace sorumedo
