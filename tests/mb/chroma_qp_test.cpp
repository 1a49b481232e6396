// QPc of both roads' residual paths and of deblocking: qPI clipped to 0-51 before the
// table, each plane with its own offset.
#include <gtest/gtest.h>

#include "mb/chroma_qp.h"

namespace {

TEST(ChromaQp, ClipsQpiThenMapsThroughTheTable) {
    struct Case {
        int32_t qp, offset, qpc;
    };
    const Case cases[] = {
        {5, -12, 0},   // qPI clipped at 0
        {0, -12, 0},   //
        {51, 12, 39},  // qPI clipped at 51
        {29, 0, 29},   // the identity ends at 29
        {30, 0, 29},   // the flattening starts
        {39, 0, 35},   //
        {40, -1, 35},  // the offset enters before the table
        {45, 6, 39},   //
        {20, 10, 29},  //
        {26, -26, 0},  //
    };
    for (const Case& c : cases) EXPECT_EQ(ChromaQp(c.qp, c.offset), c.qpc) << c.qp << " " << c.offset;
}

}  // namespace
