// The names the system knows this computer and the user by.
#pragma once

#include <string>

namespace sorumedo {

// The computer's host name; false (and *name empty) when it cannot be read.
bool ComputerName(std::string* name);
// The login name of the user running the program; false (and *name empty) when unknown.
bool UserName(std::string* name);

}  // namespace sorumedo
