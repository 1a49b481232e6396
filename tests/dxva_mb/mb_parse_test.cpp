// The host layer's macroblock parsers through the slice-data loops: the descriptor
// words of every mb_type, QP_Y and its wrap, coded_block_pattern codeNums beyond the
// table and reference indices beyond a list (every partition shape) failing the
// macroblock, and an I_PCM macroblock of a CABAC slice with the macroblock after it (the
// restarted engine, and the coded_block_flag contexts of a PCM and of an unavailable
// neighbour).
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_parse.h"
#include "mb/chroma_qp.h"
#include "parse_fixture.h"
#include "support/bit_writer.h"
#include "support/cabac_encoder.h"

namespace {

TEST(MbTypeWords, EveryTableAsCoded) {
    struct Case {
        uint32_t slice_type, mb_type;
        MbDescriptor word;
        uint32_t cbp;  // Intra_16x16 types: their pattern and mode, else untouched (99)
        uint32_t mode;
    };
    const Case cases[] = {
        {0, 0, 0xF0F008, 99, 99},   // P_L0_16x16
        {0, 1, 0xF0F010, 99, 99},   // P_L0_L0_16x8
        {0, 2, 0xF0F020, 99, 99},   // P_L0_L0_8x16
        {0, 3, 0xF040, 99, 99},     // P_8x8
        {0, 4, 0xF240, 99, 99},     // P_8x8ref0
        {0, 5, 1, 99, 99},          // I_NxN through the I table
        {0, 6, 2, 0x00, 0},         // I_16x16_0_0_0
        {0, 30, 4, 99, 99},         // I_PCM
        {0, 31, 0, 99, 99},         // beyond the P table
        {1, 0, 0xFF100, 99, 99},    // B_Direct_16x16
        {1, 1, 0xF0F008, 99, 99},   // B_L0_16x16
        {1, 2, 0xFF0008, 99, 99},   // B_L1_16x16
        {1, 3, 0xFFF008, 99, 99},   // B_Bi_16x16
        {1, 8, 0xFC3010, 99, 99},   // B_L0_L1_16x8
        {1, 11, 0xF5A020, 99, 99},  // B_L1_L0_8x16
        {1, 12, 0xFCF010, 99, 99},  // B_L0_Bi_16x8
        {1, 21, 0xFFF020, 99, 99},  // B_Bi_Bi_8x16
        {1, 22, 0x40, 99, 99},      // B_8x8
        {1, 23, 1, 99, 99},         // I_NxN
        {1, 48, 4, 99, 99},         // I_PCM
        {1, 49, 0, 99, 99},         // beyond the B table
        {2, 0, 1, 99, 99},          // I_NxN
        {2, 1, 2, 0x00, 0},         // I_16x16: chroma 0, luma 0
        {2, 8, 2, 0x10, 3},         // chroma 1
        {2, 12, 2, 0x20, 3},        // chroma 2
        {2, 13, 2, 0x0F, 0},        // luma 15
        {2, 20, 2, 0x1F, 3},        //
        {2, 24, 2, 0x2F, 3},        //
        {2, 25, 4, 99, 99},         // I_PCM
        {2, 26, 0, 99, 99},         // beyond the I table
    };
    for (const Case& c : cases) {
        uint32_t cbp = 99;
        uint8_t mode = 99;
        EXPECT_EQ(MbTypeWord(c.slice_type, c.mb_type, &cbp, &mode), c.word) << c.slice_type << " " << c.mb_type;
        EXPECT_EQ(cbp, c.cbp) << c.slice_type << " " << c.mb_type;
        EXPECT_EQ(mode, c.mode) << c.slice_type << " " << c.mb_type;
    }
}

TEST(HostCavlcMacroblock, QpWrapsOnceBy52AndFailsBeyond) {
    struct Case {
        int32_t qp, delta;
        int32_t result, qp_after;
    };
    const Case cases[] = {
        {50, 3, 0, 1}, {2, -5, 0, 49}, {50, 5, 0, 3}, {0, -52, 0, 0}, {51, 52, 0, 51}, {10, -63, -1, 28},  // below -52 after one wrap
        {51, 53, -1, 28},                                                                                  // above 103
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qp << " " << c.delta);
        ParseFixture f(1, 1);
        f.ctx.slice_type = 2;
        f.ctx.QP_Y = c.qp;
        // I_16x16 with prediction mode 0 and no coded_block_pattern: chroma mode, the
        // delta, an empty DC block.
        BitWriter b;
        b.Ue(1);
        b.Ue(0);
        b.Se(c.delta);
        b.U(1, 1);
        b.Trailing();
        EXPECT_EQ(f.Run(b.bytes(), 0), c.result);
        EXPECT_EQ(f.ctx.QP_Y, c.qp_after);
        EXPECT_EQ(f.error.load() != 0, c.result != 0);
        if (c.result == 0) {
            EXPECT_EQ(f.side.mb_qp[0], c.qp_after);
            for (int i = 0; i < 384; ++i) ASSERT_EQ(f.side.residual[0][i], 0) << i;
        }
    }
}

TEST(HostCavlcMacroblock, CodedBlockPatternCodeNumBeyondTheTableFails) {
    for (const uint32_t code_num : {3u, 48u, 200u}) {
        SCOPED_TRACE(code_num);
        ParseFixture f(1, 1);
        f.ctx.slice_type = 2;
        f.ctx.QP_Y = 26;
        BitWriter b;
        b.Ue(0);                                 // I_NxN
        for (int i = 0; i < 16; ++i) b.U(1, 1);  // every mode predicted
        b.Ue(0);                                 // intra_chroma_pred_mode
        b.Ue(code_num);
        b.Trailing();
        const int32_t want = code_num <= 47 ? 0 : -1;
        EXPECT_EQ(f.Run(b.bytes(), 0), want);
        EXPECT_EQ(f.error.load() != 0, want != 0);
        if (want == 0) {
            // codeNum 3 of an intra macroblock: no pattern; its residual is still sent.
            EXPECT_EQ(f.side.cbp[0], 0u);
            for (int i = 0; i < 384; ++i) ASSERT_EQ(f.side.residual[0][i], 0) << i;
        }
    }
}

TEST(HostCavlcMacroblock, ReferenceIndexBeyondTheListFailsEveryPartitionShape) {
    struct Case {
        const char* name;
        uint32_t mb_type;            // P
        std::vector<uint32_t> sub;   // sub_mb_type of P_8x8
        std::vector<uint32_t> refs;  // te(v) codes, cMax 2 (three active, ue)
        uint32_t active, length;
        int32_t result;
    };
    const Case cases[] = {
        {"16x16 within", 0, {}, {1}, 3, 2, 0},
        {"16x16 beyond", 0, {}, {2}, 3, 2, -1},
        {"16x8 second beyond", 1, {}, {0, 2}, 3, 2, -1},
        {"8x16 first beyond", 2, {}, {2}, 3, 2, -1},
        {"8x8 last beyond", 3, {0, 0, 0, 0}, {0, 1, 0, 2}, 3, 2, -1},
        {"16x8 implicit zero of an empty list", 1, {}, {}, 1, 0, -1},
        {"8x16 implicit zero of an empty list", 2, {}, {}, 1, 0, -1},
        {"8x8ref0 with an empty list", 4, {0, 0, 0, 0}, {}, 3, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseFixture f(1, 1);
        f.ctx.slice_type = 0;
        f.ctx.QP_Y = 26;
        f.ctx.num_ref_idx_active[0] = c.active;
        f.ctx.list_length[0] = c.length;
        f.ctx.list_surface[0][1] = 5;
        BitWriter b;
        b.Ue(0);  // mb_skip_run
        b.Ue(c.mb_type);
        for (uint32_t s : c.sub) b.Ue(s);
        for (uint32_t r : c.refs) b.Ue(r);
        if (c.result == 0) {
            b.Se(0);  // mvd
            b.Se(0);
            b.Ue(0);  // coded_block_pattern 0
        }
        b.Trailing();
        EXPECT_EQ(f.Run(b.bytes(), 0), c.result);
        EXPECT_EQ(f.error.load() != 0, c.result != 0);
        if (c.result == 0) {
            const MbPictureTables& t = *f.picture.tables;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    EXPECT_EQ(t.ref_idx_rows[0][0][y][x], 1);
                    EXPECT_EQ(t.ref_id_rows[0][0][y][x], 4 * 5);
                }
            EXPECT_EQ(t.desc_rows[0][0][0], 0xF0F008u);
            EXPECT_EQ(f.ctx.inter_mbs, 1u);
        }
    }
}

// The CABAC reader of ref_idx fails the macroblock on an index its list does not hold,
// in every partition shape and list, and on the implied 0 of an empty list.
TEST(HostCabacMacroblock, ReferenceIndexBeyondTheListFailsEveryPartitionShape) {
    struct Case {
        const char* name;
        uint32_t slice_type, mb_type;  // P (0) or B (1), the standard mb_type
        std::vector<uint32_t> sub;     // sub_mb_type of P_8x8
        std::vector<uint32_t> refs;    // ref_idx as coded; the contexts see no earlier index above 0
        uint32_t active, length;       // of the list the partitions use
        bool ok;
    };
    const Case cases[] = {
        {"16x16 within", 0, 0, {}, {1}, 3, 2, true},
        {"16x16 beyond", 0, 0, {}, {2}, 3, 2, false},
        {"16x8 second beyond", 0, 1, {}, {0, 2}, 3, 2, false},
        {"8x16 first beyond", 0, 2, {}, {2}, 3, 2, false},
        {"8x8 last beyond", 0, 3, {0, 0, 0, 0}, {0, 0, 0, 2}, 3, 2, false},
        {"16x16 implicit zero of an empty list", 0, 0, {}, {}, 1, 0, false},
        {"B_L1_16x16 beyond list 1", 1, 2, {}, {2}, 3, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t qp = 26;
        CabacElementEncoder e(qp, 0, int32_t(c.slice_type));
        e.MbSkipFlag(0, 0, 0, c.slice_type == 1);
        if (c.slice_type == 0)
            e.MbTypeP(c.mb_type);
        else
            e.MbTypeB(c.mb_type, 0, 0);
        for (uint32_t v : c.sub) e.SubMbTypeP(v);
        for (uint32_t r : c.refs) e.RefIdx(r, 0, 0);
        if (c.ok) {
            e.MvdComponent(0, 0, 0);
            e.MvdComponent(0, 0, 1);
            e.CodedBlockPattern(0, 0, 0);
        }
        e.EndOfSlice(1);
        e.enc.AlignWithZeros();

        ParseFixture f(1, 1);
        f.ctx.slice_type = c.slice_type;
        f.ctx.QP_Y = qp;
        const uint32_t l = c.slice_type == 1 && c.mb_type == 2 ? 1 : 0;
        f.ctx.num_ref_idx_active[l] = c.active;
        f.ctx.list_length[l] = c.length;
        f.ctx.list_surface[l][1] = 5;
        if (l == 1) {
            f.ctx.num_ref_idx_active[0] = 1;
            f.ctx.list_length[0] = 1;
        }
        const int32_t r = f.Run(e.enc.Bytes(), 1);
        EXPECT_EQ(r == 0, c.ok) << r;
        EXPECT_EQ(f.error.load() != 0, !c.ok);
        if (c.ok) {
            const MbPictureTables& t = *f.picture.tables;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    EXPECT_EQ(t.ref_idx_rows[0][0][y][x], 1);
                    EXPECT_EQ(t.ref_id_rows[0][0][y][x], 4 * 5);
                }
            EXPECT_EQ(f.ctx.mbs_done, 1u);
        }
    }
}

TEST(HostCabacMacroblock, PcmSamplesThenTheRestartedEngine) {
    const int32_t qp = 30;
    CabacElementEncoder e(qp, 0, 2);
    // Macroblock 0: I_PCM, no neighbours.
    e.MbTypeI(25, 0, 0);
    e.enc.AlignWithZeros();
    std::vector<int16_t> samples(384);
    for (int i = 0; i < 384; ++i) {
        samples[i] = int16_t((37 * i + 11) & 0xFF);
        e.enc.PutBits(uint32_t(samples[i]), 8);
    }
    e.enc.InitEncoder();
    e.prev_mb_qp_delta = 0;
    e.EndOfSlice(0);
    // Macroblock 1: I_16x16 (mode 0, no pattern) right of it: the PCM neighbour counts as
    // not I_NxN (1) and is unavailable above (0); chroma mode contexts 0; mb_qp_delta
    // after PCM on the context of a previous 0; the DC coded_block_flag sees the PCM
    // word's DC bit on the left and an unavailable intra neighbour's above: 1 + 2.
    e.MbTypeI(1, 1, 0);
    e.IntraChromaPredMode(2, 0, 0);
    e.MbQpDelta(-3);
    e.CodedBlockFlag(1, 0, 3);
    const int32_t dc[16] = {5};
    e.ResidualBlock(dc, 16, 0, 0);
    e.EndOfSlice(1);
    e.enc.AlignWithZeros();

    ParseFixture f(2, 1);
    f.ctx.slice_type = 2;
    f.ctx.QP_Y = qp;
    f.scale.level_scale_4x4[0][qp - 3][0] = 4096;
    EXPECT_EQ(f.Run(e.enc.Bytes(), 1), 0);
    EXPECT_EQ(f.error.load(), 0u);
    EXPECT_EQ(f.ctx.mbs_done, 2u);
    // The PCM macroblock: luma raster, then (Cb, Cr) pairs; fully coded for neighbours.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f.side.residual[0][i], samples[i]) << i;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(f.side.residual[0][256 + 2 * i], samples[256 + i]) << i;
        ASSERT_EQ(f.side.residual[0][257 + 2 * i], samples[320 + i]) << i;
    }
    EXPECT_EQ(f.side.cbp[0], 0x1EFu);
    EXPECT_EQ(f.side.coded_mask[0], 0xFFFFFFFFu);
    EXPECT_EQ(f.side.mb_qp[0], uint32_t(qp));
    EXPECT_EQ(f.picture.tables->desc_rows[0][0][0], MbDescriptor(kMbIntraPcm));
    // The macroblock after it: its own QP, the DC bit, flat luma of the one DC value.
    EXPECT_EQ(f.side.mb_qp[1], uint32_t(qp - 3));
    EXPECT_EQ(f.side.cbp[1], 0x100u);
    EXPECT_EQ(f.side.intra_chroma_pred_mode[1], 2u);
    // DC 5 through the Hadamard to all sixteen blocks, scaled (5 x 4096 + 128) >> 8 = 80,
    // then flat (80 + 32) >> 6 = 1; no chroma.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f.side.residual[1][i], 1) << i;
    for (int i = 256; i < 384; ++i) ASSERT_EQ(f.side.residual[1][i], 0) << i;
}

// The coded_block_flag contexts of the luma 4x4, chroma DC and chroma AC blocks of an
// I_NxN macroblock right of an I_PCM one, below nothing: a PCM neighbour and an
// unavailable one both count as coded for an intra macroblock, blocks inside follow their
// own flags. Each flag is coded on the context the table names: a wrong context
// desynchronises the engine, and the macroblock's pattern and blocks come out otherwise.
TEST(HostCabacMacroblock, CodedBlockFlagContextsNextToPcmAndUnavailableNeighbours) {
    const int32_t qp = 28;
    CabacElementEncoder e(qp, 0, 2);
    e.MbTypeI(25, 0, 0);
    e.enc.AlignWithZeros();
    for (int i = 0; i < 384; ++i) e.enc.PutBits(uint32_t(i & 0xFF), 8);
    e.enc.InitEncoder();
    e.prev_mb_qp_delta = 0;
    e.EndOfSlice(0);
    // Macroblock 1: I_NxN (the PCM neighbour is not I_NxN), every mode predicted, chroma
    // mode 0, luma quadrant 0 and chroma AC coded; the PCM pattern word on the left.
    e.MbTypeI(0, 1, 0);
    for (int b = 0; b < 16; ++b) e.IntraPredMode(-1);
    e.IntraChromaPredMode(0, 0, 0);
    e.CodedBlockPattern(0x21, 0, 0x20);
    e.MbQpDelta(0);
    struct Flag {
        const char* block;
        uint32_t cat, inc, coded;
    };
    // clang-format off
    const Flag flags[] = {
        {"luma 0: PCM left, nothing above",   2, 3, 1},
        {"luma 1: luma 0, nothing above",     2, 3, 0},
        {"luma 2: PCM left, luma 0 above",    2, 3, 0},
        {"luma 3: luma 2, luma 1",            2, 0, 0},
        {"Cb DC",                             3, 3, 1},
        {"Cr DC",                             3, 3, 0},
        {"Cb AC 0: PCM left, nothing above",  4, 3, 1},
        {"Cb AC 1: Cb 0, nothing above",      4, 3, 0},
        {"Cb AC 2: PCM left, Cb 0 above",     4, 3, 0},
        {"Cb AC 3: Cb 2, Cb 1",               4, 0, 0},
        {"Cr AC 0: PCM left, nothing above",  4, 3, 0},
        {"Cr AC 1: Cr 0, nothing above",      4, 2, 0},
        {"Cr AC 2: PCM left, Cr 0 above",     4, 1, 0},
        {"Cr AC 3: Cr 2, Cr 1",               4, 0, 1},
    };
    // clang-format on
    const int32_t levels[16] = {3, 0, -1, 2, 0, 0, 1, -4, 0, 1, 0, 0, 2, 0, 1};
    for (const Flag& g : flags) {
        e.CodedBlockFlag(g.coded, g.cat, g.inc);
        if (g.coded) e.ResidualBlock(levels, g.cat == 3 ? 4 : g.cat == 4 ? 15
                                                                         : 16,
                                     g.cat, 0);
    }
    e.EndOfSlice(1);
    e.enc.AlignWithZeros();

    ParseFixture f(2, 1);
    f.ctx.slice_type = 2;
    f.ctx.QP_Y = qp;
    f.picture.chroma_format_idc = 1;
    EXPECT_EQ(f.Run(e.enc.Bytes(), 1), 0);
    EXPECT_EQ(f.error.load(), 0u);
    EXPECT_EQ(f.ctx.mbs_done, 2u);
    EXPECT_EQ(f.picture.tables->desc_rows[0][0][1] & kMbIntraMask, uint32_t(kMbIntraNxN));
    EXPECT_EQ(f.side.cbp[1], 0x21u | 0x80u) << "the pattern and the Cb DC bit";
    EXPECT_EQ(f.side.coded_mask[1], 0x810001u) << "luma block 0, Cb AC block 0, Cr AC block 3";
    EXPECT_EQ(f.side.mb_qp[1], uint32_t(qp));
}

// An inter macroblock whose neighbours are all unavailable: its DC contexts count them
// as 0, and it sends only its coded chroma, planar.
TEST(HostCabacMacroblock, InterMacroblockWithoutNeighboursSendsItsChromaPlanar) {
    const int32_t qp = 30;
    CabacElementEncoder e(qp, 0, 0);
    e.MbSkipFlag(0, 0, 0, false);
    e.MbTypeP(0);  // P_L0_16x16; one active reference: no ref_idx
    e.MvdComponent(0, 0, 0);
    e.MvdComponent(0, 0, 1);
    e.CodedBlockPattern(0x10, 0, 0);  // chroma DC only
    e.MbQpDelta(0);
    e.CodedBlockFlag(1, 3, 0);  // Cb DC
    const int32_t dc[4] = {4};
    e.ResidualBlock(dc, 4, 3, 0);
    e.CodedBlockFlag(0, 3, 0);  // Cr DC
    e.EndOfSlice(1);
    e.enc.AlignWithZeros();

    ParseFixture f(1, 1);
    f.ctx.slice_type = 0;
    f.ctx.QP_Y = qp;
    f.ctx.num_ref_idx_active[0] = 1;
    f.ctx.list_length[0] = 1;
    f.scale.level_scale_4x4[4][ChromaQp(qp, 0)][0] = 4096;
    EXPECT_EQ(f.Run(e.enc.Bytes(), 1), 0);
    EXPECT_EQ(f.error.load(), 0u);
    EXPECT_EQ(f.side.cbp[0], 0x10u | 0x80u);  // the Cb DC bit
    EXPECT_EQ(f.ctx.inter_mbs, 1u);
    // Cb: DC 4 through the 2x2 transform, (4 x 4096) >> 7 = 128 in every block, flat
    // (128 + 32) >> 6 = 2; Cr zero; no luma.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(f.side.residual[0][256 + i], 2) << i;
        ASSERT_EQ(f.side.residual[0][320 + i], 0) << i;
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f.side.residual[0][i], 0x5A5A) << i;
}

}  // namespace
