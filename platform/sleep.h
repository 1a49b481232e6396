// Sleep of the calling thread.
#pragma once

#include <cstdint>

// Sleeps at least ms milliseconds; 0 gives the processor to another thread.
void Sleep(uint32_t ms);
