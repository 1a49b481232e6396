// Direct-mode prediction of B macroblocks (clause 8.4.1.2): the co-located picture and
// its motion (8.4.1.2.1), spatial (8.4.1.2.2) and temporal (8.4.1.2.3) derivation of the
// direct quadrants into the picture's motion rows, and DistScaleFactor per slice.
#include <cstdlib>
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"
#include "mb/direct_prediction.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/progress_wait.h"

namespace {

// List set of the current macroblock: 0, or for a field macroblock of an MBAFF frame 1
// (top) or 2 (bottom).
inline int ListSetOf(const DecoderThreadContext* ctx, const MbRecord* mb) {
    if (ctx->mbaff_frame_flag && mb->mb_field_decoding_flag) return (ctx->mb_cache[0]->mb_addr & 1) ? 2 : 1;
    return 0;
}

inline MbRecord* CurrentRecord(DecoderThreadContext* ctx) {
    return &ctx->mb_records[ctx->mb_cache[0]->mb_addr];
}

// 4x4 block of quadrant q's corner in raster order: 0, 2, 8, 10.
inline int QuadrantBlock(int q) { return 2 * (q & 1) + 8 * (q >> 1); }

// The co-located block: its motion by the list rule (list 0 when it uses list 0, else
// list 1) into the scratch of block b (vector) and quadrant q (reference).
struct ColocatedBlock {
    int8_t ref;
    int32_t id;
    int32_t mv;
};

inline ColocatedBlock ReadColocated(const PictureRecord* col, int c8, int r8, int c4, int r4) {
    const int8_t r0 = col->ref_idx_rows[0][r8][c8];
    if (r0 >= 0) return {r0, col->ref_pic_id_rows[0][r8][c8], col->mv_rows[0][r4][c4]};
    return {col->ref_idx_rows[1][r8][c8], col->ref_pic_id_rows[1][r8][c8], col->mv_rows[1][r4][c4]};
}

// Spatial direct needs only whether the co-located block is still: bit b of the mask,
// read without branches (the list-1 row is there for every picture).
[[gnu::always_inline]] inline uint32_t StillBit(const PictureRecord* col, int c8, int r8, int c4, int r4, int b) {
    const int8_t r0 = col->ref_idx_rows[0][r8][c8];
    const int list = r0 < 0;
    const int8_t r1 = col->ref_idx_rows[1][r8][c8];
    const int32_t ref = list ? r1 : r0;
    const int32_t mv = col->mv_rows[list][r4][c4];
    return uint32_t(ColocatedStill(ref, MvX(mv), MvY(mv))) << b;
}

// The still bits of the four quadrants' corner blocks (0, 2, 8, 10): their references in
// 8x8 rows r8_top and r8_bottom from column c8, their vectors in 4x4 rows r4_top and
// r4_bottom, columns c4 and c4 + 3. Where all four take list 0 with reference 0 (the
// common case) only the four vectors are read.
inline uint32_t StillCorners(const PictureRecord* col, int c8, int r8_top, int r8_bottom, int c4, int r4_top,
                             int r4_bottom) {
    uint16_t top, bottom;
    std::memcpy(&top, col->ref_idx_rows[0][r8_top] + c8, 2);
    std::memcpy(&bottom, col->ref_idx_rows[0][r8_bottom] + c8, 2);
    if ((top | bottom) == 0) {
        const int32_t* a = col->mv_rows[0][r4_top] + c4;
        const int32_t* b = col->mv_rows[0][r4_bottom] + c4;
        auto small = [](int32_t mv) { return uint32_t(ColocatedStill(0, MvX(mv), MvY(mv))); };
        return small(a[0]) | small(a[3]) << 2 | small(b[0]) << 8 | small(b[3]) << 10;
    }
    return StillBit(col, c8, r8_top, c4, r4_top, 0) | StillBit(col, c8 + 1, r8_top, c4 + 3, r4_top, 2) |
           StillBit(col, c8, r8_bottom, c4, r4_bottom, 8) | StillBit(col, c8 + 1, r8_bottom, c4 + 3, r4_bottom, 10);
}

// Temporal direct: the co-located vector of block b and the reference of quadrant q.
[[gnu::always_inline]] inline void StoreBlock(DecoderThreadContext* ctx, int b, const ColocatedBlock& blk, ColocatedScale vs) {
    ctx->mv_col[b][0] = MvX(blk.mv);
    ctx->mv_col[b][1] = ScaleColocatedY(MvY(blk.mv), vs);
}

void StoreQuadrant(DecoderThreadContext* ctx, int q, const ColocatedBlock& blk, bool clear_parity) {
    ctx->ref_idx_col[q] = blk.ref;
    ctx->ref_pic_col[q] = clear_parity ? (blk.id & ~1) : blk.id;
}

// r0: first 4x4 row of the co-located data in the co-located record's rows.
int ColocatedRow4(const DecoderThreadContext* ctx, const MbRecord* mb) {
    const int y4 = ctx->mb_cache[0]->mb_y4;
    if (ctx->mbaff_frame_flag && mb->mb_field_decoding_flag) {
        const int bottom = int(ctx->mb_cache[0]->mb_addr & 1);
        return (y4 - 4 * bottom) / 2;
    }
    return y4;
}

// Spatial direct without fields, where the co-located macroblock's kind answers for all
// its blocks at once: none is still in an intra macroblock, and a 16x16 one has one
// motion. (A macroblock its picture never decoded has the reset rows, which are one
// motion and not still, whatever kind its map holds.) False for the other kinds.
[[gnu::always_inline]] inline bool SpatialStillByKind(DecoderThreadContext* ctx, const PictureRecord* col,
                                                      const MbCache* cache, int x4, int r0) {
    const uint8_t kind = col->mb_kind_map[cache->mb_addr];
    if (IsIntraKind(kind)) {
        ctx->col_still = 0;
        return true;
    }
    if (kind == kMb16x16) {
        ctx->col_still = StillBit(col, x4 >> 1, r0 / 2, x4, r0, 0) * 0xFFFFu;
        return true;
    }
    return false;
}

}  // namespace

void DirectColocated_Same(const SpsRecord* sps, DecoderThreadContext* ctx, PictureRecord* col) {
    const MbRecord* mb = CurrentRecord(ctx);
    const MbCache* cache = ctx->mb_cache[0];
    const int x4 = cache->mb_x4, x8 = x4 >> 1;
    const int r0 = ColocatedRow4(ctx, mb);
    const bool inference = sps->direct_8x8_inference_flag != 0;
    // The co-located macroblock is coded like the current one: a field macroblock
    // exactly when the current one is.
    ctx->col_field_mb = mb->mb_field_decoding_flag ? 1 : 0;
    if (ctx->direct_spatial_mv_pred_flag) {
        if (sps->frame_mbs_only_flag && SpatialStillByKind(ctx, col, cache, x4, r0)) return;
        uint32_t still = 0;
        if (inference) {
            // Every quadrant's corner, direct or not: one macroblock's data, covered by
            // the same wait.
            still = StillCorners(col, x8, r0 / 2, r0 / 2 + 1, x4, r0, r0 + 3);
        } else {
            for (int q = 0; q < 4; ++q) {
                if (mb->part_kind[q] != kMbSkipDirect) continue;
                const int qx = q & 1, qy = q >> 1;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i)
                        still |= StillBit(col, x8 + qx, r0 / 2 + qy, x4 + 2 * qx + i, r0 + 2 * qy + j,
                                          QuadrantBlock(q) + 4 * j + i);
            }
        }
        ctx->col_still = still;
        return;
    }
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        if (mb->part_kind[q] != kMbSkipDirect) continue;
        const int qx = q & 1, qy = q >> 1;
        const int c8 = x8 + qx, r8 = r0 / 2 + qy;
        if (inference) {
            const ColocatedBlock blk = ReadColocated(col, c8, r8, x4 + 3 * qx, r0 + 3 * qy);
            StoreBlock(ctx, QuadrantBlock(q), blk, kColocatedSame);
            StoreQuadrant(ctx, q, blk, false);
        } else {
            ColocatedBlock blk{};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    blk = ReadColocated(col, c8, r8, x4 + 2 * qx + i, r0 + 2 * qy + j);
                    StoreBlock(ctx, QuadrantBlock(q) + 4 * j + i, blk, kColocatedSame);
                }
            StoreQuadrant(ctx, q, blk, false);
        }
    }
}

void DirectColocated_FrameFromField(DecoderThreadContext* ctx, PictureRecord* col) {
    const MbCache* cache = ctx->mb_cache[0];
    const int x4 = cache->mb_x4, x8 = x4 >> 1, y4 = cache->mb_y4;
    ctx->col_field_mb = 1;
    if (ctx->direct_spatial_mv_pred_flag) {
        ctx->col_still = StillCorners(col, x8, y4 / 4, y4 / 4, x4, y4 / 2, y4 / 2 + 1);
        return;
    }
    for (int q = 0; q < 4; ++q) {
        const int qx = q & 1, qy = q >> 1;
        const ColocatedBlock blk = ReadColocated(col, x8 + qx, y4 / 4, x4 + 3 * qx, y4 / 2 + qy);
        StoreBlock(ctx, QuadrantBlock(q), blk, kColocatedFieldToFrame);
        StoreQuadrant(ctx, q, blk, true);
    }
}

void DirectColocated_FieldFromFrame(DecoderThreadContext* ctx, PictureRecord* col) {
    const MbRecord* mb = CurrentRecord(ctx);
    const MbCache* cache = ctx->mb_cache[0];
    const int x4 = cache->mb_x4, x8 = x4 >> 1;
    const int r0 = ColocatedRow4(ctx, mb);
    ctx->col_field_mb = 0;
    if (ctx->direct_spatial_mv_pred_flag) {
        ctx->col_still = StillCorners(col, x8, r0, r0 + 3, x4, 2 * r0, 2 * r0 + 6);
        return;
    }
    for (int q = 0; q < 4; ++q) {
        const int qx = q & 1, qy = q >> 1;
        const ColocatedBlock blk = ReadColocated(col, x8 + qx, r0 + 3 * qy, x4 + 3 * qx, 2 * r0 + 6 * qy);
        StoreBlock(ctx, QuadrantBlock(q), blk, kColocatedFrameToField);
        StoreQuadrant(ctx, q, blk, false);
    }
}

namespace {

// The wait for rows of a co-located record; a wait given up fails the picture. The wait
// looks at the progress inline, so a record already past the rows costs one load.
inline int32_t WaitForColocated(DecoderThreadContext* ctx, const PictureRecord* col, int32_t above) {
    if (WaitForProgress(ctx, col, above) < 0) {
        ctx->current_entry->error_decoding.store(1);
        return -1;
    }
    return 0;
}

// A co-located frame is read as two fields' rows after a wait on one field. Its progress
// (twice the lesser field's, or its own when frame-coded) is waited on too: a damaged
// stream can leave one field of a pair complete, a missing second field, while the
// other is still being decoded. Above 2 * above_field + 1 holds whenever the field wait
// passed on a frame-coded picture, so conforming streams never wait here.
int32_t WaitForFrameRows(DecoderThreadContext* ctx, const PictureRecord* frame, int32_t above_field) {
    return WaitForColocated(ctx, frame, 2 * above_field + 1);
}

}  // namespace

int32_t PrepareDirectColocated(const SpsRecord* sps, DecoderThreadContext* ctx, MbRecord* mb) {
    const int set = ListSetOf(ctx, mb);
    const MbCache* cache = ctx->mb_cache[0];
    PictureRecord* current = ctx->current_picture;
    const bool mbaff_field = ctx->mbaff_frame_flag && mb->mb_field_decoding_flag;

    // Nothing of the co-located picture is read before it has progressed more than two
    // macroblock rows beyond the current macroblock's row, counted as pictures publish
    // their progress (rows before the fourth as 0, MBAFF frames by pairs). The row, not
    // the current picture's own progress: a picture whose macroblocks come out of order
    // (a lost slice) publishes none.
    const uint32_t first_row = ctx->mbaff_frame_flag ? (cache->mb_y & ~1u) : cache->mb_y;
    int32_t row = first_row < 4 ? 0 : int32_t(first_row);
    if (mbaff_field) row /= 2;
    PictureRecord* q = ctx->ref_lists[2 * set + 1][0];
    const int32_t above = row + 2;
    if (WaitForColocated(ctx, q, above) < 0) return -1;

    PictureRecord* f = ctx->ref_lists[1][0];
    const int mb_x = cache->mb_x;
    if (ctx->field_pic_flag) {
        if (f->structure != current->structure && f->entry->is_frame_coded)
            f = current->structure == kBottomField ? f->frame_link->bottom_link
                                                   : f->frame_link->top_link;
        if (f->field_mb_map[cache->mb_y][mb_x]) {
            DirectColocated_Same(sps, ctx, f);
        } else {
            if (WaitForFrameRows(ctx, f->frame_link, above) < 0) return -1;
            DirectColocated_FieldFromFrame(ctx, f->frame_link);
        }
    } else if (!mbaff_field) {
        if (!f->field_mb_map[cache->mb_y][mb_x]) {
            // The most frequent case, a frame macroblock over a frame one in a stream
            // without fields, here without the call.
            if (ctx->direct_spatial_mv_pred_flag && sps->frame_mbs_only_flag && !mb->mb_field_decoding_flag) {
                ctx->col_field_mb = 0;
                if (SpatialStillByKind(ctx, f, cache, cache->mb_x4, cache->mb_y4)) return 0;
            }
            DirectColocated_Same(sps, ctx, f);
        } else {
            // The co-located pair is field-coded: the field nearer in order count, the
            // bottom one on a tie.
            const int32_t o = current->poc;
            PictureRecord* top = f->top_link;
            PictureRecord* bottom = f->bottom_link;
            PictureRecord* chosen = ColocatedTopFieldNearer(o, top->poc, bottom->poc) ? top : bottom;
            DirectColocated_FrameFromField(ctx, chosen);
        }
    } else {
        const int pair_row = cache->mb_y & ~1;
        if (!f->field_mb_map[pair_row][mb_x]) {
            if (WaitForFrameRows(ctx, f, above) < 0) return -1;
            DirectColocated_FieldFromFrame(ctx, f);
        } else {
            DirectColocated_Same(sps, ctx, (cache->mb_addr & 1) ? f->bottom_link : f->top_link);
        }
    }
    return 0;
}

namespace {

[[gnu::always_inline]] inline void SpatialRefIdxMv(const DecoderThreadContext* ctx, int32_t* mv_l0, int32_t* mv_l1,
                                                   int32_t* ref_l0, int32_t* ref_l1) {
    const SpatialDirectList l0 = PredictSpatialDirectList<false>(ctx->ref_idx_cache[0], ctx->mv_cache[0]);
    const SpatialDirectList l1 = PredictSpatialDirectList<false>(ctx->ref_idx_cache[1], ctx->mv_cache[1]);
    *ref_l0 = l0.ref;
    *mv_l0 = l0.mv;
    *ref_l1 = l1.ref;
    *mv_l1 = l1.mv;
}

}  // namespace

void DirectSpatialRefIdxMv(DecoderThreadContext* ctx, int32_t* mv_l0, int32_t* mv_l1,
                           int32_t* ref_l0, int32_t* ref_l1) {
    SpatialRefIdxMv(ctx, mv_l0, mv_l1, ref_l0, ref_l1);
}

namespace {

// Writes one list's motion of a direct quadrant (or of one 4x4 block when block >= 0)
// into the current picture's rows.
struct DirectWriter {
    DecoderThreadContext* ctx;
    PictureRecord* pic;
    int set;
    int x4, y4;

    void Ref(int q, int list, int32_t ref) const {
        const int c8 = (x4 >> 1) + (q & 1), r8 = (y4 >> 1) + (q >> 1);
        pic->ref_idx_rows[list][r8][c8] = int8_t(ref);
        pic->ref_pic_id_rows[list][r8][c8] = ctx->ref_lists[2 * set + list][ref]->id_key;
    }
    // All four 4x4 blocks of the quadrant.
    void Mv(int q, int list, int32_t mv) const {
        const int c4 = x4 + 2 * (q & 1), r4 = y4 + 2 * (q >> 1);
        for (int j = 0; j < 2; ++j) {
            int32_t* row = pic->mv_rows[list][r4 + j];
            row[c4] = mv;
            row[c4 + 1] = mv;
        }
    }
    // Block i, j (0 or 1) of the quadrant.
    void Mv(int q, int i, int j, int list, int32_t mv) const {
        pic->mv_rows[list][y4 + 2 * (q >> 1) + j][x4 + 2 * (q & 1) + i] = mv;
    }
    // The whole macroblock: every quadrant's reference, or every block's vector.
    void MbRef(int list, int32_t ref) const {
        const int c8 = x4 >> 1, r8 = y4 >> 1;
        const int32_t id = ctx->ref_lists[2 * set + list][ref]->id_key;
        for (int j = 0; j < 2; ++j) {
            int8_t* idx = pic->ref_idx_rows[list][r8 + j] + c8;
            int32_t* ids = pic->ref_pic_id_rows[list][r8 + j] + c8;
            idx[0] = idx[1] = int8_t(ref);
            ids[0] = ids[1] = id;
        }
    }
    void MbMv(int list, int32_t mv) const {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            int32_t* row = pic->mv_rows[list][y4 + j] + x4;
            row[0] = row[1] = row[2] = row[3] = mv;
        }
    }
};

[[gnu::always_inline]] inline DirectWriter WriterFor(DecoderThreadContext* ctx) {
    const MbRecord* mb = CurrentRecord(ctx);
    const MbCache* cache = ctx->mb_cache[0];
    return DirectWriter{ctx, ctx->current_picture, ListSetOf(ctx, mb), cache->mb_x4, cache->mb_y4};
}

// colZeroFlag may apply only when the first list-1 picture is short-term.
inline bool ColZeroAllowed(const DecoderThreadContext* ctx, int set) {
    return !ctx->ref_long_term[2 * set + 1][0];
}

// Temporal refIdxL0 of quadrant q (clause 8.4.1.2.3): the lowest list-0 index that
// references the co-located block's reference (in a field macroblock whose co-located
// macroblock is a frame one, its field of the current parity), else 0.
int32_t TemporalRefIdxL0(const DecoderThreadContext* ctx, const MbRecord* mb, int set, int q) {
    const int32_t count = ctx->ref_list_counts[2 * set];
    const int32_t active = ctx->num_ref_idx_active[0];
    const int32_t n = count < active ? count : active;
    int32_t want = ctx->ref_pic_col[q];
    if (mb->mb_field_decoding_flag && !ctx->col_field_mb) {
        const int32_t bottom = ctx->field_pic_flag ? (ctx->structure == kBottomField)
                                                   : int32_t(ctx->mb_cache[0]->mb_addr & 1);
        want = (want & ~1) + bottom;
    }
    PictureRecord* const* list0 = ctx->ref_lists[2 * set];
    for (int32_t i = 0; i < n; ++i)
        if (list0[i]->id_key == want) return i;
    return 0;
}

// Temporal vectors from the co-located vector.
inline void TemporalMv(const DecoderThreadContext* ctx, int set, int32_t ref_l0, const int16_t* col,
                       int32_t* mv_l0, int32_t* mv_l1) {
    TemporalDirectMv(ctx->dist_scale_factor[set][ref_l0], ctx->ref_long_term[2 * set][ref_l0] != 0,
                     col[0], col[1], mv_l0, mv_l1);
}

}  // namespace

int32_t DirectSub8x8_Per8x8(DecoderThreadContext* ctx, int32_t q, int32_t ref_l0, int32_t ref_l1,
                            int32_t mv_l0, int32_t mv_l1) {
    const MbRecord* mb = CurrentRecord(ctx);
    const DirectWriter w = WriterFor(ctx);
    const int b = QuadrantBlock(q);
    if (ctx->direct_spatial_mv_pred_flag) {
        if (ref_l0 < 0 && ref_l1 < 0) {
            w.Ref(q, 0, 0);
            w.Ref(q, 1, 0);
            w.Mv(q, 0, 0);
            w.Mv(q, 1, 0);
            return kPredBi;
        }
        const bool still = (ctx->col_still >> b & 1) && ColZeroAllowed(ctx, w.set);
        int32_t lists = 0;
        if (ref_l0 >= 0) {
            w.Ref(q, 0, ref_l0);
            w.Mv(q, 0, (ref_l0 == 0 && still) ? 0 : mv_l0);
            lists |= kPredL0;
        }
        if (ref_l1 >= 0) {
            w.Ref(q, 1, ref_l1);
            w.Mv(q, 1, (ref_l1 == 0 && still) ? 0 : mv_l1);
            lists |= kPredL1;
        }
        return lists;
    }
    if (ctx->ref_idx_col[q] < 0) {
        w.Ref(q, 0, 0);
        w.Ref(q, 1, 0);
        w.Mv(q, 0, 0);
        w.Mv(q, 1, 0);
        return kPredBi;
    }
    const int32_t r0 = TemporalRefIdxL0(ctx, mb, w.set, q);
    int32_t m0, m1;
    TemporalMv(ctx, w.set, r0, ctx->mv_col[b], &m0, &m1);
    w.Ref(q, 0, r0);
    w.Ref(q, 1, 0);
    w.Mv(q, 0, m0);
    w.Mv(q, 1, m1);
    return kPredBi;
}

int32_t DirectSub8x8_Per4x4(DecoderThreadContext* ctx, int32_t q, int32_t ref_l0, int32_t ref_l1,
                            int32_t mv_l0, int32_t mv_l1) {
    const MbRecord* mb = CurrentRecord(ctx);
    const DirectWriter w = WriterFor(ctx);
    const int b0 = QuadrantBlock(q);
    if (ctx->direct_spatial_mv_pred_flag) {
        if (ref_l0 < 0 && ref_l1 < 0) return DirectSub8x8_Per8x8(ctx, q, ref_l0, ref_l1, mv_l0, mv_l1);
        const bool allowed = ColZeroAllowed(ctx, w.set);
        int32_t lists = 0;
        if (ref_l0 >= 0) {
            w.Ref(q, 0, ref_l0);
            lists |= kPredL0;
        }
        if (ref_l1 >= 0) {
            w.Ref(q, 1, ref_l1);
            lists |= kPredL1;
        }
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const bool still = allowed && (ctx->col_still >> (b0 + 4 * j + i) & 1);
                if (ref_l0 >= 0) w.Mv(q, i, j, 0, (ref_l0 == 0 && still) ? 0 : mv_l0);
                if (ref_l1 >= 0) w.Mv(q, i, j, 1, (ref_l1 == 0 && still) ? 0 : mv_l1);
            }
        return lists;
    }
    if (ctx->ref_idx_col[q] < 0) return DirectSub8x8_Per8x8(ctx, q, ref_l0, ref_l1, mv_l0, mv_l1);
    const int32_t r0 = TemporalRefIdxL0(ctx, mb, w.set, q);
    w.Ref(q, 0, r0);
    w.Ref(q, 1, 0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int32_t m0, m1;
            TemporalMv(ctx, w.set, r0, ctx->mv_col[b0 + 4 * j + i], &m0, &m1);
            w.Mv(q, i, j, 0, m0);
            w.Mv(q, i, j, 1, m1);
        }
    return kPredBi;
}

namespace {

// The still bits of the quadrants' corners (blocks 0, 2, 8, 10).
constexpr uint32_t kCorners = 0x505;

// One list of SpatialDirectMb: nothing when the list is unused (ref < 0); false when
// its vectors differ between quadrants.
template <int kList>
[[gnu::always_inline]] inline bool SpatialDirectList(const DirectWriter& w, int32_t ref, int32_t mv,
                                                     uint32_t still) {
    if (ref < 0) return true;
    w.MbRef(kList, ref);
    if (ref != 0 || still == 0) {
        w.MbMv(kList, mv);
    } else if (still == kCorners) {
        w.MbMv(kList, 0);
    } else {
        for (int q = 0; q < 4; ++q) w.Mv(q, kList, (still >> QuadrantBlock(q)) & 1 ? 0 : mv);
        return false;
    }
    return true;
}

// Spatial direct prediction of a B_Skip or B_Direct_16x16 macroblock predicted per 8x8
// quadrant: what DirectSub8x8_Per8x8 writes for each quadrant, written once for the whole
// macroblock where the quadrants agree (the vectors of a list differ between quadrants
// only through colZeroFlag, for reference index 0). True when every block got the one
// motion.
bool SpatialDirectMb(DecoderThreadContext* ctx, MbRecord* mb, int32_t ref_l0, int32_t ref_l1,
                     int32_t mv_l0, int32_t mv_l1) {
    const DirectWriter w = WriterFor(ctx);
    if (ref_l0 < 0 && ref_l1 < 0) {
        for (int list = 0; list < 2; ++list) {
            w.MbRef(list, 0);
            w.MbMv(list, 0);
        }
        std::memset(mb->pred_flags, kPredBi, 4);
        return true;
    }
    // The corners whose colZeroFlag may be set.
    const uint32_t still = ColZeroAllowed(ctx, w.set) ? ctx->col_still & kCorners : 0;
    // Each list with its index a constant, so that its rows are found without a loop.
    const bool one = SpatialDirectList<0>(w, ref_l0, mv_l0, still) & SpatialDirectList<1>(w, ref_l1, mv_l1, still);
    std::memset(mb->pred_flags, (ref_l0 >= 0 ? kPredL0 : 0) | (ref_l1 >= 0 ? kPredL1 : 0), 4);
    return one;
}

}  // namespace

void PredictDirectSubMbs(const SpsRecord* sps, DecoderThreadContext* ctx) {
    MbRecord* mb = CurrentRecord(ctx);
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    int32_t ref_l0 = -1, ref_l1 = -1, mv_l0 = 0, mv_l1 = 0;
    if (ctx->direct_spatial_mv_pred_flag) SpatialRefIdxMv(ctx, &mv_l0, &mv_l1, &ref_l0, &ref_l1);
    const bool per4x4 = !sps->direct_8x8_inference_flag && ctx->direct_partition[addr] == 0;
    if (ctx->direct_spatial_mv_pred_flag && !per4x4 && mb->mb_kind == kMbSkipDirect) {
        if (SpatialDirectMb(ctx, mb, ref_l0, ref_l1, mv_l0, mv_l1)) {
            // One motion: the deblocking, the inter prediction and later pictures' direct
            // take their whole-macroblock paths.
            ctx->direct_partition[addr] = 1;
            ctx->current_picture->mb_kind_map[addr] = uint8_t(kMb16x16);
        }
        return;
    }
    for (int q = 0; q < 4; ++q) {
        if (mb->part_kind[q] != kMbSkipDirect) continue;
        mb->pred_flags[q] = uint8_t(per4x4 ? DirectSub8x8_Per4x4(ctx, q, ref_l0, ref_l1, mv_l0, mv_l1)
                                           : DirectSub8x8_Per8x8(ctx, q, ref_l0, ref_l1, mv_l0, mv_l1));
    }
}

void ComputeDistScaleFactor(DecoderThreadContext* ctx, PictureRecord** const* lists) {
    const int sets = ctx->mbaff_frame_flag ? 3 : 1;
    for (int s = 0; s < sets; ++s) {
        int32_t cur = ctx->current_picture->poc;
        if (s == 1) cur = ctx->current_entry->top_poc;
        if (s == 2) cur = ctx->current_entry->bottom_poc;
        const int32_t n0 = ctx->ref_list_counts[2 * s];
        const int32_t n1 = ctx->ref_list_counts[2 * s + 1];
        for (int32_t i = 0; i < n0 && i < 64; ++i) {
            if (n1 <= 0) {
                ctx->dist_scale_factor[s][i] = kNoDistScale;
                continue;
            }
            ctx->dist_scale_factor[s][i] = DistScaleFactor(cur, lists[2 * s][i]->poc, lists[2 * s + 1][0]->poc);
        }
    }
}
