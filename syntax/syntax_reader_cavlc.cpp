// H264SyntaxReader_cavlc: mb_skip_run, mb_type, sub_mb_type, intra modes, reference
// indices and motion vectors, I_PCM, coded_block_pattern, mb_qp_delta and the end of
// the slice data of CAVLC slices (clause 7.3.4, 7.3.5). Neighbour loading and the
// residual are in cavlc_neighbours.cpp and cavlc_mb_residual.cpp.
#include "syntax/syntax_reader_cavlc.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "entropy/cavlc_bit_window.h"
#include "entropy/cavlc_parser.h"
#include "mb/chroma_qp.h"
#include "mb/direct_prediction.h"
#include "mb/scan_tables.h"
#include "syntax/intra_neighbours.h"
#include "syntax/mb_record.h"
#include "syntax/pcm_samples.h"

// Tables 7-17 and 7-18.
const uint8_t SubMbPartKindP[4] = {kMbSub8x8, kMbSub8x4, kMbSub4x8, kMbSub4x4};
const uint8_t SubMbPartKindB[13] = {kMbSkipDirect, kMbSub8x8, kMbSub8x8, kMbSub8x8, kMbSub8x4,
                                    kMbSub4x8, kMbSub8x4, kMbSub4x8, kMbSub8x4, kMbSub4x8,
                                    kMbSub4x4, kMbSub4x4, kMbSub4x4};
const uint8_t SubMbPredFlagsB[13] = {3, 1, 2, 3, 1, 1, 2, 2, 3, 3, 1, 2, 3};

namespace {

// Largest mb_type of each slice kind (P, B, I; Tables 7-11, 7-13, 7-14).
constexpr uint32_t kMaxMbType[3] = {30, 48, 25};

// mvd ranges in quarter samples (clause 7.4.5.1): horizontal -8192..8191.75,
// vertical -2048..2047.75.
constexpr int32_t kMvdMinX = -32768, kMvdMaxX = 32767;
constexpr int32_t kMvdMinY = -8192, kMvdMaxY = 8191;

}  // namespace

H264SyntaxReader_cavlc::H264SyntaxReader_cavlc(const KernelTable* kernels) : H264SyntaxReader(kernels) {
    parser = new (std::nothrow) CAVLC_Parser();
}

H264SyntaxReader_cavlc::~H264SyntaxReader_cavlc() { delete parser; }

void H264SyntaxReader_cavlc::StartSliceData(DecoderThreadContext* ctx) {
    skip_run = -1;
    const PpsRecord* pps = ctx->active_pps;
    if (!pps) return;
    const ScalingMatrixTables& scale = ctx->scaling;
    for (int qp = 0; qp < kNumQp; ++qp) {
        ChromaQpRow& row = chroma_rows_[qp];
        row.qpc[0] = uint8_t(ChromaQp(qp, pps->chroma_qp_index_offset));
        row.qpc[1] = uint8_t(ChromaQp(qp, pps->second_chroma_qp_index_offset));
        for (int inter = 0; inter < 2; ++inter)
            for (int comp = 0; comp < 2; ++comp)
                row.dc_scale[inter][comp] = scale.level_scale_4x4[(inter ? 4 : 1) + comp][row.qpc[comp]][0];
    }
}

namespace {

// The steps of ReadMbTypeAndSkip as inline bodies: the per-slice-kind entries of the
// frame reader run them without the three calls, the MBAFF reader through the members.
// A run is due on the macroblock after a coded one, which is as likely as not: the code
// at the reader is decoded on every macroblock and consumed only when a run is due, so
// that decision takes no branch. A code of more than 15 bits (a run above 254) takes the
// reader's own path.
[[gnu::always_inline]] inline int StepRun(int32_t* skip_run, DecoderThreadContext* ctx, StreamReader* rd) {
    int32_t s = *skip_run;
    // A run may not reach past the macroblocks the picture still lacks.
    const uint32_t left = ctx->pic_size_in_mbs - uint32_t(ctx->num_dec_mb);
    const uint32_t c = rd->cache;
    if (c < 0x01000000u) [[unlikely]] {
        if (s == -1) {
            const uint32_t run = ExpGolomb_Parser::ReadUe(rd);
            if (run > left) return kMbParseError;
            s = int32_t(run);
        }
    } else {
        // At least 16 valid bits: the whole code is in the cache.
        const uint32_t due = uint32_t(s == -1);
        const uint32_t len = 2 * uint32_t(__builtin_clz(c)) + 1;
        const uint32_t run = (c >> (32 - len)) - 1;
        const uint32_t n = len & (0u - due);
        rd->cache = c << n;
        rd->valid -= int32_t(n);
        ExpGolomb_Parser::Refill(rd);
        if ((due & uint32_t(run > left)) != 0) return kMbParseError;
        s = due ? int32_t(run) : s;
    }
    *skip_run = --s;
    return s != -1 ? 1 : 0;
}

[[gnu::always_inline]] inline int CodedMbType(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) {
    const int32_t kind = ctx->slice_kind;
    const uint32_t mb_type = ExpGolomb_Parser::ReadUe(rd);
    if (mb_type > kMaxMbType[kind]) return kMbParseError;
    mb->not_skipped = 1;
    if (kind == kSliceP) {
        mb->mb_kind = int32_t(mb_type + 1);
    } else {
        mb->mb_kind = int32_t(mb_type);
        if (kind == kSliceB && mb_type == 0) mb->coded_block_pattern = 1;
    }
    return 0;
}

[[gnu::always_inline]] inline int FrameMbTypeAndSkip(int32_t* skip_run, DecoderThreadContext* ctx, MbRecord* mb,
                                                     StreamReader* rd) {
    mb->mb_field_decoding_flag = int32_t(ctx->field_pic_flag);
    if (ctx->slice_kind != kSliceI) {
        const int skipped = StepRun(skip_run, ctx, rd);
        if (skipped < 0) return kMbParseError;
        if (skipped) {
            mb->mb_kind = kMbSkipDirect;
            mb->not_skipped = 0;
            return 1;
        }
    }
    return CodedMbType(ctx, mb, rd);
}

}  // namespace

int H264SyntaxReader_cavlc::StepSkipRun(DecoderThreadContext* ctx, StreamReader* rd) {
    return StepRun(&skip_run, ctx, rd);
}

int H264SyntaxReader_cavlc::ReadCodedMbType(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) {
    return CodedMbType(ctx, mb, rd);
}

int H264SyntaxReader_cavlc::ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb,
                                              StreamReader* rd) {
    return FrameMbTypeAndSkip(&skip_run, ctx, mb, rd);
}

// The frame reader's own steps; the MBAFF reader overrides these entries too.
int H264SyntaxReader_cavlc::ReadMbTypeI(DecoderThreadContext* ctx, MbRecord* mb) {
    return FrameMbTypeAndSkip(&skip_run, ctx, mb, ctx->slice_header->reader);
}
int H264SyntaxReader_cavlc::ReadMbTypeP(DecoderThreadContext* ctx, MbRecord* mb) {
    return FrameMbTypeAndSkip(&skip_run, ctx, mb, ctx->slice_header->reader);
}
int H264SyntaxReader_cavlc::ReadMbTypeB(DecoderThreadContext* ctx, MbRecord* mb) {
    return FrameMbTypeAndSkip(&skip_run, ctx, mb, ctx->slice_header->reader);
}

int H264SyntaxReader_cavlc::ReadSubMbTypes(DecoderThreadContext* ctx, MbRecord* mb,
                                           StreamReader* rd) {
    if (ctx->slice_kind == kSliceB) {
        for (int q = 0; q < 4; ++q) {
            const uint32_t v = ExpGolomb_Parser::ReadUe(rd);
            if (v > 12) return kMbParseError;
            mb->part_kind[q] = SubMbPartKindB[v];
            mb->pred_flags[q] = SubMbPredFlagsB[v];
        }
    } else {
        for (int q = 0; q < 4; ++q) {
            const uint32_t v = ExpGolomb_Parser::ReadUe(rd);
            if (v > 3) return kMbParseError;
            mb->part_kind[q] = SubMbPartKindP[v];
            mb->pred_flags[q] = kPredL0;
        }
    }
    return 0;
}

int H264SyntaxReader_cavlc::ReadSubMbTypesP(DecoderThreadContext* ctx, MbRecord* mb) {
    return ReadSubMbTypes(ctx, mb, ctx->slice_header->reader);
}
int H264SyntaxReader_cavlc::ReadSubMbTypesB(DecoderThreadContext* ctx, MbRecord* mb) {
    return ReadSubMbTypes(ctx, mb, ctx->slice_header->reader);
}

int H264SyntaxReader_cavlc::ReadIntraPredModes(DecoderThreadContext* ctx, MbRecord* mb,
                                               StreamReader* rd) {
    MbCache* cache = ctx->mb_cache[0];
    if (mb->mb_kind == kMbIntra4x4) {
        int step = 1;
        if (ctx->transform_8x8_mode_flag && ExpGolomb_Parser::ReadBit(rd)) {
            mb->transform_size_8x8_flag = 1;
            mb->mb_kind = kMbIntra8x8;
            step = 4;
        }
        // Every mode from one window, filled before the first and the ninth (eight codes
        // take at most 32 bits), each code read without a branch.
        int8_t* modes = cache->intra_mode_cache;
        CavlcBitWindow w;
        OpenBitWindow(*rd, &w);
        const auto read_modes = [&](auto kStep) {
#pragma GCC unroll 16
            for (int k = 0; k < 16; k += kStep) {
                if (k == 8) FillBitWindow(&w);
                uint32_t length;
                const int32_t coded = CAVLC_Parser::DecodeIntraPredMode(uint32_t(w.bits >> 60), &length);
                w.bits <<= length;
                w.count -= int32_t(length);
                const int p = BlockCachePos[k];
                const int mode = IntraModeFromCoded(modes, p, coded);
                modes[p] = int8_t(mode);
                if (kStep == 4) modes[p + 1] = modes[p + 8] = modes[p + 9] = int8_t(mode);
            }
        };
        if (step == 4)
            read_modes(std::integral_constant<int, 4>());
        else
            read_modes(std::integral_constant<int, 1>());
        CloseBitWindow(w, rd);
        StoreIntraModeRecord(ctx);
    }
    if (ctx->chroma_format_idc != 0) {
        const uint32_t v = ExpGolomb_Parser::ReadUe(rd);
        if (v > 3) return kMbParseError;
        mb->intra_chroma_pred_mode = int32_t(v);
    }
    return 0;
}

namespace {

// The cells (8x8 blocks, c + 2 r) of the partitioned kinds 16x8, 8x16 and 8x8 by the
// quadrant whose pred_flags hold each partition's lists: the first quadrant of each
// partition, and for each such quadrant the bytes of its cells in two index rows (row r
// in bits 16 r up) and the words of its cells in each identity row.
struct QuadrantCells {
    uint32_t first;
    uint32_t ref_bytes[4];
    uint64_t id_words[4][2];
};
constexpr uint64_t kLo = 0xFFFFFFFFull, kHi = kLo << 32, kBoth = kLo | kHi;
constexpr QuadrantCells kQuadrantCells[3] = {
    {0b0101u, {0x0000FFFFu, 0, 0xFFFF0000u, 0}, {{kBoth, 0}, {0, 0}, {0, kBoth}, {0, 0}}},
    {0b0011u, {0x00FF00FFu, 0xFF00FF00u, 0, 0}, {{kLo, kLo}, {kHi, kHi}, {0, 0}, {0, 0}}},
    {0b1111u,
     {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u},
     {{kLo, 0}, {kHi, 0}, {0, kLo}, {0, kHi}}},
};

// First list position of the macroblock's list set: the slice's lists, or in MBAFF
// frames the field lists of a field macroblock's parity.
inline int ListSet(const DecoderThreadContext* ctx, const MbRecord* mb, uint32_t addr) {
    if (ctx->mbaff_frame_flag && mb->mb_field_decoding_flag) return (addr & 1) ? 4 : 2;
    return 0;
}

// Bit 0 of each byte of v (the others clear) as bit q of the result for byte q: the
// products land in disjoint bits, so nothing carries.
inline uint32_t QuadrantBits(uint32_t v) { return (v * 0x01020408u) >> 24; }

// The motion codes of a macroblock are read from one bit window, refilled before each
// index and each mvd pair: a few instructions and no data-dependent branch, where the
// reader's refill tests its bit count after every code. A refill leaves at least 56
// bits, more than the longest code's 33.

// ue(v) with up to 16 leading zeros from a window of at least 33 bits; a longer code
// gives 0xFFFFFFFF, which every caller's range check refuses.
[[gnu::always_inline]] inline uint32_t WindowUe(CavlcBitWindow& w) {
    const uint32_t z = uint32_t(__builtin_clzll(w.bits | 1));
    if (z > 16) return 0xFFFFFFFFu;
    const uint32_t len = 2 * z + 1;
    const uint32_t v = uint32_t(w.bits >> (64 - len)) - 1;
    w.bits <<= len;
    w.count -= int32_t(len);
    return v;
}

// se(v) from the ue(v) code k: odd k positive, even k negative (0xFFFFFFFF gives
// INT32_MIN, outside every range).
[[gnu::always_inline]] inline int32_t WindowSe(CavlcBitWindow& w) {
    const uint32_t k = WindowUe(w);
    const uint32_t magnitude = (k >> 1) + (k & 1), negate = (k & 1) - 1;
    return int32_t((magnitude ^ negate) - negate);
}

// The window of a reader without the first refill: every code group refills anyway.
[[gnu::always_inline]] inline CavlcBitWindow MotionWindow(const StreamReader& r) {
    return CavlcBitWindow{uint64_t(r.cache) << 32, r.valid, r.next, r.start + r.length};
}

[[gnu::always_inline]] inline uint32_t WindowBit(CavlcBitWindow& w) {
    const uint32_t v = uint32_t(w.bits >> 63);
    w.bits <<= 1;
    w.count -= 1;
    return v;
}

// One partition's index of a list with `active` indices and `entries` pictures, or -1
// when it lies outside either.
[[gnu::always_inline]] inline int32_t ReadIndex(CavlcBitWindow& w, int32_t active, int32_t entries, bool zero_ref) {
    uint32_t idx = 0;
    if (!zero_ref && active > 1) {
        FillBitWindow(&w);
        idx = active > 2 ? WindowUe(w) : 1 - WindowBit(w);
    }
    if (idx >= uint32_t(entries) || (active > 1 && idx >= uint32_t(active))) return -1;
    return int32_t(idx);
}

// A row of two 8x8 cells: the index and the identity in one store each.
[[gnu::always_inline]] inline void StoreRefPair(int8_t* refs, int32_t* ids, int32_t idx, int32_t key) {
    const uint16_t refs2 = uint16_t(uint32_t(idx) * 0x0101u);
    const uint64_t ids2 = uint64_t(uint32_t(key)) * 0x100000001ull;
    std::memcpy(refs, &refs2, 2);
    std::memcpy(ids, &ids2, 8);
}

// The index of a whole macroblock's list into all four cells, or -1 outside the list.
[[gnu::always_inline]] inline int32_t ReadWholeRefIdx(DecoderThreadContext* ctx, CavlcBitWindow& w, int list,
                                                      int set, PictureRecord* pic, int x8, int y8) {
    const int32_t idx = ReadIndex(w, ctx->num_ref_idx_active[list], ctx->ref_list_counts[set + list], false);
    if (idx < 0) return -1;
    const int32_t key = ctx->ref_lists[set + list][idx]->id_key;
    // Every row address before the first store: the index bytes could alias the row
    // tables.
    int8_t* const r0 = pic->ref_idx_rows[list][y8] + x8;
    int8_t* const r1 = pic->ref_idx_rows[list][y8 + 1] + x8;
    int32_t* const i0 = pic->ref_pic_id_rows[list][y8] + x8;
    int32_t* const i1 = pic->ref_pic_id_rows[list][y8 + 1] + x8;
    StoreRefPair(r0, i0, idx, key);
    StoreRefPair(r1, i1, idx, key);
    return idx;
}

// The reference indices into the picture's rows.
[[gnu::always_inline]] inline int ReadRefIdxBody(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow& w) {
    const MbCache* cache = ctx->mb_cache[0];
    const int set = ListSet(ctx, mb, cache->mb_addr);
    PictureRecord* pic = ctx->current_picture;
    const int x8 = cache->mb_x4 >> 1, y8 = cache->mb_y4 >> 1;
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    if (mb->mb_kind == kMb16x16) {
        for (int list = 0; list < lists; ++list) {
            if (!(mb->pred_flags[0] & (1 << list))) continue;
            if (ReadWholeRefIdx(ctx, w, list, set, pic, x8, y8) < 0) return kMbParseError;
        }
        return 0;
    }
    // The partitioned kinds: the quadrants that read an index for a list come from one
    // mask (the flags of consecutive partitions are close to random in B slices), and the
    // cells they cover are blended into the rows once per list.
    const int32_t kind = mb->mb_kind;
    if (kind != kMb16x8 && kind != kMb8x16 && kind != kMb8x8) return 0;
    const QuadrantCells& qc = kQuadrantCells[kind == kMb16x8 ? 0 : kind == kMb8x16 ? 1 : 2];
    uint32_t kinds, flags;
    std::memcpy(&kinds, mb->part_kind, 4);
    std::memcpy(&flags, mb->pred_flags, 4);
    // Quadrants not direct: bit 7 of each byte of the kinds (all below 128) set when it
    // is not zero.
    const uint32_t coded = QuadrantBits((((kinds & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) >> 7) & 0x01010101u) & qc.first;
    for (int list = 0; list < lists; ++list) {
        const int32_t active = ctx->num_ref_idx_active[list];
        const int32_t entries = ctx->ref_list_counts[set + list];
        PictureRecord* const* ref_list = ctx->ref_lists[set + list];
        const bool zero_ref = list == 0 && ctx->slice_kind == kSliceP && kind == kMb8x8 && ctx->p8x8_ref0;
        uint32_t read = QuadrantBits((flags >> list) & 0x01010101u) & coded;
        if (read == 0) continue;
        // The new cells' values and which cells they are: bytes of the index rows, words
        // of the identity rows.
        uint32_t refs = 0, ref_mask = 0;
        uint64_t ids[2] = {0, 0}, id_mask[2] = {0, 0};
        do {
            const int q = __builtin_ctz(read);
            read &= read - 1;
            // An index must lie inside both the list and the active count.
            const int32_t idx = ReadIndex(w, active, entries, zero_ref);
            if (idx < 0) return kMbParseError;
            const uint64_t key2 = uint64_t(uint32_t(ref_list[idx]->id_key)) * 0x100000001ull;
            const uint32_t m = qc.ref_bytes[q];
            refs |= (uint32_t(idx) * 0x01010101u) & m;
            ref_mask |= m;
            for (int r = 0; r < 2; ++r) {
                ids[r] |= key2 & qc.id_words[q][r];
                id_mask[r] |= qc.id_words[q][r];
            }
        } while (read != 0);
        for (int r = 0; r < 2; ++r) {
            int8_t* const ref_row = pic->ref_idx_rows[list][y8 + r] + x8;
            int32_t* const id_row = pic->ref_pic_id_rows[list][y8 + r] + x8;
            uint16_t old_refs;
            uint64_t old_ids;
            std::memcpy(&old_refs, ref_row, 2);
            std::memcpy(&old_ids, id_row, 8);
            const uint16_t rm = uint16_t(ref_mask >> (16 * r));
            const uint16_t new_refs = uint16_t((old_refs & ~rm) | (uint16_t(refs >> (16 * r)) & rm));
            const uint64_t new_ids = (old_ids & ~id_mask[r]) | ids[r];
            std::memcpy(ref_row, &new_refs, 2);
            std::memcpy(id_row, &new_ids, 8);
        }
    }
    return 0;
}

// One (sub-)partition: mvd, predictor, the vector into the picture's rows and, for the
// predictions still to come in the macroblock, into the caches.
struct SubPart {
    uint8_t block, width, cols4, rows4;  // first block, width and size in 4x4 blocks
};

inline int BlockRasterIndex4(int block) { return BlockRasterIndex[block]; }

// The vector (packed x, y) and reference of kCols x rows4 blocks at (bx, by) into the
// picture's rows and at cache position p into the caches, a row of blocks at a time
// with fixed-length copies.
template <int kCols>
inline void FillSubPart(int32_t* const* mv_rows, int bx, int by, int rows4, int32_t packed,
                        int16_t (*mv_cache)[2], int8_t* ref_cache, int p, int8_t ref) {
#pragma GCC unroll 4
    for (int j = 0; j < rows4; ++j) {
        int32_t* row = mv_rows[by + j] + bx;
        for (int c = 0; c < kCols; ++c) row[c] = packed;
        for (int c = 0; c < kCols; ++c) std::memcpy(mv_cache[p + 8 * j + c], &packed, 4);
        std::memset(ref_cache + p + 8 * j, ref, kCols);
    }
}

// The vector of a whole macroblock into the picture's rows only: no later partition of
// the macroblock reads the caches.
inline void FillWholeMb(int32_t* const* mv_rows, int bx, int by, int32_t packed) {
    int32_t* const r0 = mv_rows[by] + bx;
    int32_t* const r1 = mv_rows[by + 1] + bx;
    int32_t* const r2 = mv_rows[by + 2] + bx;
    int32_t* const r3 = mv_rows[by + 3] + bx;
    const int32_t four[4] = {packed, packed, packed, packed};
    std::memcpy(r0, four, 16);
    std::memcpy(r1, four, 16);
    std::memcpy(r2, four, 16);
    std::memcpy(r3, four, 16);
}

// A partition that does not use the list, as a neighbour of the later partition.
inline void MarkUnused(DecoderThreadContext* ctx, int list, int entry) {
    ctx->mv_cache[list][entry][0] = 0;
    ctx->mv_cache[list][entry][1] = 0;
    ctx->ref_idx_cache[list][entry] = kRefUnused;
}

// A quadrant whose motion is not read for the list (direct, or the list unused): blocks
// 1 to 3, the ones later quadrants see, take what the picture's rows hold.
void CopyQuadrantFromRows(DecoderThreadContext* ctx, int list, int q) {
    const MbCache* cache = ctx->mb_cache[0];
    const PictureRecord* pic = ctx->current_picture;
    const int8_t ref = pic->ref_idx_rows[list][(cache->mb_y4 >> 1) + (q >> 1)][(cache->mb_x4 >> 1) + (q & 1)];
    for (int s = 1; s < 4; ++s) {
        const int block = 4 * q + s;
        const int raster = BlockRasterIndex[block];
        const int32_t v = pic->mv_rows[list][cache->mb_y4 + (raster >> 2)][cache->mb_x4 + (raster & 3)];
        const int p = BlockCachePos[block];
        StoreMv(ctx->mv_cache[list][p], v);
        ctx->ref_idx_cache[list][p] = ref;
    }
}

// The predictor kinds of ReadPartMv.
constexpr int kPredMedian = 0, kPred16x8 = 1, kPred8x16 = 2;

// Reads one mvd pair, predicts, stores the vector at the sub-partition's blocks: into
// the picture's rows and, for the later partitions' predictors, into the caches.
[[gnu::always_inline]] inline int ReadPartMvBody(DecoderThreadContext* ctx, CavlcBitWindow& w, int list, int ref,
                                                 SubPart sp, int predictor) {
    int16_t mvp[2];
    const int8_t* refs = ctx->ref_idx_cache[list];
    const int16_t(*mvs)[2] = ctx->mv_cache[list];
    switch (predictor) {
    case kPredMedian: ::PredictMvMedian<false>(refs, mvs, ref, sp.block, sp.width, mvp); break;
    case kPred16x8: ::PredictMv16x8<false>(refs, mvs, ref, sp.block, mvp); break;
    default: ::PredictMv8x16<false>(refs, mvs, ref, sp.block, mvp); break;
    }
    FillBitWindow(&w);
    const int32_t dx = WindowSe(w);
    // Only an x code longer than 23 bits leaves too few for the y code.
    if (w.count < 33) [[unlikely]]
        FillBitWindow(&w);
    const int32_t dy = WindowSe(w);
    if (dx < kMvdMinX || dx > kMvdMaxX || dy < kMvdMinY || dy > kMvdMaxY) return kMbParseError;
    const int32_t packed = PackMv(int16_t(uint16_t(mvp[0] + dx)), int16_t(uint16_t(mvp[1] + dy)));
    const MbCache* cache = ctx->mb_cache[0];
    const int bx = cache->mb_x4 + (BlockRasterIndex4(sp.block) & 3);
    const int by = cache->mb_y4 + (BlockRasterIndex4(sp.block) >> 2);
    const int p = BlockCachePos[sp.block];
    int32_t* const* rows = ctx->current_picture->mv_rows[list];
    int16_t(*mvc)[2] = ctx->mv_cache[list];
    int8_t* refc = ctx->ref_idx_cache[list];
    if (sp.cols4 == 4 && sp.rows4 == 4)
        FillWholeMb(rows, bx, by, packed);
    else if (sp.cols4 == 4)
        FillSubPart<4>(rows, bx, by, sp.rows4, packed, mvc, refc, p, int8_t(ref));
    else if (sp.cols4 == 2)
        FillSubPart<2>(rows, bx, by, sp.rows4, packed, mvc, refc, p, int8_t(ref));
    else
        FillSubPart<1>(rows, bx, by, sp.rows4, packed, mvc, refc, p, int8_t(ref));
    return 0;
}

// Every partition but the whole-macroblock one, out of line: one copy of the body
// serves the nine call sites of the partitioned kinds.
[[gnu::noinline]] int ReadPartMv(DecoderThreadContext* ctx, CavlcBitWindow* window, int list, int ref, SubPart sp,
                                 int predictor) {
    CavlcBitWindow w = *window;
    const int r = ReadPartMvBody(ctx, w, list, ref, sp, predictor);
    *window = w;
    return r;
}

// The vectors of the partitioned kinds, each list in turn.
[[gnu::noinline]] int ReadPartitionMvds(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow& w) {
    const MbCache* cache = ctx->mb_cache[0];
    PictureRecord* pic = ctx->current_picture;
    const int32_t kind = mb->mb_kind;
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    const int x8 = cache->mb_x4 >> 1, y8 = cache->mb_y4 >> 1;
    for (int list = 0; list < lists; ++list) {
        int8_t** ref_rows = pic->ref_idx_rows[list];
        switch (kind) {
        case kMb16x8:
            for (int i = 0; i < 2; ++i) {
                const int q = 2 * i;
                if (mb->pred_flags[q] & (1 << list)) {
                    if (ReadPartMv(ctx, &w, list, ref_rows[y8 + i][x8], SubPart{uint8_t(8 * i), 4, 4, 2}, kPred16x8) <
                        0)
                        return kMbParseError;
                } else if (i == 0) {
                    MarkUnused(ctx, list, 20);
                }
            }
            break;
        case kMb8x16:
            for (int i = 0; i < 2; ++i) {
                if (mb->pred_flags[i] & (1 << list)) {
                    if (ReadPartMv(ctx, &w, list, ref_rows[y8][x8 + i], SubPart{uint8_t(4 * i), 2, 2, 4}, kPred8x16) <
                        0)
                        return kMbParseError;
                } else if (i == 0) {
                    MarkUnused(ctx, list, 13);
                }
            }
            break;
        case kMb8x8:
            for (int q = 0; q < 4; ++q) {
                const int qb = 4 * q;
                const int ref = ref_rows[y8 + (q >> 1)][x8 + (q & 1)];
                const uint8_t pk = mb->part_kind[q];
                if (pk == kMbSkipDirect || !(mb->pred_flags[q] & (1 << list))) {
                    CopyQuadrantFromRows(ctx, list, q);
                    continue;
                }
                // Sub-partitions of the quadrant: count, first-block step, size.
                SubPart sp;
                int count, step;
                switch (pk) {
                case kMbSub8x8: sp = SubPart{uint8_t(qb), 2, 2, 2}, count = 1, step = 0; break;
                case kMbSub8x4: sp = SubPart{uint8_t(qb), 2, 2, 1}, count = 2, step = 2; break;
                case kMbSub4x8: sp = SubPart{uint8_t(qb), 1, 1, 2}, count = 2, step = 1; break;
                default: sp = SubPart{uint8_t(qb), 1, 1, 1}, count = 4, step = 1; break;
                }
                for (int s = 0; s < count; ++s, sp.block = uint8_t(sp.block + step))
                    if (ReadPartMv(ctx, &w, list, ref, sp, kPredMedian) < 0) return kMbParseError;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

// The vectors of every partition; the window stays in registers on the whole-macroblock
// path, whose window never has its address taken.
[[gnu::always_inline]] inline int ReadMvdsBody(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow& w) {
    if (mb->mb_kind != kMb16x16) {
        CavlcBitWindow t = w;
        const int r = ReadPartitionMvds(ctx, mb, t);
        w = t;
        return r;
    }
    // The most frequent kind, inline with its constants folded.
    const MbCache* cache = ctx->mb_cache[0];
    const PictureRecord* pic = ctx->current_picture;
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    const int x8 = cache->mb_x4 >> 1, y8 = cache->mb_y4 >> 1;
    for (int list = 0; list < lists; ++list) {
        if (!(mb->pred_flags[0] & (1 << list))) continue;
        const int ref = pic->ref_idx_rows[list][y8][x8];
        if (ReadPartMvBody(ctx, w, list, ref, SubPart{0, 4, 4, 4}, kPredMedian) < 0) return kMbParseError;
    }
    return 0;
}

// A whole macroblock predicted from the lists in kLists: its indices, then its vectors,
// each predicted with the index just read.
template <uint32_t kLists>
[[gnu::always_inline]] inline int ReadWholeMotion(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow& w) {
    const MbCache* cache = ctx->mb_cache[0];
    const int set = ListSet(ctx, mb, cache->mb_addr);
    PictureRecord* pic = ctx->current_picture;
    const int x8 = cache->mb_x4 >> 1, y8 = cache->mb_y4 >> 1;
    int32_t refs[2] = {0, 0};
    for (int list = 0; list < 2; ++list) {
        if (!((kLists >> list) & 1)) continue;
        refs[list] = ReadWholeRefIdx(ctx, w, list, set, pic, x8, y8);
        if (refs[list] < 0) return kMbParseError;
    }
    for (int list = 0; list < 2; ++list) {
        if (!((kLists >> list) & 1)) continue;
        if (ReadPartMvBody(ctx, w, list, refs[list], SubPart{0, 4, 4, 4}, kPredMedian) < 0) return kMbParseError;
    }
    return 0;
}

// The partitioned kinds, out of line on a copy of the window.
[[gnu::noinline]] int ReadPartitionMotion(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow& w) {
    const int r = ReadRefIdxBody(ctx, mb, w);
    return r < 0 ? r : ReadPartitionMvds(ctx, mb, w);
}

}  // namespace

// ref_idx and mvd read from one bit window, handed back to the reader at the end.
int H264SyntaxReader_cavlc::ReadRefIdx(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) {
    CavlcBitWindow w = MotionWindow(*rd);
    const int r = ReadRefIdxBody(ctx, mb, w);
    CloseBitWindow(w, rd);
    return r;
}

int H264SyntaxReader_cavlc::ReadMvdAndPredictMv(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) {
    CavlcBitWindow w = MotionWindow(*rd);
    const int r = ReadMvdsBody(ctx, mb, w);
    CloseBitWindow(w, rd);
    return r;
}

int H264SyntaxReader_cavlc::ParseInterPrediction(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) {
    CavlcBitWindow w = MotionWindow(*rd);
    int r = 0;
    if (mb->mb_kind == kMb16x16) {
        // The lists used decide the path once: one branch instead of one per list for
        // the indices and again for the vectors.
        switch (mb->pred_flags[0] & (ctx->slice_kind == kSliceB ? kPredBi : kPredL0)) {
        case kPredL0: r = ReadWholeMotion<kPredL0>(ctx, mb, w); break;
        case kPredL1: r = ReadWholeMotion<kPredL1>(ctx, mb, w); break;
        case kPredBi: r = ReadWholeMotion<kPredBi>(ctx, mb, w); break;
        default: break;
        }
    } else {
        CavlcBitWindow t = w;
        r = ReadPartitionMotion(ctx, mb, t);
        w = t;
    }
    CloseBitWindow(w, rd);
    return r < 0 ? kMbParseError : 0;
}

int H264SyntaxReader_cavlc::IsEndOfSliceData(StreamReader* rd, int) {
    return CAVLC_Parser::IsEndOfSliceCavlc(rd);
}

int H264SyntaxReader_cavlc::ReadPcmSamples(DecoderThreadContext* ctx, MbRecord* mb,
                                           StreamReader* rd) {
    MbCache* cache = ctx->mb_cache[0];
    ReadPcmSampleBytes(rd, cache, ctx->chroma_format_idc);
    mb->qp = 0;
    std::memset(ctx->nnz_records + 16 * cache->mb_addr, 16, 16);
    return 0;
}

int H264SyntaxReader_cavlc::HasPendingSkip() { return skip_run > 0; }

void H264SyntaxReader_cavlc::AttachBitstream(DecoderThreadContext*) {}
void H264SyntaxReader_cavlc::DetachBitstream(DecoderThreadContext*) {}

int32_t H264SyntaxReader_cavlc::ReadCodedBlockPattern(DecoderThreadContext* ctx, StreamReader* rd,
                                                      int intra) {
    const uint32_t cbp = intra ? CAVLC_Parser::ReadCbpIntraMe(rd, ctx->chroma_format_idc)
                               : CAVLC_Parser::ReadCbpInterMe(rd, ctx->chroma_format_idc);
    return cbp == kCavlcBadCbp ? kMbParseError : int32_t(cbp);
}

int32_t H264SyntaxReader_cavlc::ReadMbQpDelta(DecoderThreadContext*, StreamReader* rd) {
    return ExpGolomb_Parser::ReadSe(rd);
}

int H264SyntaxReader_cavlc::StreamOverrun(DecoderThreadContext*, const StreamReader* rd) {
    return ExpGolomb_Parser::Overrun(rd) ? 1 : 0;
}

int H264SyntaxReader_cavlc::PredictTotalCoeff(DecoderThreadContext* ctx, int32_t block) {
    return TotalCoeffPredictor(ctx->nnz_cache, block);
}
