// AcceleratorInitParams::mode bits, as both accelerated decoder classes read them.
#pragma once

#include <cstdint>

constexpr uint32_t kAccelModeDxva1 = 1;
constexpr uint32_t kAccelModeDxva2 = 2;
constexpr uint32_t kAccelModeHostCallbacks = 4;
constexpr uint32_t kAccelModeAny = kAccelModeDxva1 | kAccelModeDxva2 | kAccelModeHostCallbacks;
