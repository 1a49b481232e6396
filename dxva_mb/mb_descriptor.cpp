#include "dxva_mb/mb_descriptor.h"

// clang-format off
const MbDescriptor kMbTypeWordP[5] = {
    0xF0F008,  // P_L0_16x16
    0xF0F010,  // P_L0_L0_16x8
    0xF0F020,  // P_L0_L0_8x16
    0xF040,    // P_8x8
    0xF240,    // P_8x8ref0
};

const MbDescriptor kMbTypeWordB[23] = {
    0xFF100,   // B_Direct_16x16
    0xF0F008,  // B_L0_16x16
    0xFF0008,  // B_L1_16x16
    0xFFF008,  // B_Bi_16x16
    0xF0F010,  // B_L0_L0_16x8
    0xF0F020,  // B_L0_L0_8x16
    0xFF0010,  // B_L1_L1_16x8
    0xFF0020,  // B_L1_L1_8x16
    0xFC3010,  // B_L0_L1_16x8
    0xFA5020,  // B_L0_L1_8x16
    0xF3C010,  // B_L1_L0_16x8
    0xF5A020,  // B_L1_L0_8x16
    0xFCF010,  // B_L0_Bi_16x8
    0xFAF020,  // B_L0_Bi_8x16
    0xFFC010,  // B_L1_Bi_16x8
    0xFFA020,  // B_L1_Bi_8x16
    0xF3F010,  // B_Bi_L0_16x8
    0xF5F020,  // B_Bi_L0_8x16
    0xFF3010,  // B_Bi_L1_16x8
    0xFF5020,  // B_Bi_L1_8x16
    0xFFF010,  // B_Bi_Bi_16x8
    0xFFF020,  // B_Bi_Bi_8x16
    0x40,      // B_8x8
};

const MbDescriptor kMbTypeWordI[26] = {
    1,                                               // I_NxN
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,              // Intra_16x16 ...
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    4,                                               // I_PCM
};

const SubMbCode kSubMbCodeP[4] = {
    {0x22, 0x01}, {0x24, 0x01}, {0x28, 0x01}, {0x30, 0x01},
};

const SubMbCode kSubMbCodeB[13] = {
    {0x61, 0x11},  // B_Direct_8x8
    {0x22, 0x01}, {0x42, 0x10}, {0x62, 0x11},  // 8x8: L0, L1, Bi
    {0x24, 0x01}, {0x28, 0x01},                // L0 8x4, 4x8
    {0x44, 0x10}, {0x48, 0x10},                // L1 8x4, 4x8
    {0x64, 0x11}, {0x68, 0x11},                // Bi 8x4, 4x8
    {0x30, 0x01}, {0x50, 0x10}, {0x70, 0x11},  // 4x4: L0, L1, Bi
};
// clang-format on
