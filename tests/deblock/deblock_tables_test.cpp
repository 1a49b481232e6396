/*
 * Checks the threshold, clipping and chroma QP tables, then the code that turns the QPs and
 * offsets of two macroblocks into table indices. The threshold and clipping tests combine rules
 * checked over all 52 indices with a few exact values. SetEdgeIndices is first compared with
 * worked cases and then serves as the reference for the mixed-edge form and for the filter's
 * per-QP tables.
 */
#include "deblock/deblock_tables.h"

#include <gtest/gtest.h>

#include "deblock/edge_indices.h"
#include "deblock/loop_filter.h"

// Table 8-16: no filtering below index 16, thresholds rising from there to 255 and 18.
TEST(DeblockTables, AlphaAndBetaRiseFromIndex16) {
    for (int i = 0; i < 52; ++i) {
        // Comparing two truth values tests both directions: zero below 16 and non-zero from 16 on.
        EXPECT_EQ(AlphaTable[i] == 0, i < 16) << "alpha at " << i;
        EXPECT_EQ(BetaTable[i] == 0, i < 16) << "beta at " << i;
        if (i > 0) {
            EXPECT_GE(AlphaTable[i], AlphaTable[i - 1]) << i;
            EXPECT_GE(BetaTable[i], BetaTable[i - 1]) << i;
        }
    }
    // The loop above would accept other rising curves; these fix actual values, among them that
    // 255 and 18 are reached at index 50 already.
    const struct {
        int index, alpha, beta;
        // clang-format off
    } anchors[] = {{16, 4, 2}, {22, 9, 3}, {23, 10, 4}, {30, 25, 8}, {36, 50, 11},
                   {40, 80, 13}, {44, 127, 15}, {50, 255, 18}, {51, 255, 18}};
    // clang-format on
    for (const auto& a : anchors) {
        EXPECT_EQ(AlphaTable[a.index], a.alpha) << a.index;
        EXPECT_EQ(BetaTable[a.index], a.beta) << a.index;
    }
}

// Table 8-17 framed by a zero column (bS 0) and a copy of bS 3 (bS 4 segments that take
// the normal filter).
TEST(DeblockTables, TC0ByIndexAndStrength) {
    for (int i = 0; i < 52; ++i) {
        EXPECT_EQ(TC0Table[i][0], 0) << i;
        EXPECT_EQ(TC0Table[i][4], TC0Table[i][3]) << i;
        for (int bs = 1; bs <= 3; ++bs) {
            // At index 16 alpha and beta are already non-zero while the clipping value is still 0;
            // the first non-zero entry is at 17 with bS 3, as the anchors show.
            if (i <= 16) {
                EXPECT_EQ(TC0Table[i][bs], 0) << i << " bS " << bs;
            }
            if (i > 0) {
                EXPECT_GE(TC0Table[i][bs], TC0Table[i - 1][bs]) << i << " bS " << bs;
            }
            if (bs > 1) {
                EXPECT_GE(TC0Table[i][bs], TC0Table[i][bs - 1]) << i << " bS " << bs;
            }
        }
    }
    const struct {
        int index, tc0[3];
        // clang-format off
    } anchors[] = {{17, {0, 0, 1}}, {21, {0, 1, 1}}, {22, {0, 1, 1}}, {23, {1, 1, 1}},
                   {30, {1, 1, 2}}, {36, {2, 3, 4}}, {40, {4, 5, 7}}, {51, {13, 17, 25}}};
    // clang-format on
    for (const auto& a : anchors)
        for (int bs = 1; bs <= 3; ++bs)
            EXPECT_EQ(TC0Table[a.index][bs], a.tc0[bs - 1]) << a.index << " bS " << bs;
}

// Table 8-15: identity below 30, then the compressed range up to 39.
TEST(DeblockTables, ChromaQp) {
    for (int i = 0; i < 30; ++i) EXPECT_EQ(ChromaQpTable[i], i);
    // Indexed from QP 30: QP 36 is upper[6] and maps to 34, and the last of the 22 entries is QP
    // 51.
    const int upper[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                           36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
    for (int i = 30; i < 52; ++i) EXPECT_EQ(ChromaQpTable[i], upper[i - 30]) << i;
}

TEST(EdgeIndices, EdgeBetweenTwoMacroblocks) {
    const struct {
        const char* what;
        int32_t qp_p, qp_q, offset_a, offset_b, cb_offset, cr_offset;
        // The slots are index A and index B for luma, then for Cb, then for Cr. With QPs 30 and 31
        // and offsets 4 and -6, luma gives 31 + 4 = 35 and 31 - 6 = 25; chroma maps the QPs to 29
        // and 30, averages them to 30 and gives 34 and 24.
        int32_t want[kEdgeIndexCount];
        // clang-format off
    } cases[] = {
        // qPav 31; Cb QPc 31 and 32 average 32; Cr QPc 28 and 29 average 29.
        {"QP 30 | 31, Cb offset 2, Cr offset -2", 30, 31, 0, 0, 2, -2, {31, 31, 32, 32, 29, 29}},
        {"filter offsets", 30, 31, 4, -6, 0, 0, {35, 25, 34, 24, 34, 24}},
        {"I_PCM neighbour (QP 0)", 0, 26, 0, 0, 0, 0, {13, 13, 13, 13, 13, 13}},
        {"index clipped to 0", 10, 10, -12, -12, -12, -12, {0, 0, 0, 0, 0, 0}},
        {"index clipped to 51, qPI clipped to 51", 51, 51, 12, 12, 12, 12,
         {51, 51, 51, 51, 51, 51}},
        {"internal edge", 45, 45, 0, 0, 0, 12, {45, 45, 38, 38, 39, 39}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The chroma offsets go in per macroblock, before the two sides are averaged; the filter
        // offsets are added to the average afterwards.
        const DeblockQp p = MbDeblockQp(c.qp_p, c.cb_offset, c.cr_offset);
        const DeblockQp q = MbDeblockQp(c.qp_q, c.cb_offset, c.cr_offset);
        int32_t index[kEdgeIndexCount];
        SetEdgeIndices(index, p, q, c.offset_a, c.offset_b);
        for (int i = 0; i < kEdgeIndexSlots; ++i)
            EXPECT_EQ(index[i], c.want[i]) << c.what << ", slot " << i;
    }
}

// A mixed edge holds, for each p-side macroblock, what an ordinary edge with it would.
TEST(EdgeIndices, MixedEdgeHoldsBothSides) {
    const DeblockQp p1 = MbDeblockQp(20, 3, -4), p2 = MbDeblockQp(44, 3, -4);
    const DeblockQp q = MbDeblockQp(33, 3, -4);
    int32_t luma[kMixedLumaIndexCount], chroma[kMixedChromaIndexCount];
    SetMixedEdgeIndices(luma, chroma, p1, p2, q, 2, -2);
    int32_t e1[kEdgeIndexCount], e2[kEdgeIndexCount];
    SetEdgeIndices(e1, p1, q, 2, -2);
    SetEdgeIndices(e2, p2, q, 2, -2);
    // A and B of p1 come first, then A and B of p2; the chroma array repeats that order for Cb and
    // then for Cr.
    const int32_t want_luma[] = {e1[kEdgeIndexA], e1[kEdgeIndexB], e2[kEdgeIndexA],
                                 e2[kEdgeIndexB]};
    const int32_t want_chroma[] = {e1[kEdgeCbIndexA], e1[kEdgeCbIndexB], e2[kEdgeCbIndexA],
                                   e2[kEdgeCbIndexB], e1[kEdgeCrIndexA], e1[kEdgeCrIndexB],
                                   e2[kEdgeCrIndexA], e2[kEdgeCrIndexB]};
    for (int i = 0; i < kMixedLumaIndexCount; ++i) EXPECT_EQ(luma[i], want_luma[i]) << i;
    for (int i = 0; i < kMixedChromaIndexCount; ++i) EXPECT_EQ(chroma[i], want_chroma[i]) << i;
    // If these were equal, swapped slots would go unnoticed above. Luma index A is 27 + 2 = 29
    // beside p1 and 39 + 2 = 41 beside p2.
    EXPECT_NE(luma[kMixedIndexA1], luma[kMixedIndexA2]);
    EXPECT_NE(chroma[kMixedIndexA1], chroma[kMixedCrBase + kMixedIndexA1]);
}

// An edge between macroblocks of different QPs takes its indices and thresholds from the
// filter's per-QP tables: what SetEdgeIndices computes, for every pair of QPs and offsets
// that clip at both ends or make the chroma planes differ.
TEST(EdgeIndices, TablesGiveTheIndicesOfEveryQpPair) {
    // Each key holds offset A, offset B, the Cb offset and the Cr offset, the order in which they
    // are passed on below.
    const int32_t keys[][4] = {{0, 0, 0, 0}, {6, -6, 3, -5}, {-12, 12, -12, 12}, {12, -12, 12, -12}};
    loop_filter_nonMbaff filter(nullptr, nullptr);
    for (const auto& key : keys) {
        // The tables depend on the key, so they are filled again before the lookups for each one.
        FillSameQpTables(&filter, key);
        for (uint32_t qp_p = 0; qp_p < loop_filter_nonMbaff::kSameQpTableSize; ++qp_p)
            for (uint32_t qp_q = 0; qp_q < loop_filter_nonMbaff::kSameQpTableSize; ++qp_q) {
                int32_t want[kEdgeIndexCount], got[kEdgeIndexCount];
                SetEdgeIndices(want, MbDeblockQp(int32_t(qp_p), key[2], key[3]),
                               MbDeblockQp(int32_t(qp_q), key[2], key[3]), key[0], key[1]);
                TableEdgeIndices(&filter, got, qp_p, qp_q);
                // ASSERT ends the test at the first mismatch, which keeps one wrong table from
                // reporting thousands of QP pairs.
                for (int i = 0; i < kEdgeIndexCount; ++i)
                    ASSERT_EQ(got[i], want[i]) << "QP " << qp_p << " | " << qp_q << ", offsets "
                                               << key[0] << " " << key[1] << " " << key[2] << " "
                                               << key[3] << ", slot " << i;
            }
    }
}
