// Sample aspect ratios of aspect_ratio_idc 0 to 16: Table E-1 of H.264 (Annex E), with
// 0 (unspecified) given as 0:1.
#pragma once

#include <cstdint>

struct SampleAspect {
    uint16_t width;
    uint16_t height;
};

constexpr uint32_t kExtendedSar = 255;  // sar_width and sar_height follow in the VUI

constexpr uint32_t kSampleAspectIdcs = 17;
// clang-format off
constexpr SampleAspect kSampleAspectTable[kSampleAspectIdcs] = {
    {0, 1},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11},  {15, 11}, {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1},
};
// clang-format on
