// The host macroblock layer's slice-data loops with stand-in macroblock routines: skip
// runs, the slice's end, failures and what they mark, the start-up drop of B slices, the
// refusal of SP/SI slices and of a picture without side tables, and the field flags of
// skipped MBAFF pairs.
#include <gtest/gtest.h>

#include <vector>

#include "dxva_mb/mb_layer.h"
#include "support/bit_writer.h"

namespace {

struct Call {
    int32_t addr;
    MbDescriptor word;  // skipped: the skip word; coded: the field bit
    bool skipped;
};
std::vector<Call>* g_calls = nullptr;
int32_t g_coded_result = 0;
uint32_t g_coded_bits = 1;  // a coded stand-in macroblock is u(g_coded_bits)

void Place(MbLayerContext& ctx) {
    MbSideArrays& s = *ctx.picture->side;
    const uint32_t a = uint32_t(ctx.CurrMbAddr);
    if (ctx.slice_flags & 0x40) {
        const uint32_t p = a / 2;
        ctx.mb_x = s.mb_pos[p][0];
        ctx.mb_y = 2u * s.mb_pos[p][1] + (a & 1);
        s.slice_map_origin[p + s.mb_pos[p][1]].store(int32_t(ctx.slice_number));
    } else {
        ctx.mb_x = s.mb_pos[a][0];
        ctx.mb_y = s.mb_pos[a][1];
        s.slice_map_origin[a + ctx.mb_y].store(int32_t(ctx.slice_number));
    }
}
void Store(MbLayerContext& ctx, MbDescriptor d) {
    ctx.picture->tables->desc_rows[ctx.picture->structure][ctx.mb_y][ctx.mb_x] = d;
}
void FakeNeighbours(MbLayerContext& ctx, MbDescriptor) { Place(ctx); }
int32_t FakeSkip(MbLayerContext& ctx, MbDescriptor d) {
    Store(ctx, d | ((d & 0xF0000) ? kMbDirect : kMbPart16x16));
    g_calls->push_back({ctx.CurrMbAddr, d, true});
    return 0;
}
int32_t FakeCavlc(MbLayerContext& ctx, uint32_t field_bit) {
    Place(ctx);
    ExpGolomb_Parser::ReadBits(g_coded_bits, &ctx.reader);
    Store(ctx, kMbIntra16x16 | field_bit);
    g_calls->push_back({ctx.CurrMbAddr, field_bit, false});
    return g_coded_result;
}
int32_t FakeCabac(MbLayerContext& ctx) {
    g_calls->push_back({ctx.CurrMbAddr, 0, false});
    return 0;
}
const MbRoutines kFakeRoutines = {FakeCavlc, FakeCabac, FakeSkip, FakeNeighbours, FakeNeighbours};

// A W x H picture with its tables and one worker context over the given bits.
struct LoopFixture {
    MbPictureState picture;
    MbSideArrays side{};
    MbLayerContext ctx;
    std::atomic<uint32_t> error{0};
    std::vector<Call> calls;
    std::vector<uint8_t> data;
    SurfaceRecord* const* no_list = nullptr;

    LoopFixture(uint32_t W, uint32_t H, uint32_t structure = 0) {
        EXPECT_TRUE(AllocMbSideArrays(&side, W, H, false));
        picture.tables = AllocPictureTables(W, H);
        picture.side = &side;
        picture.structure = structure;
        picture.PicWidthInMbs = W;
        picture.FrameHeightInMbs = H;
        picture.PicHeightInMbs = structure ? H / 2 : H;
        picture.PicSizeInMbs = W * picture.PicHeightInMbs;
        picture.decoding_error = &error;
        picture.routines = &kFakeRoutines;
        ctx.picture = &picture;
        g_calls = &calls;
        g_coded_result = 0;
        g_coded_bits = 1;
    }
    ~LoopFixture() {
        FreePictureTables(picture.tables);
        FreeMbSideArrays(&side);
        g_calls = nullptr;
    }
    int32_t Run(const BitWriter& b, uint32_t cabac = 0) {
        data = b.bytes();
        ctx.reader = StreamReader{};
        ctx.reader.start = data.data();
        ctx.reader.length = uint32_t(data.size());
        ExpGolomb_Parser::InitReader(&ctx.reader);
        return DecodeSliceData(ctx, cabac);
    }
    uint32_t Skipped() const {
        uint32_t n = 0;
        for (const Call& c : calls) n += c.skipped;
        return n;
    }
};

}  // namespace

TEST(SliceDataLoop, SkipRunsCodedMacroblocksAndTheEndOfTheSlice) {
    struct Case {
        const char* name;
        uint32_t slice_type;
        std::vector<int32_t> runs;  // P/B: mb_skip_run before each coded macroblock (-1: none)
        bool coded_after_last;      // a coded macroblock follows the last run too
        uint32_t coded;             // I slices: coded macroblocks
        int32_t result;
        uint32_t skipped, total;
        bool error;
    };
    const Case cases[] = {
        // A 2 x 2 picture (4 macroblocks).
        {"run to the last macroblock", 0, {4}, false, 0, 0, 4, 4, false},
        {"run past the picture", 0, {5}, false, 0, -1, 4, 4, true},
        {"runs around coded macroblocks", 0, {1, 0, 1}, false, 0, 0, 2, 4, false},
        {"a run of zero before the end", 1, {0, 0}, true, 0, 0, 0, 2, false},
        {"I slice never reads a run", 2, {}, false, 3, 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f(2, 2);
        f.ctx.slice_type = c.slice_type;
        f.ctx.list_length[0] = f.ctx.list_length[1] = 2;
        BitWriter b;
        if (c.slice_type == 2) {
            for (uint32_t i = 0; i < c.coded; ++i) b.U(1, 1);
        } else {
            for (size_t i = 0; i < c.runs.size(); ++i) {
                b.Ue(uint32_t(c.runs[i]));
                if (i + 1 < c.runs.size() || c.coded_after_last) b.U(1, 1);
            }
        }
        b.Trailing();
        EXPECT_EQ(f.Run(b), c.result);
        EXPECT_EQ(f.Skipped(), c.skipped);
        EXPECT_EQ(f.calls.size(), c.total);
        EXPECT_EQ(f.ctx.mbs_done, c.total);
        EXPECT_EQ(f.error.load() != 0, c.error);
        // Skipped words: P 0xF800, B 0xFF800.
        for (const Call& call : f.calls)
            if (call.skipped) EXPECT_EQ(call.word, c.slice_type == 1 ? kSkipWordB : kSkipWordP);
    }
}

TEST(SliceDataLoop, FailuresStopTheSliceAndMarkThePicture) {
    // A coded macroblock that fails; one that reads past the slice's data; a slice
    // starting beyond the picture (nothing decoded, no error).
    {
        LoopFixture f(2, 2);
        f.ctx.slice_type = 2;
        g_coded_result = 14;
        BitWriter b;
        b.U(4, 0xF);
        b.Trailing();
        EXPECT_EQ(f.Run(b), -1);
        EXPECT_EQ(f.calls.size(), 1u);
        EXPECT_EQ(f.ctx.mbs_done, 0u);
        EXPECT_EQ(f.error.load(), 1u);
    }
    {
        // The picture-parallel class passes the macroblock routine's code up.
        LoopFixture f(2, 2);
        f.picture.rules = kPictureParallelMbRules;
        f.ctx.slice_type = 2;
        g_coded_result = 14;
        BitWriter b;
        b.U(4, 0xF);
        b.Trailing();
        EXPECT_EQ(f.Run(b), 14);
    }
    {
        LoopFixture f(4, 4);
        f.ctx.slice_type = 2;
        g_coded_bits = 16;
        BitWriter b;
        b.U(16, 0xFFFF);
        b.U(3, 0x7);
        b.Trailing();  // one byte more: the second macroblock runs past the end
        EXPECT_EQ(f.Run(b), -1);
        EXPECT_EQ(f.ctx.mbs_done, 1u);
        EXPECT_EQ(f.error.load(), 1u);
    }
    {
        LoopFixture f(2, 2);
        f.ctx.slice_type = 0;
        f.ctx.CurrMbAddr = 4;
        BitWriter b;
        b.Ue(1);
        b.Trailing();
        EXPECT_EQ(f.Run(b), 0);
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(f.error.load(), 0u);
    }
}

TEST(SliceDataLoop, RefusedSlices) {
    // SP and SI slices, and a picture without side tables (a second view's record).
    for (uint32_t type : {3u, 4u}) {
        LoopFixture f(2, 2);
        f.ctx.slice_type = type;
        BitWriter b;
        b.Ue(0);
        b.U(1, 1);
        b.Trailing();
        EXPECT_EQ(f.Run(b), -1);
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(f.error.load(), 1u);
    }
    LoopFixture f(2, 2);
    MbPictureTables* tables = f.picture.tables;
    f.picture.tables = nullptr;
    f.ctx.slice_type = 2;
    BitWriter b;
    b.U(1, 1);
    b.Trailing();
    EXPECT_EQ(f.Run(b), -1);
    EXPECT_TRUE(f.calls.empty());
    f.picture.tables = tables;
}

TEST(SliceDataLoop, BStartUpDrop) {
    struct Case {
        const char* name;
        MbLayerRules rules;
        uint32_t cabac;
        uint32_t list0_length;
        uint32_t pps_default_minus1;
        int32_t doc;
        bool dropped;
    };
    MbLayerRules off = kSliceParallelMbRules;
    off.startup_drop = false;
    const Case cases[] = {
        {"CAVLC, one picture, default above 0", kSliceParallelMbRules, 0, 1, 1, 100, true},
        {"CAVLC, one picture, default 0", kSliceParallelMbRules, 0, 1, 0, 0, false},
        {"CAVLC, two pictures", kSliceParallelMbRules, 0, 2, 1, 0, false},
        {"CABAC, one picture, DOC 19", kSliceParallelMbRules, 1, 1, 0, 19, true},
        {"CABAC, one picture, DOC 20", kSliceParallelMbRules, 1, 1, 0, 20, false},
        {"picture-parallel CAVLC, DOC 11", kPictureParallelMbRules, 0, 1, 0, 11, true},
        {"picture-parallel CAVLC, DOC 12", kPictureParallelMbRules, 0, 1, 5, 12, false},
        {"picture-parallel CABAC, DOC 11", kPictureParallelMbRules, 1, 0, 0, 11, true},
        {"switched off", off, 0, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f(2, 2);
        f.picture.rules = c.rules;
        f.picture.DOC = c.doc;
        f.picture.num_ref_idx_l0_default_active_minus1 = c.pps_default_minus1;
        f.ctx.slice_type = 1;
        f.ctx.list_length[0] = c.list0_length;
        f.ctx.list_length[1] = 1;
        BitWriter b;
        if (c.cabac) {
            // Not decoded past the start-up test here: the drop returns before the engine.
            if (!c.dropped) continue;
            b.U(8, 0xFF);
        } else {
            b.Ue(4);
        }
        b.Trailing();
        EXPECT_EQ(f.Run(b, c.cabac), 0);
        EXPECT_EQ(f.picture.not_shown.load() != 0, c.dropped);
        EXPECT_EQ(f.calls.empty(), c.dropped);
        EXPECT_EQ(f.error.load(), 0u);
    }
}

TEST(SliceDataLoop, MbaffSkippedPairsAndInferredFieldFlags) {
    // A 3 x 2 pair picture (W 3, H 4). Pairs before the slice's first are claimed by
    // the slice given as their owner, with their field flag.
    struct Case {
        const char* name;
        int32_t left_owner, up_owner;  // slice number of the left / upper pair (-1 none)
        uint32_t left_field, up_field;
        uint32_t expected;
    };
    const Case cases[] = {
        {"left pair in the slice", 0, 0, kMbField, 0, kMbField},
        {"left frame pair wins over a field pair above", 0, 0, 0, kMbField, 0},
        {"left pair elsewhere, upper pair in the slice", 1, 0, 0, kMbField, kMbField},
        {"neither in the slice: frame", 1, 1, kMbField, kMbField, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f(3, 4);
        f.ctx.slice_flags = 0x40;
        f.ctx.slice_type = 0;
        // The current pair is pair 4 (column 1, pair row 1): left pair 3, upper pair 1.
        MbSideArrays& s = f.side;
        s.slice_map_origin[3 + 1].store(c.left_owner);
        s.slice_map_origin[1 + 0].store(c.up_owner);
        MbDescriptor* const* rows = f.picture.tables->desc_rows[0];
        rows[2][0] = rows[3][0] = kPSkipWord | c.left_field;
        rows[0][1] = rows[1][1] = kPSkipWord | c.up_field;
        f.ctx.CurrMbAddr = 8;
        BitWriter b;
        b.Ue(2);
        b.Trailing();
        EXPECT_EQ(f.Run(b), 0);
        ASSERT_EQ(f.calls.size(), 2u);
        EXPECT_EQ(f.calls[0].word, kSkipWordP | c.expected);
        EXPECT_EQ(f.calls[1].word, kSkipWordP | c.expected);
    }
    {
        // The top macroblock skipped as the last of its run, the bottom one coded: the
        // flag is read once, before the bottom macroblock, and both use it.
        LoopFixture f(3, 4);
        f.ctx.slice_flags = 0x40;
        f.ctx.slice_type = 1;
        f.ctx.list_length[0] = f.ctx.list_length[1] = 2;
        BitWriter b;
        b.Ue(1);
        b.U(1, 1);  // mb_field_decoding_flag of the pair
        b.U(1, 1);  // the bottom macroblock
        b.Ue(0);
        b.U(1, 0);  // the next pair's mb_field_decoding_flag: frame
        b.U(1, 1);
        b.Ue(0);
        b.U(1, 1);  // its bottom macroblock, frame as its top
        b.Trailing();
        EXPECT_EQ(f.Run(b), 0);
        ASSERT_EQ(f.calls.size(), 4u);
        EXPECT_TRUE(f.calls[0].skipped);
        EXPECT_EQ(f.calls[0].word, kSkipWordB | kMbField);
        EXPECT_FALSE(f.calls[1].skipped);
        EXPECT_EQ(f.calls[1].word, kMbField);
        EXPECT_EQ(f.calls[2].word, 0u);
        EXPECT_EQ(f.calls[3].word, 0u);
        EXPECT_EQ(f.calls[3].addr, 3);
    }
}
