// Sleep of the calling thread.
#pragma once

#include <cstdint>

// Sleeps at least ms milliseconds; 0 gives the processor to another thread.
void Sleep(uint32_t ms);

// Called with ms on the sleeping thread before every Sleep, while set: lets a test see
// the pauses a caller makes without timing them. Null removes it.
using SleepObserver = void (*)(uint32_t ms);
void SetSleepObserver(SleepObserver observer);
