// The CABAC macroblock header: the macroblock's position and slice-number map entry, its
// left and upper neighbours in the slice, mb_skip_flag, mb_field_decoding_flag (MBAFF)
// and mb_type, each with the context increments its neighbours give, into the
// macroblock's descriptor word and side-array entries.
#include <atomic>

#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_parse.h"

namespace {

inline bool InSlice(const std::atomic<int32_t>* entry, int32_t slice) {
    return entry->load(std::memory_order_relaxed) == slice;
}

// condTermFlagN of mb_type from neighbour N's word (0: not available).
inline uint32_t MbTypeTerm(uint32_t slice_type, MbDescriptor n) {
    if (n == 0) return 0;
    return slice_type == 1 ? ((n & kMbDirect) == 0) : ((n & kMbIntraNxN) == 0);
}
inline uint32_t SkipTerm(MbDescriptor n) { return n != 0 && (n & kMbSkipped) == 0; }

// mb_type v as the engine gives it (P slices: the standard value + 1) to the word, the
// Intra_16x16 entries and, in B slices and for P_8x8, the sub-macroblock codes with
// their list bits.
MbDescriptor MapCodedMbType(MbLayerContext& ctx, uint32_t v) {
    MbSideArrays& side = *ctx.picture->side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    const uint32_t kind = ctx.slice_type;
    uint32_t i16_cbp = 0;
    uint8_t i16_mode = 0;
    // Every value the engine returns lies in its kind's table (P: 1-4 and 6-31).
    MbDescriptor d = MbTypeWord(kind, kind == 0 ? v - 1 : v, &i16_cbp, &i16_mode);
    if (d & kMbIntra16x16) {
        side.cbp[addr] = i16_cbp;
        side.intra_pred_modes[addr][0] = i16_mode;
    }
    if (kind == 1) {
        uint32_t codes = 0;
        if (d & kMbPart8x8) {
            for (uint32_t q = 0; q < 4; ++q) {
                const SubMbCode s = kSubMbCodeB[ctx.cabac.DecodeSubMbType(&ctx.reader, 1)];
                codes |= uint32_t(s.code) << (8 * q);
                d |= uint32_t(s.list_bits) << (kMbList0Shift + q);
            }
        }
        side.sub_mb_codes[addr] = codes;
    } else if (kind == 0 && (d & kMbPart8x8)) {
        uint32_t codes = 0;
        for (uint32_t q = 0; q < 4; ++q)
            codes |= uint32_t(kSubMbCodeP[ctx.cabac.DecodeSubMbType(&ctx.reader, 0)].code) << (8 * q);
        side.sub_mb_codes[addr] = codes;
    }
    return d;
}

}  // namespace

int32_t DecodeMbHeader_CABAC(MbLayerContext& ctx) {
    MbPictureState& pic = *ctx.picture;
    MbSideArrays& side = *pic.side;
    const int32_t W = int32_t(pic.PicWidthInMbs);
    const int32_t addr = ctx.CurrMbAddr;
    ctx.mb_x = side.mb_pos[addr][0];
    ctx.mb_y = side.mb_pos[addr][1];
    ctx.mb_x4 = int32_t(4 * ctx.mb_x);
    ctx.mb_y4 = int32_t(4 * ctx.mb_y);
    std::atomic<int32_t>* entry = side.slice_map_origin + addr + int32_t(ctx.mb_y);
    const int32_t s = int32_t(ctx.slice_number);
    entry->store(s, std::memory_order_relaxed);
    MbDescriptor* const* rows = pic.tables->desc_rows[pic.structure];
    const bool up = InSlice(entry - (W + 1), s), left = InSlice(entry - 1, s);
    ctx.top_mb_addr = up ? addr - W : -1;
    ctx.left_mb_addr = left ? addr - 1 : -1;
    const MbDescriptor b = up ? rows[ctx.mb_y - 1][ctx.mb_x] : 0;
    const MbDescriptor a = left ? rows[ctx.mb_y][ctx.mb_x - 1] : 0;
    const MbDescriptor field = pic.structure != 0 ? MbDescriptor(kMbField) : 0;

    uint32_t v;
    if (ctx.slice_type == 2) {
        v = ctx.cabac.DecodeMbType(MbTypeTerm(2, a), MbTypeTerm(2, b), &ctx.reader, 2);
    } else {
        if (!ctx.cabac.DecodeMbSkipFlag(SkipTerm(a), SkipTerm(b), &ctx.reader, int32_t(ctx.slice_type))) {
            rows[ctx.mb_y][ctx.mb_x] = kMbSkipped | field;
            return 0;
        }
        v = ctx.cabac.DecodeMbType(MbTypeTerm(ctx.slice_type, a), MbTypeTerm(ctx.slice_type, b), &ctx.reader,
                                   int32_t(ctx.slice_type));
    }
    rows[ctx.mb_y][ctx.mb_x] = MapCodedMbType(ctx, v) | field;
    return 0;
}

namespace {

// The pair-level view of an MBAFF macroblock's neighbourhood.
struct PairNeighbours {
    bool left_in_slice, up_in_slice;
    MbDescriptor left_top, left_bottom;  // words of the left pair's macroblocks
    MbDescriptor up_top, up_bottom;      // of the upper pair's
    MbDescriptor same_top;               // the top macroblock of the current pair
};

// Neighbours A and B of the current macroblock (locations (-1, 0) and (0, -1)) for its
// field value: addresses and words into the context.
void DeriveMbaffAB(MbLayerContext& ctx, const PairNeighbours& n, bool bottom, MbDescriptor field) {
    const int32_t addr = ctx.CurrMbAddr;
    const int32_t W = int32_t(ctx.picture->PicWidthInMbs);
    ctx.left_mb_addr = -1;
    ctx.left_mb_desc = 0;
    if (n.left_in_slice) {
        const MbDescriptor left_field = n.left_top & kMbField;
        const bool use_bottom = bottom && left_field == field;
        ctx.left_mb_addr = use_bottom ? addr - 2 : ((addr - 2) & ~1);
        ctx.left_mb_desc = use_bottom ? n.left_bottom : n.left_top;
    }
    ctx.top_mb_addr = -1;
    ctx.top_mb_desc = 0;
    if (bottom && !field) {
        ctx.top_mb_addr = addr - 1;
        ctx.top_mb_desc = n.same_top;
    } else if (n.up_in_slice) {
        // Top frame: the upper pair's bottom macroblock; top field: its top one when it is
        // a field pair; bottom field: its bottom one.
        const bool use_top = !bottom && field && (n.up_bottom & kMbField);
        ctx.top_mb_addr = use_top ? addr - 2 * W : (bottom ? addr - 2 * W : addr - 2 * W + 1);
        ctx.top_mb_desc = use_top ? n.up_top : n.up_bottom;
    }
}

}  // namespace

int32_t DecodeMbHeaderMbaff_CABAC(MbLayerContext& ctx) {
    MbPictureState& pic = *ctx.picture;
    MbSideArrays& side = *pic.side;
    const int32_t W = int32_t(pic.PicWidthInMbs);
    const int32_t addr = ctx.CurrMbAddr;
    const int32_t pair = addr / 2;
    const bool bottom = (addr & 1) != 0;
    const uint32_t x = side.mb_pos[pair][0], y = side.mb_pos[pair][1];
    ctx.mb_x = x;
    ctx.mb_y = 2 * y + (bottom ? 1 : 0);
    ctx.mb_x4 = int32_t(4 * ctx.mb_x);
    ctx.mb_y4 = int32_t(4 * ctx.mb_y);
    std::atomic<int32_t>* entry = side.slice_map_origin + pair + int32_t(y);
    const int32_t s = int32_t(ctx.slice_number);
    entry->store(s, std::memory_order_relaxed);
    MbDescriptor* const* rows = pic.tables->desc_rows[0];  // an MBAFF frame: the frame table

    PairNeighbours n{};
    n.left_in_slice = InSlice(entry - 1, s);
    n.up_in_slice = InSlice(entry - (W + 1), s);
    if (n.left_in_slice) {
        n.left_top = rows[2 * y][x - 1];
        n.left_bottom = rows[2 * y + 1][x - 1];
    }
    if (n.up_in_slice) {
        n.up_top = rows[2 * y - 2][x];
        n.up_bottom = rows[2 * y - 1][x];
    }
    if (bottom) n.same_top = rows[2 * y][x];

    // The flag a pair without a decoded one takes: the left pair's, else the upper's.
    const MbDescriptor inferred =
        n.left_in_slice ? (n.left_top & kMbField) : (n.up_in_slice ? (n.up_bottom & kMbField) : 0);
    const uint32_t field_term_a = n.left_in_slice && (n.left_top & kMbField);
    const uint32_t field_term_b = n.up_in_slice && (n.up_bottom & kMbField);
    const bool top_skipped = bottom && (n.same_top & kMbSkipped);
    MbDescriptor field = bottom ? (n.same_top & kMbField) : 0;
    const uint32_t kind = ctx.slice_type;
    uint32_t v;

    if (kind == 2) {
        if (!bottom) field = ctx.cabac.DecodeMbFieldFlag(field_term_a, field_term_b, &ctx.reader) ? MbDescriptor(kMbField) : 0;
        DeriveMbaffAB(ctx, n, bottom, field);
        v = ctx.cabac.DecodeMbType(MbTypeTerm(2, ctx.left_mb_desc), MbTypeTerm(2, ctx.top_mb_desc), &ctx.reader,
                                   2);
    } else {
        const bool decodes_field = !bottom || top_skipped;
        if (decodes_field) field = inferred;
        DeriveMbaffAB(ctx, n, bottom, field);
        if (!ctx.cabac.DecodeMbSkipFlag(SkipTerm(ctx.left_mb_desc), SkipTerm(ctx.top_mb_desc), &ctx.reader,
                                        int32_t(kind))) {
            if (!bottom) {
                // A skipped top macroblock takes the pair's flag from the bottom one,
                // decoded ahead (the inferred flag when that one is skipped too).
                const uint32_t a = n.left_in_slice && !(n.left_bottom & kMbSkipped);
                const uint32_t b = inferred && n.up_in_slice && !(n.up_bottom & kMbSkipped);
                field = ctx.cabac.PeekBottomMbFieldFlag(int32_t(kind), inferred ? 1 : 0, a, b, field_term_a,
                                                        field_term_b, &ctx.reader)
                            ? MbDescriptor(kMbField)
                            : 0;
                DeriveMbaffAB(ctx, n, bottom, field);
            }
            rows[ctx.mb_y][ctx.mb_x] = kMbSkipped | field;
            return 0;
        }
        if (decodes_field) {
            field = ctx.cabac.DecodeMbFieldFlag(field_term_a, field_term_b, &ctx.reader) ? MbDescriptor(kMbField) : 0;
            DeriveMbaffAB(ctx, n, bottom, field);
        }
        v = ctx.cabac.DecodeMbType(MbTypeTerm(kind, ctx.left_mb_desc), MbTypeTerm(kind, ctx.top_mb_desc),
                                   &ctx.reader, int32_t(kind));
    }
    rows[ctx.mb_y][ctx.mb_x] = MapCodedMbType(ctx, v) | field;
    return 0;
}
