// The slice-data loops of the host macroblock layer: slice_data() of a CAVLC or CABAC
// slice, macroblock by macroblock, in frame and field pictures and MBAFF frames, for
// both accelerated classes (their differences come with MbPictureState::rules).
//
// Every bit comes through the slice's bounded reader (zeros past its end); a slice whose
// macroblocks consume more than it holds, or run past the picture, fails and marks the
// picture in error, and the rest of the slice is not decoded.
#include <cstring>

#include "dxva_mb/mb_layer.h"
#include "h264/slice_group_map.h"

namespace {

constexpr uint32_t kSliceP = 0, kSliceB = 1, kSliceI = 2;

bool Mbaff(const MbLayerContext& ctx) { return (ctx.slice_flags & 0x40) != 0; }

// A failed slice: the picture is in error; the result the class gives.
int32_t FailSlice(MbLayerContext& ctx, int32_t code) {
    MbPictureState& p = *ctx.picture;
    if (p.decoding_error) p.decoding_error->store(1);
    return code;
}

// B slices whose list 0 is too short are left undecoded while the class's start-up rule
// holds: the picture is then not shown.
bool DropAtStartUp(MbLayerContext& ctx, bool cabac) {
    const MbPictureState& p = *ctx.picture;
    if (!p.rules.startup_drop || ctx.slice_type != kSliceB || ctx.list_length[0] >= 2) return false;
    if (cabac) return p.DOC < p.rules.cabac_doc_below;
    return p.rules.cavlc_pps_default ? p.num_ref_idx_l0_default_active_minus1 > 0 : p.DOC < p.rules.cavlc_doc_below;
}

// The next macroblock of the slice: the next one of its slice group with slice groups
// (pairs in MBAFF frames, whose map units are pairs), else the next address.
int32_t NextMbAddr(const MbLayerContext& ctx, int32_t addr) {
    const MbPictureState& p = *ctx.picture;
    if (!(ctx.slice_flags & 0x20) || !p.slice_groups) return addr + 1;
    if (!Mbaff(ctx)) return int32_t(p.slice_groups->NextMbInSliceGroup(uint32_t(addr)));
    if ((addr & 1) == 0) return addr + 1;
    const uint32_t pair = p.slice_groups->NextMbInSliceGroup(uint32_t(addr) / 2);
    return pair >= p.PicSizeInMbs / 2 ? int32_t(p.PicSizeInMbs) : int32_t(2 * pair);
}

// Where the macroblock's residual goes (a DXVA1 record writer redirects it).
void SetResidualDestination(MbLayerContext& ctx) {
    MbSideArrays& s = *ctx.picture->side;
    ctx.residual = s.residual ? s.residual[ctx.CurrMbAddr] : nullptr;
}

// A finished macroblock: to the record writer (DXVA1), counted.
void FinishMacroblock(MbLayerContext& ctx) {
    MbPictureState& p = *ctx.picture;
    if (p.submit_macroblock) p.submit_macroblock(ctx, p.submit_owner);
    if (p.observer) p.observer->MacroblockDone(ctx);
    ++ctx.mbs_done;
}

// Slice-number map entry of pair (x, y) of an MBAFF frame (pair rows of W pairs).
int32_t PairSlice(const MbLayerContext& ctx, uint32_t pair) {
    const MbSideArrays& s = *ctx.picture->side;
    return s.slice_map_origin[pair + pair / s.width].load(std::memory_order_relaxed);
}

// The field bit of a skipped MBAFF macroblock. A bottom macroblock takes its top's; a
// top macroblock whose bottom is coded (the last of its run) reads the bottom's
// mb_field_decoding_flag, the next element of the slice data; a top macroblock whose
// bottom is skipped too infers it from the left pair, else the upper pair, when that pair
// belongs to the slice, else frame.
uint32_t MbaffSkipFieldBit(MbLayerContext& ctx, uint32_t run_left) {
    const MbPictureState& p = *ctx.picture;
    const uint32_t W = p.PicWidthInMbs;
    const uint32_t pair = uint32_t(ctx.CurrMbAddr) / 2, x = pair % W, row = 2 * (pair / W);
    MbDescriptor* const* rows = p.tables->desc_rows[0];
    if (ctx.CurrMbAddr & 1) return rows[row][x] & kMbField;
    if (run_left == 1) return ExpGolomb_Parser::ReadBit(&ctx.reader) ? uint32_t(kMbField) : 0u;
    const int32_t s = int32_t(ctx.slice_number);
    if (x > 0 && PairSlice(ctx, pair - 1) == s) return rows[row][x - 1] & kMbField;
    if (pair >= W && PairSlice(ctx, pair - W) == s) return rows[row - 1][x] & kMbField;
    return 0;
}

bool SliceEnded(MbLayerContext& ctx) {
    const uint32_t N = ctx.picture->PicSizeInMbs;
    return ctx.mbs_done >= N || uint32_t(ctx.CurrMbAddr) >= N || !ExpGolomb_Parser::MoreRbspData(&ctx.reader);
}

const MbRoutines& Routines(const MbLayerContext& ctx) {
    return ctx.picture->routines ? *ctx.picture->routines : kMbRoutines;
}

}  // namespace

const MbRoutines kMbRoutines = {DecodeMacroblock_CAVLC, DecodeMacroblock_CABAC, PredictSkippedMb,
                                LoadMbNeighbours_CAVLC, LoadMbNeighboursMbaff_CAVLC};

int32_t DecodeSliceData(MbLayerContext& ctx, uint32_t entropy_coding_mode_flag) {
    // SP and SI slices have no macroblock-type rows and no skip word here; a picture
    // without side tables (a second view) has nowhere to put its macroblocks.
    if (ctx.slice_type > kSliceI || !ctx.picture->tables || !ctx.picture->side) return FailSlice(ctx, -1);
    return entropy_coding_mode_flag ? DecodeSliceData_CABAC(ctx) : DecodeSliceData_CAVLC(ctx);
}

int32_t DecodeSliceData_CAVLC(MbLayerContext& ctx) {
    MbPictureState& p = *ctx.picture;
    if (DropAtStartUp(ctx, false)) {
        p.not_shown.store(1);
        return 0;
    }
    const uint32_t N = p.PicSizeInMbs;
    if (ctx.CurrMbAddr < 0 || uint32_t(ctx.CurrMbAddr) >= N) return 0;
    const bool mbaff = Mbaff(ctx);
    const bool b_slice = ctx.slice_type == kSliceB;
    const uint32_t picture_field_bit = p.structure ? uint32_t(kMbField) : 0u;
    const MbDescriptor skip_base = b_slice ? kSkipWordB : kSkipWordP;
    const int32_t fail = -1;
    MbSideArrays& side = *p.side;
    const MbRoutines& call = Routines(ctx);
    for (;;) {
        if (ctx.slice_type != kSliceI) {
            uint32_t run = ExpGolomb_Parser::ReadUe(&ctx.reader);
            if (ExpGolomb_Parser::Overrun(&ctx.reader)) return FailSlice(ctx, fail);
            for (; run > 0; --run) {
                if (uint32_t(ctx.CurrMbAddr) >= N) return FailSlice(ctx, fail);
                const MbDescriptor word = skip_base | (mbaff ? MbaffSkipFieldBit(ctx, run) : picture_field_bit);
                ++ctx.inter_mbs;
                if (mbaff)
                    call.load_neighbours_mbaff_cavlc(ctx, word);
                else
                    call.load_neighbours_cavlc(ctx, word);
                if (b_slice || mbaff) {
                    ctx.mb_x4 = int32_t(4 * ctx.mb_x);
                    ctx.mb_y4 = int32_t(4 * ctx.mb_y);
                }
                side.cbp[ctx.CurrMbAddr] = 0;
                side.coded_mask[ctx.CurrMbAddr] = 0;
                if (call.predict_skipped(ctx, word) != 0) return FailSlice(ctx, fail);
                FinishMacroblock(ctx);
                ctx.CurrMbAddr = NextMbAddr(ctx, ctx.CurrMbAddr);
            }
            if (ExpGolomb_Parser::Overrun(&ctx.reader)) return FailSlice(ctx, fail);
            if (SliceEnded(ctx)) return 0;
        }
        uint32_t field_bit = picture_field_bit;
        if (mbaff) {
            const uint32_t pair = uint32_t(ctx.CurrMbAddr) / 2, W = p.PicWidthInMbs;
            if (ctx.CurrMbAddr & 1)
                field_bit = p.tables->desc_rows[0][2 * (pair / W)][pair % W] & kMbField;
            else
                field_bit = ExpGolomb_Parser::ReadBit(&ctx.reader) ? uint32_t(kMbField) : 0u;
        }
        SetResidualDestination(ctx);
        const int32_t r = call.decode_cavlc(ctx, field_bit);
        if (r != 0) return FailSlice(ctx, p.rules.cavlc_passes_code ? r : fail);
        if (ExpGolomb_Parser::Overrun(&ctx.reader)) return FailSlice(ctx, fail);
        FinishMacroblock(ctx);
        ctx.CurrMbAddr = NextMbAddr(ctx, ctx.CurrMbAddr);
        if (SliceEnded(ctx)) return 0;
    }
}

int32_t DecodeSliceData_CABAC(MbLayerContext& ctx) {
    MbPictureState& p = *ctx.picture;
    const uint32_t N = p.PicSizeInMbs;
    if (ctx.CurrMbAddr < 0 || uint32_t(ctx.CurrMbAddr) >= N) return 0;
    const bool flushing_stops = p.rules.cabac_tests_flushing && p.flushing;
    if (DropAtStartUp(ctx, true) || (flushing_stops && p.flushing->load())) {
        p.not_shown.store(1);
        return 0;
    }
    ctx.cabac.Init(&ctx.reader);
    ctx.cabac.InitContexts(ctx.QP_Y, ctx.cabac_init_idc, int32_t(ctx.slice_type));
    ctx.cabac.ResetSliceState();
    ctx.cabac.AttachBitReader(&ctx.reader);
    const bool mbaff = Mbaff(ctx);
    const MbRoutines& call = Routines(ctx);
    for (;;) {
        SetResidualDestination(ctx);
        int32_t r = call.decode_cabac(ctx);
        // The engine, or the reader while it read I_PCM samples, went past the slice.
        if (r == 0 && (ctx.cabac.Overrun() || ExpGolomb_Parser::Overrun(&ctx.reader))) r = -1;
        if (r != 0 || (flushing_stops && p.flushing->load())) {
            p.not_shown.store(1);
            return FailSlice(ctx, r != 0 && p.rules.cabac_error_result ? p.rules.cabac_error_result : r);
        }
        FinishMacroblock(ctx);
        const int32_t done_addr = ctx.CurrMbAddr;
        ctx.CurrMbAddr = NextMbAddr(ctx, ctx.CurrMbAddr);
        if (uint32_t(ctx.CurrMbAddr) >= N) return 0;
        // In MBAFF frames end_of_slice_flag follows only the bottom macroblock of a pair.
        if (ctx.cabac.DecodeEndOfSlice(&ctx.reader, mbaff ? uint32_t(done_addr & 1) : 1u)) return 0;
    }
}

int32_t ReadPcmSamples(MbLayerContext& ctx) {
    MbPictureState& p = *ctx.picture;
    MbSideArrays& s = *p.side;
    const int32_t a = ctx.CurrMbAddr;
    if (Mbaff(ctx)) {
        const uint32_t pair = uint32_t(a) / 2;
        ctx.mb_x = s.mb_pos[pair][0];
        ctx.mb_y = 2u * s.mb_pos[pair][1] + uint32_t(a & 1);
        s.slice_map_origin[pair + s.mb_pos[pair][1]].store(int32_t(ctx.slice_number), std::memory_order_relaxed);
    } else {
        ctx.mb_x = s.mb_pos[a][0];
        ctx.mb_y = s.mb_pos[a][1];
        s.slice_map_origin[a + ctx.mb_y].store(int32_t(ctx.slice_number), std::memory_order_relaxed);
    }
    ExpGolomb_Parser::ByteAlign(&ctx.reader);
    int16_t* out = ctx.residual;
    // Luma raster at 0, then (Cb, Cr) pairs from 256; samples as they are, 8 bits each.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t v = ExpGolomb_Parser::ReadBits(8, &ctx.reader);
        if (out) out[i] = int16_t(v);
    }
    for (uint32_t c = 0; p.chroma_format_idc != 0 && c < 2; ++c)
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t v = ExpGolomb_Parser::ReadBits(8, &ctx.reader);
            if (out) out[256 + 2 * i + c] = int16_t(v);
        }
    std::memset(s.nz_counts[a], 16, sizeof(s.nz_counts[a]));
    s.cbp[a] = 0x2F;
    s.coded_mask[a] = 0xFFFF;
    s.mb_qp[a] = uint8_t(ctx.QP_Y);
    return 0;
}

int32_t StoreIntraPredModes(MbLayerContext& ctx) {
    uint8_t* modes = ctx.picture->side->intra_pred_modes[ctx.CurrMbAddr];
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t col = 0; col < 4; ++col) modes[4 * row + col] = uint8_t(ctx.intra_mode_cache[8 * (row + 1) + 4 + col]);
    return 0;
}
