/*
 * Turns mb_type into a descriptor word; P and B values past the inter types index the intra table.
 */
#include "dxva_mb/mb_parse.h"
#include "mb/mb_type_tables.h"

MbDescriptor MbTypeWord(uint32_t slice_type, uint32_t v, uint32_t* i16_cbp, uint8_t* i16_mode) {
    uint32_t i_type;
    if (slice_type == 0) {
        if (v < 5) return kMbTypeWordP[v];
        i_type = v - 5;
    } else if (slice_type == 1) {
        if (v < 23) return kMbTypeWordB[v];
        i_type = v - 23;
    } else {
        i_type = v;
    }
    if (i_type > 25) return 0;
    // Other types leave both outputs untouched; P-slice v = 12 gives i_type 7, cbp entry 1, mode
    // 2.
    if (i_type >= 1 && i_type <= 24) {
        *i16_cbp = uint32_t(Intra16x16Cbp[(i_type - 1) / 4]);
        *i16_mode = uint8_t((i_type - 1) % 4);
    }
    return kMbTypeWordI[i_type];
}
