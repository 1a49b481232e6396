// H264SyntaxReader_cabac_Mbaff: skip, field and mb_type decoding of macroblock pairs and
// the neighbour loading of MBAFF macroblocks with the caches of CABAC's context
// increments.
#include "syntax/syntax_reader_cabac_mbaff.h"

#include "decoder/decoder_thread_context.h"
#include "entropy/cabac_engine.h"
#include "syntax/cabac_slice_steps.h"
#include "syntax/mb_record.h"
#include "syntax/mbaff_neighbours.h"

namespace {

// condTermFlagN of mb_skip_flag: N is coded.
inline uint32_t Coded(const MbRecord* n) { return n && n->not_skipped ? 1u : 0u; }
// condTermFlagN of the I-slice mb_type: N is not I_NxN.
inline uint32_t NotINxN(const MbRecord* n) {
    return n && n->mb_kind != kMbIntra4x4 && n->mb_kind != kMbIntra8x8 ? 1u : 0u;
}
// condTermFlagN of the B-slice mb_type: N is neither B_Skip nor B_Direct_16x16.
inline uint32_t NotDirect16x16(const MbRecord* n) { return n && n->mb_kind != kMbSkipDirect ? 1u : 0u; }

// Records A and B of the context increments (clause 6.4.10.1: the macroblocks holding
// luma locations (-1, 0) and (0, -1)) of macroblock addr as a field (f 1) or frame
// macroblock.
void LinkPairNeighbours(MbRecord* records, uint32_t addr, uint32_t width, const MbaffPairs& pairs,
                        int32_t f, MbRecord* mb) {
    const uint32_t top = addr & ~1u;
    const bool bottom = (addr & 1) != 0;
    if (!pairs.left) {
        mb->left_record = nullptr;
    } else {
        const uint32_t left = top - 2;
        const int32_t g = records[left].mb_field_decoding_flag ? 1 : 0;
        mb->left_record = records + (g == f ? addr - 2 : left);
    }
    const uint32_t above = top - 2 * width;
    if (bottom && !f) {
        mb->top_record = records + addr - 1;
    } else if (!pairs.top) {
        mb->top_record = nullptr;
    } else if (!bottom && f && records[above].mb_field_decoding_flag) {
        mb->top_record = records + above;
    } else {
        mb->top_record = records + above + 1;
    }
}

}  // namespace

int H264SyntaxReader_cabac_Mbaff::ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb,
                                                    StreamReader* rd) {
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    const uint32_t width = ctx->pic_width_in_mbs;
    const uint32_t top = addr & ~1u;
    const bool bottom = (addr & 1) != 0;
    MbRecord* records = ctx->mb_records;
    const int32_t kind = ctx->slice_kind;

    bool top_skipped = false;
    if (bottom) {
        mb->mb_field_decoding_flag = records[addr - 1].mb_field_decoding_flag;
        top_skipped = records[addr - 1].not_skipped == 0;
    }
    const MbaffPairs pairs = MbaffPairAvailability(ctx, addr);
    mb->left_pair_addr = int32_t(top) - 2;
    mb->top_pair_addr = int32_t(top) - 2 * int32_t(width);
    mb->left_available = pairs.left;
    mb->top_available = pairs.top;
    ctx->slice_map[MbaffMapIndex(ctx, addr)] = SliceMapEntry(ctx->slice_number);
    // condTermFlagN of mb_field_decoding_flag: the pair N is a field pair.
    const uint32_t left_field = pairs.left && records[top - 2].mb_field_decoding_flag ? 1u : 0u;
    const uint32_t top_field = pairs.top && records[top - 2 * width].mb_field_decoding_flag ? 1u : 0u;

    if (kind == kSliceI) {
        mb->not_skipped = 1;
        if (!bottom) mb->mb_field_decoding_flag = int32_t(parser->DecodeMbFieldFlag(left_field, top_field));
        LinkPairNeighbours(records, addr, width, pairs, mb->mb_field_decoding_flag, mb);
        mb->mb_kind = int32_t(parser->DecodeMbType(NotINxN(mb->left_record), NotINxN(mb->top_record), rd, kind));
        return 0;
    }

    ClearMvdEdges(ctx, addr);
    // Before the pair's flag is decoded its inferred value serves the context increments.
    const bool flag_known = bottom && !top_skipped;
    const int32_t f = flag_known ? mb->mb_field_decoding_flag : InferMbaffFieldFlag(ctx, addr, pairs);
    mb->mb_field_decoding_flag = f;
    LinkPairNeighbours(records, addr, width, pairs, f, mb);
    const uint32_t coded = parser->DecodeMbSkipFlag(Coded(mb->left_record), Coded(mb->top_record), rd, kind);
    mb->not_skipped = int32_t(coded);
    mb->mb_kind = kMbSkipDirect;
    if (kind == kSliceB) mb->coded_block_pattern = int32_t(coded);
    if (coded) {
        if (!flag_known) mb->mb_field_decoding_flag = int32_t(parser->DecodeMbFieldFlag(left_field, top_field));
    } else if (!bottom) {
        // The bottom macroblock's skip flag and field flag, decoded ahead and undone,
        // decide the pair's coding before the top macroblock's motion is derived. Its
        // neighbour A is the left pair's macroblock at its position (same coding) or
        // the left top one; B the pair above's bottom macroblock (field pair) or the
        // skipped top macroblock (frame pair).
        uint32_t cond_a = 0, cond_b = 0;
        if (pairs.left) {
            const uint32_t left = top - 2;
            const int32_t g = records[left].mb_field_decoding_flag ? 1 : 0;
            cond_a = Coded(records + left + (g == f ? 1 : 0));
        }
        if (f && pairs.top) cond_b = Coded(records + top - 2 * width + 1);
        mb->mb_field_decoding_flag =
            int32_t(parser->PeekBottomMbFieldFlag(kind, f, cond_a, cond_b, left_field, top_field, rd));
    }
    LinkPairNeighbours(records, addr, width, pairs, mb->mb_field_decoding_flag, mb);
    if (!coded) return 1;
    // The P mb_type bins use no neighbour.
    const bool b_slice = kind == kSliceB;
    mb->mb_kind = int32_t(parser->DecodeMbType(b_slice ? NotDirect16x16(mb->left_record) : 0u,
                                               b_slice ? NotDirect16x16(mb->top_record) : 0u, rd, kind));
    return 0;
}

namespace {

inline uint8_t Bit(uint32_t m, int b) { return uint8_t((m >> b) & 1); }

// Coded-block flags of the neighbour blocks and the neighbour coded_block_pattern words
// (clauses 9.3.3.1.1.4, 9.3.3.1.1.9): the left column from a1 (upper half) and a2
// (lower half) at the rows of the pair structure.
void LoadMbaffCodedFlags(DecoderThreadContext* ctx, const MbaffNeighbours& n, bool intra) {
    const MbRecord* rec = ctx->mb_records;
    uint8_t* f = ctx->nnz_cache;
    const uint8_t e = intra ? 1 : 0;
    if (n.b >= 0) {
        const uint32_t m = rec[n.b].coded_4x4_mask;
        f[4] = Bit(m, 12);
        f[5] = Bit(m, 13);
        f[6] = Bit(m, 14);
        f[7] = Bit(m, 15);
        f[1] = Bit(m, 18);
        f[2] = Bit(m, 19);
        f[25] = Bit(m, 22);
        f[26] = Bit(m, 23);
        ctx->neighbour_cbp_top = uint32_t(rec[n.b].coded_block_pattern) ^ 15u;
    } else {
        f[4] = f[5] = f[6] = f[7] = f[1] = f[2] = f[25] = f[26] = e;
        ctx->neighbour_cbp_top = intra ? kCabacMissingIntraWord : 0u;
    }
    if (n.a1 < 0) {
        f[11] = f[19] = f[27] = f[35] = f[8] = f[16] = f[32] = f[40] = e;
        ctx->neighbour_cbp_left = intra ? kCabacMissingIntraWord : 0u;
        return;
    }
    const uint32_t m1 = rec[n.a1].coded_4x4_mask, m2 = rec[n.a2].coded_4x4_mask;
    f[11] = Bit(m1, 4 * n.lane[0] + 3);
    f[19] = Bit(m1, 4 * n.lane[1] + 3);
    f[27] = Bit(m2, 4 * n.lane[2] + 3);
    f[35] = Bit(m2, 4 * n.lane[3] + 3);
    f[8] = Bit(m1, 17 + 2 * n.chroma_row[0]);
    f[32] = Bit(m1, 21 + 2 * n.chroma_row[1]);
    f[16] = Bit(m2, 17 + 2 * n.chroma_row[2]);
    f[40] = Bit(m2, 21 + 2 * n.chroma_row[3]);
    // Bits 1 and 3: the 8x8 blocks left of the current blocks 0 and 2 are not coded.
    const uint32_t p1 = uint32_t(rec[n.a1].coded_block_pattern), p2 = uint32_t(rec[n.a2].coded_block_pattern);
    ctx->neighbour_cbp_left = (p1 & 0x1F0u) + (((p1 >> (2 * (n.lane[0] / 2) + 1)) & 1) ? 0u : 2u) +
                              (((p2 >> (2 * (n.lane[2] / 2) + 1)) & 1) ? 0u : 8u);
}

// mvd and direct caches of one list: B's bottom row, the left column from a1 and a2,
// vertical mvd components in the current macroblock's frame or field units.
void LoadMbaffMvd(DecoderThreadContext* ctx, const MbaffNeighbours& n, int list, int32_t kind) {
    const MbRecord* rec = ctx->mb_records;
    int32_t* const* edges = list ? ctx->mvd_edge_l1 : ctx->mvd_edge_l0;
    int16_t(*mvd)[2] = ctx->mvd_cache[list];
    int8_t* direct = ctx->direct_cache;
    auto put = [&](int entry, int32_t src, int pair) {
        if (src < 0) {
            mvd[entry][0] = mvd[entry][1] = 0;
            return;
        }
        const int32_t v = edges[src][pair];
        int16_t y = int16_t(uint32_t(v) >> 16);
        const int32_t src_field = rec[src].mb_field_decoding_flag ? 1 : 0;
        if (n.field && !src_field)
            y = int16_t(y / 2);
        else if (!n.field && src_field)
            y = int16_t(uint16_t(y) << 1);
        mvd[entry][0] = int16_t(uint32_t(v) & 0xFFFFu);
        mvd[entry][1] = y;
    };
    auto is_direct = [&](int32_t src, int quadrant) -> int8_t {
        return src >= 0 && rec[src].part_kind[quadrant] == kMbSkipDirect ? 1 : 0;
    };
    // Edge pairs 0-3: the right column's rows; 4-6 the bottom row, pair 3 its last block.
    const int8_t b2 = is_direct(n.b, 2), b3 = is_direct(n.b, 3);
    const int8_t a1 = is_direct(n.a1, 1 + (n.lane[0] & 2)), a2 = is_direct(n.a2, 1 + (n.lane[2] & 2));
    put(4, n.b, 4);
    direct[4] = b2;
    put(11, n.a1, n.lane[0]);
    direct[11] = a1;
    if (kind <= kMb16x16) return;
    put(5, n.b, 5);
    put(6, n.b, 6);
    put(7, n.b, 3);
    direct[5] = b2;
    direct[6] = direct[7] = b3;
    put(19, n.a1, n.lane[1]);
    put(27, n.a2, n.lane[2]);
    put(35, n.a2, n.lane[3]);
    direct[19] = a1;
    direct[27] = direct[35] = a2;
}

}  // namespace

void H264SyntaxReader_cabac_Mbaff::LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) {
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    MbaffNeighbours n;
    FindMbaffNeighbours(ctx, addr, &n);
    SetMbaffPosition(cache, n);
    const MbRecord* mb = &ctx->mb_records[addr];
    const bool intra = IsIntraKind(mb->mb_kind);
    if (intra) {
        SetMbaffIntraAvail(ctx, n, cache);
        if (kind == kMbIntra4x4) LoadMbaffIntraModes(ctx, n, cache);
    }
    if (mb->not_skipped) LoadMbaffCodedFlags(ctx, n, intra);
    if (IsIntraKind(kind)) return;
    uint32_t lists = kPredL0;
    if (ctx->slice_kind == kSliceB)
        lists = uint32_t(mb->pred_flags[0] | mb->pred_flags[1] | mb->pred_flags[2] | mb->pred_flags[3]);
    for (int list = 0; list < 2; ++list) {
        if (!(lists & (1u << list))) continue;
        LoadMbaffMotion(ctx, n, list, kind);
        LoadMbaffMvd(ctx, n, list, kind);
    }
}
