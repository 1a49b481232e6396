// The host program's accelerated modes (--accel MODE) and their options: one row per
// mode names the library's mode and what the accelerator's buffers hold.
#pragma once

#include <cstdint>

#include "tools/host_options.h"

struct AccelModeRow {
    const char* name;
    uint32_t mode_flags;     // kModeDxva2, kModeDxva1 or kModeHostAccel
    uint32_t bitstream_raw;  // 0 macroblocks, 1 bitstream with long slice control, 2 with short
    const char* help;
};

// The row of a mode's name, or null.
const AccelModeRow* FindAccelMode(const char* name);

// --accel, --accel-adapter, --private-guid.
OptionTable AccelOptionTable();
