/*
 * Checks how parameter set records are allocated, copied and released: new ones are zero, and a
 * copied PPS has its own slice group array.
 */
#include <gtest/gtest.h>

#include "common/aligned_memory.h"
#include "h264/parameter_sets.h"
#include "h264/scaling_matrices.h"

namespace {

TEST(ParameterSetRecords, NewRecordsAreZeroAndCopiesOwnTheirMap) {
    SpsRecord* sps = NewSpsRecord();
    ASSERT_NE(sps, nullptr);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(sps);
    // Comparing raw bytes covers padding as well as the named fields.
    for (size_t i = 0; i < sizeof(SpsRecord); ++i) ASSERT_EQ(raw[i], 0) << i;
    DeleteSpsRecord(sps);

    PpsRecord* a = NewPpsRecord();
    PpsRecord* b = NewPpsRecord();
    ASSERT_TRUE(a && b);
    a->valid = 1;
    a->slice_group_map_type = 6;
    // A minus1 value of 3 means 4 map units, the size of the array allocated below.
    a->pic_size_in_map_units_minus1 = 3;
    a->slice_group_id = AlignedAlloc(4);
    for (int i = 0; i < 4; ++i) a->slice_group_id[i] = uint8_t(i & 1);
    b->slice_group_id = AlignedAlloc(7);  // freed by the copy

    ASSERT_EQ(CopyPpsRecord(b, a), 0);
    EXPECT_EQ(b->valid, 1u);
    ASSERT_NE(b->slice_group_id, nullptr);
    EXPECT_NE(b->slice_group_id, a->slice_group_id);
    EXPECT_EQ(b->slice_group_id[3], 1);
    DeletePpsRecord(a);  // b's array must survive a's release
    EXPECT_EQ(b->slice_group_id[1], 1);
    DeletePpsRecord(b);
    // Releasing a null record must be harmless.
    DeletePpsRecord(nullptr);
}

}  // namespace
