// The per-picture tables' row views and the slice-number map's geometry: what every
// reader of the host macroblock layer's arrays relies on.
#include "dxva_mb/mb_side_arrays.h"

#include <gtest/gtest.h>

TEST(MbPictureTables, FieldRowsAreTheFramesAlternateMacroblockRows) {
    const uint32_t W = 3, H = 4;
    MbPictureTables* t = AllocPictureTables(W, H);
    ASSERT_NE(t, nullptr);
    for (uint32_t m = 0; m < H / 2; ++m) {
        EXPECT_EQ(t->desc_rows[1][m], t->desc_rows[0][2 * m]);
        EXPECT_EQ(t->desc_rows[2][m], t->desc_rows[0][2 * m + 1]);
        for (uint32_t l = 0; l < 2; ++l) {
            for (uint32_t k = 0; k < 4; ++k) {
                EXPECT_EQ(t->mv_rows[1][l][4 * m + k], t->mv_rows[0][l][8 * m + k]);
                EXPECT_EQ(t->mv_rows[2][l][4 * m + k], t->mv_rows[0][l][8 * m + 4 + k]);
            }
            for (uint32_t k = 0; k < 2; ++k) {
                EXPECT_EQ(t->ref_idx_rows[1][l][2 * m + k], t->ref_idx_rows[0][l][4 * m + k]);
                EXPECT_EQ(t->ref_idx_rows[2][l][2 * m + k], t->ref_idx_rows[0][l][4 * m + 2 + k]);
                EXPECT_EQ(t->ref_id_rows[2][l][2 * m + k], t->ref_id_rows[0][l][4 * m + 2 + k]);
            }
        }
    }
    // The frame rows tile the storage: the last entry of the last row is the last entry.
    EXPECT_EQ(t->desc_rows[0][H - 1] + W, t->descriptors + W * H);
    EXPECT_EQ(t->mv_rows[0][1][4 * H - 1] + 4 * W, t->mv[1] + 16 * W * H);
    EXPECT_EQ(t->ref_idx_rows[0][0][2 * H - 1] + 2 * W, t->ref_idx[0] + 4 * W * H);
    FreePictureTables(t);
}

TEST(MbSideArrays, SliceMapNeighboursAndGuards) {
    const uint32_t W = 4, H = 3;
    MbSideArrays s;
    ASSERT_TRUE(AllocMbSideArrays(&s, W, H, true));
    auto entry = [&](uint32_t a) { return s.slice_map_origin + a + a / W; };
    // Claim every macroblock with its own address: each neighbour offset finds the
    // macroblock it names, and every neighbour outside the picture is a guard.
    for (uint32_t a = 0; a < W * H; ++a) entry(a)->store(int32_t(a));
    for (uint32_t a = 0; a < W * H; ++a) {
        const uint32_t x = a % W, y = a / W;
        const int32_t left = entry(a)[-1].load(), up = entry(a)[-int32_t(W + 1)].load();
        const int32_t up_left = entry(a)[-int32_t(W + 2)].load(), up_right = entry(a)[-int32_t(W)].load();
        EXPECT_EQ(left, x > 0 ? int32_t(a - 1) : kNoSlice) << a;
        EXPECT_EQ(up, y > 0 ? int32_t(a - W) : kNoSlice) << a;
        EXPECT_EQ(up_left, x > 0 && y > 0 ? int32_t(a - W - 1) : kNoSlice) << a;
        EXPECT_EQ(up_right, x + 1 < W && y > 0 ? int32_t(a - W + 1) : kNoSlice) << a;
        EXPECT_EQ(s.mb_pos[a][0], x);
        EXPECT_EQ(s.mb_pos[a][1], y);
    }
    // Slice numbers beyond a byte stay apart.
    entry(5)->store(256);
    EXPECT_NE(entry(5)->load(), 0);
    ClearSliceMap(&s);
    for (uint32_t a = 0; a < W * H; ++a) EXPECT_EQ(entry(a)->load(), kNoSlice);
    // Luma block offsets: block 3 is (1, 1), block 5 is (3, 0), block 10 is (0, 3).
    EXPECT_EQ(s.luma_block_offset[3], 64u + 4u);
    EXPECT_EQ(s.luma_block_offset[5], 12u);
    EXPECT_EQ(s.luma_block_offset[10], 192u);
    FreeMbSideArrays(&s);
}
