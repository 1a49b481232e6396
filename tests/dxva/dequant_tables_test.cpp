// The inverse-quantisation matrix staged for the accelerator: the active weight lists in
// the order the adapter takes them.
#include <gtest/gtest.h>

#include "dxva/slice_para_decoder.h"
#include "platform/display_adapters.h"
#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"

namespace {

TEST(StagedQmatrix, RasterOrZigZagOrder) {
    uint8_t lists[8][64];
    const uint8_t* w[8];
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 64; ++k) lists[i][k] = uint8_t(k + i);  // value: column-major index
        w[i] = lists[i];
    }
    DXVA_Qmatrix_H264 zigzag{}, raster{};
    StageQmatrix(w, 0, &zigzag);
    StageQmatrix(w, 1, &raster);
    const uint8_t scan4[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(zigzag.bScalingLists4x4[2][j], scan4[j] + 2);
        EXPECT_EQ(raster.bScalingLists4x4[2][j], 4 * (j % 4) + j / 4 + 2);  // entry 4y + x
    }
    // 8x8: the first entries of the zig-zag scan, (0,0) (1,0) (0,1) (0,2) (1,1) (2,0).
    const uint8_t scan8[6] = {0, 8, 1, 2, 9, 16};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(zigzag.bScalingLists8x8[1][j], scan8[j] + 7);
    EXPECT_EQ(raster.bScalingLists8x8[0][1], 8 + 6);  // (x 1, y 0) is column-major 8
}

TEST(StagedQmatrix, ActivationStagesTheActiveLists) {
    for (uint32_t amd : {0u, 1u}) {
        SCOPED_TRACE(amd);
        SetDisplayAdaptersOverride({{true, amd ? "PCI\\VEN_1002&DEV_67DF" : "PCI\\VEN_10DE&DEV_1B80"}});
        SliceParaHarness h;
        ClearDisplayAdaptersOverride();
        SpsSyntax sps = FixtureSps(100);
        sps.seq_scaling_matrix_present_flag = true;
        sps.lists[0].present = true;
        sps.lists[0].delta_scale = {2, -10};  // 10, then nextScale 0: 10 repeated
        sps.lists[3].present = true;
        sps.lists[3].delta_scale = {-2, 1, -7};  // 6, 7, then 7 repeated
        h.FeedSps(sps);
        PpsSyntax pps;
        pps.entropy_coding_mode_flag = 0;
        h.FeedPps(pps);
        SliceSpec s;
        s.idr = true;
        h.Feed(SliceNal(s));
        h.End();
        ASSERT_EQ(h.Ended().size(), 1u);
        ASSERT_NE(h.decoder().active_sps(), nullptr);
        const DXVA_Qmatrix_H264& q = h.decoder().staged_qmatrix();
        for (int j = 0; j < 16; ++j) EXPECT_EQ(q.bScalingLists4x4[0][j], 10);
        EXPECT_EQ(q.bScalingLists4x4[1][0], 10);  // Cb intra falls back to Y intra
        // Inter Y: 6 at scan position 0, 7 at every later one, in either order.
        EXPECT_EQ(q.bScalingLists4x4[3][0], 6);
        EXPECT_EQ(q.bScalingLists4x4[3][1], 7);
        EXPECT_EQ(q.bScalingLists4x4[3][15], 7);
        EXPECT_EQ(h.decoder().amd_adapter(), amd);
        // The dequantisation factor of Y intra at QP 0, position 0: 10 * 10 << 2.
        EXPECT_EQ(h.decoder().dequant_tables().level_scale_4x4[0][0][0], 400);
    }
}

}  // namespace
