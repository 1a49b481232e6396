// Macroblocks written with the test-side CABAC encoder and read back through the
// per-slice-type parses and the CABAC syntax reader: reference indices against their
// lists, QP updates, Intra_16x16 DC, I_PCM inside a slice, the inter 8x8 transform and
// chroma DC without AC. Each slice must end with end_of_slice_flag exactly at its stop
// bit, so a wrong context anywhere shows as a desynchronised slice.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/h264_decoder.h"
#include "h264/scaling_matrices.h"
#include "recon/kernel_table.h"
#include "support/cabac_encoder.h"
#include "support/mb_context_fixture.h"
#include "syntax/mb_parse.h"
#include "mb/scan_tables.h"
#include "syntax/syntax_reader_cabac.h"

namespace {

int32_t Packed(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

struct CabacMbFixture {
    CabacMbFixture(int w, int h, int32_t slice_kind, int32_t qp, uint32_t transform_8x8 = 0)
        : f(w, h), reader(&dec.kernels), enc(qp, 0, slice_kind) {
        FillKernelTable(&dec.kernels, KernelChoice::kPortable);
        sps.frame_mbs_only_flag = 1;
        sps.direct_8x8_inference_flag = 1;
        dec.active_sps = &sps;
        f.pps.entropy_coding_mode_flag = 1;
        f.pps.transform_8x8_mode_flag = transform_8x8;
        ctx = f.ctx;
        ctx->syntax_reader = &reader;
        ctx->slice_kind = slice_kind;
        ctx->qp = qp;
        ctx->transform_8x8_mode_flag = transform_8x8;
        ctx->profile_class = 2;
        RefreshScalingMatrices(&ctx->scaling, &sps, &f.pps, 1);
    }
    ~CabacMbFixture() { ctx->syntax_reader = nullptr; }

    // Ends the slice data (end_of_slice_flag 1, the stop bit, alignment) and starts the
    // reader on it.
    void Begin() {
        enc.EndOfSlice(1);
        enc.enc.AlignWithZeros();
        bytes = enc.enc.Bytes();
        f.SetBits(bytes);
        reader.StartSliceData(ctx);
        reader.AttachBitstream(ctx);
    }
    int32_t Parse(uint32_t addr) {
        f.At(addr);
        switch (ctx->slice_kind) {
        case kSliceP: return ParseMacroblock_P(ctx);
        case kSliceB: return ParseMacroblock_B(dec.active_sps, ctx);
        default: return ParseMacroblock_I(ctx);
        }
    }
    // end_of_slice_flag after a macroblock that is not the slice's last.
    bool MoreData() { return reader.IsEndOfSliceData(&f.reader, 1) == 0; }
    // The slice ends here: the flag is 1 and its terminate bin read the stop bit last.
    bool EndsAtStopBit() {
        if (reader.IsEndOfSliceData(&f.reader, 1) != 1) return false;
        int64_t stop = 8 * int64_t(bytes.size());
        while (stop > 0 && !((bytes[size_t((stop - 1) / 8)] >> (7 - (stop - 1) % 8)) & 1)) --stop;
        return reader.parser->Position() == stop && !reader.StreamOverrun(ctx, &f.reader);
    }

    MbContextFixture f;
    H264Decoder dec;
    SpsRecord sps{};
    H264SyntaxReader_cabac reader;
    CabacElementEncoder enc;
    DecoderThreadContext* ctx;
    std::vector<uint8_t> bytes;
};

// normAdjust4x4 of position (0, 0) by QP % 6 (clause 8.5.9).
constexpr int kNormAdjustDc[6] = {10, 11, 13, 14, 16, 18};

// Intra_16x16 DC of a flat matrix (clause 8.5.10), from the transformed value f.
int32_t LumaDcScaled(int32_t f, int qp) {
    const int32_t ls = 16 * kNormAdjustDc[qp % 6];
    if (qp >= 36) return (f * ls) << (qp / 6 - 6);
    return (f * ls + (1 << (5 - qp / 6))) >> (6 - qp / 6);
}

TEST(CabacReaderMb, ReferenceIndicesAreCheckedAgainstTheirList) {
    struct Case {
        int32_t active;   // num_ref_idx_l0_active
        int32_t entries;  // pictures in list 0
        uint32_t ref;     // ref_idx_l0 written (none when active is 1)
        bool ok;
    };
    // clang-format off
    const Case cases[] = {
        {3, 3, 2, true},   {3, 2, 2, false},  {2, 4, 1, true},
        {4, 6, 5, false},  {1, 1, 0, true},   {1, 0, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " entries " << c.entries << " ref " << c.ref);
        CabacMbFixture t(1, 1, kSliceP, 26);
        for (int i = 0; i < c.entries; ++i) t.f.AddRef(0, 10 + 2 * i);
        t.ctx->num_ref_idx_active[0] = c.active;
        t.enc.MbSkipFlag(0, 0, 0, false);
        t.enc.MbTypeP(0);  // P_L0_16x16
        if (c.active > 1) t.enc.RefIdx(c.ref, 0, 0);
        t.enc.MvdComponent(5, 0, 0);
        t.enc.MvdComponent(-3, 0, 1);
        t.enc.CodedBlockPattern(0, 0, 0);
        t.Begin();
        const int32_t r = t.Parse(0);
        const TestPicture& pic = *t.f.current;
        if (!c.ok) {
            EXPECT_EQ(r, kMbParseError);
            EXPECT_EQ(pic.Ref(0, 0, 0), kRefUnused) << "nothing of the partition is stored";
            EXPECT_EQ(pic.Mv(0, 0, 0), 0);
            continue;
        }
        EXPECT_EQ(r, 1);
        for (int y8 = 0; y8 < 2; ++y8)
            for (int x8 = 0; x8 < 2; ++x8) {
                EXPECT_EQ(pic.Ref(0, x8, y8), int8_t(c.ref));
                EXPECT_EQ(pic.rec.ref_pic_id_rows[0][y8][x8], 2 * (10 + 2 * int32_t(c.ref)));
            }
        // No neighbour: the predictor is (0, 0) and the vector is the mvd.
        for (int y4 = 0; y4 < 4; ++y4)
            for (int x4 = 0; x4 < 4; ++x4) EXPECT_EQ(pic.Mv(0, x4, y4), Packed(5, -3));
        for (int p = 0; p < 7; ++p) EXPECT_EQ(t.ctx->mvd_edge_l0[0][p], Packed(5, -3)) << p;
        EXPECT_TRUE(t.EndsAtStopBit());
    }
}

TEST(CabacReaderMb, Intra16x16QpUpdateAndDcBlock) {
    struct Case {
        int32_t qp, delta, expected_qp;
        int32_t dc;  // level of the DC block's first coefficient, 0: no DC block
    };
    // clang-format off
    const Case cases[] = {
        {51, 1, 0, 0}, {0, -1, 51, 0}, {25, 26, 51, 0}, {10, -26, 36, 0},
        {30, 0, 30, 3}, {40, -2, 38, -7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "qp " << c.qp << " delta " << c.delta);
        CabacMbFixture t(1, 1, kSliceI, c.qp);
        t.enc.MbTypeI(1, 0, 0);  // I_16x16_0_0_0: coded_block_pattern 0
        t.enc.IntraChromaPredMode(0, 0, 0);
        t.enc.MbQpDelta(c.delta);
        // Both neighbours missing around an intra macroblock: the DC flag's increment is 3.
        t.enc.CodedBlockFlag(c.dc != 0, 0, 3);
        if (c.dc) {
            int32_t levels[16] = {c.dc};
            t.enc.ResidualBlock(levels, 16, 0, 0);
        }
        t.Begin();
        ASSERT_EQ(t.Parse(0), 1);
        const MbRecord& mb = t.ctx->mb_records[0];
        EXPECT_EQ(t.ctx->qp, c.expected_qp);
        EXPECT_EQ(mb.qp, c.expected_qp);
        EXPECT_EQ(mb.coded_block_pattern, c.dc ? 0x100 : 0) << "bit 8: the DC block's flag";
        EXPECT_EQ(mb.coded_4x4_mask, 0u) << "the DC block sets no 4x4 bit";
        // A lone first DC coefficient transforms to the same value in every block.
        const int16_t want = c.dc ? int16_t(LumaDcScaled(c.dc, c.expected_qp)) : 0;
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(t.ctx->mb_cache[0]->coeffs[k][0], want) << k;
            for (int i = 1; i < 16; ++i) EXPECT_EQ(t.ctx->mb_cache[0]->coeffs[k][i], 0);
        }
        EXPECT_TRUE(t.EndsAtStopBit());
    }
}

TEST(CabacReaderMb, IPcmInsideASliceRestartsTheEngine) {
    CabacMbFixture t(3, 1, kSliceI, 30);
    // Macroblock 0: I_16x16 with mb_qp_delta +3.
    t.enc.MbTypeI(1, 0, 0);
    t.enc.IntraChromaPredMode(0, 0, 0);
    t.enc.MbQpDelta(3);
    t.enc.CodedBlockFlag(0, 0, 3);
    t.enc.EndOfSlice(0);
    // Macroblock 1: I_PCM; its left neighbour is not I_NxN.
    t.enc.MbTypeI(25, 1, 0);
    t.enc.enc.AlignWithZeros();
    for (int i = 0; i < 384; ++i) t.enc.enc.PutBits(uint32_t(i * 7 + 3) & 0xFF, 8);
    t.enc.enc.InitEncoder();
    t.enc.prev_mb_qp_delta = 0;
    t.enc.EndOfSlice(0);
    // Macroblock 2: its mb_qp_delta sees no previous delta; the I_PCM neighbour counts as
    // coded for the DC flag.
    t.enc.MbTypeI(1, 1, 0);
    t.enc.IntraChromaPredMode(0, 0, 0);
    t.enc.MbQpDelta(-2);
    t.enc.CodedBlockFlag(0, 0, 3);
    t.Begin();

    ASSERT_EQ(t.Parse(0), 1);
    EXPECT_EQ(t.ctx->qp, 33);
    ASSERT_TRUE(t.MoreData());
    std::memset(t.ctx->mb_cache[0]->coeffs, 0, sizeof(t.ctx->mb_cache[0]->coeffs));
    ASSERT_EQ(t.Parse(1), 1);
    const MbRecord& pcm = t.ctx->mb_records[1];
    EXPECT_EQ(pcm.mb_kind, kMbPcm);
    EXPECT_EQ(pcm.qp, 0);
    EXPECT_EQ(t.ctx->qp, 33) << "the slice QP goes on past I_PCM";
    EXPECT_EQ(pcm.coded_block_pattern, 0x1EF);
    EXPECT_EQ(pcm.coded_4x4_mask, 0xFFFFFFFFu);
    const int16_t* s = &t.ctx->mb_cache[0]->coeffs[0][0];
    auto sample = [](int i) { return int16_t(uint32_t(i * 7 + 3) & 0xFF); };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(s[16 * y + x], sample(16 * y + x));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(s[16 * (16 + y) + x], sample(256 + 8 * y + x)) << "Cb";
            ASSERT_EQ(s[16 * (16 + y) + 8 + x], sample(320 + 8 * y + x)) << "Cr";
        }
    ASSERT_TRUE(t.MoreData());
    ASSERT_EQ(t.Parse(2), 1);
    EXPECT_EQ(t.ctx->qp, 31);
    EXPECT_TRUE(t.EndsAtStopBit());
}

TEST(CabacReaderMb, Inter8x8TransformAndChromaDcWithoutAc) {
    const int qp = 26;
    CabacMbFixture t(1, 1, kSliceP, qp, 1);
    t.f.AddRef(0, 4);
    t.ctx->num_ref_idx_active[0] = 1;
    t.enc.MbSkipFlag(0, 0, 0, false);
    t.enc.MbTypeP(0);
    t.enc.MvdComponent(0, 0, 0);
    t.enc.MvdComponent(0, 0, 1);
    t.enc.CodedBlockPattern(0x11, 0, 0);  // 8x8 block 0, chroma DC only
    t.enc.Transform8x8Flag(1, 0, 0);
    t.enc.MbQpDelta(0);
    int32_t luma[64] = {};
    luma[0] = 5;
    luma[3] = -1;
    luma[20] = 2;
    t.enc.ResidualBlock(luma, 64, 5, 0);  // 8x8 blocks carry no coded_block_flag
    // Chroma DC flags of an inter macroblock without neighbours: increment 0.
    const int32_t cb_dc[4] = {4, 0, -2, 0};
    t.enc.CodedBlockFlag(1, 3, 0);
    t.enc.ResidualBlock(cb_dc, 4, 3, 0);
    t.enc.CodedBlockFlag(0, 3, 0);
    t.Begin();
    ASSERT_EQ(t.Parse(0), 1);

    const MbRecord& mb = t.ctx->mb_records[0];
    EXPECT_EQ(mb.transform_size_8x8_flag, 1);
    EXPECT_EQ(mb.coded_4x4_mask, 0x33u) << "all four 4x4 bits of the coded 8x8 block, no chroma";
    EXPECT_EQ(mb.coded_block_pattern, 0x11 | 0x80) << "Cb DC coded (bit 7), Cr DC not (bit 6)";
    const int16_t* block0 = &t.ctx->mb_cache[0]->coeffs[0][0];
    const int32_t* inter8 = t.ctx->scaling.level_scale_8x8[1][qp];
    for (int i : {0, 3, 20}) {
        const int pos = CoeffScan8x8[0][i];
        EXPECT_EQ(block0[pos], int16_t((luma[i] * inter8[pos] + 32) >> 6)) << i;
    }
    int nonzero = 0;
    for (int i = 0; i < 64; ++i) nonzero += block0[i] != 0;
    EXPECT_EQ(nonzero, 3);
    // 2x2 transform of (4, 0, -2, 0): (2, 2, 6, 6), scaled by LevelScale(26 % 6, 0, 0) <<
    // (26 / 6) >> 5 (clause 8.5.11.2).
    const int16_t(*c)[16] = t.ctx->mb_cache[0]->coeffs;
    const int32_t scale = 16 * kNormAdjustDc[qp % 6] << (qp / 6);
    EXPECT_EQ(c[16][0], int16_t((2 * scale) >> 5));
    EXPECT_EQ(c[17][0], int16_t((2 * scale) >> 5));
    EXPECT_EQ(c[18][0], int16_t((6 * scale) >> 5));
    EXPECT_EQ(c[19][0], int16_t((6 * scale) >> 5));
    for (int k = 20; k < 24; ++k) EXPECT_EQ(c[k][0], 0) << k;
    EXPECT_TRUE(t.EndsAtStopBit());
}

}  // namespace
