#include "net/session_context.h"

namespace sorumedo {

Session& TheSession() {
  static Session session;
  return session;
}

}  // namespace sorumedo
