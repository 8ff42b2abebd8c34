// The GTK3 backend of the dialogs (being built: until then no display is used).
#include "platform/ui/dialog_model.h"

namespace sorumedo {

bool GtkDialogsAvailable() { return false; }
std::unique_ptr<DialogView> CreateGtkView(Dialog&) { return nullptr; }
void RunGtkEvents() {}

}  // namespace sorumedo
