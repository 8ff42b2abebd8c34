// Other programs started by a test: spawned with an environment of the test's choosing, or a
// shell command's output read whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sorumedo::testing {

// Starts args[0] (looked up on PATH) with args and exactly that environment; the child's id, or
// -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// What a shell command prints on its standard output ("" when it could not be run).
std::string Output(const std::string& command);

}  // namespace sorumedo::testing
