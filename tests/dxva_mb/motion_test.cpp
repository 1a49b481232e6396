// Skipped macroblocks and direct prediction of the host macroblock layer on small
// pictures: the cases where frame and field, spatial and temporal, the long-term rules
// and damaged co-located motion part ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "dxva/dist_scale_table.h"
#include "dxva/surface_record.h"
#include "dxva_mb/mb_layer.h"
#include "mb/direct_prediction.h"

namespace {

constexpr uint32_t W = 2, H = 2;  // macroblocks

// A current picture, its co-located picture (entry 0 of list 1) and two list-0
// pictures, all on surfaces of their own.
struct Fixture {
    SurfaceRecord records[4] = {};  // 0 current, 1 co-located, 2 and 3 list 0
    MbPictureTables* cur = AllocPictureTables(W, H);
    MbPictureTables* col = AllocPictureTables(W, H);
    MbSideArrays side{};
    std::atomic<uint32_t> error{0};
    MbPictureState pic;
    MbLayerContext ctx;
    SurfaceRecord* l0[kMbMaxListEntries] = {};
    SurfaceRecord* l1[kMbMaxListEntries] = {};
    int32_t dist_scale[kDistScaleEntries] = {};

    Fixture() {
        EXPECT_TRUE(AllocMbSideArrays(&side, W, H, false));
        for (uint32_t i = 0; i < 4; ++i) {
            records[i].surface_index = i;
            for (int s = 0; s < 3; ++s) records[i].LongTermFrameIdx[s] = -1;
        }
        pic.current = &records[0];
        pic.tables = cur;
        pic.side = &side;
        pic.PicWidthInMbs = W;
        pic.FrameHeightInMbs = H;
        pic.PicHeightInMbs = H;
        pic.PicSizeInMbs = W * H;
        pic.direct_8x8_inference_flag = 1;
        pic.decoding_error = &error;
        ctx.picture = &pic;
        ctx.slice_type = 1;
        ctx.list_tables[1][0] = col;
        // List 0: surfaces 2 and 3; list 1: the co-located surface 1, then 2; frames.
        SetList(0, {2, 3}, 0);
        SetList(1, {1, 2}, 0);
        ctx.num_ref_idx_active[0] = 2;
        ctx.num_ref_idx_active[1] = 2;
        std::fill(std::begin(dist_scale), std::end(dist_scale), 128);
        ctx.DistScaleFactor = dist_scale;
        std::memset(ctx.ref_idx_cache, kRefUnavailable, sizeof ctx.ref_idx_cache);
    }
    ~Fixture() {
        FreePictureTables(cur);
        FreePictureTables(col);
        FreeMbSideArrays(&side);
    }

    void SetList(uint32_t l, std::initializer_list<uint32_t> surfaces, uint8_t structure) {
        SurfaceRecord** list = l % 2 ? l1 : l0;
        uint32_t n = 0;
        for (uint32_t s : surfaces) {
            list[n] = &records[s];
            ctx.list_surface[l][n] = s;
            ctx.list_structure[l][n] = structure;
            ++n;
        }
        ctx.lists[l] = list;
        ctx.list_length[l] = n;
    }
    void At(uint32_t mb_x, uint32_t mb_y) {
        ctx.mb_x = mb_x, ctx.mb_y = mb_y;
        ctx.mb_x4 = int32_t(4 * mb_x), ctx.mb_y4 = int32_t(4 * mb_y);
        ctx.CurrMbAddr = int32_t(mb_y * W + mb_x);
    }
    // The co-located macroblock at (x, y) of view v: its word, and one list's motion on
    // every block.
    void Colocated(uint32_t v, uint32_t x, uint32_t y, MbDescriptor d, uint32_t list, int8_t ref, RefPicId id,
                   MotionVector mv) {
        col->desc_rows[v][y][x] = d;
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < 2; ++i) {
                col->ref_idx_rows[v][list][2 * y + j][2 * x + i] = ref;
                col->ref_id_rows[v][list][2 * y + j][2 * x + i] = id;
            }
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 4; ++i) col->mv_rows[v][list][4 * y + j][4 * x + i] = mv;
    }
    MbDescriptor Desc(uint32_t v = 0) const { return cur->desc_rows[v][ctx.mb_y][ctx.mb_x]; }
    MotionVector Mv(uint32_t list, uint32_t bx, uint32_t by, uint32_t v = 0) const {
        return cur->mv_rows[v][list][4 * ctx.mb_y + by][4 * ctx.mb_x + bx];
    }
    int8_t Ref(uint32_t list, uint32_t q, uint32_t v = 0) const {
        return cur->ref_idx_rows[v][list][2 * ctx.mb_y + (q >> 1)][2 * ctx.mb_x + (q & 1)];
    }
    RefPicId Id(uint32_t list, uint32_t q, uint32_t v = 0) const {
        return cur->ref_id_rows[v][list][2 * ctx.mb_y + (q >> 1)][2 * ctx.mb_x + (q & 1)];
    }
    // A whole-macroblock neighbour load of one list: A, B, C, D.
    void Neighbours(uint32_t list, int8_t a, int8_t b, int8_t c, int8_t d, MotionVector mv) {
        for (int e : {kCacheA, kCacheB, kCacheC, kCacheD}) ctx.mv_cache[list][e] = mv;
        ctx.ref_idx_cache[list][kCacheA] = a;
        ctx.ref_idx_cache[list][kCacheB] = b;
        ctx.ref_idx_cache[list][kCacheC] = c;
        ctx.ref_idx_cache[list][kCacheD] = d;
    }
};

bool Same(MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; }

// Every block of list l holds v, every quadrant's index ref.
void ExpectMb(const Fixture& f, uint32_t l, int8_t ref, MotionVector v, const char* what) {
    for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ(f.Ref(l, q), ref) << what << " list " << l << " quadrant " << q;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_TRUE(Same(f.Mv(l, x, y), v))
                << what << " list " << l << " block " << x << "," << y << ": " << f.Mv(l, x, y).x << ","
                << f.Mv(l, x, y).y;
}

TEST(SkippedMb, PSkipWritesListZeroAndFailsWithoutAList) {
    Fixture f;
    f.ctx.slice_type = 0;
    f.At(1, 1);
    f.Neighbours(0, 0, 0, 0, 0, MotionVector{6, -2});
    EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordP), 0);
    EXPECT_EQ(f.Desc(), kPSkipWord);
    ExpectMb(f, 0, 0, MotionVector{6, -2}, "P_Skip");
    EXPECT_EQ(f.Id(0, 3), RefPicId(4 * 2)) << "the id of list-0 entry 0";

    f.ctx.list_length[0] = 0;
    EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordP), int32_t(0x80004005u));
    Fixture b;
    b.At(0, 0);
    b.ctx.list_length[1] = 0;
    EXPECT_EQ(PredictSkippedMb(b.ctx, kSkipWordB), -1) << "B_Skip without list 1";
}

struct SpatialCase {
    const char* what;
    int8_t a0, b0, c0;  // list-0 neighbours (D unavailable)
    int8_t a1, b1, c1;
    MbDescriptor col;  // the co-located word (list 0 on every quadrant, reference 0)
    MotionVector col_mv;
    bool long_term_l1;
    uint32_t want_lists;  // bits 12-19 of the descriptor
    int8_t want_ref0, want_ref1;
    MotionVector want0, want1;
};

TEST(DirectMb, SpatialCases) {
    const MotionVector n{9, -5}, z{0, 0};
    // clang-format off
    const SpatialCase cases[] = {
        {"no neighbour: both lists, index 0, zero", -2, -2, -2, -2, -2, -2, 0xF0F008, {5, 5}, false,
         0xFF000, 0, 0, z, z},
        {"only list 1 has a reference",             -1, -1, -1, 0, -2, -2, 0xF0F008, {5, 5}, false,
         0xF0000, -1, 0, z, n},
        {"co-located still: reference-0 lists move by zero", 0, 0, 0, 1, 1, 1, 0xF0F008, {1, -1}, false,
         0xFF000, 0, 1, z, n},
        {"co-located still but list 1's first picture long-term", 0, 0, 0, 1, 1, 1, 0xF0F008, {1, -1}, true,
         0xFF000, 0, 1, n, n},
        {"co-located moving",                       0, 0, 0, 0, 0, 0, 0xF0F008, {2, 0}, false,
         0xFF000, 0, 0, n, n},
        {"co-located intra: no colZero",            0, 0, 0, 0, 0, 0, 0x2, {0, 0}, false,
         0xFF000, 0, 0, n, n},
        {"list-1 reference beyond the list: index 0, zero, picture in error", 0, 0, 0, 2, 2, 2, 0xF0F008, {5, 5},
         false, 0xFF000, 0, 0, z, z},
    };
    // clang-format on
    for (const SpatialCase& t : cases) {
        Fixture f;
        f.ctx.direct_spatial_mv_pred_flag = 1;
        f.At(1, 0);
        f.Neighbours(0, t.a0, t.b0, t.c0, kRefUnavailable, n);
        f.Neighbours(1, t.a1, t.b1, t.c1, kRefUnavailable, n);
        f.Colocated(0, 1, 0, t.col, 0, 0, RefPicId(8), t.col_mv);
        if (t.long_term_l1) f.records[1].LongTermFrameIdx[0] = 0;
        f.cur->desc_rows[0][0][1] = kBSkipWord;
        EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordB), 0) << t.what;
        EXPECT_EQ(f.Desc() & 0xFF000, t.want_lists) << t.what;
        EXPECT_EQ(f.Desc() & (kMbPart16x16 | kMbOneVectorAll), kMbPart16x16 | kMbOneVectorAll) << t.what;
        if (t.want_ref0 >= 0) ExpectMb(f, 0, t.want_ref0, t.want0, t.what);
        if (t.want_ref1 >= 0) ExpectMb(f, 1, t.want_ref1, t.want1, t.what);
        EXPECT_EQ(f.side.sub_mb_codes[f.ctx.CurrMbAddr], kAllQuadrantsDirect) << t.what;
        EXPECT_EQ(f.error.load(), std::strstr(t.what, "in error") ? 1u : 0u) << t.what;
    }
}

struct TemporalCase {
    const char* what;
    MbDescriptor col;
    RefPicId col_id;  // what the co-located block references
    MotionVector col_mv;
    int32_t dsf;
    bool long_term_ref;  // list-0 entry 1 is long-term
    int8_t want_ref0;
    MotionVector want0, want1;
    bool error;
};

TEST(DirectMb, TemporalCases) {
    // clang-format off
    const TemporalCase cases[] = {
        {"scaled by DistScaleFactor",       0xF0F008, 12, {-3, 5}, 128, false, 1, {-1, 3}, {2, -2}, false},
        {"zero distance (9999)",            0xF0F008, 12, {-3, 5}, 9999, false, 1, {-3, 5}, {0, 0}, false},
        {"long-term list-0 picture",        0xF0F008, 12, {-3, 5}, 128, true, 1, {-3, 5}, {0, 0}, false},
        {"co-located intra",                0x1, 12, {-3, 5}, 128, false, 0, {0, 0}, {0, 0}, false},
        {"reference not in list 0: index 0, scaled by its DistScaleFactor",
                                            0xF0F008, 40, {-3, 5}, 128, false, 0, {-1, 3}, {2, -2}, false},
    };
    // clang-format on
    for (const TemporalCase& t : cases) {
        Fixture f;
        f.At(0, 1);
        f.Colocated(0, 0, 1, t.col, 0, 0, t.col_id, t.col_mv);
        for (uint32_t s = 0; s < 3; ++s) f.dist_scale[64 * s + 1] = t.dsf;
        if (t.long_term_ref) f.records[3].LongTermFrameIdx[0] = 1;
        // Stale motion in the current tables, which the failure must overwrite.
        for (uint32_t l = 0; l < 2; ++l)
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) f.cur->mv_rows[0][l][4 + y][x] = MotionVector{77, 77};
        EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordB), 0) << t.what;
        ExpectMb(f, 0, t.want_ref0, t.want0, t.what);
        ExpectMb(f, 1, 0, t.want1, t.what);
        EXPECT_EQ(f.Id(1, 0), RefPicId(4)) << t.what << ": list 1 entry 0";
        EXPECT_EQ(f.Desc() & 0xFF000u, 0xFF000u) << t.what;
        EXPECT_EQ(f.error.load(), t.error ? 1u : 0u) << t.what;
    }
}

TEST(DirectMb, InferenceTakesTheColocatedPartitioning) {
    Fixture f;
    f.At(0, 0);
    // A co-located 8x8 macroblock whose quadrants 1 and 3 carry sub-partitions.
    f.Colocated(0, 0, 0, 0x50F040, 0, 0, RefPicId(8), MotionVector{4, 4});
    EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordB), 0);
    EXPECT_EQ(f.Desc() & (kMbPart16x16 | kMbPart8x8), uint32_t(kMbPart8x8)) << "bit 6 from the co-located word";
    EXPECT_EQ(f.Desc() & kMbOneVectorAll, uint32_t(kMbOneVectorAll)) << "inference: one vector per quadrant";
    f.pic.direct_8x8_inference_flag = 0;
    f.At(1, 0);
    f.Colocated(0, 1, 0, 0x50F040, 0, 0, RefPicId(8), MotionVector{4, 4});
    EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordB), 0);
    EXPECT_EQ(f.Desc() & kMbOneVectorAll, 0x500000u) << "without inference the co-located quadrants' bits";
}

TEST(DirectMb, FieldPictureOverAFramePicture) {
    Fixture f;
    f.pic.structure = 2;  // bottom field
    f.pic.PicHeightInMbs = H / 2;
    f.SetList(0, {2, 3}, 2);
    f.SetList(1, {1}, 2);
    f.At(0, 0);
    f.cur->desc_rows[2][0][0] = 0;
    // The co-located frame's macroblocks 0 (top of the pair) and 2 (bottom): frame
    // coded, referencing frame surface 3 (id 12) with vertical component -3 on quadrant
    // row 0 of the top one and row 2 of the bottom one.
    f.Colocated(0, 0, 0, 0xF0F008, 0, 0, RefPicId(12), MotionVector{2, 7});
    f.Colocated(0, 0, 1, 0xF0F008, 0, 0, RefPicId(12), MotionVector{2, 7});
    f.col->mv_rows[0][0][0][0] = MotionVector{2, -3};      // top macroblock, 4x4 row 0
    f.col->mv_rows[0][0][4 + 2][0] = MotionVector{4, -3};  // bottom macroblock, 4x4 row 2
    for (uint32_t s = 0; s < 3; ++s) f.dist_scale[64 * s + 1] = kNoDistScale;
    // The dispatch reads the co-located word in the current structure's view.
    EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordB | kMbField), 0);
    EXPECT_EQ(f.Ref(0, 0, 2), 1) << "the bottom field of surface 3";
    EXPECT_EQ(f.Id(0, 0, 2), RefPicId(14));
    EXPECT_TRUE(Same(f.Mv(0, 0, 0, 2), MotionVector{2, -1})) << "quadrant 0 from the top macroblock, -3 halved";
    EXPECT_TRUE(Same(f.Mv(0, 0, 2, 2), MotionVector{4, -1})) << "quadrant 2 from the bottom macroblock's row 2";
    EXPECT_EQ(f.Desc(2) & (kMbPart8x8 | kMbOneVectorAll), kMbPart8x8 | kMbOneVectorAll);
}

TEST(DirectMb, FrameOverAFieldPairTakesTheNearerFieldAndTheBottomOneOnATie) {
    for (int tie = 0; tie < 2; ++tie) {
        Fixture f;
        f.records[0].POC[0] = 8;
        f.records[1].POC[1] = tie ? 6 : 7;
        f.records[1].POC[2] = 10;
        f.At(0, 1);
        // The co-located frame was coded as two fields: rows 0 (top field) and 1
        // (bottom field) of the frame view; field references of surface 3.
        f.Colocated(0, 0, 0, 0xF0F088, 0, 0, RefPicId(13), MotionVector{1, 3});
        f.Colocated(0, 0, 1, 0xF0F088, 0, 0, RefPicId(14), MotionVector{1, 5});
        for (uint32_t s = 0; s < 3; ++s) f.dist_scale[64 * s + 1] = kNoDistScale;
        EXPECT_EQ(PredictSkippedMb(f.ctx, kSkipWordB), 0);
        EXPECT_EQ(f.Ref(0, 0), 1) << "the frame of the field referenced";
        EXPECT_TRUE(Same(f.Mv(0, 0, 0), tie ? MotionVector{1, 10} : MotionVector{1, 6}))
            << (tie ? "tie: bottom field" : "top field nearer") << ", vertical doubled";
    }
}

}  // namespace

TEST(DirectMb, DistScaleFactorOfEveryListSet) {
    Fixture f;
    f.records[0].POC[0] = 4, f.records[0].POC[1] = 4, f.records[0].POC[2] = 5;
    f.records[1].POC[0] = 8, f.records[1].POC[1] = 8, f.records[1].POC[2] = 9;
    f.records[2].POC[0] = 0, f.records[2].POC[1] = 0, f.records[2].POC[2] = 1;
    f.records[3].POC[0] = 8, f.records[3].POC[1] = 8, f.records[3].POC[2] = 9;
    // The slice's table as the decoders fill it for an MBAFF frame: the field lists of
    // top and bottom macroblocks hold each frame twice, the macroblock's parity first.
    const uint8_t frames[kMbMaxListEntries] = {};
    const DistScaleLists lists{{f.l0, f.l1}, {frames, frames}, {f.ctx.list_length[0], f.ctx.list_length[1]}};
    FillDistScaleTable(f.records[0].POC, true, lists, f.dist_scale);
    EXPECT_EQ(f.dist_scale[0], 128) << "frames: 4 between 0 and 8";
    EXPECT_EQ(f.dist_scale[1], kNoDistScale) << "list 0 at list 1's count";
    EXPECT_EQ(f.dist_scale[64], 128) << "top field of a frame";
    EXPECT_EQ(f.dist_scale[65], 110) << "its bottom field: tb 3, td 7";
    EXPECT_EQ(f.dist_scale[128], 128) << "bottom macroblocks against the bottom field";
}
