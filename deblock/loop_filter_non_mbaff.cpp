// Deblocking of frames and field pictures: the filter object, its per-macroblock and
// whole-picture entry points, the constant strengths of all-intra pictures and the
// edge walk of one macroblock.
#include <cstddef>
#include <cstring>

#include "deblock/boundary_strengths.h"
#include "deblock/edge_filter_table.h"
#include "deblock/edge_indices.h"
#include "deblock/loop_filter.h"
#include "deblock/sse2/strength_sse2.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

inline DeblockQp RecordQp(const MbRecord& mb, const PpsRecord* pps) {
    return MbDeblockQp(mb.qp, pps->chroma_qp_index_offset, pps->second_chroma_qp_index_offset);
}

// Refills the filter's tables for the offsets of macroblock mb. Out of line, and the key
// built only here, so that the edge walk keeps its values in registers.
[[gnu::noinline]] void RefillSameQpTables(loop_filter_nonMbaff* f, const MbRecord& mb,
                                          const PpsRecord* pps) {
    const int32_t key[4] = {mb.filter_offset_a, mb.filter_offset_b, pps->chroma_qp_index_offset,
                            pps->second_chroma_qp_index_offset};
    FillSameQpTables(f, key);
}

// The indices of a macroblock whose QP lies outside the filter's table, into index.
[[gnu::noinline]] const int32_t* OwnIndicesOutsideTable(int32_t* index, const MbRecord& mb,
                                                        const PpsRecord* pps) {
    const DeblockQp q = RecordQp(mb, pps);
    SetEdgeIndices(index, q, q, mb.filter_offset_a, mb.filter_offset_b);
    return index;
}

// Sample positions and thresholds shared by the two edge walks. `own` holds the
// indices of the macroblock's inner edges, which are also those of an outer edge
// whose neighbour has the same QP (most of them): from the filter's table when the
// QP lies in it.
struct MbEdgeSetup {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    int32_t luma_pitch;
    int32_t chroma_pitch;
    const MbRecord* mb;
    const PpsRecord* pps;
    const int32_t* own;
};

// own_scratch: where `own` goes when the QP lies outside the table.
[[gnu::always_inline]] inline void SetupMbEdges(MbEdgeSetup* s, loop_filter_nonMbaff* f,
                                                uint32_t mbAddr, PictureRecord* pic,
                                                DecoderThreadContext* ctx, int32_t* own_scratch) {
    s->y = pic->plane_y[16 * f->mb_y] + 16 * f->mb_x;
    s->cb = pic->plane_cb[8 * f->mb_y] + 8 * f->mb_x;
    s->cr = pic->plane_cr[8 * f->mb_y] + 8 * f->mb_x;
    s->luma_pitch = f->luma_pitch;
    s->chroma_pitch = f->luma_pitch / 2;
    const MbRecord& mb = ctx->mb_records[mbAddr];
    const PpsRecord* pps = ctx->active_pps;
    s->mb = &mb;
    s->pps = pps;
    if (uint32_t(mb.qp) >= loop_filter_nonMbaff::kSameQpTableSize) {
        s->own = OwnIndicesOutsideTable(own_scratch, mb, pps);
        return;
    }
    // Each half of the key lies as a pair in the record and in the parameter set.
    static_assert(offsetof(MbRecord, filter_offset_b) == offsetof(MbRecord, filter_offset_a) + 4);
    static_assert(offsetof(PpsRecord, second_chroma_qp_index_offset) ==
                  offsetof(PpsRecord, chroma_qp_index_offset) + 4);
    if (std::memcmp(&mb.filter_offset_a, f->same_qp_key, 8) != 0 ||
        std::memcmp(&pps->chroma_qp_index_offset, f->same_qp_key + 2, 8) != 0)
        RefillSameQpTables(f, mb, pps);
    s->own = f->same_qp_indices[mb.qp];
}

// Indices of an edge between macroblocks p and q of different QPs, into `index`: from
// the filter's tables (which hold q's offsets when q's QP lies in them).
[[gnu::noinline]] const int32_t* OtherQpEdgeIndices(const loop_filter_nonMbaff* f, int32_t* index,
                                                    const MbRecord& p, const MbRecord& q,
                                                    const PpsRecord* pps) {
    constexpr uint32_t n = loop_filter_nonMbaff::kSameQpTableSize;
    if (uint32_t(p.qp) < n && uint32_t(q.qp) < n) [[likely]]
        return TableEdgeIndices(f, index, uint32_t(p.qp), uint32_t(q.qp));
    SetEdgeIndices(index, RecordQp(p, pps), RecordQp(q, pps), q.filter_offset_a, q.filter_offset_b);
    return index;
}

// Indices of the edge between the macroblock at pAddr and the current one: the
// macroblock's own when both QPs agree (most outer edges), else computed into `index`.
[[gnu::always_inline]] inline const int32_t* OuterEdgeIndices(const loop_filter_nonMbaff* f,
                                                              int32_t* index,
                                                              const MbEdgeSetup& s,
                                                              const DecoderThreadContext* ctx,
                                                              uint32_t pAddr) {
    const MbRecord& p = ctx->mb_records[pAddr];
    if (p.qp == s.mb->qp) return s.own;
    return OtherQpEdgeIndices(f, index, p, *s.mb, s.pps);
}

// The left (top) macroblock edge, known to have a strength above 0. With chroma, one
// call filters all planes.
inline void FilterLeftEdge(loop_filter_nonMbaff* f, const MbEdgeSetup& s, const EdgeFilterTable& t,
                           const DecoderThreadContext* ctx, uint32_t mbAddr, bool chroma) {
    int32_t scratch[kEdgeIndexCount];
    const int32_t* index = OuterEdgeIndices(f, scratch, s, ctx, mbAddr - 1);
    if (chroma)
        t.vertical_all_planes(s.y, s.cb, s.cr, f->bS[0], s.luma_pitch, index);
    else
        t.luma_vertical(s.y, f->bS[0], s.luma_pitch, index);
}

inline void FilterTopEdge(loop_filter_nonMbaff* f, const MbEdgeSetup& s, const EdgeFilterTable& t,
                          const DecoderThreadContext* ctx, uint32_t mbAddr, bool chroma) {
    int32_t scratch[kEdgeIndexCount];
    const int32_t* index = OuterEdgeIndices(f, scratch, s, ctx, mbAddr - ctx->pic_width_in_mbs);
    if (chroma)
        t.horizontal_all_planes(s.y, s.cb, s.cr, f->bS[4], s.luma_pitch, index);
    else
        t.luma_horizontal(s.y, f->bS[4], s.luma_pitch, index);
}

// Large pictures skip chroma for speed, unless full quality asks for H.264's output.
inline uint32_t ChromaOnEveryEdge(const H264Decoder* d) {
    return d->options.large_picture.load(std::memory_order_relaxed) == 0 ||
                   d->options.full_quality.load(std::memory_order_relaxed) != 0
               ? 1u
               : 0u;
}

}  // namespace

void FillSameQpTables(loop_filter_nonMbaff* f, const int32_t key[4]) {
    std::memcpy(f->same_qp_key, key, sizeof f->same_qp_key);
    for (int32_t qp = 0; qp < int32_t(loop_filter_nonMbaff::kSameQpTableSize); ++qp) {
        const DeblockQp q = MbDeblockQp(qp, key[2], key[3]);
        SetEdgeIndices(f->same_qp_indices[qp], q, q, key[0], key[1]);
        f->same_qp_chroma[qp][0] = q.cb;
        f->same_qp_chroma[qp][1] = q.cr;
        // A plane of average chroma QP qp: the luma slots of an edge of QP qp hold its
        // indices and (alpha | beta << 8) thresholds.
        int32_t plane[kEdgeIndexCount];
        SetEdgeIndices(plane, {qp, qp, qp}, {qp, qp, qp}, key[0], key[1]);
        const uint32_t t = uint32_t(plane[kEdgeLumaThresholds]);
        f->chroma_edge_indices[qp][0] = plane[kEdgeIndexA];
        f->chroma_edge_indices[qp][1] = plane[kEdgeIndexB];
        f->chroma_edge_indices[qp][2] = int32_t((t & 0xFF) | (t >> 8) << 16);
    }
}

loop_filter_nonMbaff::loop_filter_nonMbaff(H264Decoder* owner, const EdgeFilterTable* edges)
    : loop_filter(owner, edges) {}

namespace {

loop_filter_nonMbaff::MbStep KindStep(int32_t picture_kind) {
    switch (picture_kind) {
    case kSliceP:
        return DeblockMb_P;
    case kSliceI:
        return DeblockMb_I;  // only I slices so far
    default:
        return DeblockMb_B;
    }
}

inline void PlaceMb(loop_filter_nonMbaff* f, const DecoderThreadContext* ctx, uint32_t mbAddr) {
    const uint32_t w = ctx->pic_width_in_mbs;
    f->mb_x = mbAddr % w;
    f->mb_y = mbAddr / w;
}

// The same for the macroblocks of a slice in decoding order: the one after the last one
// placed is one step on, without a division (whose latency every macroblock would wait
// for); any other address (a slice's first) is divided.
inline void PlaceNextMb(loop_filter_nonMbaff* f, const DecoderThreadContext* ctx, uint32_t mbAddr) {
    if (mbAddr == f->next_mb_addr) [[likely]] {
        if (++f->mb_x == ctx->pic_width_in_mbs) [[unlikely]] {
            f->mb_x = 0;
            ++f->mb_y;
        }
    } else {
        PlaceMb(f, ctx, mbAddr);
    }
    f->next_mb_addr = mbAddr + 1;
}

inline int32_t LumaPitch(const DecoderThreadContext* ctx, const PictureRecord* pic) {
    return int32_t(pic->stride) << (ctx->structure != 0 ? 1 : 0);
}

// The first macroblock of a slice: the host's options and the slice's picture kind.
[[gnu::noinline]] void BeginSliceMbs(loop_filter_nonMbaff* f, const DecoderThreadContext* ctx,
                                     const PictureRecord* pic) {
    f->slice_pic = pic;
    f->slice_number = ctx->slice_number;
    f->next_mb_addr = loop_filter_nonMbaff::kNoMbAddr;
    f->luma_pitch = LumaPitch(ctx, pic);
    f->chroma_edges = ChromaOnEveryEdge(f->decoder);
    const int32_t skip = f->decoder->options.skip_control.load(std::memory_order_relaxed);
    f->slice_step = SkipControlOmitsDeblocking(skip, ctx->nal_ref_idc != 0) ? nullptr
                                                                            : KindStep(ctx->picture_kind);
}

}  // namespace

void loop_filter_nonMbaff::FilterMb(DecoderThreadContext* ctx, PictureRecord* pic,
                                    uint32_t mbAddr) {
    if (whole_picture) return;
    if (pic != slice_pic || ctx->slice_number != slice_number) BeginSliceMbs(this, ctx, pic);
    if (!slice_step) return;
    PlaceNextMb(this, ctx, mbAddr);
    slice_step(this, ctx, pic, mbAddr);
}

void loop_filter_nonMbaff::FilterPicture(DecoderThreadContext* ctx, PictureRecord* pic) {
    chroma_edges = ChromaOnEveryEdge(decoder);
    for (uint32_t addr = 0; addr < ctx->pic_size_in_mbs; ++addr) DeblockMb(ctx, pic, addr);
}

void loop_filter_nonMbaff::DeblockMb(DecoderThreadContext* ctx, PictureRecord* pic,
                                     uint32_t mbAddr) {
    PlaceMb(this, ctx, mbAddr);
    next_mb_addr = kNoMbAddr;
    luma_pitch = LumaPitch(ctx, pic);
    KindStep(ctx->picture_kind)(this, ctx, pic, mbAddr);
}

void SetIntraMbStrengths(loop_filter* f, bool field_picture) {
    static constexpr uint8_t kFour[4] = {4, 4, 4, 4};
    static constexpr uint8_t kThree[4] = {3, 3, 3, 3};
    std::memcpy(f->bS[0], kFour, 4);
    std::memcpy(f->bS[4], field_picture ? kThree : kFour, 4);
    for (int e : {1, 2, 3, 5, 6, 7}) std::memcpy(f->bS[e], kThree, 4);
}

void FilterMbEdges(loop_filter_nonMbaff* f, uint32_t mbAddr, uint32_t filterLeft,
                   uint32_t filterTop, PictureRecord* pic, DecoderThreadContext* ctx) {
    const EdgeFilterTable& t = *f->edge_filters;
    // Edges 1 and 3 are not filtered with the 8x8 transform (their strengths are not
    // computed then); a macroblock without any strength is left before any set-up.
    uint32_t edges = EdgesWithStrength(f->bS) & (filterLeft ? 0xFFu : ~1u) &
                     (filterTop ? 0xFFu : ~0x10u);
    if (ctx->mb_records[mbAddr].transform_size_8x8_flag) edges &= ~0xAAu;
    if (edges == 0) return;
    MbEdgeSetup s;
    int32_t own_scratch[kEdgeIndexCount];
    SetupMbEdges(&s, f, mbAddr, pic, ctx, own_scratch);
    const bool chroma = f->chroma_edges != 0 && ctx->chroma_format_idc != 0;
    const int32_t* const inner = s.own;

    LumaEdgeFilter* const luma_v = t.luma_vertical;
    LumaEdgeFilter* const luma_h = t.luma_horizontal;

    // Vertical edges left to right, then horizontal edges top to bottom (clause 8.7);
    // luma and chroma are independent planes.
    if (edges & 1) FilterLeftEdge(f, s, t, ctx, mbAddr, chroma);
#pragma GCC unroll 3
    for (int e = 1; e < 4; ++e) {
        if (!(edges & (1u << e))) continue;
        if (e == 2 && chroma)
            t.vertical_all_planes(s.y + 8, s.cb + 4, s.cr + 4, f->bS[2], s.luma_pitch, inner);
        else
            luma_v(s.y + 4 * e, f->bS[e], s.luma_pitch, inner);
    }
    if (edges & 0x10) FilterTopEdge(f, s, t, ctx, mbAddr, chroma);
#pragma GCC unroll 3
    for (int e = 1; e < 4; ++e) {
        if (!(edges & (0x10u << e))) continue;
        const uint8_t* bS = f->bS[4 + e];
        if (e == 2 && chroma)
            t.horizontal_all_planes(s.y + 8 * s.luma_pitch, s.cb + 4 * s.chroma_pitch,
                                    s.cr + 4 * s.chroma_pitch, bS, s.luma_pitch, inner);
        else
            luma_h(s.y + 4 * e * s.luma_pitch, bS, s.luma_pitch, inner);
    }
}

void FilterMbOuterEdges(loop_filter_nonMbaff* f, uint32_t mbAddr, uint32_t filterLeft,
                        uint32_t filterTop, PictureRecord* pic, DecoderThreadContext* ctx) {
    const EdgeFilterTable& t = *f->edge_filters;
    const uint32_t edges =
        EdgesWithStrength(f->bS) & ((filterLeft ? 1u : 0u) | (filterTop ? 0x10u : 0u));
    if (edges == 0) return;
    MbEdgeSetup s;
    int32_t own_scratch[kEdgeIndexCount];
    SetupMbEdges(&s, f, mbAddr, pic, ctx, own_scratch);
    const bool chroma = ctx->chroma_format_idc != 0;
    if (edges & 1) FilterLeftEdge(f, s, t, ctx, mbAddr, chroma);
    if (edges & 0x10) FilterTopEdge(f, s, t, ctx, mbAddr, chroma);
}
