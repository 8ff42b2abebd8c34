// The connection dialog until the dialogs land: it never appears, so it always fails.
#include "net/connection.h"

namespace sorumedo {

uint32_t RunConnectionDialog(void*, SessionContext*, std::span<char>, std::span<char>) { return 0; }

}  // namespace sorumedo
