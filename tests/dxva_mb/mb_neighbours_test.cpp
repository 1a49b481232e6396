// Neighbour derivation of the host macroblock layer: which neighbours a macroblock may
// use, the markers of the missing ones, and, in MBAFF frames, which macroblock and row
// each left and upper entry comes from, converted between frame and field units.
#include <gtest/gtest.h>

#include <cstring>

#include "dxva_mb/mb_layer.h"
#include "mb/intra_avail.h"
#include "mb/neighbour_cache.h"

namespace {

// A W x H frame whose macroblocks all carry recognisable motion: block (col, row) of
// macroblock a on list l has vector (100 a + 10 row + col + 1000 l, 4 (row + 1) + 1),
// every 8x8 block reference index 2 + quadrant.
struct NeighbourFixture {
    MbPictureState picture;
    MbSideArrays side{};
    MbLayerContext ctx;
    uint32_t W, H;
    bool mbaff;

    NeighbourFixture(uint32_t w, uint32_t h, bool mbaff_frame) : W(w), H(h), mbaff(mbaff_frame) {
        EXPECT_TRUE(AllocMbSideArrays(&side, W, H, false));
        picture.tables = AllocPictureTables(W, H);
        picture.side = &side;
        picture.PicWidthInMbs = W;
        picture.FrameHeightInMbs = picture.PicHeightInMbs = H;
        picture.PicSizeInMbs = W * H;
        ctx.picture = &picture;
        ctx.slice_flags = mbaff ? 0x40 : 0;
        for (uint32_t a = 0; a < W * H; ++a) {
            const uint32_t x = mbaff ? (a / 2) % W : a % W;
            const uint32_t y = mbaff ? 2 * ((a / 2) / W) + (a & 1) : a / W;
            for (uint32_t l = 0; l < 2; ++l)
                for (uint32_t r = 0; r < 4; ++r)
                    for (uint32_t c = 0; c < 4; ++c) {
                        picture.tables->mv_rows[0][l][4 * y + r][4 * x + c] =
                            MotionVector{int16_t(100 * a + 10 * r + c + 1000 * l), int16_t(4 * (r + 1) + 1)};
                        picture.tables->ref_idx_rows[0][l][2 * y + r / 2][2 * x + c / 2] =
                            int8_t(2 + 2 * (r / 2) + c / 2);
                    }
        }
    }
    ~NeighbourFixture() {
        FreePictureTables(picture.tables);
        FreeMbSideArrays(&side);
    }
    MbDescriptor& Word(uint32_t a) {
        const uint32_t x = mbaff ? (a / 2) % W : a % W;
        const uint32_t y = mbaff ? 2 * ((a / 2) / W) + (a & 1) : a / W;
        return picture.tables->desc_rows[0][y][x];
    }
    // Claims macroblock (pair in MBAFF) a for slice s with descriptor word w.
    void Claim(uint32_t a, int32_t s, MbDescriptor w) {
        const uint32_t unit = mbaff ? a / 2 : a;
        side.slice_map_origin[unit + unit / W].store(s);
        Word(a) = w;
    }
};

constexpr MbDescriptor kInter = 0xFFF008;  // 16x16 on both lists
constexpr MbDescriptor kIntra = kMbIntra16x16;

}  // namespace

TEST(FrameNeighbours, AvailabilityAndMarkers) {
    struct Case {
        const char* name;
        uint32_t addr;              // in a 3 x 3 picture
        int32_t earlier_slice;      // slice number of every earlier macroblock
        MbDescriptor earlier_word;  // their word
        uint32_t constrained;       // constrained_intra_pred_flag
        MbDescriptor current;
        int8_t ref_a, ref_b, ref_c, ref_d;  // list 0 entries 11, 4, 8, 3
        uint8_t nnz_a, nnz_b;
        int8_t mode_a, mode_b;  // I_NxN current: entries 11 and 4
        uint32_t left_mask, top_mask;
    };
    const Case cases[] = {
        {"every neighbour in another slice", 4, 1, kInter, 0, kSkipWordP, -2, -2, -2, -2, 0, 0, 0, 0, 0, 0},
        {"all neighbours in the slice", 4, 0, kInter, 0, kSkipWordP, 3, 4, 4, 5, 0, 0, 0, 0, 0, 0},
        {"first macroblock of a row: A and D are guards", 3, 0, kInter, 0, kSkipWordP, -2, 4, 4, -2, 0, 0, 0, 0, 0,
         0},
        {"last macroblock of a row: C is the guard", 5, 0, kInter, 0, kSkipWordP, 3, 4, -2, 5, 0, 0, 0, 0, 0, 0},
        {"first row: B, C, D are guards", 1, 0, kInter, 0, kSkipWordP, 3, -2, -2, -2, 0, 0, 0, 0, 0, 0},
        {"a list-1-only neighbour seen from list 0", 4, 0, 0xFF0008, 0, kSkipWordP, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0},
        {"I_NxN, missing neighbours", 4, 1, kInter, 0, kMbIntraNxN, 0, 0, 0, 0, 64, 64, -1, -1, 0x5F5F, 0x33FF},
        {"I_NxN, inter neighbours, constrained", 4, 0, kInter, 1, kMbIntraNxN, 0, 0, 0, 0, 0, 0, -1, -1, 0x5F5F,
         0x33FF},
        {"I_NxN, inter neighbours, not constrained", 4, 0, kInter, 0, kMbIntraNxN, 0, 0, 0, 0, 0, 0, 2, 2, 0xFFFF,
         0xFFFF},
        {"I_NxN, I_16x16 neighbours", 4, 0, kIntra, 1, kMbIntraNxN, 0, 0, 0, 0, 0, 0, 2, 2, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeighbourFixture f(3, 3, false);
        f.picture.constrained_intra_pred_flag = c.constrained;
        for (uint32_t a = 0; a < c.addr; ++a) f.Claim(a, c.earlier_slice, c.earlier_word);
        f.ctx.CurrMbAddr = int32_t(c.addr);
        f.ctx.slice_number = 0;
        LoadMbNeighbours_CAVLC(f.ctx, c.current);
        EXPECT_EQ(f.ctx.mb_x, c.addr % 3);
        EXPECT_EQ(f.ctx.mb_y, c.addr / 3);
        EXPECT_EQ(f.side.slice_map_origin[c.addr + c.addr / 3].load(), 0);
        if (MbIsIntra(c.current)) {
            EXPECT_EQ(f.ctx.nnz_cache[11], c.nnz_a);
            EXPECT_EQ(f.ctx.nnz_cache[4], c.nnz_b);
            EXPECT_EQ(f.ctx.intra_mode_cache[11], c.mode_a);
            EXPECT_EQ(f.ctx.intra_mode_cache[4], c.mode_b);
            EXPECT_EQ(f.side.intra_avail[c.addr][kAvailLeft], c.left_mask);
            EXPECT_EQ(f.side.intra_avail[c.addr][kAvailTop], c.top_mask);
            continue;
        }
        // Skipped: its non-zero counts become 0; the whole-macroblock load.
        for (uint8_t v : f.side.nz_counts[c.addr]) EXPECT_EQ(v, 0);
        EXPECT_EQ(f.ctx.ref_idx_cache[0][11], c.ref_a);
        EXPECT_EQ(f.ctx.ref_idx_cache[0][4], c.ref_b);
        EXPECT_EQ(f.ctx.ref_idx_cache[0][8], c.ref_c);
        EXPECT_EQ(f.ctx.ref_idx_cache[0][3], c.ref_d);
        EXPECT_EQ(f.ctx.ref_idx_cache[0][2], c.ref_d);
        // Vectors of available neighbours: A's block (3, 0), B's (0, 3), C's (0, 3), D's (3, 3).
        if (c.ref_a >= 0) { EXPECT_EQ(f.ctx.mv_cache[0][11].x, 100 * (c.addr - 1) + 3); }
        if (c.ref_b >= 0) { EXPECT_EQ(f.ctx.mv_cache[0][4].x, 100 * (c.addr - 3) + 30); }
        if (c.ref_c >= 0) { EXPECT_EQ(f.ctx.mv_cache[0][8].x, 100 * (c.addr - 2) + 30); }
        if (c.ref_d >= 0) { EXPECT_EQ(f.ctx.mv_cache[0][3].x, 100 * (c.addr - 4) + 33); }
    }
}

TEST(FrameNeighbours, PartitionLoadAndCabacWords) {
    NeighbourFixture f(3, 3, false);
    for (uint32_t a = 0; a < 4; ++a) f.Claim(a, 0, kInter);
    f.side.cbp[1] = 0x25;  // B: quadrants 0 and 2 coded, chroma 2
    f.side.coded_mask[1] = 0x1000 | (1u << 19);
    f.ctx.CurrMbAddr = 4;
    f.ctx.mb_x = 1;
    f.ctx.mb_y = 1;
    f.ctx.slice_type = 0;
    f.side.slice_map_origin[4 + 1].store(0);
    f.Word(4) = kMbTypeWordP[1];  // P_L0_L0_16x8
    EXPECT_EQ(LoadMbNeighbours_CABAC(f.ctx), 0);
    // B's quadrants 2 and 3 into 4-7, A's quadrants 1 and 3 into 10, 11, 18, 19 and 26,
    // 27, 35; the later positions unavailable.
    const int8_t expected_refs[][2] = {{4, 4}, {5, 4}, {6, 5}, {7, 5}, {10, 3}, {11, 3}, {18, 3}, {19, 3}, {26, 5}, {27, 5}, {35, 5}, {14, -2}, {16, -2}, {24, -2}, {30, -2}, {32, -2}, {3, 5}, {8, 4}};
    for (const auto& e : expected_refs) EXPECT_EQ(f.ctx.ref_idx_cache[0][e[0]], e[1]) << int(e[0]);
    EXPECT_EQ(f.ctx.mv_cache[0][7].x, 100 * 1 + 33);
    EXPECT_EQ(f.ctx.mv_cache[0][35].x, 100 * 3 + 33);
    EXPECT_EQ(f.ctx.mv_cache[0][18].x, 100 * 3 + 13);
    EXPECT_EQ(f.ctx.mv_cache[0][14].x, 0);
    // Coded flags from B's bottom row and Cb; the neighbour words with luma inverted.
    EXPECT_EQ(f.ctx.nnz_cache[4], 1);
    EXPECT_EQ(f.ctx.nnz_cache[5], 0);
    EXPECT_EQ(f.ctx.nnz_cache[2], 1);
    EXPECT_EQ(f.ctx.top_cbp_bits, 0x25u ^ 0xF);
    EXPECT_EQ(f.ctx.top_mb_desc, kInter);
    EXPECT_EQ(f.ctx.left_mb_desc, kInter);
}

TEST(FrameNeighbours, CabacMissingNeighbours) {
    // Coded-block entries and words of missing neighbours: 1 and 0x1C0 for an intra
    // macroblock, 0 for an inter one; B_Skip with temporal direct loads no motion.
    for (MbDescriptor current : {MbDescriptor(kMbIntra16x16), MbDescriptor(kMbTypeWordP[0])}) {
        NeighbourFixture f(2, 2, false);
        f.ctx.CurrMbAddr = 0;
        f.side.slice_map_origin[0].store(0);
        f.Word(0) = current;
        LoadMbNeighbours_CABAC(f.ctx);
        const bool intra = MbIsIntra(current);
        for (int e : {4, 5, 6, 7, 1, 2, 25, 26, 11, 19, 27, 35, 8, 16, 32, 40}) EXPECT_EQ(f.ctx.nnz_cache[e], intra);
        EXPECT_EQ(f.ctx.top_cbp_bits, intra ? 0x1C0u : 0u);
        EXPECT_EQ(f.ctx.left_cbp_bits, intra ? 0x1C0u : 0u);
    }
    for (uint32_t spatial : {0u, 1u}) {
        NeighbourFixture f(3, 3, false);
        for (uint32_t a = 0; a < 4; ++a) f.Claim(a, 0, kInter);
        f.ctx.CurrMbAddr = 4;
        f.ctx.mb_x = f.ctx.mb_y = 1;
        f.ctx.slice_type = 1;
        f.ctx.direct_spatial_mv_pred_flag = spatial;
        f.side.slice_map_origin[5].store(0);
        f.Word(4) = kMbSkipped;
        std::memset(f.ctx.ref_idx_cache, 99, sizeof(f.ctx.ref_idx_cache));
        LoadMbNeighbours_CABAC(f.ctx);
        for (uint32_t l = 0; l < 2; ++l)
            for (int e : {2, 3, 4, 8, 11}) EXPECT_EQ(f.ctx.ref_idx_cache[l][e], spatial ? 2 + (e == 4 || e == 8 ? 2 : e == 11 ? 1
                                                                                                                              : 3)
                                                                                        : 99);
    }
}

TEST(MbaffNeighbours, FrameFieldConversions) {
    // A 2 x 2 pair frame (W 2, H 4): the current pair is pair 3 (macroblocks 6, 7), its
    // left pair 2 (4, 5), the upper pair 1 (2, 3), the upper-left pair 0 (0, 1).
    struct Case {
        const char* name;
        uint32_t addr;
        bool field;       // the current pair
        bool left_field;  // pair 2
        bool up_field;    // pair 1
        // Expected source (macroblock, 4x4 row) of entries 11, 19, 27, 35, 10, 18, 26, 4, 3.
        int32_t src[9][2];
    };
    const Case cases[] = {
        {"top frame macroblock beside a field pair", 6, false, true, false, {{4, 0}, {4, 0}, {4, 1}, {4, 1}, {5, 0}, {5, 0}, {5, 1}, {3, 3}, {1, 3}}},
        {"field macroblock beside a frame pair", 6, true, false, false, {{4, 0}, {4, 2}, {5, 0}, {5, 2}, {4, 1}, {4, 3}, {5, 1}, {3, 3}, {1, 3}}},
        {"bottom frame macroblock beside a field pair", 7, false, true, false, {{4, 2}, {4, 2}, {4, 3}, {4, 3}, {5, 2}, {5, 2}, {5, 3}, {6, 3}, {5, 1}}},
        {"top field macroblock under a frame pair", 6, true, true, false, {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 0}, {4, 1}, {4, 2}, {3, 3}, {1, 3}}},
        {"top field macroblock under a field pair", 6, true, true, true, {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 0}, {4, 1}, {4, 2}, {2, 3}, {1, 3}}},
    };
    const int entries[9] = {11, 19, 27, 35, 10, 18, 26, 4, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeighbourFixture f(2, 4, true);
        const MbDescriptor partitioned = kMbTypeWordP[1];  // 16x8: the partition load
        auto word = [&](bool field) { return kInter | (field ? MbDescriptor(kMbField) : 0); };
        f.Claim(0, 0, word(false));
        f.Claim(1, 0, word(false));
        f.Claim(2, 0, word(c.up_field));
        f.Claim(3, 0, word(c.up_field));
        f.Claim(4, 0, word(c.left_field));
        f.Claim(5, 0, word(c.left_field));
        const MbDescriptor current = partitioned | (c.field ? MbDescriptor(kMbField) : 0);
        if (c.addr == 7) f.Claim(6, 0, current);
        f.ctx.CurrMbAddr = int32_t(c.addr);
        LoadMbNeighboursMbaff_CAVLC(f.ctx, current);
        EXPECT_EQ(f.ctx.mb_x, 1u);
        EXPECT_EQ(f.ctx.mb_y, 2u + (c.addr & 1));
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(entries[i]);
            const int32_t a = c.src[i][0], row = c.src[i][1];
            const bool src_field = a == 4 || a == 5 ? c.left_field : a == 2 || a == 3 ? c.up_field
                                                                 : a >= 6             ? c.field
                                                                                      : false;
            const uint32_t col = entries[i] == 4 ? 0 : 3;
            int ref = 2 + 2 * (row / 2) + int(col) / 2;
            int y = 4 * (row + 1) + 1;
            if (c.field && !src_field) {
                ref *= 2;
                y /= 2;
            } else if (!c.field && src_field) {
                ref >>= 1;
                y *= 2;
            }
            EXPECT_EQ(f.ctx.ref_idx_cache[0][entries[i]], ref);
            EXPECT_EQ(f.ctx.mv_cache[0][entries[i]].x, 100 * a + 10 * row + int(col));
            EXPECT_EQ(f.ctx.mv_cache[0][entries[i]].y, y);
        }
        if (c.addr == 7 && !c.field) {
            EXPECT_EQ(f.ctx.ref_idx_cache[0][8], kRefUnavailable);  // no C
        }
    }
}

TEST(MbaffNeighbours, BottomFrameMacroblockKeepsItsTopAndVerticalHalvingTruncates) {
    // The upper pair belongs to another slice: a bottom frame macroblock still has B.
    NeighbourFixture f(2, 4, true);
    f.Claim(2, 1, kInter);
    f.Claim(3, 1, kInter);
    f.Claim(6, 0, kInter);
    f.ctx.CurrMbAddr = 7;
    LoadMbNeighboursMbaff_CAVLC(f.ctx, kSkipWordP);
    EXPECT_EQ(f.ctx.ref_idx_cache[0][4], 4);
    EXPECT_EQ(f.ctx.mv_cache[0][4].x, 100 * 6 + 30);
    EXPECT_EQ(f.ctx.ref_idx_cache[0][8], kRefUnavailable);
    EXPECT_EQ(f.ctx.ref_idx_cache[0][11], kRefUnavailable);
    // A field macroblock beside a frame pair halves vertical components toward zero.
    NeighbourFixture g(2, 4, true);
    g.Claim(4, 0, kInter);
    g.Claim(5, 0, kInter);
    g.picture.tables->mv_rows[0][0][4 * 2 + 0][3].y = -3;
    g.picture.tables->mv_rows[0][0][4 * 2 + 2][3].y = 3;
    g.ctx.CurrMbAddr = 6;
    LoadMbNeighboursMbaff_CAVLC(g.ctx, kMbTypeWordP[1] | kMbField);
    EXPECT_EQ(g.ctx.mv_cache[0][11].y, -1);
    EXPECT_EQ(g.ctx.mv_cache[0][19].y, 1);
}
