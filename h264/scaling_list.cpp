/*
 * Decodes delta-coded scaling lists from the bitstream, placing each value at its column-major
 * position and telling an explicit list from a request for the default one.
 */
#include "h264/scaling_list.h"

#include "h264/scaling_tables.h"

void ReadScalingList(StreamReader* r, uint8_t* list, uint32_t size, uint32_t* use_default) {
    const uint8_t* scan = size == 16 ? kZigzag4x4ColumnMajor.data() : kZigzag8x8ColumnMajor.data();
    int32_t last = 8, next = 8;
    *use_default = 0;
    for (uint32_t j = 0; j < size; ++j) {
        uint32_t pos = scan[j];
        if (next != 0) {
            // delta_scale is -128..127; a damaged code is reduced the same way (mod 256).
            int32_t delta = ExpGolomb_Parser::ReadSe(r);
            next = int32_t((uint32_t(last) + uint32_t(delta) + 256u) & 255u);
            *use_default = (j == 0 && next == 0) ? 1 : 0;
        }
        // Once next is 0 no more deltas are read and the last value fills the rest: after 16 and
        // 20, a delta of -20 gives 20 to the end.
        int32_t v = next != 0 ? next : last;
        list[pos] = uint8_t(v);
        last = v;
    }
}

void ReadScalingLists(StreamReader* r, uint32_t count, uint32_t present[8],
                      uint8_t lists4x4[6][16], uint8_t lists8x8[2][64], uint32_t use_default[8]) {
    for (uint32_t i = 0; i < count; ++i) {
        present[i] = ExpGolomb_Parser::ReadBit(r);
        // An absent list leaves its values and its use_default entry as the caller had them.
        if (!present[i]) continue;
        if (i < 6)
            ReadScalingList(r, lists4x4[i], 16, &use_default[i]);
        else
            ReadScalingList(r, lists8x8[i - 6], 64, &use_default[i]);
    }
}
