// The CAVLC reader of MBAFF frames: skip runs and mb_field_decoding_flag of pairs, the
// neighbours of pair members (which macroblock, which row, frame/field conversion), the
// intra availability of constrained intra prediction, the non-zero counts, and the
// reference index range of field macroblocks through the MBAFF parse.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/h264_decoder.h"
#include "decoder/slice_data.h"
#include "support/bit_writer.h"
#include "support/mbaff_fixture.h"
#include "syntax/mb_parse.h"
#include "syntax/syntax_reader_cavlc_mbaff.h"

namespace {

// Runs the MBAFF CAVLC reader on hand-written pairs and bits. The tests lay out neighbouring pairs
// with SetPair(), where pair p holds addresses 2p and 2p + 1, then either read macroblock headers
// in address order through Read() or select a macroblock with At() and load its neighbour caches.
// The reader keeps its skip run between calls, so a pair's top must be read before its bottom. The
// context holds a plain pointer to the reader, which is destroyed before the fixture that owns the
// context, so the destructor detaches it first.
struct CavlcMbaff {
    CavlcMbaff(int w, int h) : m(w, h), reader(&decoder.kernels) {
        m.ctx()->syntax_reader = &reader;
        // H.264 requires this flag to be 1 in streams that may hold field macroblocks.
        sps.direct_8x8_inference_flag = 1;
        decoder.active_sps = &sps;
    }
    ~CavlcMbaff() {
        m.ctx()->syntax_reader = nullptr;
        decoder.active_sps = nullptr;
    }
    H264Decoder decoder;
    SpsRecord sps{};
    MbaffFixture m;
    H264SyntaxReader_cavlc_Mbaff reader;
    DecoderThreadContext* ctx() { return m.ctx(); }
    StreamReader* rd() { return &m.f.reader; }
    // Returns 1 for a skipped macroblock and 0 for a coded one. The count of decoded macroblocks
    // is set to the address, as if the slice had started at 0.
    int Read(uint32_t addr) {
        ctx()->num_dec_mb = int32_t(addr);
        return reader.ReadMbTypeAndSkip(ctx(), m.At(addr), rd());
    }
};

// Pair 3 of a 2x4 frame (addresses 6 and 7) with its left pair 2 and top pair 1.
struct SkipCase {
    const char* name;
    bool left_in_slice, top_in_slice;
    // These are set for neighbours of another slice too, where they must have no influence.
    int32_t left_field, top_field;
    uint32_t run;
    int32_t expected_flag;
};

// A skipped macroblock carries no field flag of its own. If the bottom is coded, the top has to
// look ahead to the bottom's flag; if both are skipped, the flag comes from the left pair, then
// the top pair, then defaults to frame.
TEST(CavlcMbaff, SkippedPairsTakeTheBottomsFlagOrInferOne) {
    const SkipCase cases[] = {
        {"run ends at the top: the coded bottom's flag, peeked", true, true, 0, 0, 1, 1},
        {"both skipped: the left pair's flag", true, true, 1, 0, 2, 1},
        {"both skipped, no left pair: the top pair's flag", false, true, 0, 1, 2, 1},
        {"both skipped, neighbours in other slices: frame", false, false, 1, 1, 2, 0},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        CavlcMbaff t(2, 4);
        // Slice 2 stands for any slice other than the current one, so the pair exists but cannot
        // be used for inference.
        t.m.SetPair(2, c.left_in_slice ? 1 : 2, c.left_field);
        t.m.SetPair(1, c.top_in_slice ? 1 : 2, c.top_field);
        // After a run of 1 the bottom macroblock is coded: field flag 1, P_L0_16x16.
        t.m.f.SetBits(BitWriter().Ue(c.run).Bit(1).Ue(0).Trailing().bytes());
        EXPECT_EQ(t.Read(6), 1);
        // With a run of 1 both neighbours are frame pairs, so inference would give 0 and only the
        // peeked bit explains the 1.
        EXPECT_EQ(t.m.Rec(6)->mb_field_decoding_flag, c.expected_flag);
        if (c.run == 1) {
            // The run is used up, so no new mb_skip_run precedes the bottom; its flag and mb_type
            // follow directly.
            EXPECT_EQ(t.Read(7), 0);
            EXPECT_EQ(t.m.Rec(7)->mb_field_decoding_flag, 1) << "read from the bit the top peeked";
            EXPECT_EQ(t.m.Rec(7)->mb_kind, 1);
        } else {
            EXPECT_EQ(t.Read(7), 1);
            EXPECT_EQ(t.m.Rec(7)->mb_field_decoding_flag, c.expected_flag);
        }
    }
}

// When the top is coded it has read the flag for the pair, and the bottom must not read it again.
// A second read would shift the remaining bits and change the type that comes out.
TEST(CavlcMbaff, OnlyABottomAfterASkippedTopReadsTheFlag) {
    {
        SCOPED_TRACE("B slice: a coded B_Direct_16x16 top is not a skipped one");
        CavlcMbaff t(2, 4);
        t.ctx()->slice_kind = kSliceB;
        // Skip run 0, field flag 1, mb_type 0, then skip run 0 and mb_type 1 for the bottom. If
        // the bottom took a flag, it would eat the leading 0 of the last code 010 and end up with
        // flag 0 and type 0.
        t.m.f.SetBits(BitWriter().Ue(0).Bit(1).Ue(0).Ue(0).Ue(1).Trailing().bytes());
        EXPECT_EQ(t.Read(0), 0);
        EXPECT_EQ(t.m.Rec(0)->mb_kind, 0);
        EXPECT_EQ(t.m.Rec(0)->coded_block_pattern, 1) << "B_Direct_16x16, not B_Skip";
        EXPECT_EQ(t.Read(1), 0);
        EXPECT_EQ(t.m.Rec(1)->mb_field_decoding_flag, 1);
        EXPECT_EQ(t.m.Rec(1)->mb_kind, 1);
    }
    {
        SCOPED_TRACE("I slice: the top reads it, the bottom copies it");
        CavlcMbaff t(2, 4);
        t.ctx()->slice_kind = kSliceI;
        t.m.f.SetBits(BitWriter().Bit(1).Ue(0).Ue(1).Trailing().bytes());
        EXPECT_EQ(t.Read(0), 0);
        EXPECT_EQ(t.Read(1), 0);
        EXPECT_EQ(t.m.Rec(1)->mb_field_decoding_flag, 1);
        EXPECT_EQ(t.m.Rec(1)->mb_kind, 1);
        EXPECT_EQ(ExpGolomb_Parser::Position(t.rd()), 5);
    }
}

// One cache entry with the list 0 vector and reference it must hold after conversion.
struct Expected {
    int entry;
    int16_t x, y;
    int8_t ref;
};

// Entries 11 to 35 are the left neighbours of the four block rows; 10, 18 and 26 are the top-left
// neighbours of rows 1 to 3. They need a column of their own because, between frame and field
// pairs, the row above in the left column is not the top-left neighbour.
struct LeftCase {
    const char* name;
    uint32_t addr;
    int32_t field, left_field;
    Expected e[7];  // entries 11, 19, 27, 35, 10, 18, 26
};

TEST(CavlcMbaff, LeftNeighboursFollowThePairStructure) {
    // The left pair: its top macroblock (4) has rows r with vectors (r, 2r - 3) and
    // references 1, 2 in its 8x8 rows; its bottom one (5) (10 + r, 2r - 3) and 3, -1.
    // clang-format off
    const LeftCase cases[] = {
        {"field macroblock, frame left pair: rows 0, 2 of each, references doubled, y halved",
         6, 1, 0,
         {{11, 0, -1, 2}, {19, 2, 0, 4}, {27, 10, -1, 6}, {35, 12, 0, -1},
          {10, 1, 0, 2}, {18, 3, 1, 4}, {26, 11, 0, 6}}},
        {"top frame macroblock, field left pair: the left top's rows 0, 0, 1, 1, references "
         "halved, y doubled",
         6, 0, 1,
         {{11, 0, -6, 0}, {19, 0, -6, 0}, {27, 1, -2, 0}, {35, 1, -2, 0},
          {10, 10, -6, 1}, {18, 10, -6, 1}, {26, 11, -2, 1}}},
        {"bottom frame macroblock, field left pair: rows 2, 2, 3, 3",
         7, 0, 1,
         {{11, 2, 2, 1}, {19, 2, 2, 1}, {27, 3, 6, 1}, {35, 3, 6, 1},
          {10, 12, 2, -1}, {18, 12, 2, -1}, {26, 13, 6, -1}}},
        {"bottom field macroblock, field left pair: the left bottom as it is",
         7, 1, 1,
         {{11, 10, -3, 3}, {19, 11, -1, 3}, {27, 12, 1, -1}, {35, 13, 3, -1},
          {10, 10, -3, 3}, {18, 11, -1, 3}, {26, 12, 1, -1}}},
    };
    // clang-format on
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(c.name);
        CavlcMbaff t(2, 4);
        t.m.SetPair(2, 1, c.left_field);
        t.m.SetPair(3, 1, c.field);
        // The x component names the source row, with 10 added for the bottom macroblock. The odd y
        // values show the rounding: -3 halves to -1, toward zero, and doubles to -6. An unused
        // reference of -1 must survive scaling unchanged.
        for (int r = 0; r < 4; ++r) {
            t.m.SetMotion(4, 3, r, int16_t(r), int16_t(2 * r - 3), r < 2 ? 1 : 2);
            t.m.SetMotion(5, 3, r, int16_t(10 + r), int16_t(2 * r - 3), r < 2 ? 3 : -1);
        }
        t.m.At(c.addr);
        t.reader.skip_run = -1;
        // An inter kind makes the loader fill the motion caches.
        t.reader.LoadNeighbourContext(t.ctx(), kMb16x8);
        for (const Expected& e : c.e) {
            EXPECT_EQ(t.ctx()->mv_cache[0][e.entry][0], e.x) << "entry " << e.entry;
            EXPECT_EQ(t.ctx()->mv_cache[0][e.entry][1], e.y) << "entry " << e.entry;
            EXPECT_EQ(t.ctx()->ref_idx_cache[0][e.entry], e.ref) << "entry " << e.entry;
        }
    }
}

// The expected sources are given as macroblock addresses, so a case states which member of a pair
// serves as B, C and D.
struct AboveCase {
    const char* name;
    uint32_t addr;
    int32_t field;
    int32_t above_field;  // every pair above and the left pair
    int32_t b, c, d;      // source macroblocks, -1 not available
    int d_row;
    bool halved;  // vertical components from a frame neighbour of a field macroblock
};

// The x component identifies the source block: 830 can only be address 8, row 3, column 0. This
// tells a wrong macroblock, row and column apart in a single comparison.
TEST(CavlcMbaff, AboveNeighboursFollowThePairStructure) {
    // A 3x4 frame: the current pair 4 (addresses 8, 9) under pairs 0, 1, 2, left pair 3.
    const AboveCase cases[] = {
        {"top frame macroblock: the bottoms of the pairs above", 8, 0, 0, 3, 5, 1, 3, false},
        {"top field macroblock under field pairs: their tops", 8, 1, 1, 2, 4, 0, 3, false},
        {"top field macroblock under frame pairs: their bottoms, y halved", 8, 1, 0, 3, 5, 1, 3, true},
        {"bottom field macroblock: the bottoms of the pairs above", 9, 1, 1, 3, 5, 1, 3, false},
        {"bottom frame macroblock, frame left pair: its own top, no C, D the left top's row 3",
         9, 0, 0, 8, -1, 6, 3, false},
        {"bottom frame macroblock, field left pair: D is the left bottom's row 1", 9, 0, 1, 8, -1, 7, 1,
         false},
    };
    for (const AboveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CavlcMbaff t(3, 4);
        for (uint32_t p : {0u, 1u, 2u, 3u}) t.m.SetPair(p, 1, c.above_field);
        // The current pair gets its own field flag, which decides together with above_field
        // whether vectors are converted.
        t.m.SetPair(4, 1, c.field);
        // Vector x = 100 * address + 10 * row + column, y = -3, reference 1.
        for (uint32_t a = 0; a < 10; ++a)
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    t.m.SetMotion(a, col, r, int16_t(100 * a + 10 * r + col), -3, 1);
        t.m.At(c.addr);
        t.reader.LoadNeighbourContext(t.ctx(), kMb16x8);
        // Conversion is due when the current pair and its neighbours differ in structure. Address
        // 8 is exempt in the check because it is the top of the current pair and shares its
        // structure, so its -3 stays; from a field neighbour -3 becomes -6, from a frame neighbour
        // -1.
        const bool convert = c.field != c.above_field;
        auto check = [&](int entry, int32_t src, int row, int col, bool halved) {
            SCOPED_TRACE(entry);
            if (src < 0) {
                EXPECT_EQ(t.ctx()->ref_idx_cache[0][entry], kRefUnavailable);
                return;
            }
            EXPECT_EQ(t.ctx()->mv_cache[0][entry][0], 100 * src + 10 * row + col);
            EXPECT_EQ(t.ctx()->mv_cache[0][entry][1], halved ? -1 : (convert && src != 8 ? -6 : -3));
        };
        for (int i = 0; i < 4; ++i) check(4 + i, c.b, 3, i, c.halved);
        check(8, c.c, 3, 0, c.halved);
        // D fills both entry 3 and its copy at entry 2, taken from the source's last column.
        check(3, c.d, c.d_row, 3, c.halved);
        check(2, c.d, c.d_row, 3, c.halved);
    }
}

// The two masks hold one bit per 4x4 block in decoding order, block 0 at bit 15. The left column
// is blocks 0, 2, 8 and 10.
struct IntraCase {
    const char* name;
    uint32_t addr;
    int32_t field, left_field;
    int32_t left_top_kind, left_bottom_kind;
    uint32_t constrained;
    uint32_t left, top_left;
};

// The pairs above are intra throughout, so only the left pair can clear bits. Beside a field pair,
// a frame block's four left lines alternate between both left macroblocks, so one inter member
// costs it the left edge. Its top-left sample is one line only: blocks 2, 8 and 10 look at odd
// lines, which belong to the bottom.
TEST(CavlcMbaff, ConstrainedIntraLeftAvailabilityFollowsTheRowsOfEachLeftMacroblock) {
    const IntraCase cases[] = {
        {"frame macroblock, field left pair with an inter top: no left samples, the top-left "
         "samples (odd rows, the bottom's) stay",
         6, 0, 1, kMb16x16, kMbIntra16x16, 1, 0x5F5F, 0xFFFF},
        {"frame macroblock, field left pair with an inter bottom", 6, 0, 1, kMbIntra16x16, kMb16x16, 1, 0x5F5F,
         0xDF5F},
        {"field macroblock, frame left pair with an inter top: blocks 0, 2 lose the left, "
         "blocks 2 and 8 the top-left",
         6, 1, 0, kMb16x16, kMbIntra16x16, 1, 0x5FFF, 0xDF7F},
        {"field macroblock, frame left pair with an inter bottom: blocks 8, 10 lose the left, "
         "block 10 the top-left",
         6, 1, 0, kMbIntra16x16, kMb16x16, 1, 0xFF5F, 0xFFDF},
        {"same structure, inter left", 7, 1, 1, kMbIntra16x16, kMb16x16, 1, 0x5F5F, 0xDF5F},
        {"without constrained intra prediction inter neighbours serve", 6, 0, 1, kMb16x16, kMb16x16, 0, 0xFFFF,
         0xFFFF},
    };
    for (const IntraCase& c : cases) {
        SCOPED_TRACE(c.name);
        CavlcMbaff t(2, 4);
        t.m.f.pps.constrained_intra_pred_flag = c.constrained;
        t.m.SetPair(0, 1, 0, kMbIntra16x16, kMbIntra16x16);  // above-left
        t.m.SetPair(1, 1, 0, kMbIntra16x16, kMbIntra16x16);  // above
        t.m.SetPair(2, 1, c.left_field, c.left_top_kind, c.left_bottom_kind);
        t.m.SetPair(3, 1, c.field, kMbIntra16x16, kMbIntra16x16);
        t.m.At(c.addr);
        t.reader.LoadNeighbourContext(t.ctx(), kMbIntra4x4);
        const MbCache* cache = t.ctx()->mb_cache[0];
        EXPECT_EQ(cache->intra_avail[kAvailLeft], c.left);
        EXPECT_EQ(cache->intra_avail[kAvailTopLeft], c.top_left);
        // Stays full because the pair above is intra, which also shows that the left pair's losses
        // do not leak into the top mask.
        EXPECT_EQ(cache->intra_avail[kAvailTop], 0xFFFFu);
    }
}

// The left records hold distinct numbers, 0 to 12 for address 4 and 20 to 32 for address 5, so a
// cache value names its source. A field macroblock takes rows 0 and 2 of both frame macroblocks:
// 0, 2, 20 and 22.
TEST(CavlcMbaff, CountsAndIntraModesComeFromTheLeftRowsOfEachHalf) {
    CavlcMbaff t(2, 4);
    t.m.SetPair(2, 1, 0, kMbIntra4x4, kMbIntra4x4);
    t.m.SetPair(3, 1, 1, kMbIntra4x4, kMbIntra4x4);
    for (uint32_t a : {4u, 5u}) {
        // A count record is 16 bytes per macroblock and a mode record 8. Counts 0 to 3 are the
        // right luma column; 7 and 10 are the first rows of the right Cb and Cr columns.
        uint8_t* nnz = t.ctx()->nnz_records + 16 * a;
        int8_t* modes = reinterpret_cast<int8_t*>(t.ctx()->intra_mode_records) + 8 * a;
        for (int i = 0; i < 13; ++i) nnz[i] = uint8_t(20 * (a - 4) + i);
        for (int i = 0; i < 4; ++i) modes[i] = int8_t(4 * (a - 4) + i);
    }
    t.m.At(6);  // field macroblock, frame left pair
    t.reader.LoadNeighbourContext(t.ctx(), kMbIntra4x4);
    const uint8_t* n = t.ctx()->nnz_cache;
    EXPECT_EQ(n[11], 0);
    EXPECT_EQ(n[19], 2);
    EXPECT_EQ(n[27], 20);
    EXPECT_EQ(n[35], 22);
    EXPECT_EQ(n[8], 7) << "Cb from the left top's row 0";
    EXPECT_EQ(n[16], 27) << "Cb from the left bottom's row 0";
    EXPECT_EQ(n[32], 10);
    EXPECT_EQ(n[40], 30);
    const int8_t* modes = t.ctx()->mb_cache[0]->intra_mode_cache;
    // Modes follow the luma rows: 0 and 2 from address 4, then 4 and 6 from address 5, whose
    // record starts at 4.
    EXPECT_EQ(modes[11], 0);
    EXPECT_EQ(modes[19], 2);
    EXPECT_EQ(modes[27], 4);
    EXPECT_EQ(modes[35], 6);
}

// The same index 5 is written twice. A field macroblock doubles the active count from 3 to 6 and
// accepts it; a frame macroblock keeps 3 and has to fail.
TEST(CavlcMbaff, FieldMacroblocksIndexTwiceAsManyReferences) {
    CavlcMbaff t(1, 2);
    DecoderThreadContext* ctx = t.ctx();
    ctx->num_ref_idx_active[0] = 3;
    // Six pictures serve as the frame list and as both field lists: the active count
    // decides what an index may reach.
    std::vector<TestPicture*> fields;
    // The context stores plain pointers to these arrays, so they must outlive the parses. Entries
    // past the sixth stay null.
    std::vector<PictureRecord*> top_list(kRefListCapacity, nullptr), bottom_list(kRefListCapacity, nullptr);
    for (int i = 0; i < 6; ++i) {
        fields.push_back(t.m.f.AddRef(0, 10 + i));
        top_list[size_t(i)] = bottom_list[size_t(i)] = &fields.back()->rec;
    }
    ctx->ref_lists[2] = top_list.data();
    ctx->ref_lists[4] = bottom_list.data();
    ctx->ref_list_counts[2] = ctx->ref_list_counts[4] = 6;
    for (int field : {1, 0}) {
        SCOPED_TRACE(field ? "field macroblock: index 5 of 6" : "frame macroblock: index 5 of 3");
        // mb_skip_run 0, the field flag, P_L0_16x16, ref_idx_l0 5, mvd (0, 0), cbp 0.
        t.m.f.SetBits(BitWriter().Ue(0).Bit(uint32_t(field)).Ue(0).Ue(5).Se(0).Se(0).Ue(0).Trailing().bytes());
        // The reader has to start afresh on the new bits in each round, before the macroblock is
        // selected and parsed.
        t.reader.StartSliceData(ctx);
        t.m.At(0);
        ctx->num_dec_mb = 0;
        const int32_t r = ParseMacroblock_Mbaff(t.decoder.active_sps, ctx);
        if (field) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(ctx->num_ref_idx_active[0], 6) << "left doubled for the loop to halve";
            EXPECT_EQ(t.m.f.current->Ref(0, 0, 0), 5);
            // The stored picture id shows that index 5 was looked up in the field list and not
            // merely accepted.
            EXPECT_EQ(t.m.f.current->rec.ref_pic_id_rows[0][0][0], fields[5]->rec.id_key);
            // Halves the count as the slice loop would. Left at 6, it would let the frame
            // macroblock of the next round reach index 5.
            ctx->num_ref_idx_active[0] >>= 1;
        } else {
            EXPECT_EQ(r, kMbParseError);
        }
    }
}

// The second argument selects how much is checked: with 1 the gaps in the field lists do not
// matter, with 3 they do. Faults are put in one at a time, so each result has a single cause.
TEST(CavlcMbaff, ListChecksCoverTheFieldLists) {
    MbaffFixture m(1, 2);
    DecoderThreadContext* ctx = m.ctx();
    TestPicture* ref = m.f.AddRef(0, 4);
    std::vector<PictureRecord*> top(kRefListCapacity, nullptr), bottom(kRefListCapacity, nullptr);
    ctx->ref_lists[2] = top.data();
    ctx->ref_lists[4] = bottom.data();
    // Both field lists claim two entries but have one, leaving top[1] and bottom[0] null.
    top[0] = bottom[1] = &ref->rec;
    ctx->ref_list_counts[2] = ctx->ref_list_counts[4] = 2;
    EXPECT_TRUE(ListsUsable(ctx, 1));
    EXPECT_FALSE(ListsUsable(ctx, 3)) << "a null field of a frame in the list";
    top[1] = bottom[0] = &ref->rec;
    EXPECT_TRUE(ListsUsable(ctx, 3));
    ctx->ref_list_counts[4] = 0;
    EXPECT_FALSE(ListsUsable(ctx, 3)) << "an empty field list";
    // The bottom field list is still empty here, so a true result can only come from the slice
    // kind.
    ctx->slice_kind = kSliceI;
    EXPECT_TRUE(ListsUsable(ctx, 3)) << "I slices need no list";
}

}  // namespace
