// The CABAC reader's neighbour loading: coded-block flags and coded_block_pattern words
// of the context increments (clause 9.3.3.1.1), intra availability and mode
// predictors, and the motion, mvd and direct caches of inter macroblocks.
#include <gtest/gtest.h>

#include <cstring>

#include "support/mb_context_fixture.h"
#include "syntax/syntax_reader_cabac.h"

namespace {

// Address 4 is the one macroblock of the 3x3 picture whose A, B, C and D all lie inside it, so a
// test removes a neighbour just by leaving it out of the slice. The tests place records around the
// current macroblock, run a loader once and read the caches straight from the context.
constexpr uint32_t kCenter = 4;  // (1, 1) of a 3x3 picture: A 3, B 1, C 2, D 0

// The reader gets no kernel table because the tests call nothing but its neighbour loaders and
// decode no residual. Expected values come from records that a test writes itself, before or after
// Place().
struct LoaderFixture {
    LoaderFixture() : f(3, 3), reader(nullptr) {}
    MbContextFixture f;
    H264SyntaxReader_cabac reader;

    // Makes the given neighbours of addr decoded in the current slice with their kinds
    // (-1: not in the slice) and addr the current macroblock of kind `kind`.
    MbRecord* Place(uint32_t addr, int32_t kind, int32_t ka, int32_t kb, int32_t kc, int32_t kd) {
        const uint32_t w = 3;
        const int32_t kinds[4] = {ka, kb, kc, kd};
        // The subtraction wraps for a neighbour above or left of the picture, so callers must pass
        // -1 for it. The same goes for C in the last column: for address 5 the formula gives 5 - 3
        // + 1 = 3, which is the first macroblock of the same row.
        const int32_t at[4] = {int32_t(addr) - 1, int32_t(addr - w), int32_t(addr - w + 1),
                               int32_t(addr - w - 1)};
        for (int n = 0; n < 4; ++n)
            if (kinds[n] >= 0) f.MarkDecoded(uint32_t(at[n]), kinds[n]);
        MbRecord* mb = f.At(addr);
        mb->mb_kind = kind;
        mb->not_skipped = 1;
        mb->left_available = ka >= 0;
        mb->top_available = kb >= 0;
        // Flag and pointer have to agree: a neighbour outside the slice is both unavailable and
        // null.
        mb->left_record = ka >= 0 ? &f.ctx->mb_records[addr - 1] : nullptr;
        mb->top_record = kb >= 0 ? &f.ctx->mb_records[addr - w] : nullptr;
        // The slice map has one spare entry after each row, so its stride is w + 1: address 4 is
        // entry 5 and address 5 is entry 6. One row up and one to the right of entry 6 is 6 - 4 +
        // 1 = 3, the spare entry of row 0.
        f.ctx->slice_map[addr + addr / w] = SliceMapEntry(f.ctx->slice_number);
        return mb;
    }
    MbRecord& Rec(uint32_t addr) { return f.ctx->mb_records[addr]; }
};

// x passes through uint16_t so that a negative value does not spread its sign into y: (-2, 20)
// becomes 0x0014FFFE.
int32_t Packed(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

enum class Nb { kMissing,
                kPcm,
                kSkipped,
                kCoded };

// All four neighbours share one state per case, so the top and left words must come out equal. An
// intra macroblock goes through the intra loader and an inter one through the general loader.
TEST(CabacNeighbours, CodedBlockFlagsAndPatternWordsFollowClause9_3_3_1_1) {
    struct Case {
        const char* name;
        bool intra;
        Nb nb;
        uint8_t top[8];   // entries 4, 5, 6, 7, 1, 2, 25, 26
        uint8_t left[8];  // entries 11, 19, 27, 35, 8, 16, 32, 40
        uint32_t word;    // neighbour_cbp_top and _left
    };
    // Coded neighbours: luma blocks 1, 3, 4, 6, 9, 11, 12, 14 and chroma AC blocks 17, 18, 21,
    // 22 carry coefficients; coded_block_pattern luma 1011, chroma 2, Cb DC coded.
    constexpr uint32_t kMask = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 9) |
                               (1u << 11) | (1u << 12) | (1u << 14) | (1u << 17) | (1u << 18) |
                               (1u << 21) | (1u << 22);
    // The expected word has the four luma bits inverted, because a neighbour raises the
    // coded_block_pattern increment when its 8x8 block is not coded: 0xAB ^ 15 = 0xA4. A skipped
    // neighbour thus gives 15, while a missing one leaves the luma bits 0.
    constexpr int32_t kCbp = 0x2B | 0x80;
    // clang-format off
    const Case cases[] = {
        {"missing, intra macroblock: coded", true, Nb::kMissing, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 0x1C0},
        {"missing, inter macroblock: not coded", false, Nb::kMissing, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"I_PCM: coded everywhere", false, Nb::kPcm, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 0x1E0},
        {"skipped: nothing coded", true, Nb::kSkipped, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 15},
        {"coded: its edge blocks", false, Nb::kCoded, {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 0},
         uint32_t(kCbp) ^ 15u},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFixture t;
        // Skipped and coded neighbours get the same kind; only the mask and the pattern written
        // below tell them apart.
        const int32_t nk = c.nb == Nb::kMissing ? -1 : (c.nb == Nb::kPcm ? kMbPcm : kMb16x16);
        const int32_t kind = c.intra ? kMbIntra16x16 : kMb16x16;
        for (uint32_t n : {0u, 1u, 2u, 3u}) {
            MbRecord& r = t.Rec(n);
            // Mask bits are in raster order. Of the bits in kMask, 12 and 14 lie in B's bottom row
            // and 3 and 11 in A's right column, giving 1, 0, 1, 0 on both edges. Bits 1, 4, 6 and
            // 9 touch neither edge and would show a wrong row or column.
            r.coded_4x4_mask = c.nb == Nb::kPcm ? 0xFFFFFFFFu : (c.nb == Nb::kCoded ? kMask : 0);
            r.coded_block_pattern = c.nb == Nb::kPcm ? kCabacCbpPcm : (c.nb == Nb::kCoded ? kCbp : 0);
        }
        t.Place(kCenter, kind, nk, nk, nk, nk);
        if (c.intra)
            t.reader.LoadNeighbourContextIntra(t.f.ctx, kind);
        else
            t.reader.LoadNeighbourContext(t.f.ctx, kind);
        const uint8_t* f = t.f.ctx->nnz_cache;
        // The cache is a grid eight entries wide. Luma has its top neighbours at 4 to 7 and its
        // left ones at 11, 19, 27 and 35; the two chroma blocks use the columns before it.
        const int top_at[8] = {4, 5, 6, 7, 1, 2, 25, 26};
        const int left_at[8] = {11, 19, 27, 35, 8, 16, 32, 40};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(f[top_at[i]], c.top[i]) << "entry " << top_at[i];
            EXPECT_EQ(f[left_at[i]], c.left[i]) << "entry " << left_at[i];
        }
        EXPECT_EQ(t.f.ctx->neighbour_cbp_top, c.word);
        EXPECT_EQ(t.f.ctx->neighbour_cbp_left, c.word);
    }
}

// The caches are filled with values that a load would replace, so finding them intact proves the
// loader returned without touching flags or pattern words. The not_skipped flag is cleared after
// Place(), which sets it.
TEST(CabacNeighbours, SkippedMacroblockLoadsNoFlags) {
    LoaderFixture t;
    MbRecord* mb = t.Place(kCenter, kMbSkipDirect, kMbPcm, kMbPcm, kMbPcm, kMbPcm);
    mb->not_skipped = 0;
    std::memset(t.f.ctx->nnz_cache, 7, sizeof(t.f.ctx->nnz_cache));
    t.f.ctx->neighbour_cbp_top = t.f.ctx->neighbour_cbp_left = 0x5A5A;
    t.reader.LoadNeighbourContext(t.f.ctx, kMbSkipDirect);
    for (uint8_t v : t.f.ctx->nnz_cache) EXPECT_EQ(v, 7);
    EXPECT_EQ(t.f.ctx->neighbour_cbp_top, 0x5A5Au);
    EXPECT_EQ(t.f.ctx->neighbour_cbp_left, 0x5A5Au);
}

// The first half checks where motion, mvd and direct flags of present neighbours land, the second
// what replaces a missing A and D. Address 5 starts at 4x4 position (8, 4), so B is read at y 3, A
// at x 7 and D at (7, 3).
TEST(CabacNeighbours, MotionCachesOfNeighboursInAndOutOfTheSlice) {
    // The last macroblock of the middle row: C lies beyond the picture.
    constexpr uint32_t kLast = 5;  // (2, 1): A 4, B 2, D 1
    LoaderFixture t;
    DecoderThreadContext* ctx = t.f.ctx;
    TestPicture& pic = *t.f.current;
    // Neighbour motion around (8..11, 4..7) in 4x4 units.
    for (int i = 0; i < 4; ++i) pic.SetMotion(0, 8 + i, 3, int16_t(10 + i), -1, int8_t(i < 2 ? 1 : 2), 0);
    for (int j = 0; j < 4; ++j) pic.SetMotion(0, 7, 4 + j, -2, int16_t(20 + j), int8_t(j < 2 ? 3 : 0), 0);
    pic.SetMotion(0, 7, 3, 99, 98, 4, 0);
    // A macroblock keeps seven edge mvds: pairs 0 to 3 run down its right column and 4 to 6 along
    // its bottom row, whose last column is pair 3 again. Values from 100 belong to B and from 200
    // to A, so a mix-up is visible.
    for (int p = 0; p < 7; ++p) {
        ctx->mvd_edge_l0[2][p] = Packed(int16_t(100 + p), 1);
        ctx->mvd_edge_l0[4][p] = Packed(int16_t(200 + p), 2);
    }
    t.Rec(2).part_kind[2] = kMbSkipDirect;  // B's bottom-left quadrant was direct
    t.Rec(2).part_kind[3] = kMbSub8x8;
    // Only A's right quadrants, 1 and 3, border the current macroblock. With 3 direct and 1 not,
    // entries 11 and 19 must read 0 and entries 27 and 35 must read 1.
    t.Rec(4).part_kind[1] = kMbSub8x4;
    t.Rec(4).part_kind[3] = kMbSkipDirect;
    ctx->slice_kind = kSliceB;
    MbRecord* mb = t.Place(kLast, kMb8x8, kMb8x8, kMb8x8, -1, kMb16x16);
    // List 0 has to be used by a partition, or its motion would not be loaded.
    std::memset(mb->pred_flags, kPredL0, 4);
    t.reader.LoadNeighbourContext(ctx, kMb8x8);

    const int8_t* ref = ctx->ref_idx_cache[0];
    auto mv = [&](int e) { return Packed(ctx->mv_cache[0][e][0], ctx->mv_cache[0][e][1]); };
    auto mvd = [&](int e) { return Packed(ctx->mvd_cache[0][e][0], ctx->mvd_cache[0][e][1]); };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mv(4 + i), Packed(int16_t(10 + i), -1));
        EXPECT_EQ(ref[4 + i], i < 2 ? 1 : 2);
    }
    EXPECT_EQ(mvd(4), Packed(104, 1));
    EXPECT_EQ(mvd(5), Packed(105, 1));
    EXPECT_EQ(mvd(6), Packed(106, 1));
    EXPECT_EQ(mvd(7), Packed(103, 1)) << "pair 3 doubles as the last bottom column";
    const int left[4] = {11, 19, 27, 35};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(mv(left[j]), Packed(-2, int16_t(20 + j)));
        EXPECT_EQ(ref[left[j]], j < 2 ? 3 : 0);
        EXPECT_EQ(mvd(left[j]), Packed(int16_t(200 + j), 2));
    }
    // Column 2 repeats column 3 for the top-left neighbours of the left-column blocks.
    EXPECT_EQ(mv(10), mv(11));
    EXPECT_EQ(mv(18), mv(19));
    EXPECT_EQ(mv(26), mv(27));
    EXPECT_EQ(mv(2), Packed(99, 98));
    EXPECT_EQ(ref[3], 4);
    EXPECT_EQ(ref[8], kRefUnavailable) << "no top-right neighbour in the last column";
    EXPECT_EQ(mv(8), 0);
    // These entries are the top-right neighbours of blocks decoded before them or lie right of the
    // macroblock. Block entry 21 looks at 21 - 8 + 1 = 14, which belongs to the next 8x8 block;
    // entry 23 looks at 16, outside.
    for (int e : {14, 16, 24, 30, 32}) EXPECT_EQ(ref[e], kRefUnavailable) << e;
    const int8_t* direct = ctx->direct_cache;
    EXPECT_EQ(direct[4], 1);
    EXPECT_EQ(direct[5], 1);
    EXPECT_EQ(direct[6], 0);
    EXPECT_EQ(direct[7], 0);
    EXPECT_EQ(direct[11], 0);
    EXPECT_EQ(direct[19], 0);
    EXPECT_EQ(direct[27], 1);
    EXPECT_EQ(direct[35], 1);

    // The first macroblock of a slice in the middle of a row: A is another slice's.
    LoaderFixture u;
    // The slice number must change before Place(), which stamps it on the current macroblock's map
    // entry.
    u.f.ctx->slice_number = 2;
    u.Place(kCenter, kMb16x8, -1, kMb16x16, kMb16x16, -1);
    u.reader.LoadNeighbourContext(u.f.ctx, kMb16x8);
    for (int e : {3, 2, 11, 10, 18, 19, 26, 27, 35}) {
        EXPECT_EQ(u.f.ctx->ref_idx_cache[0][e], kRefUnavailable) << e;
        EXPECT_EQ(u.f.ctx->mv_cache[0][e][0] | u.f.ctx->mv_cache[0][e][1], 0) << e;
    }
    for (int e : {11, 19, 27, 35}) EXPECT_EQ(u.f.ctx->mvd_cache[0][e][0] | u.f.ctx->mvd_cache[0][e][1], 0);
}

// Both lists start filled with 5. List 0 must keep it throughout, while list 1 must lose it, which
// shows that the loader did run.
TEST(CabacNeighbours, ListsNoPartitionUsesAreNotLoaded) {
    LoaderFixture t;
    DecoderThreadContext* ctx = t.f.ctx;
    ctx->slice_kind = kSliceB;
    MbRecord* mb = t.Place(kCenter, kMb16x16, kMb16x16, kMb16x16, kMb16x16, kMb16x16);
    std::memset(mb->pred_flags, kPredL1, 4);  // B_L1_16x16
    std::memset(ctx->ref_idx_cache, 5, sizeof(ctx->ref_idx_cache));
    t.reader.LoadNeighbourContext(ctx, kMb16x16);
    for (int e = 0; e < kCacheEntries; ++e) EXPECT_EQ(ctx->ref_idx_cache[0][e], 5) << e;
    EXPECT_EQ(ctx->ref_idx_cache[1][kCacheA], kRefUnused) << "the picture's reset value";
    EXPECT_EQ(ctx->ref_idx_cache[1][kCacheB], kRefUnused);
}

// Two parts: an inter B and D with the constraint off and on, then a macroblock with B as its only
// neighbour.
TEST(CabacNeighbours, IntraPredictorsAndAvailabilityUnderConstrainedIntraPrediction) {
    for (uint32_t constrained : {0u, 1u}) {
        SCOPED_TRACE(constrained);
        LoaderFixture t;
        DecoderThreadContext* ctx = t.f.ctx;
        t.f.pps.constrained_intra_pred_flag = constrained;
        // Mode records take 8 bytes per macroblock and follow the layout of the edge mvds: bytes 0
        // to 3 down the right column, 4 to 6 along the bottom row. As A, modes 1 to 4 appear in
        // order at 11, 19, 27 and 35.
        int8_t* modes_a = reinterpret_cast<int8_t*>(ctx->intra_mode_records) + 8 * (kCenter - 1);
        for (int i = 0; i < 7; ++i) modes_a[i] = int8_t(i + 1);
        // B inter, A I_NxN, C I_16x16, D inter.
        t.Place(kCenter, kMbIntra4x4, kMbIntra4x4, kMb16x16, kMbIntra16x16, kMb8x8);
        t.reader.LoadNeighbourContext(ctx, kMbIntra4x4);
        const MbCache* c = ctx->mb_cache[0];
        // An inter neighbour predicts mode 2 (DC), but under constrained intra prediction it
        // counts as missing, which is -1.
        const int8_t top = constrained ? -1 : 2;
        for (int e = 4; e < 8; ++e) EXPECT_EQ(c->intra_mode_cache[e], top) << e;
        EXPECT_EQ(c->intra_mode_cache[11], 1);
        EXPECT_EQ(c->intra_mode_cache[19], 2);
        EXPECT_EQ(c->intra_mode_cache[27], 3);
        EXPECT_EQ(c->intra_mode_cache[35], 4);
        // Bit 15 - k stands for 4x4 block k in decoding order. An unusable B clears blocks 0, 1, 4
        // and 5 of the top row: 0xFFFF - 0xCC00 = 0x33FF.
        EXPECT_EQ(c->intra_avail[kAvailTop], constrained ? 0x33FFu : 0xFFFFu);
        // Blocks 3, 7, 11, 13 and 15 have no top-right neighbour in any case, hence 0xEEEA. Losing
        // B clears 0, 1 and 4 as well; block 5 depends on C, which is intra here, and stays.
        EXPECT_EQ(c->intra_avail[kAvailTopRight], constrained ? 0x26EAu : 0xEEEAu);
        // 0xB3FF drops blocks 1, 4 and 5 for B, and 0x7FFF drops block 0 for D.
        EXPECT_EQ(c->intra_avail[kAvailTopLeft], constrained ? 0xB3FFu & 0x7FFFu : 0xFFFFu);
        EXPECT_EQ(c->intra_avail[kAvailLeft], 0xFFFFu);
    }
    // An I_NxN neighbour above gives its bottom row; the last block comes from byte 3.
    LoaderFixture t;
    int8_t* modes_b = reinterpret_cast<int8_t*>(t.f.ctx->intra_mode_records) + 8 * (kCenter - 3);
    for (int i = 0; i < 7; ++i) modes_b[i] = int8_t(i + 1);
    t.Place(kCenter, kMbIntra4x4, -1, kMbIntra8x8, -1, -1);
    t.reader.LoadNeighbourContextIntra(t.f.ctx, kMbIntra4x4);
    const MbCache* c = t.f.ctx->mb_cache[0];
    EXPECT_EQ(c->intra_mode_cache[4], 5);
    EXPECT_EQ(c->intra_mode_cache[5], 6);
    EXPECT_EQ(c->intra_mode_cache[6], 7);
    EXPECT_EQ(c->intra_mode_cache[7], 4);
    EXPECT_EQ(c->intra_mode_cache[11], -1);
    EXPECT_EQ(c->intra_avail[kAvailLeft], 0x5F5Fu);
    // 0xDF5F drops blocks 2, 8 and 10 for the missing A, and 0x7FFF drops block 0 for the missing
    // D.
    EXPECT_EQ(c->intra_avail[kAvailTopLeft], 0xFFFFu & 0xDF5Fu & 0x7FFFu);
    EXPECT_EQ(c->intra_avail[kAvailTopRight], 0xEEEAu & 0xFBFFu);
}

}  // namespace
