// Direct-mode derivation of one quadrant (spatial and temporal) and DistScaleFactor,
// on a co-located scratch and neighbour caches filled by hand.
#include <gtest/gtest.h>

#include "h264/parameter_sets.h"
#include "support/mb_context_fixture.h"
#include "syntax/mb_parse.h"

namespace {

// These tests put a small B-slice picture in an MbContextFixture, fill its inputs by hand, run the
// derivation and read the motion back from the current picture. The spatial path starts with
// DirectSpatialRefIdxMv, whose references and vectors go into DirectSub8x8_Per8x8 quadrant by
// quadrant. The temporal path passes -1 and 0 there and relies on the co-located scratch and
// dist_scale_factor, which must be set first. The last test fills the scratch through
// DirectColocated_Same instead and also runs PredictDirectSubMbs. Expected vectors are one word
// with x in the low half, so Packed(5, -3) is 0xFFFD0005.
int32_t Packed(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

// The factor comes from tb = cur - poc0 and td = poc1 - poc0. An expected 9999 is no factor but
// the mark for td 0, outside the clipped range of -1024 to 1023.
struct DistCase {
    int32_t cur, poc0, poc1, expected;
};

TEST(DirectPrediction, DistScaleFactorClipsAndMarksZeroDistance) {
    const std::vector<DistCase> cases = {
        {4, 0, 8, 128},       // tb 4, td 8: tx 2048
        {200, 0, 8, 1023},    // tb clipped to 127, the factor to 1023
        {2, 1, 0, -256},      // td -1: tx -16384, (-16384 + 32) >> 6 = -256
        {6, 4, 4, 9999},      // td 0
        {-300, 0, 8, -1024},  // tb clipped to -128, the factor to -1024
    };
    for (const DistCase& c : cases) {
        // A new fixture for each case leaves one picture in each list, so the result is at set 0,
        // index 0.
        MbContextFixture f(1, 1);
        f.ctx->slice_kind = kSliceB;
        f.current->rec.poc = c.cur;
        f.AddRef(0, c.poc0);
        f.AddRef(1, c.poc1);
        ComputeDistScaleFactor(f.ctx, f.ctx->ref_lists);
        EXPECT_EQ(f.ctx->dist_scale_factor[0][0], c.expected) << c.cur << " " << c.poc0 << " " << c.poc1;
    }
}

// A one-macroblock B picture with one reference in each list, at order counts 4 and 12. The
// pointers are handed out by f, so f has to be set up before the constructor body runs.
struct DirectFixture {
    DirectFixture() : f(1, 1) {
        f.ctx->slice_kind = kSliceB;
        l0 = f.AddRef(0, 4);
        l1 = f.AddRef(1, 12);
        f.ctx->num_ref_idx_active[0] = f.ctx->num_ref_idx_active[1] = 1;
        mb = f.At(0);
    }
    MbContextFixture f;
    TestPicture *l0, *l1;
    MbRecord* mb;
};

TEST(DirectPrediction, SpatialWithoutNeighbourReferencesIsBiPredictedFromZero) {
    DirectFixture t;
    // Entries 11, 4, 8 and 3 are the neighbours A, B, C and D. C is unavailable, so D stands in
    // for it, and D is unused too: neither list finds a reference.
    for (int l = 0; l < 2; ++l)
        for (int e : {11, 4, 8, 3}) t.f.ctx->ref_idx_cache[l][e] = e == 8 ? kRefUnavailable : kRefUnused;
    t.f.ctx->direct_spatial_mv_pred_flag = 1;
    // The start values differ from the expected -1, so an output that was never written fails the
    // checks.
    int32_t mv0 = -1, mv1 = -1, r0 = 9, r1 = 9;
    DirectSpatialRefIdxMv(t.f.ctx, &mv0, &mv1, &r0, &r1);
    EXPECT_EQ(r0, -1);
    EXPECT_EQ(r1, -1);
    // Both references go in as -1. The change to reference 0 with zero vectors in both lists
    // therefore happens inside this call, not in DirectSpatialRefIdxMv.
    EXPECT_EQ(DirectSub8x8_Per8x8(t.f.ctx, 3, r0, r1, mv0, mv1), kPredBi);
    for (int l = 0; l < 2; ++l) {
        // Quadrant 3 is the lower right one: 8x8 position (1, 1), with (3, 3) as its last 4x4
        // block.
        EXPECT_EQ(t.f.current->Ref(l, 1, 1), 0);
        EXPECT_EQ(t.f.current->Mv(l, 3, 3), 0);
    }
    EXPECT_EQ(t.f.current->rec.ref_pic_id_rows[1][1][1], t.l1->rec.id_key);
}

// A still co-located block zeroes the vector only if list 1 reference 0 is a short-term picture,
// so the same motion runs once with each marking.
TEST(DirectPrediction, SpatialColZeroOnlyWithShortTermListOnePicture) {
    for (uint32_t long_term : {0u, 1u}) {
        DirectFixture t;
        t.f.ctx->direct_spatial_mv_pred_flag = 1;
        t.l1->rec.is_long_term = long_term;
        t.f.ctx->ref_long_term[1][0] = uint8_t(long_term);  // as the slice was queued
        // Neighbours: list 0 reference 0 moving by (5, -3) on all three; list 1 unused.
        for (int e : {11, 4, 8}) {
            // With all three neighbours equal, the median is (5, -3) in both components, and any
            // other result must come from the co-located rule.
            t.f.ctx->ref_idx_cache[0][e] = 0;
            t.f.ctx->mv_cache[0][e][0] = 5;
            t.f.ctx->mv_cache[0][e][1] = -3;
            t.f.ctx->ref_idx_cache[1][e] = kRefUnused;
        }
        int32_t mv0, mv1, r0, r1;
        DirectSpatialRefIdxMv(t.f.ctx, &mv0, &mv1, &r0, &r1);
        ASSERT_EQ(r0, 0);
        ASSERT_EQ(r1, -1);
        // The co-located block is still: reference 0, vector (1, -1).
        t.f.ctx->col_still = 1;
        EXPECT_EQ(DirectSub8x8_Per8x8(t.f.ctx, 0, r0, r1, mv0, mv1), kPredL0);
        EXPECT_EQ(t.f.current->Mv(0, 1, 1), long_term ? Packed(5, -3) : 0) << long_term;
        EXPECT_EQ(t.f.current->Ref(1, 0, 0), -1) << "list 1 stays unused";
    }
}

// The list 0 vector is the co-located one times the factor over 256, and the list 1 vector is what
// remains after subtracting the co-located one.
TEST(DirectPrediction, TemporalScalesTheColocatedVector) {
    DirectFixture t;
    t.f.ctx->direct_spatial_mv_pred_flag = 0;
    t.f.ctx->dist_scale_factor[0][0] = 128;
    t.f.ctx->ref_idx_col[1] = 0;
    // The co-located reference is known by its identity, which is looked up in list 0. The key of
    // l0 is found at index 0, which also selects the factor set above.
    t.f.ctx->ref_pic_col[1] = t.l0->rec.id_key;
    // Quadrant 1 has its reference at index 1 of the scratch but its vector at index 2 of mv_col.
    t.f.ctx->mv_col[2][0] = 8;
    t.f.ctx->mv_col[2][1] = -4;
    EXPECT_EQ(DirectSub8x8_Per8x8(t.f.ctx, 1, -1, -1, 0, 0), kPredBi);
    // (128 * 8 + 128) >> 8 = 4, (128 * -4 + 128) >> 8 = -2; list 1 = list 0 - col.
    EXPECT_EQ(t.f.current->Mv(0, 2, 0), Packed(4, -2));
    // 4 - 8 = -4 and -2 - (-4) = 2.
    EXPECT_EQ(t.f.current->Mv(1, 3, 1), Packed(-4, 2));
    EXPECT_EQ(t.f.current->Ref(0, 1, 0), 0);
    EXPECT_EQ(t.f.current->Ref(1, 1, 0), 0);

    // 9999 must be caught before scaling: list 0 then takes the vector (8, -4) unchanged and list
    // 1 gets zero.
    t.f.ctx->dist_scale_factor[0][0] = 9999;
    DirectSub8x8_Per8x8(t.f.ctx, 1, -1, -1, 0, 0);
    EXPECT_EQ(t.f.current->Mv(0, 2, 0), Packed(8, -4)) << "zero distance copies the vector";
    EXPECT_EQ(t.f.current->Mv(1, 2, 0), 0);
}

TEST(DirectPrediction, TemporalIntraColocatedGivesReferenceZeroAndStill) {
    DirectFixture t;
    t.f.ctx->direct_spatial_mv_pred_flag = 0;
    // A reference of -1 marks an intra block. The 40 below is a leftover that must not reach
    // either list.
    t.f.ctx->ref_idx_col[0] = -1;
    t.f.ctx->mv_col[0][0] = 40;
    EXPECT_EQ(DirectSub8x8_Per8x8(t.f.ctx, 0, -1, -1, 0, 0), kPredBi);
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(t.f.current->Ref(l, 0, 0), 0);
        EXPECT_EQ(t.f.current->Mv(l, 0, 0), 0);
    }
}

TEST(DirectPrediction, TemporalFieldFromFrameTakesTheSameParityField) {
    // A bottom field macroblock whose co-located frame macroblock referenced a frame:
    // list 0 holds both fields of that frame, top first; the bottom one is chosen.
    DirectFixture t;
    t.f.ctx->direct_spatial_mv_pred_flag = 0;
    t.f.ctx->field_pic_flag = 1;
    t.f.ctx->structure = kBottomField;
    t.mb->mb_field_decoding_flag = 1;
    t.f.ctx->col_field_mb = 0;
    TestPicture* top = t.l0;
    // The two fields of one frame have the keys 40 and 41. The scratch names 40, yet the bottom
    // field macroblock has to end up with 41 at index 1.
    top->rec.id_key = 40;
    TestPicture* bottom = t.f.AddRef(0, 20);
    bottom->rec.id_key = 41;
    // Both fields have to be active for index 1 to be a valid choice.
    t.f.ctx->num_ref_idx_active[0] = 2;
    t.f.ctx->dist_scale_factor[0][1] = 9999;
    t.f.ctx->ref_idx_col[0] = 2;
    t.f.ctx->ref_pic_col[0] = 40;
    DirectSub8x8_Per8x8(t.f.ctx, 0, -1, -1, 0, 0);
    EXPECT_EQ(t.f.current->Ref(0, 0, 0), 1);
    EXPECT_EQ(t.f.current->rec.ref_pic_id_rows[0][0][0], 41);
}

// One quadrant corner of the co-located macroblock: list 0 and list 1 reference and vector.
struct CornerMotion {
    // A reference of -1 means that the list is unused by the block.
    int8_t ref0;
    int16_t x0, y0;
    int8_t ref1;
    int16_t x1, y1;
};

// Corners run upper left, upper right, lower left, lower right. A quadrant is still when its list
// 0 reference is 0 and both vector components are within -1 to 1. List 1 is consulted only when
// list 0 is unused: {1, 0, 0, 0, 0, 0} is not still, although its list 1 motion would qualify.
struct ColocatedCase {
    const char* what;
    MbKind kind;
    bool uniform;  // the first corner's motion on every block (a 16x16 macroblock)
    CornerMotion corners[4];
    bool still[4];
};

TEST(DirectPrediction, SpatialColZeroFollowsEachQuadrantsColocatedCorner) {
    const CornerMotion none{-1, 0, 0, -1, 0, 0};
    const std::vector<ColocatedCase> cases = {
        {"mixed lists and references",
         kMb8x8,
         false,
         {{0, 1, -1, -1, 0, 0}, {0, 2, 0, -1, 0, 0}, {-1, 0, 0, 0, -1, 1}, {1, 0, 0, 0, 0, 0}},
         {true, false, true, false}},
        {"list 0 reference 0 everywhere",
         kMb8x8,
         false,
         {{0, 0, 0, -1, 0, 0}, {0, 0, -2, -1, 0, 0}, {0, 1, 1, 2, 0, 0}, {0, -1, 0, 0, 9, 9}},
         {true, false, true, true}},
        {"list 1 only", kMbSkipDirect, false, {{-1, 0, 0, 0, 1, 1}, {-1, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, -1, -1}, {-1, 0, 0, 0, 0, -2}}, {true, true, true, false}},
        {"16x16 still", kMb16x16, true, {{0, 1, 0, -1, 0, 0}, none, none, none}, {true, true, true, true}},
        {"16x16 moving", kMb16x16, true, {{0, 0, 2, 0, 0, 0}, none, none, none}, {false, false, false, false}},
        {"intra", kMbIntra16x16, true, {none, none, none, none}, {false, false, false, false}},
    };
    for (const ColocatedCase& c : cases)
        for (uint32_t frame_mbs_only : {0u, 1u}) {
            // The bottom right macroblock of a 2x2 picture: its rows and columns are not
            // the first ones.
            MbContextFixture f(2, 2);
            f.ctx->slice_kind = kSliceB;
            f.AddRef(0, 4);
            TestPicture* col = f.AddRef(1, 12);
            f.ctx->num_ref_idx_active[0] = f.ctx->num_ref_idx_active[1] = 1;
            // Called for its effect on the context. Macroblock 3 starts at 4x4 column 4 and row 4.
            f.At(3);
            f.ctx->direct_spatial_mv_pred_flag = 1;
            col->rec.mb_kind_map[3] = uint8_t(c.kind);
            for (int q = 0; q < 4; ++q)
                for (int b = 0; b < 16; ++b) {
                    const int x4 = 4 + b % 4, y4 = 4 + b / 4;
                    const bool corner = x4 == 4 + 3 * (q & 1) && y4 == 4 + 3 * (q >> 1);
                    // Each block is visited for all four quadrants but written at most once, by
                    // its own. Unless the case is uniform, only the outer corner is written: for q
                    // = 1 that is x4 = 7, y4 = 4.
                    if ((b % 4) / 2 != (q & 1) || (b / 4) / 2 != (q >> 1) || (!corner && !c.uniform)) continue;
                    const CornerMotion& m = c.uniform ? c.corners[0] : c.corners[q];
                    col->SetMotion(0, x4, y4, m.x0, m.y0, m.ref0, 0);
                    col->SetMotion(1, x4, y4, m.x1, m.y1, m.ref1, 0);
                }
            // Neighbours: list 0 reference 0 moving by (5, -3); list 1 unused.
            for (int e : {11, 4, 8}) {
                f.ctx->ref_idx_cache[0][e] = 0;
                f.ctx->mv_cache[0][e][0] = 5;
                f.ctx->mv_cache[0][e][1] = -3;
                f.ctx->ref_idx_cache[1][e] = kRefUnused;
            }
            SpsRecord sps{};
            sps.frame_mbs_only_flag = frame_mbs_only;
            // With 8x8 inference the corner block speaks for its whole quadrant, which is why
            // setting the corners is enough.
            sps.direct_8x8_inference_flag = 1;
            // Fills the co-located scratch that the quadrant calls below read, so it has to come
            // before them.
            DirectColocated_Same(&sps, f.ctx, &col->rec);
            int32_t mv0, mv1, r0, r1;
            DirectSpatialRefIdxMv(f.ctx, &mv0, &mv1, &r0, &r1);
            for (int q = 0; q < 4; ++q) {
                EXPECT_EQ(DirectSub8x8_Per8x8(f.ctx, q, r0, r1, mv0, mv1), kPredL0);
                EXPECT_EQ(f.current->Mv(0, 4 + 2 * (q & 1) + 1, 4 + 2 * (q >> 1)), c.still[q] ? 0 : Packed(5, -3))
                    << c.what << ", quadrant " << q << ", frame_mbs_only " << frame_mbs_only;
            }
            // The same as a B_Skip macroblock: the same vectors, and recorded as one
            // motion (what the deblocking, the inter prediction and later pictures take
            // on trust) exactly when all four quadrants agree.
            f.current->rec.mb_kind_map[3] = kMbSkipDirect;
            // Starts at 2 so that both outcomes show: it drops to 1 when the motion is uniform and
            // stays 2 otherwise.
            f.ctx->direct_partition[3] = 2;
            MbRecord* skip = f.At(3);
            skip->mb_kind = kMbSkipDirect;
            // No mb_type is mapped in this test, so the quadrant kinds are set by hand as well.
            for (int q = 0; q < 4; ++q) skip->part_kind[q] = kMbSkipDirect;
            PredictDirectSubMbs(&sps, f.ctx);
            bool one = true;
            for (int b = 0; b < 16; ++b) {
                // Raster block to quadrant: block 14 is column 2, row 3, which gives 1 + 2 * 1 =
                // 3.
                const int q = (b % 4) / 2 + 2 * ((b / 4) / 2);
                EXPECT_EQ(f.current->Mv(0, 4 + b % 4, 4 + b / 4), c.still[q] ? 0 : Packed(5, -3))
                    << c.what << ", B_Skip block " << b << ", frame_mbs_only " << frame_mbs_only;
                // Agreement is what counts, not stillness: four moving quadrants also make one
                // motion, while {true, false, true, false} does not.
                one = one && c.still[q] == c.still[0];
            }
            EXPECT_EQ(f.ctx->direct_partition[3], one ? 1 : 2) << c.what;
            EXPECT_EQ(f.current->rec.mb_kind_map[3], one ? kMb16x16 : kMbSkipDirect) << c.what;
        }
}

}  // namespace
