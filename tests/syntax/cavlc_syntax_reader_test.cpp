// The CAVLC syntax reader's steps of macroblock_layer(): skip runs, mb_type and
// sub_mb_type, reference indices, motion vectors, intra modes and I_PCM, on bits
// written for each case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/bit_writer.h"
#include "support/mb_context_fixture.h"
#include "syntax/mb_parse.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

// Runs single parse steps of the reader on hand-written bits and compares the return code, the
// stored fields and often the bit position, which shows codes read twice or left unread. Each test
// builds its own small picture through the fixture, then sets by hand what earlier steps would
// have left, such as the macroblock's kind, partition kinds and prediction flags. Steps that
// predict from neighbours need LoadNeighbourContext first, and reference indices are read before
// motion vector differences. Expected vectors are compared as one 32-bit word, x in the low half
// and y in the high half, with a cast that stops a negative x spilling into y.
int32_t Packed(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

struct ReaderFixture {
    explicit ReaderFixture(int w = 2, int h = 2) : f(w, h), reader(nullptr) {
        f.ctx->syntax_reader = &reader;
    }
    // Members are destroyed in reverse order, so the reader goes before f. Clearing the pointer
    // here keeps the context from holding a dead reader while f is torn down.
    ~ReaderFixture() { f.ctx->syntax_reader = nullptr; }
    MbContextFixture f;
    H264SyntaxReader_cavlc reader;
    StreamReader* rd() { return &f.reader; }
};

TEST(CavlcSyntaxReader, SkipRunsCountDownBeforeTheNextMbType) {
    ReaderFixture t(2, 2);
    // Run 2 covers addresses 0 and 1, mb_type 0 belongs to address 2, then run 0 and mb_type 3
    // both belong to address 3.
    t.f.SetBits(BitWriter().Ue(2).Ue(0).Ue(0).Ue(3).Trailing().bytes());
    int results[4];
    for (int a = 0; a < 4; ++a) {
        // The count of decoded macroblocks has to advance with the address, because a new run is
        // checked against the macroblocks still left in the picture.
        t.f.ctx->num_dec_mb = a;
        results[a] = t.reader.ReadMbTypeAndSkip(t.f.ctx, t.f.At(uint32_t(a)), t.rd());
        if (a == 0) {
            EXPECT_TRUE(t.reader.HasPendingSkip());
        } else if (a == 1) {
            EXPECT_FALSE(t.reader.HasPendingSkip()) << "the last skipped macroblock";
        }
    }
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 0) << "the run's successor reads mb_type without a new run";
    EXPECT_EQ(t.f.ctx->mb_records[2].mb_kind, 1) << "P mb_type 0 is stored as 1";
    EXPECT_EQ(results[3], 0) << "mb_skip_run 0 falls through to mb_type";
    EXPECT_EQ(t.f.ctx->mb_records[3].mb_kind, 4);
}

TEST(CavlcSyntaxReader, SkipRunBeyondThePictureIsRefused) {
    // With nothing decoded, a 2x2 picture has room for exactly four skipped macroblocks: 4 is the
    // largest run accepted and 5 the first refused.
    for (uint32_t run : {4u, 5u}) {
        ReaderFixture t(2, 2);
        t.f.SetBits(BitWriter().Ue(run).Trailing().bytes());
        t.f.ctx->num_dec_mb = 0;
        const int r = t.reader.ReadMbTypeAndSkip(t.f.ctx, t.f.At(0), t.rd());
        EXPECT_EQ(r, run <= 4 ? 1 : kMbParseError) << run;
    }
}

// A run's code is looked at on every macroblock but taken only when a run is due; codes
// above 15 bits (runs from 255) and a long code after the run, met while none is due,
// go the reader's own way.
TEST(CavlcSyntaxReader, LongSkipRunsAndTheCodesAfterThem) {
    // Run 254 is written as 255, eight significant bits behind seven zeros, so 15 bits in all; run
    // 255 needs nine behind eight, 17 bits. An mb_type of 300 also takes 17 bits and puts the long
    // code after the run instead.
    struct Case {
        uint32_t run, mb_type;
    } cases[] = {{254, 3}, {255, 3}, {300, 3}, {3, 300}, {0, 300}};
    for (const Case& c : cases) {
        // 400 macroblocks, so that even a run of 300 fits and leaves a macroblock to carry the
        // mb_type.
        ReaderFixture t(20, 20);
        t.f.SetBits(BitWriter().Ue(c.run).Ue(c.mb_type).Trailing().bytes());
        const std::string what = "run " + std::to_string(c.run) + " mb_type " + std::to_string(c.mb_type);
        for (uint32_t a = 0; a < c.run; ++a) {
            t.f.ctx->num_dec_mb = int32_t(a);
            ASSERT_EQ(t.reader.ReadMbTypeAndSkip(t.f.ctx, t.f.At(a), t.rd()), 1) << what << " at " << a;
        }
        t.f.ctx->num_dec_mb = int32_t(c.run);
        const int r = t.reader.ReadMbTypeAndSkip(t.f.ctx, t.f.At(c.run), t.rd());
        // The last mb_type of a P slice is 30: five inter types, then the 26 intra types from 5
        // on. The oversized code must fail here, on its own macroblock, and not during the skipped
        // ones that precede it.
        if (c.mb_type > 30) {
            EXPECT_EQ(r, kMbParseError) << what;
            continue;
        }
        EXPECT_EQ(r, 0) << what;
        EXPECT_EQ(t.f.ctx->mb_records[c.run].mb_kind, int32_t(c.mb_type + 1)) << what;
        // The expected position leaves out the trailing bits. A run consumed once per skipped
        // macroblock, or a code peeked at and then skipped twice, would move the reader past it.
        EXPECT_EQ(ExpGolomb_Parser::Position(t.rd()), int64_t(BitWriter().Ue(c.run).Ue(c.mb_type).BitCount()))
            << what << ": the run and mb_type read once";
    }
}

// Return value 1 with pattern 0 means skipped; return value 0 with kind 0 and pattern 1 means
// direct prediction with more syntax to follow. The non-zero pattern is the mark that separates
// the two.
TEST(CavlcSyntaxReader, BDirectIsMarkedApartFromBSkip) {
    ReaderFixture t(2, 1);
    t.f.ctx->slice_kind = kSliceB;
    t.f.SetBits(BitWriter().Ue(1).Ue(0).Trailing().bytes());
    MbRecord* skip = t.f.At(0);
    EXPECT_EQ(t.reader.ReadMbTypeAndSkip(t.f.ctx, skip, t.rd()), 1);
    EXPECT_EQ(skip->coded_block_pattern, 0);
    t.f.ctx->num_dec_mb = 1;
    MbRecord* direct = t.f.At(1);
    EXPECT_EQ(t.reader.ReadMbTypeAndSkip(t.f.ctx, direct, t.rd()), 0);
    EXPECT_EQ(direct->mb_kind, 0);
    EXPECT_EQ(direct->coded_block_pattern, 1);
}

TEST(CavlcSyntaxReader, MbTypesBeyondTheirTablesAreRefused) {
    for (auto [kind, value] : {std::pair{kSliceI, 26u}, {kSliceP, 31u}, {kSliceB, 49u}}) {
        ReaderFixture t(1, 1);
        t.f.ctx->slice_kind = kind;
        BitWriter w;
        if (kind != kSliceI) w.Ue(0);
        t.f.SetBits(w.Ue(value).Trailing().bytes());
        EXPECT_EQ(t.reader.ReadMbTypeAndSkip(t.f.ctx, t.f.At(0), t.rd()), kMbParseError) << kind;
    }
}

TEST(CavlcSyntaxReader, SubMbTypes) {
    {
        ReaderFixture t;
        t.f.SetBits(BitWriter().Ue(0).Ue(1).Ue(2).Ue(3).Trailing().bytes());
        MbRecord* mb = t.f.At(0);
        ASSERT_EQ(t.reader.ReadSubMbTypes(t.f.ctx, mb, t.rd()), 0);
        for (int q = 0; q < 4; ++q) {
            // Relies on the four P sub-partition kinds being consecutive constants in the order of
            // their code numbers.
            EXPECT_EQ(mb->part_kind[q], kMbSub8x8 + q);
            EXPECT_EQ(mb->pred_flags[q], kPredL0);
        }
    }
    {
        ReaderFixture t;
        t.f.ctx->slice_kind = kSliceB;
        // B sub types 0, 3, 10 and 12: direct, bi-predicted 8x8, list 0 4x4 and bi-predicted 4x4.
        // Direct is flagged for both lists as well, hence the first 3 below.
        t.f.SetBits(BitWriter().Ue(0).Ue(3).Ue(10).Ue(12).Trailing().bytes());
        MbRecord* mb = t.f.At(0);
        ASSERT_EQ(t.reader.ReadSubMbTypes(t.f.ctx, mb, t.rd()), 0);
        const uint8_t kinds[4] = {kMbSkipDirect, kMbSub8x8, kMbSub4x4, kMbSub4x4};
        const uint8_t lists[4] = {3, 3, 1, 3};
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(mb->part_kind[q], kinds[q]);
            EXPECT_EQ(mb->pred_flags[q], lists[q]);
        }
    }
    // 4 and 13 are the first values past the P and B tables. They stand in the second quadrant,
    // after a valid one, so the check has to cover more than the first code read.
    for (auto [kind, value] : {std::pair{kSliceP, 4u}, {kSliceB, 13u}}) {
        ReaderFixture t;
        t.f.ctx->slice_kind = kind;
        t.f.SetBits(BitWriter().Ue(0).Ue(value).Ue(0).Ue(0).Trailing().bytes());
        EXPECT_EQ(t.reader.ReadSubMbTypes(t.f.ctx, t.f.At(0), t.rd()), kMbParseError) << kind;
    }
}

struct RefIdxCase {
    const char* what;
    // The number of active indices bounds what may be coded, while entries is how many pictures
    // the list holds. They differ in one case, where index 4 lies inside a list of five but is
    // refused because three are active.
    int32_t active, entries;
    uint32_t p8x8_ref0;
    std::vector<int> bits;  // -1: ue(2) follows; else single bits; ue values as {-100 - v}
    int32_t kind;
    int expected;  // index in every partition, or kMbParseError
    int64_t bits_read;
};

TEST(CavlcSyntaxReader, ReferenceIndicesByActiveCount) {
    // clang-format off
    const std::vector<RefIdxCase> cases = {
        {"one active: nothing read", 1, 1, 0, {}, kMb16x16, 0, 0},
        {"two active: one inverted bit", 2, 2, 0, {0}, kMb16x16, 1, 1},
        {"two active: bit 1 gives 0", 2, 2, 0, {1}, kMb16x16, 0, 1},
        {"three active: ue(v)", 3, 3, 0, {-102, -102}, kMb16x8, 2, 6},
        {"index at the list's end", 3, 3, 0, {-103}, kMb16x16, kMbParseError, -1},
        {"index inside the list, beyond the active count", 3, 5, 0, {-104}, kMb16x16,
         kMbParseError, -1},
        {"P_8x8ref0 reads no index", 3, 3, 1, {}, kMb8x8, 0, 0},
    };
    // clang-format on
    for (const RefIdxCase& c : cases) {
        ReaderFixture t;
        for (int i = 0; i < c.entries; ++i) t.f.AddRef(0, 2 * (i + 1));
        t.f.ctx->num_ref_idx_active[0] = c.active;
        t.f.ctx->p8x8_ref0 = c.p8x8_ref0;
        BitWriter w;
        for (int b : c.bits) {
            // Entry -102 writes ue(2), the three bits 011, so the two partitions of the 16x8 case
            // take 6 bits.
            if (b <= -100) w.Ue(uint32_t(-100 - b));
            else w.Bit(uint32_t(b));
        }
        // Ones follow the coded indices. A surplus read would return index 0 from either form of
        // the code, so in the cases expecting 0 just the position check can reveal it.
        t.f.SetBits(w.U(16, 0xFFFF).bytes());
        MbRecord* mb = t.f.At(3);
        mb->mb_kind = c.kind;
        for (int q = 0; q < 4; ++q) {
            mb->part_kind[q] = c.kind == kMb8x8 ? uint8_t(kMbSub8x8) : uint8_t(c.kind);
            mb->pred_flags[q] = kPredL0;
        }
        const int r = t.reader.ReadRefIdx(t.f.ctx, mb, t.rd());
        if (c.expected == kMbParseError) {
            EXPECT_EQ(r, kMbParseError) << c.what;
            continue;
        }
        ASSERT_EQ(r, 0) << c.what;
        EXPECT_EQ(ExpGolomb_Parser::Position(t.rd()), c.bits_read) << c.what;
        // References are kept per 8x8 block, and macroblock 3 of the 2x2 picture owns columns 2
        // and 3 of rows 2 and 3.
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x) {
                EXPECT_EQ(t.f.current->Ref(0, x, y), c.expected) << c.what;
                // The picture's key is stored beside the index and must name the same list entry.
                EXPECT_EQ(t.f.current->rec.ref_pic_id_rows[0][y][x],
                          t.f.ctx->ref_lists[0][c.expected]->id_key)
                    << c.what;
            }
    }
}

// A 16x16 P macroblock at address 1 of a 2x1 picture whose left neighbour moves by
// (left_x, 0) with reference 0: the predictor is the left vector.
struct MvdCase {
    int16_t left_x;
    int32_t dx, dy;
    int expected_rc;
    int16_t x, y;
};

TEST(CavlcSyntaxReader, MotionVectorDifferencesAddToThePredictorIn16Bits) {
    // 32000 + 1000 = 33000, which wraps to 33000 - 65536 = -32536 and is still accepted. The range
    // check applies to the difference, not the sum: 32767 and 8191 pass, 32768 and -8193 are
    // refused.
    const std::vector<MvdCase> cases = {
        {6, 5, -3, 0, 11, -3},
        {32000, 1000, 0, 0, -32536, 0},  // wraps
        {0, 32767, 8191, 0, 32767, 8191},
        {0, 32768, 0, kMbParseError, 0, 0},
        {0, 0, -8193, kMbParseError, 0, 0},
    };
    for (const MvdCase& c : cases) {
        ReaderFixture t(2, 1);
        t.f.AddRef(0, 2);
        // The left macroblock must count as decoded, or it would be unavailable and the predictor
        // would fall back to zero.
        t.f.MarkDecoded(0, kMb16x16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) t.f.current->SetMotion(0, x, y, c.left_x, 0, 0, 4);
        t.f.SetBits(BitWriter().Se(c.dx).Se(c.dy).Trailing().bytes());
        MbRecord* mb = t.f.At(1);
        mb->mb_kind = kMb16x16;
        for (int q = 0; q < 4; ++q) {
            mb->part_kind[q] = kMb16x16;
            mb->pred_flags[q] = kPredL0;
        }
        t.reader.LoadNeighbourContext(t.f.ctx, kMb16x16);
        // The stream holds just the two differences, so this step must consume nothing with a
        // single active reference.
        ASSERT_EQ(t.reader.ReadRefIdx(t.f.ctx, mb, t.rd()), 0);
        const int r = t.reader.ReadMvdAndPredictMv(t.f.ctx, mb, t.rd());
        EXPECT_EQ(r, c.expected_rc) << c.dx << " " << c.dy;
        if (r == 0) {
            for (int y = 0; y < 4; ++y)
                for (int x = 4; x < 8; ++x) EXPECT_EQ(t.f.current->Mv(0, x, y), Packed(c.x, c.y));
        }
    }
}

TEST(CavlcSyntaxReader, DirectQuadrantsReadNothingAndServeAsNeighbours) {
    ReaderFixture t(1, 1);
    t.f.ctx->slice_kind = kSliceB;
    t.f.AddRef(0, 2);
    t.f.AddRef(1, 6);
    // Quadrant 0 direct, as direct prediction left it in the rows; the others 8x8 L0.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) t.f.current->SetMotion(0, x, y, 7, 7, 0, 4);
    t.f.SetBits(BitWriter().Se(0).Se(0).Se(1).Se(0).Se(0).Se(2).Trailing().bytes());
    MbRecord* mb = t.f.At(0);
    mb->mb_kind = kMb8x8;
    const uint8_t kinds[4] = {kMbSkipDirect, kMbSub8x8, kMbSub8x8, kMbSub8x8};
    for (int q = 0; q < 4; ++q) {
        mb->part_kind[q] = kinds[q];
        mb->pred_flags[q] = q == 0 ? kPredBi : kPredL0;
    }
    // One active reference per list means no index is coded, leaving the stream to the differences
    // of quadrants 1 to 3.
    t.f.ctx->num_ref_idx_active[0] = t.f.ctx->num_ref_idx_active[1] = 1;
    t.reader.LoadNeighbourContext(t.f.ctx, kMb8x8);
    ASSERT_EQ(t.reader.ParseInterPrediction(t.f.ctx, mb, t.rd()), 0);
    // Quadrant 1 sees quadrant 0's right column as A (B and C are outside): (7, 7).
    EXPECT_EQ(t.f.current->Mv(0, 2, 0), Packed(7, 7));
    // Quadrant 2: A missing, B and C (quadrants 0 and 1) move by (7, 7); mvd (1, 0).
    EXPECT_EQ(t.f.current->Mv(0, 0, 2), Packed(8, 7));
    // Quadrant 3: A quadrant 2, B quadrant 1, C missing so D (quadrant 0): median.
    EXPECT_EQ(t.f.current->Mv(0, 3, 3), Packed(7, 9));
    // Zero takes 1 bit, 1 takes 3 and 2 takes 5: 1 + 1 + 3 + 1 + 1 + 5 = 12.
    EXPECT_EQ(ExpGolomb_Parser::Position(t.rd()), 12) << "six mvd codes, nothing for quadrant 0";
}

TEST(CavlcSyntaxReader, IntraModesArePredictedFromTheCache) {
    // A single macroblock has no neighbours, so blocks on its top and left edges are predicted as
    // mode 2.
    ReaderFixture t(1, 1);
    t.f.ctx->slice_kind = kSliceI;
    BitWriter w;
    w.Bit(1);          // block 0: predicted (2)
    w.Bit(0).U(3, 1);  // block 1: rem 1 below the predicted 2
    w.Bit(0).U(3, 5);  // block 2: rem 5, at or above 2: mode 6
    for (int k = 3; k < 16; ++k) w.Bit(1);
    w.Ue(1);  // intra_chroma_pred_mode
    t.f.SetBits(w.Trailing().bytes());
    MbRecord* mb = t.f.At(0);
    mb->mb_kind = kMbIntra4x4;
    t.reader.LoadNeighbourContext(t.f.ctx, kMbIntra4x4);
    ASSERT_EQ(t.reader.ReadIntraPredModes(t.f.ctx, mb, t.rd()), 0);
    const int8_t* m = t.f.ctx->mb_cache[0]->intra_mode_cache;
    EXPECT_EQ(m[BlockCachePos[0]], 2);
    EXPECT_EQ(m[BlockCachePos[1]], 1);
    EXPECT_EQ(m[BlockCachePos[2]], 6);
    EXPECT_EQ(m[BlockCachePos[3]], 1) << "min of block 1 (top) and block 2 (left)";
    // These are the right column and the bottom row, which later macroblocks predict from; the
    // corner, block 15, is stored once. Blocks 5 and 10 stay at 2 since they touch the picture's
    // edge, while the others inherit the 1 of block 1 or block 3 through the minimum.
    const int8_t want[7] = {2, 1, 1, 1, 2, 1, 1};  // blocks 5, 7, 13, 15, 10, 11, 14
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(int8_t(t.f.ctx->intra_mode_records[i]), want[i]) << i;
    EXPECT_EQ(mb->intra_chroma_pred_mode, 1);
}

TEST(CavlcSyntaxReader, ChromaModeAboveThreeIsRefused) {
    ReaderFixture t(1, 1);
    t.f.SetBits(BitWriter().Ue(4).Trailing().bytes());
    MbRecord* mb = t.f.At(0);
    // Intra_16x16 codes no per-block modes, so the chroma mode is the first code read.
    mb->mb_kind = kMbIntra16x16;
    EXPECT_EQ(t.reader.ReadIntraPredModes(t.f.ctx, mb, t.rd()), kMbParseError);
}

TEST(CavlcSyntaxReader, PcmSamplesAreByteAlignedAndCountSixteen) {
    ReaderFixture t(1, 1);
    BitWriter w;
    w.U(3, 5);  // whatever came before, then the alignment bits
    w.U(5, 0);
    for (int i = 0; i < 256; ++i) w.U(8, uint32_t(i));
    for (int i = 0; i < 128; ++i) w.U(8, uint32_t(255 - i));
    t.f.SetBits(w.Trailing().bytes());
    // Leaves the reader inside the first byte, so the five alignment bits must be dropped before
    // the samples start.
    ExpGolomb_Parser::ReadBits(3, t.rd());
    MbRecord* mb = t.f.At(0);
    mb->qp = 30;
    ASSERT_EQ(t.reader.ReadPcmSamples(t.f.ctx, mb, t.rd()), 0);
    EXPECT_EQ(ExpGolomb_Parser::Position(t.rd()), 8 * (1 + 384));
    // Samples sit in rows of 16: luma fills rows 0 to 15, then Cb takes columns 0 to 7 and Cr
    // columns 8 to 15 of the rows below. Cr starts 64 samples after Cb, hence 255 - 64 = 191.
    const int16_t* c = &t.f.ctx->mb_cache[0]->coeffs[0][0];
    EXPECT_EQ(c[16 * 2 + 3], 35);
    EXPECT_EQ(c[16 * 16 + 0], 255) << "Cb (0, 0)";
    EXPECT_EQ(c[16 * (16 + 1) + 2], 255 - 10) << "Cb (2, 1)";
    EXPECT_EQ(c[16 * 16 + 8], 255 - 64) << "Cr (0, 0)";
    EXPECT_EQ(mb->qp, 0);
    // Sixteen is the count that CAVLC assigns to I_PCM blocks when later neighbours derive nC.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.f.ctx->nnz_records[i], 16);
}

}  // namespace

namespace {

struct QpCase {
    int32_t qp, delta, expected;  // expected -1: refused
};

// A single correction by 52 must bring the sum into 0 to 51. 30 + 40 = 70 becomes 18, but 10 - 80
// = -70 becomes -18 and 40 + 70 = 110 becomes 58, so both are refused.
TEST(CavlcSyntaxReader, QpWrapsOnceBy52) {
    // clang-format off
    const std::vector<QpCase> cases = {
        {51, 1, 0}, {0, -1, 51}, {25, 26, 51}, {26, -26, 0}, {30, 40, 18}, {10, -80, -1}, {40, 70, -1},
    };
    // clang-format on
    for (const QpCase& c : cases) {
        ReaderFixture t(1, 1);
        t.f.ctx->qp = c.qp;
        // Intra_16x16 with no coded AC: mb_qp_delta, then an empty DC block.
        t.f.SetBits(BitWriter().Se(c.delta).Bit(1).Trailing().bytes());
        MbRecord* mb = t.f.At(0);
        mb->mb_kind = kMbIntra16x16;
        mb->coded_block_pattern = 0;
        // Without neighbours nC is 0, which makes the single bit 1 an empty DC block.
        t.reader.LoadNeighbourContext(t.f.ctx, kMbIntra16x16);
        const int r = t.reader.ReadResidual(t.f.ctx, mb, t.rd());
        if (c.expected < 0) {
            EXPECT_EQ(r, kMbParseError) << c.qp << " " << c.delta;
            continue;
        }
        EXPECT_EQ(r, 0);
        // The context's value is the base for the next macroblock's delta; the record keeps the
        // value for this macroblock.
        EXPECT_EQ(t.f.ctx->qp, c.expected) << c.qp << " " << c.delta;
        EXPECT_EQ(mb->qp, c.expected) << c.qp << " " << c.delta;
    }
}

TEST(CavlcSyntaxReader, InterMacroblockWithoutResidualKeepsItsQp) {
    ReaderFixture t(1, 1);
    t.f.ctx->qp = 30;
    // Stale counts that must be cleared even though no block is parsed, or later neighbours would
    // derive nC from them.
    std::memset(t.f.ctx->nnz_records, 7, 16);
    // The se(5) is bait: reading it would raise QP to 35 and move the position past 1.
    t.f.SetBits(BitWriter().Ue(0).Se(5).Trailing().bytes());  // cbp codeNum 0: none
    MbRecord* mb = t.f.At(0);
    mb->mb_kind = kMb16x16;
    ASSERT_EQ(t.reader.ReadResidual(t.f.ctx, mb, t.rd()), 0);
    EXPECT_EQ(ExpGolomb_Parser::Position(t.rd()), 1) << "no mb_qp_delta after cbp 0";
    EXPECT_EQ(t.f.ctx->qp, 30);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(t.f.ctx->nnz_records[i], 0) << i;
}

TEST(CavlcSyntaxReader, EightByEightBlockIsCodedOnlyWithCoefficients) {
    // An inter macroblock with the 8x8 transform and luma cbp 1 (me(v) codeNum 2): its four
    // interleaved reads carry no coefficient, or one.
    for (bool one_coefficient : {false, true}) {
        ReaderFixture t(1, 1);
        t.f.ctx->qp = 28;
        BitWriter w;
        w.Ue(2).Bit(1).Se(0);  // coded_block_pattern 1, transform_size_8x8_flag, mb_qp_delta
        if (one_coefficient)
            w.U(2, 1).Bit(0).Bit(1);  // TotalCoeff 1 TrailingOnes 1, its sign, total_zeros 0
        else
            w.Bit(1);  // TotalCoeff 0
        // The other three blocks see at most one neighbour with count 1, so nC stays below 2 and a
        // single 1 bit still means no coefficients.
        for (int i = 0; i < 3; ++i) w.Bit(1);
        t.f.SetBits(w.Trailing().bytes());
        MbRecord* mb = t.f.At(0);
        mb->mb_kind = kMb16x16;
        // The flag is read just when the 8x8 transform is allowed; otherwise its bit would be
        // taken as mb_qp_delta.
        t.f.ctx->transform_8x8_allowed = 1;
        t.reader.LoadNeighbourContext(t.f.ctx, kMb16x16);
        ASSERT_EQ(t.reader.ReadResidual(t.f.ctx, mb, t.rd()), 0);
        EXPECT_EQ(mb->transform_size_8x8_flag, 1);
        // One coefficient in any of the four interleaved parts belongs to the whole 8x8 block, so
        // all four positions are marked: 0x33 is bits 0, 1, 4 and 5, the top-left 2x2 of a raster
        // 4x4 grid.
        EXPECT_EQ(mb->coded_4x4_mask, one_coefficient ? 0x33u : 0u);
        EXPECT_EQ(t.f.ctx->nnz_cache[BlockCachePos[0]], one_coefficient ? 1 : 0);
    }
}

}  // namespace
