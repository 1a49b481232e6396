// Boundary strengths of frames and field pictures: the macroblock-edge cases of P and B
// pictures by motion, references and coefficients, and the strengths inside intra and
// 16x16 macroblocks.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "deblock/boundary_strengths.h"
#include "deblock_world.h"

namespace {

constexpr int32_t kPicA = 100, kPicB = 102;

// One motion for every block of a macroblock; ref -1 leaves the list unused (its
// vector is garbage then).
struct Motion {
    int8_t ref0 = -1;
    int32_t id0 = 0;
    int16_t x0 = 0, y0 = 0;
    int8_t ref1 = -1;
    int32_t id1 = 0;
    int16_t x1 = 0, y1 = 0;
};

Motion L0(int8_t ref, int32_t id, int16_t x, int16_t y) {
    Motion m;
    m.ref0 = ref, m.id0 = id, m.x0 = x, m.y0 = y;
    m.x1 = 77, m.y1 = -55;
    return m;
}
Motion L1(int8_t ref, int32_t id, int16_t x, int16_t y) {
    Motion m;
    m.ref1 = ref, m.id1 = id, m.x1 = x, m.y1 = y;
    m.x0 = -91, m.y0 = 33;
    return m;
}
Motion Bi(int32_t id0, int16_t x0, int16_t y0, int32_t id1, int16_t x1, int16_t y1) {
    Motion m;
    m.ref0 = 0, m.id0 = id0, m.x0 = x0, m.y0 = y0;
    m.ref1 = 1, m.id1 = id1, m.x1 = x1, m.y1 = y1;
    return m;
}

void SetMbMotion(DeblockWorld& w, uint32_t addr, const Motion& m) {
    for (uint32_t b = 0; b < 16; ++b) {
        w.SetBlockMotion(addr, b & 3, b >> 2, 0, m.ref0, m.id0, m.x0, m.y0);
        w.SetBlockMotion(addr, b & 3, b >> 2, 1, m.ref1, m.id1, m.x1, m.y1);
    }
}

struct EdgeCase {
    const char* name;
    WorldLayout layout;
    bool b_picture;
    bool vertical;  // p left of q, else above it
    int32_t p_kind, q_kind;
    Motion p, q;
    uint32_t p_mask;
    std::array<uint8_t, 4> want;
};

class MacroblockEdgeStrengthTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(MacroblockEdgeStrengthTest, EdgeZero) {
    const EdgeCase& c = GetParam();
    DeblockWorld w(c.vertical ? 2 : 1, c.vertical ? 1 : 2, c.layout);
    w.ctx->picture_kind = c.b_picture ? kSliceB : kSliceP;
    w.mb(0).mb_kind = c.p_kind;
    w.mb(1).mb_kind = c.q_kind;
    w.mb(0).coded_4x4_mask = c.p_mask;
    SetMbMotion(w, 0, c.p);
    SetMbMotion(w, 1, c.q);
    w.Finish();
    const MbPosition pos = w.Position(1);
    w.filter.mb_x = pos.x;
    w.filter.mb_y = pos.y;
    const int32_t mvlimit = w.field_picture() ? 2 : 4;
    std::array<uint8_t, 4> got{};
    if (c.b_picture && c.vertical)
        ComputeBsVerticalEdges_B(&w.filter, got.data(), w.ctx.get(), 1, 0, mvlimit, &w.pic);
    else if (c.b_picture)
        ComputeBsHorizontalEdges_B(&w.filter, got.data(), w.ctx.get(), 1, 0, mvlimit, &w.pic);
    else if (c.vertical)
        ComputeBsVerticalEdges_P(&w.filter, got.data(), w.ctx.get(), 1, 0, mvlimit, &w.pic);
    else
        ComputeBsHorizontalEdges_P(&w.filter, got.data(), w.ctx.get(), 1, 0, mvlimit, &w.pic);
    EXPECT_EQ(got, c.want);
}

constexpr WorldLayout kFrame = WorldLayout::kFrame;
constexpr WorldLayout kField = WorldLayout::kTopField;
constexpr int32_t kSkip = kMbSkipDirect;

INSTANTIATE_TEST_SUITE_P(
    Cases, MacroblockEdgeStrengthTest,
    ::testing::Values(
        // P pictures: list 0 only.
        EdgeCase{"PSkipSameMotion", kFrame, false, true, kSkip, kSkip, L0(0, kPicA, 1, 1), L0(0, kPicA, 1, 1), 0, {0, 0, 0, 0}},
        EdgeCase{"PSkipFourApart", kFrame, false, true, kSkip, kSkip, L0(0, kPicA, 0, 0), L0(0, kPicA, 4, 0), 0, {1, 1, 1, 1}},
        EdgeCase{"FieldVertical2", kField, false, false, kMb16x16, kMb16x16, L0(0, kPicA, 0, 0), L0(0, kPicA, 0, 2), 0, {1, 1, 1, 1}},
        EdgeCase{"FieldVertical1", kField, false, false, kMb16x16, kMb16x16, L0(0, kPicA, 0, 0), L0(0, kPicA, 0, 1), 0, {0, 0, 0, 0}},
        EdgeCase{"FrameVertical3", kFrame, false, false, kMb16x16, kMb16x16, L0(0, kPicA, 0, 0), L0(0, kPicA, 0, 3), 0, {0, 0, 0, 0}},
        EdgeCase{"FrameVertical4", kFrame, false, false, kMb16x16, kMb16x16, L0(0, kPicA, 0, 0), L0(0, kPicA, 0, -4), 0, {1, 1, 1, 1}},
        // One picture twice in list 0 (weighted prediction): the pictures decide.
        EdgeCase{"PSamePictureOtherIndex", kFrame, false, true, kMb16x16, kMb16x16, L0(0, kPicA, 2, 2), L0(2, kPicA, 2, 2), 0, {0, 0, 0, 0}},
        EdgeCase{"PSameIndexOtherPicture", kFrame, false, true, kMb16x16, kMb16x16, L0(0, kPicA, 2, 2), L0(0, kPicB, 2, 2), 0, {1, 1, 1, 1}},
        // A real reference whose identity is -1 (bottom field of POC -1) is a picture.
        EdgeCase{"PIdentityMinusOne", kFrame, false, true, kMb16x16, kMb16x16, L0(0, -1, 0, 0), L0(0, -1, 0, 0), 0, {0, 0, 0, 0}},
        EdgeCase{"PCoefficientsOnOneSegment", kFrame, false, true, kMb16x16, kMb16x16, L0(0, kPicA, 0, 0), L0(0, kPicA, 0, 0), 1u << 7, {0, 2, 0, 0}},
        EdgeCase{"PIntraLeft", kFrame, false, true, kMbIntra4x4, kMb16x16, Motion{}, L0(0, kPicA, 0, 0), 0, {4, 4, 4, 4}},
        EdgeCase{"PIntraAboveFrame", kFrame, false, false, kMbIntra16x16, kSkip, Motion{}, L0(0, kPicA, 0, 0), 0, {4, 4, 4, 4}},
        EdgeCase{"PIntraAboveField", kField, false, false, kMbPcm, kSkip, Motion{}, L0(0, kPicA, 0, 0), 0, {3, 3, 3, 3}},
        // B pictures: unordered pairs of pictures, vectors paired by picture.
        EdgeCase{"BBiCrossedMatch", kFrame, true, true, kMb16x16, kMb16x16, Bi(kPicA, 1, 0, kPicB, 9, 9), Bi(kPicB, 9, 9, kPicA, 1, 0), 0, {0, 0, 0, 0}},
        EdgeCase{"BBiCrossedMismatch", kFrame, true, true, kMb16x16, kMb16x16, Bi(kPicA, 1, 0, kPicB, 9, 9), Bi(kPicB, 9, 9, kPicA, 5, 0), 0, {1, 1, 1, 1}},
        EdgeCase{"BBothListsVsOne", kFrame, true, true, kMb16x16, kMb16x16, Bi(kPicA, 0, 0, kPicA, 0, 0), L0(0, kPicA, 0, 0), 0, {1, 1, 1, 1}},
        EdgeCase{"BOnePictureTwiceCrossed", kFrame, true, true, kMb16x16, kMb16x16, Bi(kPicA, 0, 0, kPicA, 8, 0), Bi(kPicA, 8, 0, kPicA, 0, 0), 0, {0, 0, 0, 0}},
        EdgeCase{"BOnePictureTwiceNoPairing", kFrame, true, true, kMb16x16, kMb16x16, Bi(kPicA, 0, 0, kPicA, 8, 0), Bi(kPicA, 0, 0, kPicA, 4, 0), 0, {1, 1, 1, 1}},
        EdgeCase{"BList0AgainstList1", kFrame, true, true, kMb16x16, kMb16x16, L0(0, kPicA, 3, 3), L1(0, kPicA, 3, 3), 0, {0, 0, 0, 0}},
        EdgeCase{"BList0AgainstList1Apart", kFrame, true, true, kMb16x16, kMb16x16, L0(0, kPicA, 3, 3), L1(0, kPicA, 3, -1), 0, {1, 1, 1, 1}},
        EdgeCase{"BOtherPicture", kFrame, true, false, kMb16x16, kMb16x16, L0(0, kPicA, 0, 0), L1(0, kPicB, 0, 0), 0, {1, 1, 1, 1}},
        EdgeCase{"BIntraAboveField", kField, true, false, kMbIntra8x8, kMb16x16, Motion{}, L1(0, kPicB, 0, 0), 0, {3, 3, 3, 3}}),
    [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

using EdgeBytes = std::array<uint8_t, 4>;

EdgeBytes EdgeOf(const loop_filter& f, int e) { return {f.bS[e][0], f.bS[e][1], f.bS[e][2], f.bS[e][3]}; }

TEST(InnerStrengths, IntraMacroblockOfFrameAndField) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kBottomField}) {
        DeblockWorld w(1, 1, layout);
        w.mb(0).mb_kind = kMbIntra4x4;
        DeblockMb_I(&w.filter, w.ctx.get(), &w.pic, 0);
        EXPECT_EQ(EdgeOf(w.filter, 0), (EdgeBytes{4, 4, 4, 4}));
        EXPECT_EQ(EdgeOf(w.filter, 4), w.field_picture() ? (EdgeBytes{3, 3, 3, 3}) : (EdgeBytes{4, 4, 4, 4}));
        for (int e : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(EdgeOf(w.filter, e), (EdgeBytes{3, 3, 3, 3})) << e;
    }
}

// Coefficients only in the top-left 8x8 block of a 16x16 macroblock: 2 where a segment
// touches them, 0 elsewhere inside, in P and B pictures alike.
TEST(InnerStrengths, Mb16x16FromCoefficientsAlone) {
    for (bool b_picture : {false, true}) {
        DeblockWorld w(1, 1, WorldLayout::kFrame);
        w.ctx->picture_kind = b_picture ? kSliceB : kSliceP;
        w.mb(0).mb_kind = kMb16x16;
        w.mb(0).coded_4x4_mask = 0x33;
        SetMbMotion(w, 0, L0(0, kPicA, 0, 0));
        w.DeblockAll();
        for (int e : {1, 2, 5, 6}) EXPECT_EQ(EdgeOf(w.filter, e), (EdgeBytes{2, 2, 0, 0})) << e;
        for (int e : {3, 7}) EXPECT_EQ(EdgeOf(w.filter, e), (EdgeBytes{0, 0, 0, 0})) << e;
    }
}

// The P routine marks the P_Skip macroblocks it filters as 16x16 for later co-located
// reads; a macroblock of a slice with idc 1 is not filtered and keeps its kind.
TEST(InnerStrengths, PSkipMarkedWhenFiltered) {
    for (int32_t idc : {0, 2, 1}) {
        DeblockWorld w(2, 1, WorldLayout::kFrame);
        for (uint32_t a = 0; a < 2; ++a) {
            w.mb(a).mb_kind = kMbSkipDirect;
            w.mb(a).disable_deblocking_filter_idc = idc;
            SetMbMotion(w, a, L0(0, kPicA, 0, 0));
        }
        w.Finish();
        w.DeblockAll();
        for (uint32_t a = 0; a < 2; ++a)
            EXPECT_EQ(w.kind_map[a], idc == 1 ? kMbSkipDirect : kMb16x16) << "idc " << idc;
    }
}

// Whole-macroblock strengths (DeblockMb_P / DeblockMb_B, which compare the vectors of an
// edge's four segments at once, or once for an edge between two macroblocks of one
// motion each) against the per-edge routines, block pair by block pair, on random
// motion: references from two pictures used in one, both or neither list, vectors
// around the thresholds and at the int16 extremes, sparse coefficients; macroblocks of
// 8x8 partitions beside 16x16, skipped and (B) direct ones of one motion.
TEST(InnerStrengths, WholeMacroblockMatchesPerEdge) {
    std::mt19937 rng(11);
    const int16_t kExtreme[] = {-32768, 32767, -32767, 0};
    auto component = [&]() -> int16_t {
        const uint32_t r = rng() % 16;
        if (r == 0) return kExtreme[rng() % 4];
        return int16_t(int(rng() % 11) - 5);
    };
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kTopField})
        for (bool b_picture : {false, true})
            for (int round = 0; round < 20; ++round) {
                DeblockWorld w(3, 3, layout);
                w.ctx->picture_kind = b_picture ? kSliceB : kSliceP;
                std::vector<bool> skipped(w.mb_count());
                for (uint32_t a = 0; a < w.mb_count(); ++a) {
                    MbRecord& mb = w.mb(a);
                    // 0: 8x8 partitions, 1: 16x16, 2: P_Skip, or B_Skip of one motion.
                    const uint32_t shape = rng() % 3;
                    mb.mb_kind = shape == 0 ? kMb8x8 : shape == 1 ? kMb16x16
                                                                  : kMbSkipDirect;
                    skipped[a] = shape == 2 && !b_picture;
                    w.direct_partition[a] = shape == 2 ? 1 : 0;
                    mb.transform_size_8x8_flag = 0;
                    mb.coded_4x4_mask = skipped[a] ? 0 : (rng() & rng() & rng()) & 0xFFFF;
                    int8_t ref[2];
                    int32_t id[2];
                    int16_t mv[2][2];
                    for (uint32_t q8 = 0; q8 < 4; ++q8) {
                        if (q8 == 0 || shape == 0) {
                            for (int l = 0; l < 2; ++l) {
                                ref[l] = int8_t(int(rng() % 3) - 1);
                                id[l] = rng() % 2 ? kPicA : kPicB;
                            }
                            if (shape != 0 && ref[0] < 0 && ref[1] < 0) ref[0] = 0;
                            if (!b_picture) ref[1] = -1;
                            if (!b_picture && shape != 0) ref[0] = 0;
                        }
                        for (uint32_t b = 0; b < 4; ++b) {
                            const uint32_t bx = 2 * (q8 & 1) + (b & 1), by = 2 * (q8 >> 1) + (b >> 1);
                            if (shape == 0 || (q8 == 0 && b == 0))
                                for (int l = 0; l < 2; ++l) mv[l][0] = component(), mv[l][1] = component();
                            for (int l = 0; l < 2; ++l) w.SetBlockMotion(a, bx, by, l, ref[l], id[l], mv[l][0], mv[l][1]);
                        }
                    }
                }
                w.Finish();
                const int32_t mvlimit = w.field_picture() ? 2 : 4;
                for (uint32_t a = 0; a < w.mb_count(); ++a) {
                    w.filter.DeblockMb(w.ctx.get(), &w.pic, a);
                    const MbPosition pos = w.Position(a);
                    // P_Skip has its outer edges alone.
                    for (uint32_t e = 0; e < (skipped[a] ? 1u : 4u); ++e) {
                        // Edge 0 only inside the picture: it reads the neighbour.
                        const bool left = e > 0 || pos.x > 0, top = e > 0 || pos.y > 0;
                        std::array<uint8_t, 4> v{}, h{};
                        if (b_picture) {
                            if (left) ComputeBsVerticalEdges_B(&w.filter, v.data(), w.ctx.get(), a, e, mvlimit, &w.pic);
                            if (top) ComputeBsHorizontalEdges_B(&w.filter, h.data(), w.ctx.get(), a, e, mvlimit, &w.pic);
                        } else {
                            if (left) ComputeBsVerticalEdges_P(&w.filter, v.data(), w.ctx.get(), a, e, mvlimit, &w.pic);
                            if (top) ComputeBsHorizontalEdges_P(&w.filter, h.data(), w.ctx.get(), a, e, mvlimit, &w.pic);
                        }
                        if (left) { EXPECT_EQ(EdgeOf(w.filter, int(e)), v) << "mb " << a << " v" << e; }
                        if (top) { EXPECT_EQ(EdgeOf(w.filter, 4 + int(e)), h) << "mb " << a << " h" << e; }
                    }
                }
            }
}

}  // namespace
