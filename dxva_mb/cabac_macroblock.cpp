// One macroblock of a CABAC slice on the host: the header and the neighbours, then by
// its descriptor the skipped, I_PCM, inter, direct or intra path, coded_block_pattern,
// transform_size_8x8_flag, mb_qp_delta with QP_Y and the residual.
#include <algorithm>

#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_motion_store.h"
#include "dxva_mb/mb_parse.h"
#include "mb/scan_tables.h"

namespace {

// A valid index is below a 32-bit list length, so it cannot equal this value. Both partition
// methods answer it with false, which DecodeMacroblock_CABAC turns into kMbParseFailed.
constexpr uint32_t kNoRef = 0xFFFFFFFFu;

// The 4x4 block b (decoding order) of the macroblock: column and row in 4x4 units.
inline uint32_t BlockX(uint32_t b) { return BlockRasterIndex[b] & 3; }
inline uint32_t BlockY(uint32_t b) { return BlockRasterIndex[b] >> 2; }

// Working state for the motion syntax of one macroblock. d is a copy of the table's descriptor
// word, so bits added to it reach the table only when the caller writes it back. Both partition
// methods read the reference indices of both lists before the first mvd, as the bitstream orders
// them, which is why they run two passes.
struct CabacMb {
    MbLayerContext& ctx;
    MbDescriptor d;
    uint32_t set;  // list set of the macroblock: 0, or 2 / 4 for MBAFF field macroblocks

    // ref_idx of list l for the partition whose first block is b; kNoRef when it lies
    // beyond the list (or the list is empty).
    uint32_t ReadRef(uint32_t l, uint32_t b) {
        const uint32_t length = ctx.list_length[set + l];
        uint32_t r = 0;
        // With one active entry the stream carries no ref_idx and 0 is inferred. The count is
        // already doubled for an MBAFF field macroblock, so a single frame reference still leaves
        // two fields to choose from.
        if (ctx.num_ref_idx_active[l] > 1)
            r = ctx.cabac.DecodeRefIdx2(ctx.ref_idx_cache[l], ctx.direct_cache, int32_t(ctx.slice_type), b);
        // The list can be shorter than the active count, so the decoded value is checked before it
        // is used. A length of 0 rejects even the inferred index 0.
        return r < length ? r : kNoRef;
    }
    int16_t* Mvd() { return &ctx.mvd_cache[0][0].x; }
    // Seven of the eight entries are used: 0 to 3 hold the right column's mvds from top to bottom,
    // 4 to 6 the bottom row's from the left. The corner block 15 is entry 3 and is not repeated.
    MotionVector (&Edges(uint32_t l))[8] { return ctx.picture->side->mvd_edges[l][uint32_t(ctx.CurrMbAddr)]; }

    bool Partitions16();
    bool Partitions8x8(bool* transform_8x8_allowed);
};

// 16x16, 16x8 and 8x16: one, two upper/lower or two left/right partitions.
bool CabacMb::Partitions16() {
    const uint32_t parts = (d & kMbPart16x16) ? 1 : 2;
    const bool rows = (d & kMbPart16x8) != 0;  // 16x8
    // The cache entry through which the second partition sees the first: block 2 (16x8)
    // or block 1 (8x16).
    const uint32_t seam = BlockCachePos[rows ? 2 : 1];
    // The seam starts as "list not used": if the first partition skips a list, the second must
    // find -1 there for its ref_idx context and its prediction.
    if (parts == 2) {
        for (uint32_t l = 0; l < 2; ++l) {
            ctx.ref_idx_cache[l][seam] = -1;
        }
        ctx.direct_cache[seam] = 0;
    }
    // Kept from the first pass, because the vectors can be predicted only after the indices of
    // both lists have been read.
    uint32_t ref[2][2] = {};
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t p = 0; p < parts; ++p) {
            // q is the quadrant whose list bits stand for the partition, b its first 4x4 block.
            // The second partition is quadrant 2 and block 8 for 16x8, quadrant 1 and block 4 for
            // 8x16.
            const uint32_t q = parts == 1 ? 0 : (rows ? 2 * p : p);
            if (!MbUsesList(d, l, q)) continue;
            const uint32_t b = parts == 1 ? 0 : (rows ? 8 * p : 4 * p);
            const uint32_t r = ReadRef(l, b);
            if (r == kNoRef) return false;
            ref[l][p] = r;
            if (parts == 1)
                StoreRefIdx(ctx, l, set, 0, 0, 2, 2, int32_t(r));
            else if (rows)
                StoreRefIdx(ctx, l, set, 0, p, 2, 1, int32_t(r));
            else
                StoreRefIdx(ctx, l, set, p, 0, 1, 2, int32_t(r));
            // For the first partition b is 0 and this is the seam entry. For the second it lands
            // on block 10 (16x8) or block 5 (8x16), leaving the seam as the first partition set
            // it.
            if (parts == 2) ctx.ref_idx_cache[l][BlockCachePos[(rows ? 2 : 1) + b]] = int8_t(r);
        }
    }
    // A first partition without this list must count as zero motion for the second one's
    // prediction and mvd context, so the seam is cleared before the vector pass.
    if (parts == 2) {
        for (uint32_t l = 0; l < 2; ++l) {
            ctx.mv_cache[l][seam] = {0, 0};
            ctx.mvd_cache[l][seam] = {0, 0};
        }
    }
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t p = 0; p < parts; ++p) {
            const uint32_t q = parts == 1 ? 0 : (rows ? 2 * p : p);
            if (!MbUsesList(d, l, q)) continue;
            const uint32_t b = parts == 1 ? 0 : (rows ? 8 * p : 4 * p);
            MotionVector pred;
            if (parts == 1)
                PredictMvMedian(ctx, &pred, int32_t(ref[l][p]), 0, 4, l);
            else if (rows)
                PredictMv16x8(ctx, &pred, int32_t(ref[l][p]), b, l);
            else
                PredictMv8x16(ctx, &pred, int32_t(ref[l][p]), b, l);
            int16_t mvd[2];
            ctx.cabac.DecodeMvd(Mvd(), l, mvd, b);
            const MotionVector mv = AddMv(pred, mvd);
            const MotionVector m{mvd[0], mvd[1]};
            MotionVector(&e)[8] = Edges(l);
            if (parts == 1) {
                // A single partition has no successor inside the macroblock, so the caches are
                // left alone and only the picture's vectors and the edge entries are written.
                StoreMv(ctx, l, 0, 0, 4, 4, mv);
                for (int i = 0; i < 7; ++i) e[i] = m;
                continue;
            }
            // The second partition predicts from this entry and takes its mvd context from it, so
            // it must be set before the next turn of the loop. The second partition's own write is
            // harmless, since the other list has separate entries.
            ctx.mv_cache[l][seam] = mv;
            ctx.mvd_cache[l][seam] = m;
            if (rows) {
                StoreMv(ctx, l, 0, 2 * p, 4, 2, mv);
                // The upper half touches the right column in rows 0 and 1 only. The lower half
                // owns the rest of that column and the whole bottom row, entries 2 to 6.
                if (p == 0) {
                    e[0] = e[1] = m;
                } else {
                    for (int i = 2; i < 7; ++i) e[i] = m;
                }
            } else {
                StoreMv(ctx, l, 2 * p, 0, 2, 4, mv);
                // The left half reaches the bottom row in columns 0 and 1, entries 4 and 5. The
                // right half owns the full right column, entries 0 to 3, and column 2 of the
                // bottom row, entry 6.
                if (p == 0) {
                    e[4] = e[5] = m;
                } else {
                    e[0] = e[1] = e[2] = e[3] = e[6] = m;
                }
            }
        }
    }
    return true;
}

// P_8x8 and B_8x8 after the direct routine (when any quadrant is direct).
bool CabacMb::Partitions8x8(bool* transform_8x8_allowed) {
    // One byte per quadrant, quadrant 0 lowest, as the header stored them.
    const uint32_t codes = ctx.picture->side->sub_mb_codes[uint32_t(ctx.CurrMbAddr)];
    const MbPictureState& pic = *ctx.picture;
    uint32_t ref[2][4] = {};
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t code = (codes >> (8 * q)) & 0xFF;
            const uint32_t b = 4 * q;
            int8_t r = -1;
            if (code & kSubDirect) {
                // Blocks b + 1 and b + 2 are the ones that the first blocks of the quadrants to
                // the right and below see: block 1 lies left of block 4, block 2 above block 8.
                ctx.direct_cache[BlockCachePos[b + 1]] = ctx.direct_cache[BlockCachePos[b + 2]] = 1;
                // A direct quadrant sends no index. Its reference is read back from the picture's
                // tables, in 8x8 units, so that later quadrants can predict from it; the direct
                // routine must therefore have run first.
                if (MbUsesList(d, l, q))
                    r = pic.tables->ref_idx_rows[pic.structure][l][uint32_t(ctx.mb_y4) / 2 + (q >> 1)]
                                                [uint32_t(ctx.mb_x4) / 2 + (q & 1)];
            } else {
                ctx.direct_cache[BlockCachePos[b + 1]] = ctx.direct_cache[BlockCachePos[b + 2]] = 0;
                if (code & (l ? kSubList1 : kSubList0)) {
                    const uint32_t v = ReadRef(l, b);
                    if (v == kNoRef) return false;
                    ref[l][q] = v;
                    StoreRefIdx(ctx, l, set, q & 1, q >> 1, 1, 1, int32_t(v));
                    r = int8_t(v);
                }
            }
            // Block b is left out because it is a left or upper neighbour only inside its own
            // quadrant. The sub-partitioned path below stores it when it is needed.
            for (uint32_t k = b + 1; k < b + 4; ++k) ctx.ref_idx_cache[l][BlockCachePos[k]] = r;
        }
    }
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t code = (codes >> (8 * q)) & 0xFF;
            const uint32_t b = 4 * q;
            if (code & kSubDirect) {
                // Vectors of a direct quadrant come from the picture's tables for later
                // predictions, while its mvd counts as zero because none was sent.
                for (uint32_t k = b + 1; k < b + 4; ++k) {
                    ctx.mv_cache[l][BlockCachePos[k]] =
                        MbUsesList(d, l, q)
                            ? pic.tables->mv_rows[pic.structure][l][uint32_t(ctx.mb_y4) + BlockY(k)]
                                                 [uint32_t(ctx.mb_x4) + BlockX(k)]
                            : MotionVector{0, 0};
                    ctx.mvd_cache[l][BlockCachePos[k]] = {0, 0};
                }
                continue;
            }
            if (!(code & (l ? kSubList1 : kSubList0))) {
                for (uint32_t k = b + 1; k < b + 4; ++k) {
                    ctx.mv_cache[l][BlockCachePos[k]] = {0, 0};
                    ctx.mvd_cache[l][BlockCachePos[k]] = {0, 0};
                }
                continue;
            }
            const int32_t r = int32_t(ref[l][q]);
            int16_t mvd[2];
            if (code & kSubOne8x8) {
                MotionVector pred;
                PredictMvMedian(ctx, &pred, r, b, 2, l);
                ctx.cabac.DecodeMvd(Mvd(), l, mvd, b);
                const MotionVector mv = AddMv(pred, mvd);
                StoreMv(ctx, l, 2 * (q & 1), 2 * (q >> 1), 2, 2, mv);
                for (uint32_t k = b + 1; k < b + 4; ++k) {
                    ctx.mv_cache[l][BlockCachePos[k]] = mv;
                    ctx.mvd_cache[l][BlockCachePos[k]] = {mvd[0], mvd[1]};
                }
                // Marks the quadrant as having one vector. A quadrant using both lists sets the
                // same bit twice, which is harmless, as the sub-macroblock shape is common to both
                // lists.
                d |= 1u << (kMbOneVectorShift + q);
                continue;
            }
            // 8x4, 4x8 and 4x4 (every other code): the sub-partitions in order, each seen
            // by the next through the caches.
            *transform_8x8_allowed = false;
            // The quadrant's later sub-partitions have block b as a neighbour, so its reference
            // must now be in the cache too.
            ctx.ref_idx_cache[l][BlockCachePos[b]] = int8_t(r);
            const bool w8 = (code & kSub8x4) != 0, h8 = (code & kSub4x8) != 0;
            const uint32_t count = (w8 || h8) ? 2 : 4;
            for (uint32_t i = 0; i < count; ++i) {
                // For b = 4, 8x4 starts at blocks 4 and 6, 4x8 at 4 and 5, and 4x4 at 4, 5, 6 and
                // 7.
                const uint32_t first = w8 ? b + 2 * i : b + i;  // 8x4: blocks b, b + 2
                MotionVector pred;
                PredictMvMedian(ctx, &pred, r, first, w8 ? 2 : 1, l);
                ctx.cabac.DecodeMvd(Mvd(), l, mvd, first);
                const MotionVector mv = AddMv(pred, mvd);
                const MotionVector m{mvd[0], mvd[1]};
                StoreMv(ctx, l, BlockX(first), BlockY(first), w8 ? 2 : 1, h8 ? 2 : 1, mv);
                // The blocks the sub-partition covers: first and its right neighbour for 8x4,
                // first and the one below for 4x8. For 4x4 both entries are the same block and it
                // is simply written twice.
                uint32_t blocks[2] = {first, first};
                if (w8) blocks[1] = first + 1;
                if (h8) blocks[1] = first + 2;
                for (uint32_t k : blocks) {
                    ctx.mv_cache[l][BlockCachePos[k]] = mv;
                    ctx.mvd_cache[l][BlockCachePos[k]] = m;
                }
            }
        }
    }
    // Right column, then the bottom row without its corner, in the order of the edge entries. None
    // is the first block of a quadrant, so each was filled above whatever the quadrant's type.
    static constexpr uint8_t kEdgeBlocks[7] = {5, 7, 13, 15, 10, 11, 14};
    for (uint32_t l = 0; l < 2; ++l) {
        MotionVector(&e)[8] = Edges(l);
        for (int i = 0; i < 7; ++i) e[i] = ctx.mvd_cache[l][BlockCachePos[kEdgeBlocks[i]]];
    }
    return true;
}

// Zeroes the edge mvds of the lists the word uses, for macroblocks that send no mvd. Entries of an
// unused list keep their old content, so they mean something only together with the word's list
// bits.
inline void ClearEdges(MbLayerContext& ctx, MbDescriptor d) {
    MbSideArrays& side = *ctx.picture->side;
    for (uint32_t l = 0; l < 2; ++l)
        if (d & (l ? kMbList1All : kMbList0All))
            for (int i = 0; i < 7; ++i) side.mvd_edges[l][uint32_t(ctx.CurrMbAddr)][i] = {0, 0};
}

// I_PCM: the samples are raw bytes between two runs of the engine.
void ReadCabacPcm(MbLayerContext& ctx) {
    StreamReader* rd = &ctx.reader;
    // The engine must hand its position back to the reader before the alignment, or the samples
    // would be read from the wrong place.
    ctx.cabac.DetachBitReader(rd);
    ExpGolomb_Parser::ByteAlign(rd);
    // Luma raster at 0, then (Cb, Cr) pairs from 256; read whether or not the macroblock
    // keeps a residual block.
    int16_t* out = ctx.residual;
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = ExpGolomb_Parser::ReadBits(8, rd);
        if (out) out[i] = int16_t(v);
    }
    for (int c = 0; ctx.picture->chroma_format_idc != 0 && c < 2; ++c)
        for (int i = 0; i < 64; ++i) {
            const uint32_t v = ExpGolomb_Parser::ReadBits(8, rd);
            // The stream has all of Cb before Cr, but the buffer interleaves them: Cr sample 5
            // goes to 256 + 10 + 1 = 267.
            if (out) out[256 + 2 * i + c] = int16_t(v);
        }
    MbSideArrays& side = *ctx.picture->side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    side.coded_mask[addr] = 0xFFFFFFFFu;
    side.intra_chroma_pred_mode[addr] = 0;
    side.cbp[addr] = 0x1EF;  // every block and DC coded, for later neighbours' contexts
    // Arithmetic decoding starts afresh after the samples, so this must follow the last ReadBits.
    ctx.cabac.Init(rd);
    ctx.cabac.ResetSliceState();
    ctx.cabac.AttachBitReader(rd);
}

}  // namespace

int32_t DecodeMacroblock_CABAC(MbLayerContext& ctx) {
    MbPictureState& pic = *ctx.picture;
    MbSideArrays& side = *pic.side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    // Cleared before the header is parsed, because the header itself stores the pattern of an
    // Intra_16x16 macroblock in cbp. The QP set here stands for macroblocks that return without an
    // mb_qp_delta.
    side.cbp[addr] = 0;
    side.coded_mask[addr] = 0;
    side.intra_chroma_pred_mode[addr] = 0;
    side.mb_qp[addr] = uint8_t(ctx.QP_Y);
    const bool mbaff = (ctx.slice_flags & 0x40) != 0;
    if (mbaff) {
        DecodeMbHeaderMbaff_CABAC(ctx);
        LoadMbNeighboursMbaff_CABAC(ctx);
    } else {
        DecodeMbHeader_CABAC(ctx);
        LoadMbNeighbours_CABAC(ctx);
    }
    MbDescriptor* desc = &pic.tables->desc_rows[pic.structure][ctx.mb_y][ctx.mb_x];
    CabacMb mb{ctx, *desc, 0};
    ctx.field_residual = (mb.d & kMbField) ? 1 : 0;
    // A field macroblock of an MBAFF frame uses its parity's field lists, with twice the
    // entries; the counts are halved back on every exit but a failure (the next slice
    // header sets them again).
    const bool doubled = mbaff && (mb.d & kMbField);
    if (doubled) {
        // Even addresses, the top macroblocks of the pairs, get set 2 and odd ones set 4: address
        // 7 uses lists 4 and 5.
        mb.set = 2 + 2 * (addr & 1);
        ctx.num_ref_idx_active[0] *= 2;
        ctx.num_ref_idx_active[1] *= 2;
    }
    auto restore = [&] {
        if (doubled) {
            ctx.num_ref_idx_active[0] /= 2;
            ctx.num_ref_idx_active[1] /= 2;
        }
    };

    if (mb.d & kMbSkipped) {
        const int32_t r = PredictSkippedMb(ctx, mb.d);
        // The header stores a skipped macroblock's word without list bits, so the table's word is
        // read after the prediction instead of the copy in mb.d.
        ClearEdges(ctx, *desc);
        restore();
        ++ctx.inter_mbs;
        return r;
    }
    if (mb.d & kMbIntraPcm) {
        ReadCabacPcm(ctx);
        restore();
        return 0;
    }

    bool t8x8_allowed = pic.transform_8x8_mode_flag != 0;
    const bool intra = MbIsIntra(mb.d);
    if (mb.d & (kMbPart16x16 | kMbPart16x8 | kMbPart8x16 | kMbPart8x8)) {
        if (mb.d & kMbPart8x8) {
            const uint32_t codes = side.sub_mb_codes[addr];
            if (codes & 0x01010101u) {
                // Direct prediction needs a list 1 picture, so an empty list 1 fails here.
                if (ctx.list_length[1] == 0) return kMbParseFailed;
                if (!pic.direct_8x8_inference_flag) t8x8_allowed = false;
                PredictDirect(ctx, mb.d);
                // The copy is refreshed from the table after the direct routine, so bits set in
                // mb.d before this point would be lost.
                mb.d = *desc;
            }
            if (!mb.Partitions8x8(&t8x8_allowed)) return kMbParseFailed;
        } else if (!mb.Partitions16()) {
            return kMbParseFailed;
        }
    } else if (mb.d & kMbDirect) {
        if (ctx.list_length[1] == 0) return kMbParseFailed;
        if (!pic.direct_8x8_inference_flag) t8x8_allowed = false;
        PredictDirect(ctx, mb.d);
        mb.d = *desc;
        ClearEdges(ctx, mb.d);
    } else {
        // Intra prediction syntax.
        const MbDescriptor a = ctx.left_mb_desc, b = ctx.top_mb_desc;
        if (mb.d & kMbIntraNxN) {
            // Read ahead of the modes because it decides whether 4 or 16 of them follow.
            if (pic.transform_8x8_mode_flag &&
                ctx.cabac.DecodeTransformSize8x8Flag((a & kMbTransform8x8) != 0, (b & kMbTransform8x8) != 0))
                mb.d |= kMbTransform8x8;
            const uint32_t step = (mb.d & kMbTransform8x8) ? 4 : 1;
            for (uint32_t blk = 0; blk < 16; blk += step) {
                const uint32_t p = BlockCachePos[blk];
                // The cache has 8 entries per row, so p - 1 is the left and p - 8 the upper
                // neighbour. A negative entry on either side makes the minimum negative and
                // selects mode 2, DC.
                int32_t pred = std::min(ctx.intra_mode_cache[p - 1], ctx.intra_mode_cache[p - 8]);
                if (pred < 0) pred = 2;
                const int32_t v = ctx.cabac.DecodeIntraPredMode();
                // The coded value skips the predicted mode: with pred 4, a v of 3 means mode 3 and
                // a v of 4 means mode 5.
                const int8_t mode = int8_t(v < 0 ? pred : (v < pred ? v : v + 1));
                ctx.intra_mode_cache[p] = mode;
                if (step == 4) {
                    // An 8x8 mode is copied to its four 4x4 entries, so later blocks find it
                    // whichever entry they look at.
                    ctx.intra_mode_cache[p + 1] = ctx.intra_mode_cache[p + 8] = ctx.intra_mode_cache[p + 9] = mode;
                }
            }
            StoreIntraPredModes(ctx);
        }
        if (pic.chroma_format_idc != 0) {
            // No intra test is needed: the entry is zeroed for each macroblock at the start and
            // becomes nonzero only through intra syntax.
            const uint32_t ta = ctx.left_mb_addr >= 0 && side.intra_chroma_pred_mode[ctx.left_mb_addr] != 0;
            const uint32_t tb = ctx.top_mb_addr >= 0 && side.intra_chroma_pred_mode[ctx.top_mb_addr] != 0;
            side.intra_chroma_pred_mode[addr] = uint8_t(ctx.cabac.DecodeIntraChromaPredMode(ta, tb));
        }
    }
    restore();
    if (!intra) ++ctx.inter_mbs;

    // coded_block_pattern (Intra_16x16: from mb_type), transform_size_8x8_flag.
    uint32_t cbp = side.cbp[addr];
    if (!(mb.d & kMbIntra16x16)) {
        cbp = ctx.cabac.DecodeCodedBlockPattern(ctx.top_cbp_bits, ctx.left_cbp_bits, pic.chroma_format_idc != 0);
        side.cbp[addr] = cbp;
        // Intra macroblocks are excluded because I_NxN has already read this flag before its
        // modes. Without a luma pattern bit the flag is not sent.
        if (t8x8_allowed && (cbp & 15) && !intra &&
            ctx.cabac.DecodeTransformSize8x8Flag((ctx.left_mb_desc & kMbTransform8x8) != 0,
                                                 (ctx.top_mb_desc & kMbTransform8x8) != 0))
            mb.d |= kMbTransform8x8;
    }
    *desc = mb.d;
    if (cbp == 0 && !(mb.d & kMbIntra16x16)) {
        // No mb_qp_delta; an I_NxN macroblock still sends its (zero) residual.
        if (intra) DecodeResidual_CABAC(ctx, mb.d, 0, ctx.QP_Y);
        return 0;
    }
    const int32_t qp = WrapQp(ctx.QP_Y, ctx.cabac.DecodeMbQpDelta());
    ctx.QP_Y = qp < 0 ? 28 : qp;  // mb_qp_delta lies in -26..+27: one wrap always suffices
    side.mb_qp[addr] = uint8_t(ctx.QP_Y);
    // The stored pattern gains the DC flags the residual found, which the contexts of later
    // macroblocks need.
    side.cbp[addr] = DecodeResidual_CABAC(ctx, mb.d, cbp, ctx.QP_Y);
    return 0;
}
