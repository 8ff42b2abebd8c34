// Message boxes: a text, a caption and one OK button, owned by a window or by none.
#pragma once

#include <cstdint>

namespace sorumedo {

// type 0: one OK button. Shows the box modally and returns when it is closed; owner is a
// DialogHandle (platform/ui/dialog.h) or anything else for none. With no display (or with
// headless dialogs) it writes "<caption>: <text>" to standard error and returns at once.
// Tests and scripts close a shown box with PressDialogOk (TopDialog() is the box).
void ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t type);

// Tests watch the boxes shown (nullptr to stop).
using MessageBoxObserver = void (*)(const char* text, const char* caption);
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace sorumedo
