// Millisecond clock on the scale the game's step clock uses: unsigned 32 bits, wrapping.
// Tests replace the source of time so that step debts can be set exactly.
#pragma once

#include <cstdint>
#include <functional>

namespace sorumedo {

uint32_t timeGetTime();

// Replaces the clock for tests; an empty function restores the real monotonic clock.
void SetClockSource(std::function<uint32_t()> source);

}  // namespace sorumedo
