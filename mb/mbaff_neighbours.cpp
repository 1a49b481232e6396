#include "mb/mbaff_neighbours.h"

#include "mb/intra_avail.h"

// Table 6-4 at the rows 0, 4, 8, 12 of the current macroblock, and at 3, 7, 11 for the
// above-left neighbours of its left column.
// clang-format off
const MbaffLeftRows MbaffLeftRowMap[4] = {
    {{0, 1, 2, 3}, {0, 1, 2}, {0, 0, 1, 1}},  // same kind
    {{0, 2, 0, 2}, {1, 3, 1}, {0, 0, 0, 0}},  // current field, left pair frame
    {{0, 0, 1, 1}, {0, 0, 1}, {0, 0, 0, 0}},  // current top frame macroblock, left pair field
    {{2, 2, 3, 3}, {2, 2, 3}, {1, 1, 1, 1}},  // current bottom frame macroblock, left pair field
};
// clang-format on

void FindMbaffNeighbourCases(uint32_t addr, uint32_t width, const MbaffPairs& p, const MbaffPairFields& fields,
                             MbaffNeighbourCases* n) {
    const int32_t top = int32_t(addr & ~1u);
    const int32_t t = top - 2 * int32_t(width);  // top macroblock of the pair above
    const bool f = fields.current;
    n->bottom = int32_t(addr & 1);
    n->field = f ? 1 : 0;
    n->mb_x = MbaffMbX(addr, width);
    n->mb_y = MbaffMbY(addr, width);

    n->d_row = 3;
    if (!n->bottom) {
        n->b = p.top ? ((f && fields.top) ? t : t + 1) : -1;
        n->c = p.top_right ? ((f && fields.top_right) ? t + 2 : t + 3) : -1;
        n->d = p.top_left ? ((f && fields.top_left) ? t - 2 : t - 1) : -1;
    } else if (f) {
        n->b = p.top ? t + 1 : -1;
        n->c = p.top_right ? t + 3 : -1;
        n->d = p.top_left ? t - 1 : -1;
    } else {
        n->b = int32_t(addr) - 1;
        n->c = -1;
        // Above-left of a bottom frame macroblock is the left pair's frame row 15.
        if (!p.left) {
            n->d = -1;
        } else if (fields.left) {
            n->d = top - 1;
            n->d_row = 1;
        } else {
            n->d = top - 2;
        }
    }

    if (!p.left) {
        n->a1 = n->a2 = -1;
        n->left_field = 0;
        n->left_case = kLeftSame;
        n->col2_src[0] = n->col2_src[1] = -1;
        n->rows = &MbaffLeftRowMap[kLeftSame];
        return;
    }
    const int32_t left = top - 2;
    const bool g = fields.left;
    n->left_field = g ? 1 : 0;
    if (g == f) {
        n->left_case = kLeftSame;
        n->a1 = n->a2 = int32_t(addr) - 2;
        n->col2_src[0] = n->col2_src[1] = n->a1;
    } else if (f) {
        n->left_case = kLeftFrameOfField;
        n->a1 = left;
        n->a2 = left + 1;
        n->col2_src[0] = left;
        n->col2_src[1] = left + 1;
    } else {
        n->left_case = n->bottom ? kLeftFieldOfFrameBottom : kLeftFieldOfFrameTop;
        n->a1 = n->a2 = left;
        n->col2_src[0] = n->col2_src[1] = left + 1;
    }
    n->rows = &MbaffLeftRowMap[n->left_case];
}

void MbaffIntraAvailMasks(const MbaffNeighbourCases& n, bool b, bool c, bool d, bool a1, bool a2, bool left_bottom,
                          uint32_t masks[4]) {
    FrameIntraAvailMasks(true, b, c, d, masks);
    uint32_t& left = masks[kAvailLeft];
    uint32_t& top_left = masks[kAvailTopLeft];
    // Bits 15 - k of luma blocks k: left of blocks 0, 2 (upper half) and 8, 10 (lower
    // half), top-left of blocks 2, 8 and 10 (block 0's is D's).
    if (n.a1 < 0) {
        left &= 0x5F5F;
        top_left &= 0xDF5F;
    } else if (n.left_case == kLeftFieldOfFrameTop || n.left_case == kLeftFieldOfFrameBottom) {
        // A frame macroblock's left column alternates between the two field macroblocks;
        // the top-left samples of blocks 2, 8 and 10 lie on odd rows, in the bottom one.
        if (!a1 || !left_bottom) left &= 0x5F5F;
        if (!left_bottom) top_left &= 0xDF5F;
    } else if (n.left_case == kLeftFrameOfField) {
        // The upper half of a field macroblock (rows 0 to 7, with the top-left samples of
        // blocks 2 and 8) faces the left top frame macroblock, the lower half the bottom.
        if (!a1) {
            left &= 0x5FFF;
            top_left &= 0xDF7F;
        }
        if (!a2) {
            left &= 0xFF5F;
            top_left &= 0xFFDF;
        }
    } else if (!a1) {
        left &= 0x5F5F;
        top_left &= 0xDF5F;
    }
}
