// 16-byte-aligned zeroed blocks and the array and padded-plane builders over them.
#include "common/aligned_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool AllZero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(AlignedAlloc, BlocksAreAlignedZeroedAndRecordTheirDistance) {
    for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 8175u, 8176u, 65536u, 130560u, 2100000u}) {
        SCOPED_TRACE(size);
        // Dirty the heap first, so that zeros are not left over by chance.
        void* dirty = std::malloc(size_t(size) + 16);
        std::memset(dirty, 0xCD, size_t(size) + 16);
        std::free(dirty);
        uint8_t* p = AlignedAlloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_GE(p[-1], 1);
        EXPECT_LE(p[-1], 16);
        EXPECT_TRUE(AllZero(p, size));
        // Every byte is the caller's, the last one too.
        std::memset(p, 0xA5, size);
        AlignedFree(p);
    }
    AlignedFree(nullptr);
}

TEST(AlignedAlloc, DistanceFollowsTheRawBlocksAlignment) {
    // Raw blocks come from malloc; the distance is 16 for a 16-aligned raw block and
    // 8 for one at 16k + 8. Check the rule against whatever malloc gave.
    for (int i = 0; i < 64; ++i) {
        uint8_t* p = AlignedAlloc(uint32_t(24 + i));
        ASSERT_NE(p, nullptr);
        uintptr_t raw = reinterpret_cast<uintptr_t>(p) - p[-1];
        uintptr_t expected = ((raw + 16) & ~uintptr_t(15)) - raw;
        EXPECT_EQ(p[-1], expected);
        if (raw % 16 == 0) {
            EXPECT_EQ(p[-1], 16);
        }
        if (raw % 16 == 8) {
            EXPECT_EQ(p[-1], 8);
        }
        AlignedFree(p);
    }
}

#if SIZE_MAX <= 0xFFFFFFFFu
// In the 32-bit build the block's 16 extra bytes must not wrap the size around to a
// tiny block that the zero fill then overruns.
TEST(AlignedAlloc, SizesThatWouldWrapGiveNull) {
    EXPECT_EQ(AlignedAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(AlignedAlloc(0xFFFFFFF0u), nullptr);
}
#endif

TEST(AlignedRealloc, GivesANewZeroedBlock) {
    uint8_t* p = AlignedAlloc(64);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x7F, 64);
    p = AlignedRealloc(p, 128);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_TRUE(AllZero(p, 128));
    AlignedFree(p);
    p = AlignedRealloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    AlignedFree(p);
}

TEST(LargeBlock, ZeroedWritableAndZeroAgainWhenMadeAfterAFree) {
    constexpr size_t kMiB = size_t(1) << 20;
    for (size_t size : {size_t(1), size_t(4096), 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 100}) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 2; ++round) {
            uint8_t* p = AllocLargeBlock(size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            EXPECT_TRUE(AllZero(p, size));
            // Every byte is the caller's, the last one too; the next block of this size
            // must not show them.
            std::memset(p, 0x5A, size);
            FreeLargeBlock(p, size);
        }
    }
    EXPECT_EQ(AllocLargeBlock(0), nullptr);
    FreeLargeBlock(nullptr, 0);
}

TEST(ArrayBuilders, TwoDimensionalRowsAreContiguous) {
    uint8_t** b = nullptr;
    EXPECT_EQ(AllocArray2D(&b, 5, 7), 35u);
    ASSERT_NE(b, nullptr);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(b[r], b[0] + 7 * r);
    EXPECT_TRUE(AllZero(b[0], 35));
    FillArray2D(b, 5, 7, 0x11);
    EXPECT_EQ(b[4][6], 0x11);
    FreeArray2D(b);

    int32_t** w = nullptr;
    EXPECT_EQ(AllocArray2DInt(&w, 3, 10), 120u);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[2], w[0] + 20);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w[0]) % 16, 0u);
    w[2][9] = -1;
    FreeArray2D(w);
    FreeArray2D(nullptr);
}

TEST(ArrayBuilders, ThreeAndFourDimensionalTables) {
    int32_t*** t3 = nullptr;
    EXPECT_EQ(AllocArray3DInt(&t3, 2, 3, 4), 2u * 3 * 4 * 4);
    ASSERT_NE(t3, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(t3[i], nullptr);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t3[i][j], t3[i][0] + 4 * j);
    }
    EXPECT_NE(t3[0][0], t3[1][0]);  // a data block per first index
    t3[1][2][3] = 7;
    FreeArray3DInt(t3, 2);

    int32_t**** t4 = nullptr;
    EXPECT_EQ(AllocArray4DInt(&t4, 2, 2, 3, 5), 2u * 2 * 3 * 5 * 4);
    ASSERT_NE(t4, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            ASSERT_NE(t4[i][j], nullptr);
            EXPECT_EQ(t4[i][j][2], t4[i][j][0] + 10);
            EXPECT_TRUE(AllZero(t4[i][j][0], 3 * 5 * 4));
        }
    t4[1][1][2][4] = 9;
    FreeArray4DInt(t4, 2, 2);
    FreeArray3DInt(nullptr, 3);
    FreeArray4DInt(nullptr, 3, 3);
}

TEST(PaddedPlane, LayoutOfAFullHdPlane) {
    uint8_t** rows = nullptr;
    EXPECT_EQ(AllocPaddedPlane(&rows, 1088, 1920, 32), 1168u * 1984u);
    ASSERT_NE(rows, nullptr);
    const ptrdiff_t stride = 1984;
    uint8_t** entry0 = rows - 40;  // row 0 at entry pad + 8
    for (int k = 1; k < 1168; ++k) ASSERT_EQ(entry0[k], entry0[k - 1] + stride);
    EXPECT_EQ(rows[1] - rows[0], stride);
    // Rows -(pad + 8) to rows + pad + 7, each with pad samples on both sides, are usable.
    rows[-40][-32] = 1;
    rows[1088 + 39][1920 + 31] = 2;
    EXPECT_EQ(rows[0][0], 0);
    FreePaddedPlane(rows, 32);
    FreePaddedPlane(nullptr, 32);
}

// A plane laid over the caller's block spans exactly PaddedPlaneBytes of it.
TEST(PaddedPlane, PlaneOverABlockSpansItExactly) {
    const uint32_t rows = 32, cols = 48, pad = 16;
    const uint64_t bytes = PaddedPlaneBytes(rows, cols, pad);
    EXPECT_EQ(bytes, (32u + 32 + 16) * (48u + 32));
    std::vector<uint8_t> block(bytes);
    uint8_t** t = nullptr;
    PaddedPlaneOver(&t, block.data(), rows, cols, pad);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(&t[-int(pad) - 8][-int(pad)], block.data());
    EXPECT_EQ(&t[rows + pad + 7][cols + pad - 1], block.data() + bytes - 1);
    for (int r = -int(pad) - 8; r < int(rows + pad + 8) - 1; ++r) ASSERT_EQ(t[r + 1] - t[r], ptrdiff_t(cols + 2 * pad));
    FreePaddedPlaneRows(t, pad);
    PaddedPlaneOver(&t, nullptr, rows, cols, pad);
    EXPECT_EQ(t, nullptr);
    FreePaddedPlaneRows(nullptr, pad);

    int32_t** m = nullptr;
    std::vector<int32_t> cells(3 * 5);
    ArrayRowsOver(&m, cells.data(), 3, 5);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], cells.data());
    EXPECT_EQ(m[2], cells.data() + 10);
    FreeArrayRows(m);
}

TEST(PaddedPlane, FilledPlaneSetsEverySample) {
    uint8_t** rows = nullptr;
    uint32_t bytes = AllocPaddedPlaneFilled(&rows, 16, 16, 8, 0x80);
    EXPECT_EQ(bytes, (16u + 16 + 16) * (16u + 16));
    ASSERT_NE(rows, nullptr);
    const uint8_t* first = rows[-16] - 8;
    for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(first[i], 0x80) << i;
    FreePaddedPlane(rows, 8);
}

}  // namespace
