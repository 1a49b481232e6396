// Deblocking of MBAFF frames: macroblock by macroblock, top then bottom of each pair,
// with the field/frame rules of clause 8.7 (field macroblocks filtered in their own
// lines, mixed left edges row by row, the top edge of a frame macroblock below a field
// pair filtered once per field).
#include <cstring>

#include "deblock/edge_filter_table.h"
#include "deblock/edge_indices.h"
#include "deblock/loop_filter.h"
#include "deblock/mbaff_boundary_strengths.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

inline bool EdgeHasStrength(const uint8_t* bS) {
    uint32_t word;
    std::memcpy(&word, bS, 4);
    return word != 0;
}

// The chroma edges of a monochrome picture: nothing to filter.
void NoChromaEdge(uint8_t*, uint8_t*, const uint8_t*, int32_t, const int32_t*) {}

// The table's chroma routine, or none without chroma planes.
inline ChromaEdgeFilter* ChromaRoutine(ChromaEdgeFilter* entry, bool chroma) {
    return chroma ? entry : &NoChromaEdge;
}

struct MbaffQp {
    const MbRecord* records;
    const PpsRecord* pps;
    DeblockQp operator()(uint32_t addr) const {
        return MbDeblockQp(records[addr].qp, pps->chroma_qp_index_offset,
                           pps->second_chroma_qp_index_offset);
    }
};

}  // namespace

loop_filter_Mbaff::loop_filter_Mbaff(H264Decoder* owner, const EdgeFilterTable* edges)
    : loop_filter(owner, edges) {}

void loop_filter_Mbaff::FilterMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mbAddr) {
    if (whole_picture) return;
    const int32_t skip = decoder->options.skip_control.load(std::memory_order_relaxed);
    if (SkipControlOmitsDeblocking(skip, ctx->nal_ref_idc != 0)) return;
    const uint32_t w2 = 2 * ctx->pic_width_in_mbs;
    DeblockMb_Mbaff(this, ctx, pic, (mbAddr % w2) >> 1, 2 * (mbAddr / w2) + (mbAddr & 1), mbAddr);
}

void loop_filter_Mbaff::FilterPicture(DecoderThreadContext* ctx, PictureRecord* pic) {
    const uint32_t w2 = 2 * ctx->pic_width_in_mbs;
    for (uint32_t addr = 0; addr < ctx->pic_size_in_mbs; ++addr)
        DeblockMb_Mbaff(this, ctx, pic, (addr % w2) >> 1, 2 * (addr / w2) + (addr & 1), addr);
}

void DeblockMb_Mbaff(loop_filter_Mbaff* filter, DecoderThreadContext* ctx, PictureRecord* pic,
                     uint32_t mb_x, uint32_t mb_y, uint32_t mbAddr) {
    const MbRecord* records = ctx->mb_records;
    const MbRecord& r = records[mbAddr];
    if (r.disable_deblocking_filter_idc == 1) return;
    const uint32_t w = ctx->pic_width_in_mbs;
    const uint32_t field = r.mb_field_decoding_flag != 0 ? 1 : 0;
    const uint32_t bottom = mbAddr & 1;
    const uint32_t left_pair = (mbAddr & ~1u) - 2;     // its top macroblock
    const uint32_t top_pair = (mbAddr & ~1u) - 2 * w;  // its top macroblock

    // Edge enables: picture borders are no edges, and with idc 2 neither are slice
    // borders; the edge inside a frame pair is always filtered.
    uint32_t left = mb_x != 0;
    uint32_t top = mb_y > 1 || (mb_y == 1 && !field);
    if (r.disable_deblocking_filter_idc == 2) {
        left &= r.left_available != 0;
        if (!(bottom && !field)) top &= r.top_available != 0;
    }
    const bool inner13 = r.transform_size_8x8_flag == 0;
    const int mvlimit = field ? 2 : 4;

    const EdgeFilterTable& t = *filter->edge_filters;
    LumaEdgeFilter* const luma_v = t.luma_vertical;
    LumaEdgeFilter* const luma_h = t.luma_horizontal;
    const bool chroma = ctx->chroma_format_idc != 0;
    ChromaEdgeFilter* const chroma_v = ChromaRoutine(t.chroma_vertical, chroma);
    ChromaEdgeFilter* const chroma_h = ChromaRoutine(t.chroma_horizontal, chroma);

    // The macroblock's first line and line distance: a field macroblock is every
    // second row of its pair, from the pair's first (top) or second (bottom) row.
    const int32_t frame_stride = int32_t(pic->stride);
    const int32_t frame_chroma_stride = int32_t(pic->chroma_stride);
    const int32_t sL = frame_stride << field;
    const int32_t sC = frame_chroma_stride << field;
    uint8_t* y = pic->plane_y[16 * mb_y - 15 * bottom * field] + 16 * mb_x;
    uint8_t* cb = pic->plane_cb[8 * mb_y - 7 * bottom * field] + 8 * mb_x;
    uint8_t* cr = pic->plane_cr[8 * mb_y - 7 * bottom * field] + 8 * mb_x;

    const MbaffQp qp{records, ctx->active_pps};
    const DeblockQp q = qp(mbAddr);
    const int32_t off_a = r.filter_offset_a, off_b = r.filter_offset_b;
    int32_t index[kEdgeIndexCount];
    int32_t inner[kEdgeIndexCount];
    SetEdgeIndices(inner, q, q, off_a, off_b);

    alignas(4) uint8_t bs_inner[24];
    ComputeBs_Mbaff(bs_inner, ctx, mb_x, mb_y, mbAddr, mvlimit, pic);

    // Left macroblock edge.
    if (left) {
        const uint32_t left_field = records[left_pair].mb_field_decoding_flag != 0 ? 1 : 0;
        if (left_field == field) {
            alignas(4) uint8_t bs[4];
            ComputeBsLeftEdge_Mbaff(bs, ctx, mb_x, mb_y, mbAddr, mvlimit, pic);
            if (EdgeHasStrength(bs)) {
                SetEdgeIndices(index, qp(mbAddr - 2), q, off_a, off_b);
                luma_v(y, bs, sL, index);
                chroma_v(cb, cr, bs, sC, index);
            }
        } else {
            alignas(4) uint8_t bs[16];
            int32_t luma_index[kMixedLumaIndexCount];
            int32_t chroma_index[kMixedChromaIndexCount];
            SetMixedEdgeIndices(luma_index, chroma_index, qp(left_pair), qp(left_pair + 1), q,
                                off_a, off_b);
            if (field) {
                ComputeBsMixedLeftEdge_FieldMb(bs, ctx, mbAddr);
                t.luma_mixed_left_field_mb(y, bs, sL, luma_index);
                ChromaRoutine(t.chroma_mixed_left_field_mb, chroma)(cb, cr, bs, sC, chroma_index);
            } else {
                ComputeBsMixedLeftEdge_FrameMb(bs, ctx, mbAddr);
                t.luma_mixed_left_frame_mb(y, bs, sL, luma_index);
                ChromaRoutine(t.chroma_mixed_left_frame_mb, chroma)(cb, cr, bs, sC, chroma_index);
            }
        }
    }

    // Internal vertical edges; chroma has one, at chroma column 4.
    for (uint32_t e = 1; e < 4; ++e) {
        const uint8_t* bs = bs_inner + 4 * (e - 1);
        if (!EdgeHasStrength(bs) || (e != 2 && !inner13)) continue;
        luma_v(y + 4 * e, bs, sL, inner);
        if (e == 2) chroma_v(cb + 4, cr + 4, bs, sC, inner);
    }

    // Top macroblock edge.
    if (top) {
        alignas(4) uint8_t bs[4];
        if (!field && !bottom && records[top_pair].mb_field_decoding_flag != 0) {
            // Below a field pair: once per field, each against the last lines of its own
            // field macroblock, in the lines of that parity.
            for (uint32_t pass = 0; pass < 2; ++pass) {
                const uint32_t p_addr = top_pair + pass;
                ComputeBsMixedTopEdge_FrameMb(bs, ctx, mbAddr, p_addr);
                SetEdgeIndices(index, qp(p_addr), q, off_a, off_b);
                luma_h(y + pass * frame_stride, bs, 2 * frame_stride, index);
                chroma_h(cb + pass * frame_chroma_stride, cr + pass * frame_chroma_stride, bs,
                         2 * frame_chroma_stride, index);
            }
        } else {
            ComputeBsTopEdge_Mbaff(bs, ctx, mb_x, mb_y, mbAddr, mvlimit, pic);
            if (EdgeHasStrength(bs)) {
                const uint32_t p_addr = MbaffTopNeighbour(ctx, mbAddr, nullptr);
                SetEdgeIndices(index, qp(p_addr), q, off_a, off_b);
                luma_h(y, bs, sL, index);
                chroma_h(cb, cr, bs, sC, index);
            }
        }
    }

    // Internal horizontal edges; chroma has one, at chroma row 4.
    for (uint32_t e = 1; e < 4; ++e) {
        const uint8_t* bs = bs_inner + 12 + 4 * (e - 1);
        if (!EdgeHasStrength(bs) || (e != 2 && !inner13)) continue;
        luma_h(y + int32_t(4 * e) * sL, bs, sL, inner);
        if (e == 2) chroma_h(cb + 4 * sC, cr + 4 * sC, bs, sC, inner);
    }
}
