// Running the game without a person: the trace (app/trace.h), the input script
// (app/script.h) and a fixed random seed, started together from the environment.
//   SORUMEDO_TRACE=<file>   one line per event: "<milliseconds> <word> <rest>"
//   SORUMEDO_SCRIPT=<file>  the input script (docs/testing.md describes its commands)
//   SORUMEDO_SEED=<n>       the random generator's seed (0 .. 4294967295)
#pragma once

#include <cstdint>
#include <string>

#include "app/script.h"
#include "app/trace.h"

namespace sorumedo {

// --- seed ------------------------------------------------------------------------------------

// Reads a seed (a decimal number from 0 to 4294967295); false for anything else.
bool ParseSeed(const char* text, uint32_t* seed);
// Seeds the generator from SORUMEDO_SEED when it is set and valid; true when it did. A bad value
// is reported on standard error and ignored.
bool SeedFromEnvironment();

// Everything of the environment at once (trace, handlers wrapped for the trace, script): false
// with error when something named cannot be used.
bool StartAutomation(std::string* error);
// Writes "exit <code>" and closes the trace.
void StopAutomation(int32_t exitCode);

}  // namespace sorumedo
