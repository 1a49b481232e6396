// Weight tables of a slice: implicit weights from picture order counts (clause
// 8.4.2.3.1), the pairing of explicit weights, and the field sets of MBAFF frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixture.h"
#include "recon/weight_tables.h"

namespace {

struct ImplicitCase {
    const char* name;
    int32_t cur, poc0, poc1;
    bool long_term;
    int32_t w0, w1;
};

const ImplicitCase kImplicit[] = {
    {"interpolate_quarter", 4, 0, 16, false, 48, 16},
    {"interpolate_half", 8, 0, 16, false, 32, 32},
    {"extrapolate", 20, 0, 16, false, -16, 80},
    {"scale_clipped_to_1023", 40, 0, 8, false, 32, 32},
    {"negative_td", 2, 18, 0, false, 7, 57},
    {"distances_clipped_to_127", 300, 0, 400, false, 0, 64},
    {"equal_pocs", 5, 3, 3, false, 32, 32},
    {"long_term", 4, 0, 16, true, 32, 32},
};

class ImplicitWeightsTable : public testing::TestWithParam<ImplicitCase> {};

TEST_P(ImplicitWeightsTable, MatchesTheStandard) {
    const ImplicitCase& c = GetParam();
    PictureRecord p0{}, p1{};
    p0.poc = c.poc0;
    p1.poc = c.poc1;
    p1.is_long_term = c.long_term ? 1 : 0;
    const WeightPair w = ImplicitWeights(&p0, p0.is_long_term != 0, &p1, p1.is_long_term != 0, c.cur);
    EXPECT_EQ(w.w0, c.w0);
    EXPECT_EQ(w.w1, c.w1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImplicitWeightsTable, testing::ValuesIn(kImplicit),
                         [](const testing::TestParamInfo<ImplicitCase>& i) { return std::string(i.param.name); });

// A slice's lists of pictures with the given order counts.
struct Lists {
    std::vector<PictureRecord> pics;
    std::vector<PictureRecord*> lists[6];
    explicit Lists(int per_list) : pics(6 * per_list) {
        for (int l = 0; l < 6; ++l)
            for (int i = 0; i < per_list; ++i) {
                PictureRecord* p = &pics[l * per_list + i];
                // Later pictures in list 1, earlier ones in list 0.
                p->poc = (l & 1) ? 20 + 4 * i : 16 - 4 * i;
                lists[l].push_back(p);
            }
    }
    void Install(DecoderThreadContext* ctx) {
        for (int l = 0; l < 6; ++l) ctx->ref_lists[l] = lists[l].data();
    }
};

// A B slice of the given mode and active counts.
ContextPtr BSlice(PpsRecord* pps, uint32_t bipred_idc, int n0, int n1, bool mbaff) {
    ContextPtr ctx = MakeContext(1, 1);
    pps->weighted_bipred_idc = bipred_idc;
    ctx->active_pps = pps;
    ctx->slice_kind = kSliceB;
    ctx->mbaff_frame_flag = mbaff ? 1 : 0;
    ctx->num_ref_idx_active[0] = n0;
    ctx->num_ref_idx_active[1] = n1;
    return ctx;
}

TEST(SetupPredWeights, PairsExplicitWeightsByBothIndices) {
    PpsRecord pps{};
    ContextPtr ctx = BSlice(&pps, 1, 3, 2, false);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 3; ++c) {
            ctx->pred_weights[0][r][c] = 10 * r + c;
            ctx->pred_weights[1][r][c] = -(10 * r + c);
        }
    SetupPredWeights(ctx.get());
    for (int r0 = 0; r0 < 3; ++r0)
        for (int r1 = 0; r1 < 2; ++r1)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(ctx->bipred_weights[0][r0][r1][c], 10 * r0 + c);
                EXPECT_EQ(ctx->bipred_weights[1][r0][r1][c], -(10 * r1 + c));
            }
    EXPECT_EQ(ctx->bipred_weights[0][3][0][0], 0);  // past the active counts: untouched
}

TEST(SetupPredWeights, ImplicitModeSetsDefaultsAndFieldSetsOfMbaffFrames) {
    PpsRecord pps{};
    ContextPtr ctx = BSlice(&pps, 2, 3, 3, true);
    ctx->this_poc = 18;
    ctx->top_poc = 18;
    ctx->bottom_poc = 19;
    Lists lists(6);
    lists.Install(ctx.get());
    ctx->pred_offsets[0][5][1] = 7;  // left by an explicit slice before
    SetupPredWeights(ctx.get());
    EXPECT_EQ(ctx->luma_log2_weight_denom, 5u);
    EXPECT_EQ(ctx->chroma_log2_weight_denom, 5u);
    EXPECT_EQ(ctx->luma_weight_round, 16);
    EXPECT_EQ(ctx->chroma_weight_round, 16);
    EXPECT_EQ(ctx->pred_weights[1][31][2], 32);
    EXPECT_EQ(ctx->pred_offsets[0][5][1], 0);
    const struct {
        int set;
        int32_t cur;
        int count;
    } sets[] = {{0, 18, 3}, {2, 18, 6}, {4, 19, 6}};
    for (const auto& s : sets)
        for (int r0 = 0; r0 < s.count; ++r0)
            for (int r1 = 0; r1 < s.count; ++r1) {
                const WeightPair w = ImplicitWeights(lists.lists[s.set][r0], false, lists.lists[s.set + 1][r1], false, s.cur);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(ctx->bipred_weights[s.set][r0][r1][c], w.w0) << s.set << " " << r0 << " " << r1;
                    EXPECT_EQ(ctx->bipred_weights[s.set + 1][r0][r1][c], w.w1);
                }
            }
    // The top set weighs against the top field's count, the bottom set against the
    // bottom field's: (poc 16, 20) at 18 is (32, 32), at 19 (16, 48).
    EXPECT_EQ(ctx->bipred_weights[2][0][0][0], 32);
    EXPECT_EQ(ctx->bipred_weights[5][0][0][0], 48);
}

// Field lists twice as long as 32 entries: the tables are written up to their 32
// entries and no further (the sanitizer build sees any write past them).
TEST(SetupPredWeights, FieldSetsStopAtThirtyTwoEntries) {
    PpsRecord pps{};
    ContextPtr ctx = BSlice(&pps, 2, 32, 32, true);
    Lists lists(64);
    lists.Install(ctx.get());
    SetupPredWeights(ctx.get());
    const WeightPair w = ImplicitWeights(lists.lists[4][31], false, lists.lists[5][31], false, ctx->bottom_poc);
    EXPECT_EQ(ctx->bipred_weights[4][31][31][0], w.w0);
    EXPECT_EQ(ctx->bipred_weights[5][31][31][2], w.w1);
}

TEST(SetupPredWeights, ChangesNothingOutsideBSlices) {
    PpsRecord pps{};
    pps.weighted_pred_flag = 1;
    ContextPtr ctx = BSlice(&pps, 2, 2, 0, false);
    ctx->slice_kind = kSliceP;
    ctx->luma_log2_weight_denom = 3;
    ctx->pred_weights[0][0][0] = 9;
    SetupPredWeights(ctx.get());
    EXPECT_EQ(ctx->luma_log2_weight_denom, 3u);
    EXPECT_EQ(ctx->pred_weights[0][0][0], 9);
    EXPECT_EQ(ctx->bipred_weights[0][0][0][0], 0);
}

}  // namespace
