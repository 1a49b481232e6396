// The step to the next macroblock in MBAFF frames with slice groups: a map unit is a
// macroblock pair, so a top macroblock is followed by its bottom one and a bottom one
// by the top macroblock of the next pair of its group; the walk ends after the group's
// last pair.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/slice_data.h"
#include "h264/slice_group_map.h"
#include "support/mbaff_fixture.h"
#include "syntax/syntax_reader_cavlc_mbaff.h"

namespace {

TEST(MbaffSliceWalk, SliceGroupsOrderPairsNotMacroblocks) {
    // 2 x 4 macroblocks: 2 x 2 pairs, dispersed map 01/10.
    MbaffFixture m(2, 4);
    DecoderThreadContext* ctx = m.ctx();
    H264Decoder decoder;
    H264SyntaxReader_cavlc_Mbaff reader(&decoder.kernels);
    ctx->syntax_reader = &reader;
    ctx->slice_kind = kSliceI;
    m.f.pps.num_slice_groups_minus1 = 1;
    m.f.pps.slice_group_map_type = 1;
    SpsRecord sps{};
    sps.pic_width_in_mbs_minus1 = 1;
    sps.pic_height_in_map_units_minus1 = 1;
    H264MbToSliceGroup map;
    ASSERT_EQ(map.Build(&m.f.pps, &sps, 0), 0);
    ctx->slice_group_map = &map;
    // Slice data that do not end before the walk does.
    m.f.SetBits(std::vector<uint8_t>(8, 0xFF));
    reader.StartSliceData(ctx);

    const struct {
        uint32_t first;
        std::vector<uint32_t> walk;
    } groups[] = {{0, {0, 1, 6, 7}}, {2, {2, 3, 4, 5}}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.first);
        ctx->num_dec_mb = 0;
        ctx->mb_cache[0]->mb_addr = g.first;
        std::vector<uint32_t> walk{g.first};
        int r;
        while ((r = AdvanceMacroblock(ctx, int(ctx->mb_cache[0]->mb_addr & 1))) == 0)
            walk.push_back(ctx->mb_cache[0]->mb_addr);
        EXPECT_EQ(r, 1) << "past the group's last pair the slice ends";
        EXPECT_EQ(walk, g.walk);
    }
    ctx->slice_group_map = nullptr;
    ctx->syntax_reader = nullptr;
}

}  // namespace
