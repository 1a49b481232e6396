// H264SyntaxReader_cabac::ReadRefIdx / ReadMvdAndPredictMv: ref_idx_l0/l1 and
// mvd_l0/l1 of mb_pred and sub_mb_pred (clause 7.3.5.1, 7.3.5.2) of CABAC macroblocks,
// the motion-vector prediction of every (sub-)partition, and the motion into the current
// picture's rows. Within the macroblock only the cache positions that a later partition
// or context increment reads are written (13 and 20 for the second 8x16 / 16x8
// partition, p, p + 1, p + 8, p + 9 inside quadrants); each 16x16, 16x8 and 8x16
// partition writes its mvd edge pairs directly.
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "entropy/cabac_engine.h"
#include "mb/direct_prediction.h"
#include "mb/scan_tables.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cabac.h"

namespace {

// First list position of the macroblock's list pair: the slice's lists, or in MBAFF
// frames the field lists of a field macroblock's parity.
inline int ListSet(const DecoderThreadContext* ctx, const MbRecord* mb, uint32_t addr) {
    if (ctx->mbaff_frame_flag && mb->mb_field_decoding_flag) return (addr & 1) ? 4 : 2;
    return 0;
}

// ref_idx of one partition of list L, checked against the list before anything uses it.
struct RefReader {
    CABAC_Parser* parser;
    DecoderThreadContext* ctx;
    StreamReader* rd;
    PictureRecord* pic;
    PictureRecord* const* list;
    int32_t entries;  // pictures in the list
    int32_t active;   // num_ref_idx_active of the list
    int L;
    int x8, y8;

    // The index, or -1 when it lies beyond the list (or the list has no picture there).
    int32_t Decode(uint32_t block) {
        uint32_t ref = 0;
        if (active > 1)
            ref = parser->DecodeRefIdx(ctx->ref_idx_cache[L], ctx->direct_cache, rd,
                                       ctx->slice_kind, block);
        if (int64_t(ref) >= int64_t(entries) || (active > 1 && int64_t(ref) >= active) ||
            list[ref] == nullptr)
            return -1;
        return int32_t(ref);
    }

    // The index and the identity of its picture into the 8x8 cells (c0..c0+cols-1,
    // r0..r0+rows-1) of the macroblock.
    void Store(int32_t ref, int c0, int r0, int cols, int rows) {
        const int32_t key = list[ref]->id_key;
        for (int r = r0; r < r0 + rows; ++r) {
            int8_t* refs = pic->ref_idx_rows[L][y8 + r];
            int32_t* ids = pic->ref_pic_id_rows[L][y8 + r];
            for (int c = c0; c < c0 + cols; ++c) {
                refs[x8 + c] = int8_t(ref);
                ids[x8 + c] = key;
            }
        }
    }
};

}  // namespace

int H264SyntaxReader_cabac::ReadRefIdx(DecoderThreadContext* ctx, MbRecord* mb,
                                       StreamReader* rd) {
    const MbCache* cache = ctx->mb_cache[0];
    const int set = ListSet(ctx, mb, cache->mb_addr);
    const int32_t kind = mb->mb_kind;
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    RefReader rr{parser, ctx, rd, ctx->current_picture, nullptr, 0, 0, 0,
                 cache->mb_x4 >> 1, cache->mb_y4 >> 1};
    for (int L = 0; L < lists; ++L) {
        const uint8_t bit = uint8_t(1u << L);
        rr.L = L;
        rr.list = ctx->ref_lists[set + L];
        rr.entries = ctx->ref_list_counts[set + L];
        rr.active = ctx->num_ref_idx_active[L];
        int8_t* rc = ctx->ref_idx_cache[L];
        int8_t* dc = ctx->direct_cache;
        switch (kind) {
        case kMb16x16:
            if (mb->pred_flags[0] & bit) {
                const int32_t ref = rr.Decode(0);
                if (ref < 0) return kMbParseError;
                rr.Store(ref, 0, 0, 2, 2);
            }
            break;
        case kMb16x8:
            if (mb->pred_flags[0] & bit) {
                const int32_t ref = rr.Decode(0);
                if (ref < 0) return kMbParseError;
                rr.Store(ref, 0, 0, 2, 1);
                rc[20] = int8_t(ref);
            } else {
                rc[20] = kRefUnused;
            }
            dc[20] = 0;
            if (mb->pred_flags[2] & bit) {
                const int32_t ref = rr.Decode(8);
                if (ref < 0) return kMbParseError;
                rr.Store(ref, 0, 1, 2, 1);
            }
            break;
        case kMb8x16:
            if (mb->pred_flags[0] & bit) {
                const int32_t ref = rr.Decode(0);
                if (ref < 0) return kMbParseError;
                rr.Store(ref, 0, 0, 1, 2);
                rc[13] = int8_t(ref);
            } else {
                rc[13] = kRefUnused;
            }
            dc[13] = 0;
            if (mb->pred_flags[1] & bit) {
                const int32_t ref = rr.Decode(4);
                if (ref < 0) return kMbParseError;
                rr.Store(ref, 1, 0, 1, 2);
            }
            break;
        case kMb8x8:
            for (int q = 0; q < 4; ++q) {
                const int p = BlockCachePos[4 * q];
                const int qx = q & 1, qy = q >> 1;
                const bool is_direct = mb->part_kind[q] == kMbSkipDirect;
                int8_t v;
                if (!is_direct && (mb->pred_flags[q] & bit)) {
                    const int32_t ref = rr.Decode(uint32_t(4 * q));
                    if (ref < 0) return kMbParseError;
                    rr.Store(ref, qx, qy, 1, 1);
                    v = int8_t(ref);
                } else {
                    // Direct prediction (or the picture reset) left the quadrant's
                    // value in the rows.
                    v = rr.pic->ref_idx_rows[L][rr.y8 + qy][rr.x8 + qx];
                }
                rc[p + 1] = rc[p + 8] = rc[p + 9] = v;
                if (L == 0) dc[p + 1] = dc[p + 8] = is_direct ? 1 : 0;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

namespace {

// One (sub-)partition: predictor, mvd, the vector into its 4x4 cells of the rows.
struct MvWriter {
    H264SyntaxReader* reader;
    CABAC_Parser* parser;
    DecoderThreadContext* ctx;
    int32_t* const* rows;  // mv_rows of the list
    int L;
    int x4, y4;

    enum Predictor { kMedian,
                     k16x8,
                     k8x16 };

    // Decodes the mvd of the partition whose first block is `block`, predicts with
    // `how` (width for the median), stores the vector into cols x rows cells from the
    // block's position and returns it; the mvd goes to *mvd_out.
    void Run(int32_t ref, int block, int width, Predictor how, int cols, int nrows,
             int16_t* mv_out, int16_t* mvd_out) {
        int16_t mvp[2];
        switch (how) {
        case kMedian: reader->PredictMvMedian(ctx, mvp, ref, block, width, L); break;
        case k16x8: reader->PredictMv16x8(ctx, mvp, ref, block, L); break;
        case k8x16: reader->PredictMv8x16(ctx, mvp, ref, block, L); break;
        }
        parser->DecodeMvd(&ctx->mvd_cache[0][0][0], uint32_t(L), mvd_out, uint32_t(block));
        // Vectors wrap at 16 bits.
        mv_out[0] = int16_t(uint16_t(uint32_t(uint16_t(mvp[0])) + uint32_t(uint16_t(mvd_out[0]))));
        mv_out[1] = int16_t(uint16_t(uint32_t(uint16_t(mvp[1])) + uint32_t(uint16_t(mvd_out[1]))));
        const int32_t packed = PackMv(mv_out[0], mv_out[1]);
        const int raster = BlockRasterIndex[block];
        const int bx = x4 + (raster & 3), by = y4 + (raster >> 2);
        for (int r = by; r < by + nrows; ++r) {
            int32_t* row = rows[r];
            for (int c = bx; c < bx + cols; ++c) row[c] = packed;
        }
    }

    // Vector and mvd into cache entry p for the later partitions of the macroblock.
    void Cache(int p, const int16_t* mv, const int16_t* mvd) {
        ctx->mv_cache[L][p][0] = mv[0];
        ctx->mv_cache[L][p][1] = mv[1];
        ctx->mvd_cache[L][p][0] = mvd[0];
        ctx->mvd_cache[L][p][1] = mvd[1];
    }
};

inline void SetEdges(int32_t* edge, const int16_t* mvd, int first, int last) {
    const int32_t packed = PackMv(mvd[0], mvd[1]);
    for (int i = first; i <= last; ++i) edge[i] = packed;
}

}  // namespace

int H264SyntaxReader_cabac::ReadMvdAndPredictMv(DecoderThreadContext* ctx, MbRecord* mb,
                                                StreamReader*) {
    const MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    PictureRecord* pic = ctx->current_picture;
    const int32_t kind = mb->mb_kind;
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    const int x4 = cache->mb_x4, y4 = cache->mb_y4;
    const int x8 = x4 >> 1, y8 = y4 >> 1;
    MvWriter w{this, parser, ctx, nullptr, 0, x4, y4};
    int16_t mv[2], mvd[2];
    for (int L = 0; L < lists; ++L) {
        const uint8_t bit = uint8_t(1u << L);
        w.L = L;
        w.rows = pic->mv_rows[L];
        int8_t* const* ref_rows = pic->ref_idx_rows[L];
        int32_t* edge = (L ? ctx->mvd_edge_l1 : ctx->mvd_edge_l0)[addr];
        switch (kind) {
        case kMb16x16:
            if (mb->pred_flags[0] & bit) {
                w.Run(ref_rows[y8][x8], 0, 4, MvWriter::kMedian, 4, 4, mv, mvd);
                SetEdges(edge, mvd, 0, 6);
            }
            break;
        case kMb16x8:
            if (mb->pred_flags[0] & bit) {
                w.Run(ref_rows[y8][x8], 0, 4, MvWriter::k16x8, 4, 2, mv, mvd);
                w.Cache(20, mv, mvd);
                SetEdges(edge, mvd, 0, 1);
            } else {
                const int16_t zero[2] = {0, 0};
                w.Cache(20, zero, zero);
            }
            if (mb->pred_flags[2] & bit) {
                w.Run(ref_rows[y8 + 1][x8], 8, 4, MvWriter::k16x8, 4, 2, mv, mvd);
                SetEdges(edge, mvd, 2, 6);
            }
            break;
        case kMb8x16:
            if (mb->pred_flags[0] & bit) {
                w.Run(ref_rows[y8][x8], 0, 2, MvWriter::k8x16, 2, 4, mv, mvd);
                w.Cache(13, mv, mvd);
                SetEdges(edge, mvd, 4, 5);
            } else {
                const int16_t zero[2] = {0, 0};
                w.Cache(13, zero, zero);
            }
            if (mb->pred_flags[1] & bit) {
                w.Run(ref_rows[y8][x8 + 1], 4, 2, MvWriter::k8x16, 2, 4, mv, mvd);
                SetEdges(edge, mvd, 0, 3);
                SetEdges(edge, mvd, 6, 6);
            }
            break;
        case kMb8x8: {
            int16_t(*mvd_cache)[2] = ctx->mvd_cache[L];
            for (int q = 0; q < 4; ++q) {
                const int p = BlockCachePos[4 * q];
                const int qx = q & 1, qy = q >> 1;
                const int b = 4 * q;
                const uint8_t pk = mb->part_kind[q];
                if (pk == kMbSkipDirect || !(mb->pred_flags[q] & bit)) {
                    // The vectors already in the rows (direct prediction or the
                    // picture reset); mvd 0.
                    const int cx = x4 + 2 * qx, cy = y4 + 2 * qy;
                    const int32_t v[3] = {w.rows[cy][cx + 1], w.rows[cy + 1][cx],
                                          w.rows[cy + 1][cx + 1]};
                    const int at[3] = {p + 1, p + 8, p + 9};
                    for (int i = 0; i < 3; ++i) {
                        StoreMv(ctx->mv_cache[L][at[i]], v[i]);
                        StoreMv(mvd_cache[at[i]], 0);
                    }
                    continue;
                }
                const int32_t ref = ref_rows[y8 + qy][x8 + qx];
                int8_t* rc = ctx->ref_idx_cache[L];
                switch (pk) {
                case kMbSub8x8:
                    w.Run(ref, b, 2, MvWriter::kMedian, 2, 2, mv, mvd);
                    w.Cache(p + 1, mv, mvd);
                    w.Cache(p + 8, mv, mvd);
                    w.Cache(p + 9, mv, mvd);
                    break;
                case kMbSub8x4:
                    w.Run(ref, b, 2, MvWriter::kMedian, 2, 1, mv, mvd);
                    w.Cache(p, mv, mvd);
                    w.Cache(p + 1, mv, mvd);
                    rc[p] = int8_t(ref);
                    w.Run(ref, b + 2, 2, MvWriter::kMedian, 2, 1, mv, mvd);
                    w.Cache(p + 8, mv, mvd);
                    w.Cache(p + 9, mv, mvd);
                    break;
                case kMbSub4x8:
                    w.Run(ref, b, 1, MvWriter::kMedian, 1, 2, mv, mvd);
                    w.Cache(p, mv, mvd);
                    w.Cache(p + 8, mv, mvd);
                    rc[p] = int8_t(ref);
                    w.Run(ref, b + 1, 1, MvWriter::kMedian, 1, 2, mv, mvd);
                    w.Cache(p + 1, mv, mvd);
                    w.Cache(p + 9, mv, mvd);
                    break;
                default: {  // 4x4
                    static constexpr uint8_t kAt[4] = {0, 1, 8, 9};
                    for (int s = 0; s < 4; ++s) {
                        w.Run(ref, b + s, 1, MvWriter::kMedian, 1, 1, mv, mvd);
                        w.Cache(p + kAt[s], mv, mvd);
                        if (s == 0) rc[p] = int8_t(ref);
                    }
                    break;
                }
                }
            }
            static constexpr uint8_t kEdgeAt[7] = {15, 23, 31, 39, 36, 37, 38};
            for (int i = 0; i < 7; ++i)
                edge[i] = PackMv(mvd_cache[kEdgeAt[i]][0], mvd_cache[kEdgeAt[i]][1]);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
