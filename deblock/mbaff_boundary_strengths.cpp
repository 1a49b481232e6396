// Boundary strengths of MBAFF macroblocks (clause 8.7.2.1, MbaffFrameFlag 1).
#include "deblock/mbaff_boundary_strengths.h"

#include <cstring>

#include "deblock/motion_strength.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

// Addresses run top, bottom through each pair, so a row of pairs spans 2 * w of them. With w = 10,
// address 23 is the bottom macroblock of the second pair in pair row 1 and gives 2 * 1 + 1 = 3.
inline uint32_t MbRowOf(uint32_t mbAddr, uint32_t w) { return 2 * (mbAddr / (2 * w)) + (mbAddr & 1); }

// Whether an internal edge of a macroblock of this kind can separate blocks with
// different motion (the others are left to the coefficient test).
inline bool MotionCanDiffer(int32_t kind, bool b_picture, bool vertical, uint32_t edge) {
    switch (kind) {
    case kMbSkipDirect:
        return b_picture;  // P_Skip moves as one block
    case kMb16x16:
        return false;
    case kMb16x8:
        return !vertical && edge == 2;
    case kMb8x16:
        return vertical && edge == 2;
    default:
        return true;
    }
}

}  // namespace

// Gives the macroblock across the top edge and, if mixed is not null, whether one side is field
// and the other frame. Except for a bottom frame macroblock, it reads the pair above without a
// bounds test, so the caller must first know that this pair exists; in the first pair row the
// unsigned subtraction would wrap.
uint32_t MbaffTopNeighbour(const DecoderThreadContext* ctx, uint32_t mbAddr, bool* mixed) {
    const MbRecord* records = ctx->mb_records;
    const bool field = records[mbAddr].mb_field_decoding_flag != 0;
    bool m = false;
    uint32_t p;
    if ((mbAddr & 1) && !field) {
        p = mbAddr - 1;  // the top macroblock of its own frame pair
    } else {
        // With 10 macroblocks per row, field macroblock 40 faces 20 below a field pair but 21
        // below a frame pair; field macroblock 41 faces 21 in both cases, not its pair partner 40.
        const uint32_t above = (mbAddr & ~1u) - 2 * ctx->pic_width_in_mbs;
        const bool above_field = records[above].mb_field_decoding_flag != 0;
        // A field macroblock faces the lines of its parity above: the field macroblock of
        // that parity, or the bottom frame macroblock; a frame macroblock the row above.
        p = field && above_field ? mbAddr - 2 * ctx->pic_width_in_mbs : above + 1;
        m = field != above_field;
    }
    if (mixed) *mixed = m;
    return p;
}

// Fills the inner edges only: bytes 0-11 for vertical edges 1 to 3, bytes 12-23 for horizontal
// ones, four strengths per edge. Edges 1 and 3 are filled even with the 8x8 transform;
// DeblockMb_Mbaff skips them there.
void ComputeBs_Mbaff(uint8_t out[24], DecoderThreadContext* ctx, uint32_t mb_x, uint32_t mb_y,
                     uint32_t mbAddr, int mvlimit, PictureRecord* pic) {
    const MbRecord& r = ctx->mb_records[mbAddr];
    if (IsIntraKind(r.mb_kind)) {
        std::memset(out, 3, 24);
        return;
    }
    // Every picture kind except kSliceP counts as B here, so a kMbSkipDirect macroblock then has
    // its inner motion compared.
    const bool b_picture = ctx->picture_kind != kSliceP;
    const uint32_t mask = r.coded_4x4_mask;
    for (uint32_t dir = 0; dir < 2; ++dir) {
        const bool vertical = dir == 0;
        for (uint32_t e = 1; e < 4; ++e) {
            // Horizontal edge 2 lands at 12 + 4 = 16, where DeblockMb_Mbaff looks for it.
            uint8_t* o = out + 12 * dir + 4 * (e - 1);
            const bool motion = MotionCanDiffer(r.mb_kind, b_picture, vertical, e);
            for (uint32_t s = 0; s < 4; ++s) {
                // q is the block right of or below the edge, p the one before it: vertical edge 2
                // with s = 3 compares blocks (2,3) and (1,3).
                const uint32_t qx = vertical ? e : s, qy = vertical ? s : e;
                const uint32_t px = vertical ? e - 1 : s, py = vertical ? s : e - 1;
                if (CodedBit(mask, qx, qy) | CodedBit(mask, px, py)) {
                    o[s] = 2;
                } else if (!motion) {
                    o[s] = 0;
                } else {
                    // Motion is looked up by 4x4 block row, then column. A field macroblock uses
                    // consecutive block rows from 4 * mb_y, although its samples lie on every
                    // second line.
                    const BlockMotion mq = ReadBlockMotion(pic, 4 * mb_y + qy, 4 * mb_x + qx, b_picture);
                    const BlockMotion mp = ReadBlockMotion(pic, 4 * mb_y + py, 4 * mb_x + px, b_picture);
                    o[s] = MotionStrength(mp, mq, mvlimit);
                }
            }
        }
    }
}

// Valid only when both pairs are field or both are frame: then mbAddr - 2 is the macroblock in the
// same position of the left pair and rows match one to one. Mixed pairs need the 16-entry
// functions below.
void ComputeBsLeftEdge_Mbaff(uint8_t out[4], DecoderThreadContext* ctx, uint32_t mb_x,
                             uint32_t mb_y, uint32_t mbAddr, int mvlimit, PictureRecord* pic) {
    const MbRecord& r = ctx->mb_records[mbAddr];
    const MbRecord& p = ctx->mb_records[mbAddr - 2];
    if (IsIntraKind(r.mb_kind) || IsIntraKind(p.mb_kind)) {
        std::memset(out, 4, 4);
        return;
    }
    for (uint32_t s = 0; s < 4; ++s) {
        if (CodedBit(r.coded_4x4_mask, 0, s) | CodedBit(p.coded_4x4_mask, 3, s)) {
            out[s] = 2;
            continue;
        }
        const BlockMotion mq = ReadBlockMotion(pic, 4 * mb_y + s, 4 * mb_x, true);
        const BlockMotion mp = ReadBlockMotion(pic, 4 * mb_y + s, 4 * mb_x - 1, true);
        out[s] = MotionStrength(mp, mq, mvlimit);
    }
}

void ComputeBsTopEdge_Mbaff(uint8_t out[4], DecoderThreadContext* ctx, uint32_t mb_x,
                            uint32_t mb_y, uint32_t mbAddr, int mvlimit, PictureRecord* pic) {
    const uint32_t w = ctx->pic_width_in_mbs;
    const MbRecord& r = ctx->mb_records[mbAddr];
    const bool field = r.mb_field_decoding_flag != 0;
    bool mixed;
    const uint32_t pAddr = MbaffTopNeighbour(ctx, mbAddr, &mixed);
    const MbRecord& p = ctx->mb_records[pAddr];
    if (IsIntraKind(r.mb_kind) || IsIntraKind(p.mb_kind)) {
        // bS 4 on a horizontal edge only between two frame macroblocks.
        std::memset(out, field || mixed ? 3 : 4, 4);
        return;
    }
    // The neighbour's row is not always mb_y - 1. With w = 10, field macroblock 40 (row 4) below
    // field macroblock 20 gets yP = 2, so its motion is compared with block row 11.
    const uint32_t yP = MbRowOf(pAddr, w);
    for (uint32_t c = 0; c < 4; ++c) {
        if (CodedBit(r.coded_4x4_mask, c, 0) | CodedBit(p.coded_4x4_mask, c, 3)) {
            out[c] = 2;
        } else if (mixed) {
            // Mixed edges get at least 1 without comparing motion. DeblockMb_Mbaff handles a frame
            // macroblock below a field pair separately, so from there this is a field macroblock
            // below a frame pair.
            out[c] = 1;
        } else {
            const BlockMotion mq = ReadBlockMotion(pic, 4 * mb_y, 4 * mb_x + c, true);
            const BlockMotion mp = ReadBlockMotion(pic, 4 * yP + 3, 4 * mb_x + c, true);
            out[c] = MotionStrength(mp, mq, mvlimit);
        }
    }
}

// One strength per luma line, since neighbouring lines can face different left blocks. Without
// intra the result is 1 or 2, never 0.
void ComputeBsMixedLeftEdge_FieldMb(uint8_t out[16], DecoderThreadContext* ctx, uint32_t mbAddr) {
    const MbRecord& r = ctx->mb_records[mbAddr];
    if (IsIntraKind(r.mb_kind)) {
        std::memset(out, 4, 16);
        return;
    }
    const uint32_t left_top = (mbAddr & ~1u) - 2;
    for (uint32_t row = 0; row < 16; ++row) {
        // Line `row` of the field macroblock is frame row 2 row (+1) of the pair: the left
        // top macroblock holds rows 0-15, the bottom one 16-31.
        const MbRecord& l = ctx->mb_records[left_top + (row >> 3)];
        if (IsIntraKind(l.mb_kind)) {
            out[row] = 4;
            continue;
        }
        out[row] = 1 + (CodedBit(r.coded_4x4_mask, 0, row >> 2) |
                        CodedBit(l.coded_4x4_mask, 3, (row & 7) >> 1));
    }
}

void ComputeBsMixedLeftEdge_FrameMb(uint8_t out[16], DecoderThreadContext* ctx, uint32_t mbAddr) {
    const MbRecord& r = ctx->mb_records[mbAddr];
    const uint32_t left_top = (mbAddr & ~1u) - 2;
    const MbRecord& t = ctx->mb_records[left_top];
    const MbRecord& b = ctx->mb_records[left_top + 1];
    // A single intra macroblock on the left is not enough for this shortcut: it raises only the
    // alternate rows of its own parity to 4, in the loop.
    if (IsIntraKind(r.mb_kind) || (IsIntraKind(t.mb_kind) && IsIntraKind(b.mb_kind))) {
        std::memset(out, 4, 16);
        return;
    }
    // Row `row` of the frame macroblock is a line of the top (even) or bottom (odd)
    // field macroblock; the bottom frame macroblock faces their lines 8-15.
    const uint32_t field_row_base = 2 * (mbAddr & 1);
    for (uint32_t row = 0; row < 16; ++row) {
        const MbRecord& l = row & 1 ? b : t;
        if (IsIntraKind(l.mb_kind)) {
            out[row] = 4;
            continue;
        }
        out[row] = 1 + (CodedBit(r.coded_4x4_mask, 0, row >> 2) |
                        CodedBit(l.coded_4x4_mask, 3, (row >> 3) + field_row_base));
    }
}

// Called once per field macroblock of the pair above, with pAddr choosing the field. Intra gives 3
// rather than 4 because one side is field, and the minimum is 1, so the caller filters without
// testing for zero strength.
void ComputeBsMixedTopEdge_FrameMb(uint8_t out[4], DecoderThreadContext* ctx, uint32_t mbAddr,
                                   uint32_t pAddr) {
    const MbRecord& r = ctx->mb_records[mbAddr];
    const MbRecord& p = ctx->mb_records[pAddr];
    if (IsIntraKind(r.mb_kind) || IsIntraKind(p.mb_kind)) {
        std::memset(out, 3, 4);
        return;
    }
    for (uint32_t c = 0; c < 4; ++c)
        out[c] = 1 + (CodedBit(r.coded_4x4_mask, c, 0) | CodedBit(p.coded_4x4_mask, c, 3));
}
