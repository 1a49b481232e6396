/*
 * Turns a level and a picture size into a number of decoded frames, dividing the level's byte
 * limit by the bytes of one frame.
 */
#include "h264/level_table.h"

uint32_t MaxDpbBytesForLevel(uint32_t level_idc) {
    // Table A-1: the largest decoded picture buffer, in bytes, of each level.
    switch (level_idc) {
    case 10: return 152064;
    case 11: return 345600;
    case 12:
    case 13:
    case 20: return 912384;
    case 21: return 1824768;
    case 22:
    case 30: return 3110400;
    case 31: return 6912000;
    case 32: return 7864320;
    case 40:
    case 41:
    case 42: return 12582912;
    case 50: return 42393600;
    default: return 70778880;
    }
}

uint32_t GetDpbSizeFromLevel(const SpsRecord* sps) {
    if (!sps) return 0;
    // A macroblock of 8-bit 4:2:0 takes 256 luma and 128 chroma bytes. At level 40, 120 x 68
    // macroblocks take 3133440 bytes, so 4 frames fit.
    uint64_t frame_bytes = 384ull * (uint64_t(sps->pic_width_in_mbs_minus1) + 1) *
                           (uint64_t(sps->pic_height_in_map_units_minus1) + 1);
    if (!sps->frame_mbs_only_flag) frame_bytes *= 2;
    uint64_t frames = MaxDpbBytesForLevel(sps->level_idc) / frame_bytes;
    return frames > 16 ? 16u : uint32_t(frames);
}
