// The DXVA1 macroblock-control records of host-parsed macroblocks: intra records and
// their prediction codes, inter partitions with references, vectors and weights (the
// weighting of the macroblock's own slice, implicit weights sent), the MBAFF head
// bits, the previous-intra flag, stream capacity and macroblocks no slice decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dxva/surface_record.h"
#include "dxva_mb/mb_records_dxva1.h"
#include "mb/implicit_weights.h"
#include "tests/dxva_mb/host_mb_fixture.h"

namespace {

// Both buffers start as 0xEE, so a field that reads back as zero was written as zero. The two
// streams hold raw pointers into the vectors, so a copied Set would still write into the buffers
// of its source.
struct Set {
    std::vector<uint8_t> luma, chroma;
    Dxva1MbStream l, c;
    explicit Set(uint32_t capacity = 4096) : luma(capacity, 0xEE), chroma(capacity, 0xEE) {
        l = {luma.data(), capacity, 0};
        c = {chroma.data(), capacity, 0};
    }
    // The index counts records of one size from the start of the buffer, so it is valid only when
    // everything before it is of the same kind. Intra records take 8 bytes, inter luma records 28
    // and inter chroma records 36.
    const Dxva1IntraRecord& Intra(uint32_t i) const { return reinterpret_cast<const Dxva1IntraRecord*>(luma.data())[i]; }
    const Dxva1IntraRecord& IntraChroma(uint32_t i) const {
        return reinterpret_cast<const Dxva1IntraRecord*>(chroma.data())[i];
    }
    const Dxva1InterLumaRecord& Luma(uint32_t i) const {
        return reinterpret_cast<const Dxva1InterLumaRecord*>(luma.data())[i];
    }
    const Dxva1InterChromaRecord& Chroma(uint32_t i) const {
        return reinterpret_cast<const Dxva1InterChromaRecord*>(chroma.data())[i];
    }
};

// A picture with two slice headers and four references, ready for the record writer. The headers
// point into refs, and slice_table points into slices, so an instance must stay where it was
// built. List 0 holds surfaces 10 and 11, list 1 surfaces 12 and 13.
struct Dxva1Fixture {
    HostMbFixture f;
    SurfaceRecord refs[4]{};
    AccelSliceHeaderRecord slices[2]{};
    const AccelSliceHeaderRecord* slice_table[2] = {&slices[0], &slices[1]};
    Dxva1MbInput in;
    // Carried from one Write to the next, also across different Sets, so the order in which a test
    // writes its macroblocks decides the previous-intra flag of the later ones.
    uint32_t previous_intra = 0;

    Dxva1Fixture(uint32_t w, uint32_t h, bool mbaff = false) : f(w, h, 0, mbaff) {
        for (uint32_t i = 0; i < 4; ++i) {
            refs[i].surface_index = 10 + i;
            // Reference i has order count 8i for the frame and the top field and 8i + 1 for the
            // bottom field: surface 13 is at 24, 24 and 25.
            refs[i].POC[0] = refs[i].POC[1] = int32_t(8 * i);
            refs[i].POC[2] = int32_t(8 * i + 1);
            refs[i].flags = kSurfShortFrame | kSurfShortTop | kSurfShortBottom;
            for (int32_t& idx : refs[i].LongTermFrameIdx) idx = -1;  // short-term
        }
        for (AccelSliceHeaderRecord& s : slices) {
            s.list_length[0] = s.list_length[1] = 2;
            s.ref_pictures[0][0] = &refs[0], s.ref_pictures[0][1] = &refs[1];
            s.ref_pictures[1][0] = &refs[2], s.ref_pictures[1][1] = &refs[3];
        }
        in.slices = slice_table;
        in.slice_count = 2;
        in.poc[0] = in.poc[1] = 4;
        in.poc[2] = 5;
    }
    // Refreshes the picture and binds it anew before each macroblock, so a test may change
    // descriptors or slices between writes. It is also the only place that sets in.picture, so
    // MeasureDxva1Macroblock needs a Write before it.
    bool Write(Set* s, uint32_t a) {
        f.Refresh();
        in.picture = &f.picture;
        return WriteDxva1Macroblock(in, a, &previous_intra, &s->l, &s->c);
    }
};

// The codes are computed while the case table is built, and the loop only compares them. A plain
// code is the mode plus one; the higher codes stand for DC with neighbours missing and for the two
// 4x4 modes that lack their top-right samples.
TEST(Dxva1MbRecords, IntraPredictionCodes) {
    // Masks in the order top-left, top, top-right, left; bit 15 - k for block k.
    const uint32_t all[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, none[4] = {0, 0, 0, 0};
    const uint32_t top_only[4] = {0, 0xFFFF, 0, 0}, left_only[4] = {0, 0, 0, 0xFFFF};
    const uint32_t no_top_right[4] = {0xFFFF, 0xFFFF, 0, 0xFFFF};
    // A field macroblock of an MBAFF frame beside a frame pair, one of whose macroblocks
    // does not serve (constrained intra): the left of blocks 8 and 10, or of 0 and 2, is
    // missing.
    const uint32_t upper_left_half[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFF5F};
    // Bits 15 and 13 are clear, which are blocks 0 and 2. Half a left column does not count as a
    // left neighbour for 16x16 DC, so both half masks give the top-only code 7.
    const uint32_t lower_left_half[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0x5FFF};
    struct C {
        const char* name;
        uint8_t got, expected;
    };
    // Availability changes only some modes: plane gives 4 and horizontal up gives 9 even with no
    // neighbours at all. The 8x8 codes add 0x10 for an available top-left and 0x20 for an
    // available top-right, so DC with everything present is 3 | 0x30.
    const C cases[] = {
        {"4x4 DC without neighbours", Dxva1Intra4x4Code(2, 0, none), 10},
        {"4x4 DC with both", Dxva1Intra4x4Code(2, 5, all), 3},
        {"4x4 DC left only", Dxva1Intra4x4Code(2, 3, left_only), 11},
        {"4x4 DC top only", Dxva1Intra4x4Code(2, 3, top_only), 12},
        {"4x4 diagonal down left without top-right", Dxva1Intra4x4Code(3, 7, no_top_right), 13},
        {"4x4 diagonal down left", Dxva1Intra4x4Code(3, 7, all), 4},
        {"4x4 vertical left without top-right", Dxva1Intra4x4Code(7, 0, no_top_right), 14},
        {"4x4 horizontal up", Dxva1Intra4x4Code(8, 0, none), 9},
        {"16x16 DC top only", Dxva1Intra16x16Code(2, top_only), 7},
        {"16x16 DC neither", Dxva1Intra16x16Code(2, none), 5},
        {"16x16 DC left only", Dxva1Intra16x16Code(2, left_only), 6},
        {"16x16 DC with the upper half of the left column only: top only",
         Dxva1Intra16x16Code(2, upper_left_half), 7},
        {"16x16 DC with the lower half of the left column only: top only",
         Dxva1Intra16x16Code(2, lower_left_half), 7},
        {"16x16 plane", Dxva1Intra16x16Code(3, none), 4},
        {"chroma DC left only", Dxva1ChromaCode(0, left_only), 8},
        {"chroma DC both", Dxva1ChromaCode(0, all), 1},
        {"chroma DC top only", Dxva1ChromaCode(0, top_only), 9},
        {"chroma vertical", Dxva1ChromaCode(2, none), 3},
        {"8x8 DC both, top-left and top-right", Dxva1Intra8x8Code(2, 1, all), 3 | 0x30},
        {"8x8 vertical without top-right", Dxva1Intra8x8Code(0, 0, no_top_right), 1 | 0x10},
        {"8x8 DC without neighbours", Dxva1Intra8x8Code(2, 3, none), 10},
    };
    for (const C& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(Dxva1MbRecords, IntraRecordsPerKind) {
    struct C {
        const char* name;
        uint32_t descriptor;
        uint32_t records;
        std::function<void(const Set&)> check;
    };
    const C cases[] = {
        {"I_PCM: one record 0x01/0x00/0x01, chroma size code 1", kMbIntraPcm, 1,
         [](const Set& s) {
             EXPECT_EQ(s.Intra(0).head.count, 0x01);
             EXPECT_EQ(s.Intra(0).head.byte2, 0x00);
             EXPECT_EQ(s.Intra(0).head.byte3, 0x01);
             EXPECT_EQ(s.IntraChroma(0).head.count, 1);
             EXPECT_EQ(s.IntraChroma(0).head.flags, kDxva1MbChroma);
         }},
        {"Intra 8x8: four records with their positions", kMbIntraNxN | kMbTransform8x8, 4,
         [](const Set& s) {
             // The high nibble of count is the number of records still to follow, 3 down to 0. The
             // position byte holds y in its high nibble and x in its low one, in luma samples:
             // 0x80 is the quadrant at x 0, y 8.
             const uint8_t count[4] = {0x33, 0x23, 0x13, 0x03}, pos[4] = {0x00, 0x08, 0x80, 0x88};
             for (int q = 0; q < 4; ++q) {
                 EXPECT_EQ(s.Intra(q).head.count, count[q]);
                 EXPECT_EQ(s.Intra(q).head.byte2, pos[q]);
             }
         }},
        {"Intra 4x4: sixteen records in decoding order", kMbIntraNxN, 16,
         [](const Set& s) {
             const uint8_t pos[16] = {0x00, 0x04, 0x40, 0x44, 0x08, 0x0C, 0x48, 0x4C,
                                      0x80, 0x84, 0xC0, 0xC4, 0x88, 0x8C, 0xC8, 0xCC};
             for (int k = 0; k < 16; ++k) {
                 EXPECT_EQ(s.Intra(k).head.count, (15 - k) << 4 | 4);
                 EXPECT_EQ(s.Intra(k).head.byte2, pos[k]);
                 // Block k's mode is raster byte 4y + x: the modes below are the raster index.
                 const uint32_t raster = 4 * (pos[k] >> 6) + ((pos[k] & 0xF) >> 2);
                 // The test alternates modes 0 and 1 along the raster index, and the codes are one
                 // higher. Position 0xC4 is raster 4 * 3 + 1 = 13, which is odd, so mode 1 and
                 // code 2. A writer that read the modes in decoding order would fail here.
                 EXPECT_EQ(s.Intra(k).head.byte3, raster % 2 ? 2 : 1);
             }
             EXPECT_EQ(s.IntraChroma(0).head.count, 4);
         }},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Dxva1Fixture x(2, 2);
        // Macroblock 3 of a 2x2 picture is the lower right one, which is why the records below
        // must start at (16, 16).
        x.f.Descriptor(3) = c.descriptor;
        for (uint32_t i = 0; i < 16; ++i) x.f.modes[3][i] = uint8_t(i % 2);
        Set s;
        ASSERT_TRUE(x.Write(&s, 3));
        EXPECT_EQ(s.l.used, 8 * c.records);
        // Chroma takes a single 8-byte record however many luma records the kind needs.
        EXPECT_EQ(s.c.used, 8u);
        EXPECT_EQ(s.Intra(0).head.x, 16);
        EXPECT_EQ(s.Intra(0).head.y, 16);
        EXPECT_EQ(x.previous_intra, kDxva1MbPreviousIntra);
        // The residual growth is the same for every intra kind: 512 bytes match 256 luma samples
        // of two bytes, and 256 bytes match the 128 chroma samples.
        const Dxva1MbGrowth g = MeasureDxva1Macroblock(x.in, 3);
        EXPECT_EQ(g.luma_residual, 512u);
        EXPECT_EQ(g.chroma_residual, 256u);
        c.check(s);
    }
}

// Four quadrants split into 4x4 blocks give sixteen records in each stream: 16 * 28 = 448 bytes of
// luma and 16 * 36 = 576 of chroma.
TEST(Dxva1MbRecords, EightByEightWithFourByFourQuadrants) {
    Dxva1Fixture x(1, 1);
    x.f.Descriptor(0) = kMbPart8x8 | 0xF000;
    x.f.sub_mb_codes[0] = 0x30303030;
    // The low nibble, 5, must appear in the count byte of each luma record; the chroma part, 2,
    // appears as 3 in the chroma records.
    x.f.cbp[0] = 0x25;
    x.f.TagVectors(0);
    Set s;
    ASSERT_TRUE(x.Write(&s, 0));
    EXPECT_EQ(s.l.used, 448u);
    EXPECT_EQ(s.c.used, 576u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(s.Luma(i).head.count, (15 - i) << 4 | 5);
        EXPECT_EQ(s.Luma(i).head.byte3, 0x22);
        EXPECT_EQ(s.Chroma(i).head.byte2, 0x22);
        EXPECT_EQ(s.Chroma(i).head.count, (15 - i) << 4 | 3);
    }
    // Quadrant 1 row by row: blocks (2,0), (3,0), (2,1), (3,1).
    EXPECT_EQ(s.Luma(4).head.byte2, 0x08);
    EXPECT_EQ(s.Luma(6).head.byte2, 0x48);
    // TagVectors makes a vector tell its block: the horizontal component is the raster index 4y +
    // x, here row 1, column 2. Chroma records hold size and position in the opposite bytes from
    // luma ones.
    EXPECT_EQ(s.Luma(6).mv0[0], 4 + 2);
    EXPECT_EQ(s.Chroma(6).head.byte3, 0x48);
}

// A resolved quadrant goes out as one 8x8 record and an unresolved one as four 4x4 records, so
// this macroblock needs 1 + 4 + 4 + 1 = 10. The size byte counts units of two samples: 0x44 is 8x8
// and 0x22 is 4x4.
TEST(Dxva1MbRecords, DirectQuadrantsWithoutOneVectorGoAsFourByFours) {
    Dxva1Fixture x(1, 1);
    x.f.Descriptor(0) = 0xFF900 | 1u << 20 | 1u << 23;  // B_Skip, quadrants 0 and 3 resolved
    x.f.sub_mb_codes[0] = 0x01010101;
    x.f.TagVectors(0);
    Set s;
    ASSERT_TRUE(x.Write(&s, 0));
    ASSERT_EQ(s.l.used, 10 * 28u);
    EXPECT_EQ(s.Luma(0).head.byte3, 0x44);
    EXPECT_EQ(s.Luma(1).head.byte3, 0x22);  // quadrant 1's first 4x4 block
    EXPECT_EQ(s.Luma(1).head.byte2, 0x08);
    EXPECT_EQ(s.Luma(2).mv0[0], 3);  // its second block's own vector
    // List 1 vectors are tagged 16 higher than those of list 0, so a swap of the lists would show.
    EXPECT_EQ(s.Luma(2).mv1[0], 16 + 3);
    EXPECT_EQ(s.Luma(9).head.byte3, 0x44);
    EXPECT_EQ(s.Luma(9).head.byte2, 0x88);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(s.Luma(i).head.flags, kDxva1MbInter | kDxva1MbBiPred);
}

TEST(Dxva1MbRecords, ListOneOnlyPartitionCarriesListOneInItsFirstEntry) {
    Dxva1Fixture x(1, 1);
    x.f.Descriptor(0) = 0xFF0008;  // B_L1_16x16
    x.f.RefIdx(1, 0, 0) = 1;
    // The id is four times the surface index plus a parity code, so 4 * 13 + 2 = 54. The surface
    // agrees with entry 1 of list 1.
    x.f.RefId(1, 0, 0) = 4 * 13 + 2;  // surface 13, bottom field
    x.f.Mv(1, 0, 0, 0) = {-7, 3};
    AccelSliceHeaderRecord& h = x.slices[0];
    h.explicit_weights = 1;
    h.luma_log2_weight_denom = 4, h.chroma_log2_weight_denom = 3;
    // The order is luma weight and offset, then Cb weight and offset, then Cr weight and offset.
    // Every value differs, so a mixed-up component cannot pass.
    const int16_t l1[6] = {21, -3, 22, 4, 23, -5};
    std::memcpy(h.weights[1][1], l1, sizeof(l1));
    Set s;
    ASSERT_TRUE(x.Write(&s, 0));
    const Dxva1InterLumaRecord& L = s.Luma(0);
    const Dxva1InterChromaRecord& C = s.Chroma(0);
    EXPECT_EQ(L.head.flags, kDxva1MbInter);
    EXPECT_EQ(L.ref[0].surface_index, 13);
    EXPECT_EQ(L.ref[0].bottom_field, 1);
    EXPECT_EQ(L.mv0[0], -7);
    EXPECT_EQ(L.weight0, 21);
    // Offsets are stored as bytes in two's complement, so -3 reads back as 253.
    EXPECT_EQ(L.offset0, uint8_t(-3));
    EXPECT_EQ(L.log2_weight_denom, 4);
    EXPECT_EQ(C.weight0[0], 22);
    EXPECT_EQ(C.weight0[1], 23);
    EXPECT_EQ(C.offset0[1], uint8_t(-5));
    EXPECT_EQ(C.log2_weight_denom, 3);
    // The unused second entry is zero, whatever the stream held.
    EXPECT_EQ(L.ref[1].surface_index, 0);
    EXPECT_EQ(L.mv1[0], 0);
    EXPECT_EQ(L.weight1, 0);
    EXPECT_EQ(C.offset1[1], 0);
}

// Implicit weights follow the distances: with the current picture at 10 between 8 and 16, a
// quarter of the way, list 1 gets 64 / 4 = 16 and list 0 the remaining 48. At 12 both get 32. A
// denominator of 0xFF marks a luma record without weights.
TEST(Dxva1MbRecords, WeightsComeFromTheMacroblocksOwnSlice) {
    struct C {
        const char* name;
        uint8_t explicit0, implicit0;  // slice 0's header
        int32_t cur;
        // Expected luma weights of the bi-predicted partition, denominator, and the
        // single-list one's.
        int16_t w0, w1;
        uint8_t denom;
        int16_t single_w;
        uint8_t single_denom;
    };
    // References: list 0 entry 1 at order count 8, list 1 entry 0 at 16.
    const C cases[] = {
        {"implicit: scaled by distance, denominator 5; single list unweighted", 0, 1, 10, 48, 16, 5, 0, 0xFF},
        {"implicit at the midpoint", 0, 1, 12, 32, 32, 5, 0, 0xFF},
        {"explicit: each list's table entry", 1, 0, 10, 40, 50, 6, 40, 6},
        {"no weighting", 0, 0, 10, 0, 0, 0xFF, 0, 0xFF},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Dxva1Fixture x(2, 1);
        x.in.poc[0] = c.cur;
        AccelSliceHeaderRecord& h = x.slices[0];
        h.explicit_weights = c.explicit0;
        h.implicit_weights = c.implicit0;
        h.luma_log2_weight_denom = h.chroma_log2_weight_denom = 6;
        // Both entries of each list get weights, also in the implicit and unweighted cases, so a
        // writer that used the table without checking the slice's flags would fail there.
        for (int i = 0; i < 2; ++i) {
            h.weights[0][i][0] = 40, h.weights[1][i][0] = 50;
            h.weights[0][i][2] = h.weights[0][i][4] = 41;
        }
        x.f.Descriptor(0) = 0xFFF008;  // B_Bi_16x16
        x.f.RefIdx(0, 0, 0) = 1, x.f.RefIdx(1, 0, 0) = 0;
        x.f.Descriptor(1) = 0xF0F008;  // B_L0_16x16
        x.f.RefIdx(0, 1, 0) = 1;
        Set s;
        ASSERT_TRUE(x.Write(&s, 0));
        ASSERT_TRUE(x.Write(&s, 1));
        EXPECT_EQ(s.Luma(0).head.flags & kDxva1MbBiPred, kDxva1MbBiPred);
        EXPECT_EQ(s.Luma(0).weight0, c.w0);
        EXPECT_EQ(s.Luma(0).weight1, c.w1);
        EXPECT_EQ(s.Luma(0).log2_weight_denom, c.denom);
        if (c.implicit0) {
            EXPECT_EQ(s.Chroma(0).weight0[1], c.w0);
            EXPECT_EQ(s.Chroma(0).weight1[0], c.w1);
            EXPECT_EQ(s.Chroma(0).log2_weight_denom, 5);
            EXPECT_EQ(s.Chroma(0).offset0[0], 0);
        }
        EXPECT_EQ(s.Luma(1).weight0, c.single_w);
        EXPECT_EQ(s.Luma(1).log2_weight_denom, c.single_denom);
    }
    // Slice 1 without weights after an explicitly weighted slice 0: no stale weights.
    Dxva1Fixture x(2, 1);
    x.slices[0].explicit_weights = 1;
    x.slices[0].weights[0][0][0] = 77;
    x.f.Descriptor(0) = x.f.Descriptor(1) = 0xF0F008;
    x.f.RefIdx(0, 0, 0) = x.f.RefIdx(0, 1, 0) = 0;
    // Moves macroblock 1 to the second header, whose weighting flags are off. Without weights the
    // luma weight is 0 but the chroma weight is 1.
    x.f.slice_number[1] = 1;
    Set s;
    ASSERT_TRUE(x.Write(&s, 0));
    ASSERT_TRUE(x.Write(&s, 1));
    EXPECT_EQ(s.Luma(0).weight0, 77);
    EXPECT_EQ(s.Luma(1).weight0, 0);
    EXPECT_EQ(s.Luma(1).log2_weight_denom, 0xFF);
    EXPECT_EQ(s.Chroma(1).weight0[0], 1);
}

// A field macroblock's y counts rows of its field: pair row 1 starts at frame row 32, which is
// field row 16. The bottom macroblock belongs to the bottom field, so its current order count is
// poc[2].
TEST(Dxva1MbRecords, MbaffFieldMacroblocksUseFieldCountsAndPairRows) {
    Dxva1Fixture x(2, 4, true);
    // Pair 3 (column 1, pair row 1): its bottom macroblock is address 7, row 3.
    x.f.Descriptor(7) = 0xFFF008 | kMbField;
    x.f.Descriptor(5) = kMbIntra16x16 | kMbField;  // the left pair's bottom macroblock
    x.slices[0].implicit_weights = 1;
    // Field references: list 0 index 1 is the opposite parity (top) of frame 0, list 1
    // index 2 the same parity (bottom) of frame 1.
    x.f.RefIdx(0, 7, 0) = 1, x.f.RefIdx(1, 7, 0) = 2;
    x.in.poc[2] = 5;
    Set s;
    ASSERT_TRUE(x.Write(&s, 7));
    const Dxva1InterLumaRecord& L = s.Luma(0);
    EXPECT_EQ(L.head.y, 16);
    EXPECT_EQ(L.head.x, 16);
    EXPECT_EQ(L.head.flags, kDxva1MbInter | kDxva1MbBiPred | kDxva1MbFieldMb | kDxva1MbBottomMb |
                                kDxva1MbLeftIntra | kDxva1MbLeftFieldMb);
    // Top field of frame 0 at 0, bottom field of frame 1 (list 1 entry 1) at 25, current 5.
    const WeightPair expected = ImplicitWeightsOfCounts(0, false, 25, false, 5);
    EXPECT_EQ(L.weight0, expected.w0);
    EXPECT_EQ(L.weight1, expected.w1);
    // The expected weights come from the shared helper, so this makes sure they are not the even
    // 32/32 split, which would hide a writer that ignored the order counts.
    EXPECT_NE(L.weight0, 32);
}

TEST(Dxva1MbRecords, PreviousIntraFlagAndCapacity) {
    Dxva1Fixture x(3, 1);
    x.f.Descriptor(0) = kMbIntra16x16;
    x.f.Descriptor(1) = x.f.Descriptor(2) = 0xF0F008;
    // One byte short of two luma records. The chroma buffer has the same 55 bytes and holds only
    // one 36-byte record, so the second macroblock fits in neither stream.
    Set intra, inter(28 + 28 - 1);
    ASSERT_TRUE(x.Write(&intra, 0));
    EXPECT_EQ(intra.Intra(0).head.flags, 0);
    ASSERT_TRUE(x.Write(&inter, 1));
    // The flag reports the intra macroblock written just before, even though that one went into
    // another Set.
    EXPECT_EQ(inter.Luma(0).head.flags, kDxva1MbInter | kDxva1MbPreviousIntra);
    // The next one does not fit: nothing written, nothing changed.
    const std::vector<uint8_t> before = inter.luma;
    EXPECT_FALSE(x.Write(&inter, 2));
    EXPECT_EQ(inter.l.used, 28u);
    EXPECT_EQ(inter.c.used, 36u);
    EXPECT_EQ(inter.luma, before);
    Set more;
    ASSERT_TRUE(x.Write(&more, 2));
    // With room, the same macroblock succeeds, and it has no previous-intra flag because
    // macroblock 1, an inter one, cleared the state.
    EXPECT_EQ(more.Luma(0).head.flags, kDxva1MbInter);
}

// A slice number of -1 marks a macroblock that no slice decoded. Its stale descriptor and pattern
// are ignored, and it becomes a 16x16 copy with a zero vector from the first list 0 reference.
TEST(Dxva1MbRecords, UndecodedMacroblocksGetResidualFreeRecords) {
    Dxva1Fixture x(3, 1);
    x.f.slice_number = {0, -1, 1};
    // Value 2 selects the bottom field. Only slice 0 has it, so the bottom_field check below also
    // proves that the reference came from slice 0 and not from slice 1.
    x.slices[0].ref_structure[0][0] = 2;
    x.f.Descriptor(1) = kMbIntraNxN;  // stale
    x.f.cbp[1] = 0x3F;
    Set s;
    ASSERT_TRUE(x.Write(&s, 1));
    EXPECT_EQ(s.l.used, 28u);
    EXPECT_EQ(s.Luma(0).head.count, 0);  // no coded quadrant
    EXPECT_EQ(s.Luma(0).head.byte3, 0x88);
    EXPECT_EQ(s.Luma(0).ref[0].surface_index, 10);
    EXPECT_EQ(s.Luma(0).ref[0].bottom_field, 1);
    EXPECT_EQ(s.Luma(0).mv0[0], 0);
    const Dxva1MbGrowth g = MeasureDxva1Macroblock(x.in, 1);
    EXPECT_EQ(g.luma_residual + g.chroma_residual, 0u);
    // Without a list 0 in its slice: intra DC from nothing.
    x.slices[0].list_length[0] = 0;
    Set t;
    ASSERT_TRUE(x.Write(&t, 1));
    EXPECT_EQ(t.Intra(0).head.count, kDxva1MbIntra16x16);
    EXPECT_EQ(t.Intra(0).head.byte3, 5);
    EXPECT_EQ(t.IntraChroma(0).head.byte3, 5);
}

}  // namespace
