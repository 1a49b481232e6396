// One coded macroblock of a CAVLC slice on the host: mb_type, I_PCM, the prediction
// syntax with the motion of every partition, coded_block_pattern,
// transform_size_8x8_flag, mb_qp_delta with QP_Y and the residual.
#include <algorithm>
#include <cstring>

#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_motion_store.h"
#include "dxva_mb/mb_parse.h"
#include "mb/scan_tables.h"

namespace {

// The raster index is 4 * row + column, so index 9 gives column 1 here and row 2 in BlockY.
inline uint32_t BlockX(uint32_t b) { return BlockRasterIndex[b] & 3; }
inline uint32_t BlockY(uint32_t b) { return BlockRasterIndex[b] >> 2; }

struct CavlcMb {
    MbLayerContext& ctx;
    MbDescriptor d;
    uint32_t set = 0;         // list set: 0, or 2 / 4 for MBAFF field macroblocks
    uint32_t active[2] = {};  // num_ref_idx_active, doubled for those
    // Cleared by SubMbPred when a quadrant rules out the 8x8 transform; DecodeCoded then leaves
    // transform_size_8x8_flag unread.
    bool transform_8x8_allowed = true;

    // Runs after LoadNeighbours, because the parity of mb_y picks the set: an even row takes lists
    // 2 and 3, an odd row lists 4 and 5. Each frame entry stands for two fields there, so 3 active
    // entries become 6.
    void ChooseLists() {
        active[0] = ctx.num_ref_idx_active[0];
        active[1] = ctx.num_ref_idx_active[1];
        if ((ctx.slice_flags & 0x40) && (d & kMbField)) {
            set = 2 + 2 * (ctx.mb_y & 1);
            active[0] *= 2;
            active[1] *= 2;
        }
    }
    // ref_idx of list l, read unless the count (or P_8x8ref0) makes it 0; -1 when it
    // does not lie within the list.
    int32_t ReadRef(uint32_t l, bool implicit_zero) {
        uint32_t r = 0;
        // With a single active entry the syntax carries no index, so nothing may be read. The
        // range passed is the largest index: two entries give range 1, which te(v) codes as one
        // inverted bit.
        if (!implicit_zero && active[l] > 1) r = ExpGolomb_Parser::ReadTe(&ctx.reader, active[l] - 1);
        return r < ctx.list_length[set + l] ? int32_t(r) : -1;
    }
    int16_t ReadMvdComponent() { return int16_t(ExpGolomb_Parser::ReadSe(&ctx.reader)); }
    MotionVector ReadMv(MotionVector pred) {
        int16_t mvd[2];
        // Horizontal comes first in the bitstream; separate statements keep the two reads in that
        // order.
        mvd[0] = ReadMvdComponent();
        mvd[1] = ReadMvdComponent();
        return AddMv(pred, mvd);
    }
    // Places the macroblock (the motion stores write at its first 4x4 block) and loads
    // its neighbours.
    void LoadNeighbours() {
        if (ctx.slice_flags & 0x40)
            LoadMbNeighboursMbaff_CAVLC(ctx, d);
        else
            LoadMbNeighbours_CAVLC(ctx, d);
        ctx.mb_x4 = int32_t(4 * ctx.mb_x);
        ctx.mb_y4 = int32_t(4 * ctx.mb_y);
    }

    bool IntraPred();
    bool InterPred();
    bool SubMbPred();
};

bool CavlcMb::IntraPred() {
    MbSideArrays& side = *ctx.picture->side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    if (d & kMbIntraNxN) {
        // With the 8x8 transform only blocks 0, 4, 8 and 12 carry a mode, so four are read instead
        // of sixteen.
        const uint32_t step = (d & kMbTransform8x8) ? 4 : 1;
        uint8_t* modes = side.intra_pred_modes[addr];
        for (uint32_t b = 0; b < 16; b += step) {
            const uint32_t p = BlockCachePos[b];
            // The cache is eight entries wide: p - 1 is the left neighbour and p - 8 the one
            // above. A negative entry on either side wins the minimum and turns the prediction
            // into DC, mode 2.
            int32_t pred = std::min(ctx.intra_mode_cache[p - 1], ctx.intra_mode_cache[p - 8]);
            if (pred < 0) pred = 2;
            const int32_t v = CAVLC_Parser::ReadIntraPredModeCavlc(&ctx.reader);
            // A negative v means the predicted mode is used. Otherwise v skips over the
            // prediction, which needs no code of its own: with pred 5, v = 3 stays 3 and v = 5
            // becomes mode 6.
            const int8_t mode = int8_t(v < 0 ? pred : (v < pred ? v : v + 1));
            ctx.intra_mode_cache[p] = mode;
            const uint32_t r = BlockRasterIndex[b];
            modes[r] = uint8_t(mode);
            // An 8x8 mode fills all four of its 4x4 positions, so later blocks find it whichever
            // position they look at.
            if (step == 4) {
                ctx.intra_mode_cache[p + 1] = ctx.intra_mode_cache[p + 8] = ctx.intra_mode_cache[p + 9] = mode;
                modes[r + 1] = modes[r + 4] = modes[r + 5] = uint8_t(mode);
            }
        }
    }
    if (ctx.picture->chroma_format_idc != 0) {
        const uint32_t mode = ExpGolomb_Parser::ReadUe(&ctx.reader);
        if (mode > 3) return false;
        side.intra_chroma_pred_mode[addr] = uint8_t(mode);
    }
    return true;
}

// 16x16, 16x8 (upper, lower) and 8x16 (left, right) partitions.
bool CavlcMb::InterPred() {
    ChooseLists();
    const uint32_t parts = (d & kMbPart16x16) ? 1 : 2;
    const bool rows = (d & kMbPart16x8) != 0;
    int32_t ref[2][2] = {};
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t p = 0; p < parts; ++p) {
            // The quadrant whose list bit speaks for the partition: the lower 16x8 one asks
            // quadrant 2, the right 8x16 one quadrant 1.
            const uint32_t q = parts == 1 ? 0 : (rows ? 2 * p : p);
            // The entry through which the second partition sees the first.
            const uint32_t entry = parts == 1 ? 0 : (rows ? (p ? 21 : 20) : (p ? 20 : 13));
            if (!MbUsesList(d, l, q)) {
                // An unused list must read as -1 here, or the other partition's prediction would
                // take a stale index for a usable neighbour.
                if (parts == 2) ctx.ref_idx_cache[l][entry] = -1;
                continue;
            }
            const int32_t r = ReadRef(l, false);
            if (r < 0) return false;
            ref[l][p] = r;
            if (parts == 1)
                StoreRefIdx(ctx, l, set, 0, 0, 2, 2, r);
            else if (rows)
                StoreRefIdx(ctx, l, set, 0, p, 2, 1, r);
            else
                StoreRefIdx(ctx, l, set, p, 0, 1, 2, r);
            if (parts == 2) ctx.ref_idx_cache[l][entry] = int8_t(r);
        }
    }
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t p = 0; p < parts; ++p) {
            const uint32_t q = parts == 1 ? 0 : (rows ? 2 * p : p);
            if (!MbUsesList(d, l, q)) continue;
            MotionVector pred;
            if (parts == 1) {
                PredictMotionVector(ctx, &pred, ref[l][p], 0, 4, l);
                StoreMv(ctx, l, 0, 0, 4, 4, ReadMv(pred));
            } else if (rows) {
                PredictMv16x8(ctx, &pred, ref[l][p], 8 * p, l);
                const MotionVector mv = ReadMv(pred);
                StoreMv(ctx, l, 0, 2 * p, 4, 2, mv);
                // Both partitions may share this entry, unlike the index entries: each vector is
                // stored before the next is predicted, and the second partition's write comes
                // after the last prediction for this list.
                ctx.mv_cache[l][20] = mv;
            } else {
                PredictMv8x16(ctx, &pred, ref[l][p], 4 * p, l);
                const MotionVector mv = ReadMv(pred);
                StoreMv(ctx, l, 2 * p, 0, 2, 4, mv);
                ctx.mv_cache[l][13] = mv;
            }
        }
    }
    return true;
}

// P_8x8, P_8x8ref0 and B_8x8.
bool CavlcMb::SubMbPred() {
    MbPictureState& pic = *ctx.picture;
    MbSideArrays& side = *pic.side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    const bool b_slice = ctx.slice_type == 1;
    uint32_t codes = 0;
    bool direct = false;
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t t = ExpGolomb_Parser::ReadUe(&ctx.reader);
        // Bounds the index into the code tables: B slices have types 0 to 12, P slices 0 to 3.
        if (t > (b_slice ? 12u : 3u)) return false;
        const SubMbCode s = b_slice ? kSubMbCodeB[t] : kSubMbCodeP[t];
        codes |= uint32_t(s.code) << (8 * q);
        d |= uint32_t(s.list_bits) << (kMbList0Shift + q);
        if (s.code & kSubOne8x8) d |= 1u << (kMbOneVectorShift + q);
        if (s.code & (kSub8x4 | kSub4x8 | kSub4x4)) transform_8x8_allowed = false;
        if (s.code & kSubDirect) {
            direct = true;
            if (!pic.direct_8x8_inference_flag) transform_8x8_allowed = false;
        }
    }
    // Has to be stored before PredictDirect, which finds the direct quadrants through these codes.
    side.sub_mb_codes[addr] = codes;
    LoadNeighbours();
    MbDescriptor* desc = &pic.tables->desc_rows[pic.structure][ctx.mb_y][ctx.mb_x];
    if (direct) {
        if (ctx.list_length[1] == 0) return false;
        *desc = d;
        PredictDirect(ctx, d);
        // The direct routine starts from the stored descriptor and completes it: it drops the bits
        // of lists a quadrant does not use and marks quadrants with one vector. Later list tests
        // and the final store need that result.
        d = *desc;
    }
    ChooseLists();
    const bool ref0 = (d & kMbP8x8Ref0) != 0;
    int32_t ref[2][4] = {};
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t code = (codes >> (8 * q)) & 0xFF;
            // Direct quadrants have no index in the bitstream; theirs are already in the picture's
            // tables.
            if ((code & kSubDirect) || !(code & (l ? kSubList1 : kSubList0))) continue;
            const int32_t r = ReadRef(l, ref0);
            if (r < 0) return false;
            ref[l][q] = r;
            StoreRefIdx(ctx, l, set, q & 1, q >> 1, 1, 1, r);
        }
    }
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t code = (codes >> (8 * q)) & 0xFF;
            const uint32_t b = 4 * q;
            if (code & kSubDirect) {
                // The quadrant's right column and bottom row, as the direct routine left
                // them, for the quadrants after it.
                const int8_t r = MbUsesList(d, l, q) ? pic.tables->ref_idx_rows[pic.structure][l]
                                                                               [uint32_t(ctx.mb_y4) / 2 + (q >> 1)]
                                                                               [uint32_t(ctx.mb_x4) / 2 + (q & 1)]
                                                     : int8_t(-1);
                // Starts at b + 1 because the quadrant's first block touches neither the quadrant
                // to the right nor the one below.
                for (uint32_t k = b + 1; k < b + 4; ++k) {
                    ctx.ref_idx_cache[l][BlockCachePos[k]] = r;
                    ctx.mv_cache[l][BlockCachePos[k]] =
                        pic.tables->mv_rows[pic.structure][l][uint32_t(ctx.mb_y4) + BlockY(k)]
                                           [uint32_t(ctx.mb_x4) + BlockX(k)];
                }
                continue;
            }
            if (!(code & (l ? kSubList1 : kSubList0))) {
                for (uint32_t k = b; k < b + 4; ++k) ctx.ref_idx_cache[l][BlockCachePos[k]] = -1;
                continue;
            }
            const int32_t r = ref[l][q];
            const bool one = (code & kSubOne8x8) != 0;
            const bool w8 = one || (code & kSub8x4) != 0, h8 = one || (code & kSub4x8) != 0;
            const uint32_t count = one ? 1 : ((w8 || h8) ? 2 : 4);
            for (uint32_t i = 0; i < count; ++i) {
                // Blocks run in Z order inside a quadrant, so the lower 8x4 half starts at b + 2,
                // while the right 4x8 half starts at b + 1.
                const uint32_t first = (w8 && !h8) ? b + 2 * i : b + i;
                MotionVector pred;
                PredictMotionVector(ctx, &pred, r, first, w8 ? 2 : 1, l);
                const MotionVector mv = ReadMv(pred);
                StoreMv(ctx, l, BlockX(first), BlockY(first), w8 ? 2 : 1, h8 ? 2 : 1, mv);
                // The blocks of the sub-partition that later ones read (an 8x8 one: all
                // but its first).
                for (uint32_t k = b; k < b + 4; ++k) {
                    // The differences are unsigned, so a block left of or above the first wraps to
                    // a huge value and fails the same compare: column 0 minus column 1 is not
                    // below 2.
                    const bool in = (BlockX(k) - BlockX(first) < (w8 ? 2u : 1u)) &&
                                    (BlockY(k) - BlockY(first) < (h8 ? 2u : 1u));
                    if (!in || (one && k == b)) continue;
                    ctx.ref_idx_cache[l][BlockCachePos[k]] = int8_t(r);
                    ctx.mv_cache[l][BlockCachePos[k]] = mv;
                }
            }
        }
    }
    return true;
}

// Returns 0 when the macroblock is complete. Prediction syntax, coded_block_pattern, mb_qp_delta
// and residual are consumed strictly in bitstream order, so a step that reads too much or too
// little shifts everything after it.
int32_t DecodeCoded(MbLayerContext& ctx, uint32_t field_bit) {
    MbPictureState& pic = *ctx.picture;
    MbSideArrays& side = *pic.side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    uint32_t i16_cbp = 0;
    uint8_t i16_mode = 0;
    const MbDescriptor word = MbTypeWord(ctx.slice_type, ExpGolomb_Parser::ReadUe(&ctx.reader), &i16_cbp, &i16_mode);
    if (word == 0) return kMbParseFailed;
    CavlcMb mb{ctx, word | field_bit};
    const bool direct16x16 = (word & kMbDirect) != 0;  // B_Direct_16x16

    if (mb.d & kMbIntraPcm) {
        // This path skips LoadNeighbours, so it looks up the position itself. MBAFF positions are
        // kept per pair: an odd address in pair row 2 gives mb_y 5.
        if (ctx.slice_flags & 0x40) {
            const uint32_t pair = addr / 2;
            ctx.mb_x = side.mb_pos[pair][0];
            ctx.mb_y = 2 * side.mb_pos[pair][1] + (addr & 1);
        } else {
            ctx.mb_x = side.mb_pos[addr][0];
            ctx.mb_y = side.mb_pos[addr][1];
        }
        pic.tables->desc_rows[pic.structure][ctx.mb_y][ctx.mb_x] = mb.d;
        return ReadPcmSamples(ctx);
    }

    if (mb.d & kMbPart8x8) {
        if (!mb.SubMbPred()) return kMbParseFailed;
    } else {
        // For I_NxN this flag precedes the prediction modes, and IntraPred needs it to know how
        // many to read.
        if ((mb.d & kMbIntraNxN) && pic.transform_8x8_mode_flag && ExpGolomb_Parser::ReadBit(&ctx.reader))
            mb.d |= kMbTransform8x8;
        if (direct16x16) {
            // Direct prediction takes its co-located picture from entry 0 of list 1.
            if (ctx.list_length[1] == 0) return kMbParseFailed;
            mb.LoadNeighbours();
            MbDescriptor* desc = &pic.tables->desc_rows[pic.structure][ctx.mb_y][ctx.mb_x];
            *desc = mb.d;
            PredictDirect(ctx, mb.d);
            mb.d = *desc;
        } else {
            mb.LoadNeighbours();
            if (MbIsIntra(mb.d) ? !mb.IntraPred() : !mb.InterPred()) return kMbParseFailed;
        }
    }

    const bool intra = MbIsIntra(mb.d);
    uint32_t cbp;
    // Intra 16x16 carries its coded block pattern inside mb_type, so none is read.
    if (mb.d & kMbIntra16x16) {
        cbp = i16_cbp;
        side.intra_pred_modes[addr][0] = i16_mode;
    } else {
        cbp = intra ? CAVLC_Parser::ReadCbpIntraMe(&ctx.reader, pic.chroma_format_idc)
                    : CAVLC_Parser::ReadCbpInterMe(&ctx.reader, pic.chroma_format_idc);
        if (cbp == kCavlcBadCbp) return kMbParseFailed;
        // The flag is present only with coded luma. I_NxN has read it already, and direct motion
        // allows it only under direct_8x8_inference_flag, which SubMbPred checks for direct
        // quadrants.
        if ((cbp & 15) && pic.transform_8x8_mode_flag && !(mb.d & kMbIntraNxN) && mb.transform_8x8_allowed &&
            (!direct16x16 || pic.direct_8x8_inference_flag) &&
            ExpGolomb_Parser::ReadBit(&ctx.reader))
            mb.d |= kMbTransform8x8;
    }
    side.cbp[addr] = cbp;

    // Without coefficients there is no mb_qp_delta and QP_Y carries over. Intra 16x16 is excepted,
    // as its DC block is coded even when the pattern is 0.
    if (cbp == 0 && !(mb.d & kMbIntra16x16)) {
        side.coded_mask[addr] = 0;
        side.mb_qp[addr] = uint8_t(ctx.QP_Y);
        // Later macroblocks predict nC from these counts, so values from earlier use must not
        // remain.
        std::memset(side.nz_counts[addr], 0, sizeof(side.nz_counts[addr]));
        if (intra) EmitResidual(ctx, {ctx.coeffs, 0, 0, true, (mb.d & kMbTransform8x8) != 0});
    } else {
        const int32_t qp = WrapQp(ctx.QP_Y, ExpGolomb_Parser::ReadSe(&ctx.reader));
        if (qp < 0) {
            ctx.QP_Y = 28;
            return kMbParseFailed;
        }
        // Kept in the context because the next mb_qp_delta is relative to it.
        ctx.QP_Y = qp;
        side.mb_qp[addr] = uint8_t(qp);
        if (DecodeResidual_CAVLC(ctx, mb.d, cbp, qp) != 0) return kMbParseFailed;
    }
    // Stored last, once the transform flag and the direct routine's changes are in the descriptor.
    pic.tables->desc_rows[pic.structure][ctx.mb_y][ctx.mb_x] = mb.d;
    if (!intra) ++ctx.inter_mbs;
    return 0;
}

}  // namespace

int32_t DecodeMacroblock_CAVLC(MbLayerContext& ctx, uint32_t field_bit) {
    const int32_t r = DecodeCoded(ctx, field_bit);
    // A macroblock that fails may leave coefficients behind: the blocks are zero between
    // macroblocks.
    if (r != 0) std::memset(ctx.coeffs, 0, sizeof(ctx.coeffs));
    return r;
}
