// The CABAC reader of MBAFF frames: pairs written with the test-side encoder (a skipped
// top macroblock takes the flag its bottom macroblock decodes, or the inferred one; I
// slices decode the flag at the top macroblock only), and the coded-block flags,
// neighbour pattern word and mvd and direct caches of the left neighbours of each half.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/h264_decoder.h"
#include "h264/scaling_matrices.h"
#include "recon/kernel_table.h"
#include "support/cabac_encoder.h"
#include "support/mbaff_fixture.h"
#include "syntax/mb_parse.h"
#include "syntax/syntax_reader_cabac_mbaff.h"

namespace {

struct CabacMbaff {
    CabacMbaff(int w, int h, int32_t slice_kind) : m(w, h), reader(&dec.kernels), enc(26, 0, slice_kind) {
        FillKernelTable(&dec.kernels, KernelChoice::kPortable);
        sps.direct_8x8_inference_flag = 1;
        dec.active_sps = &sps;
        m.f.pps.entropy_coding_mode_flag = 1;
        ctx = m.ctx();
        ctx->syntax_reader = &reader;
        ctx->slice_kind = slice_kind;
        ctx->qp = 26;
        ctx->profile_class = 1;
        RefreshScalingMatrices(&ctx->scaling, &sps, &m.f.pps, 1);
        // Field lists of one picture for each set (P_Skip of field macroblocks).
        ref = m.f.AddRef(0, 8);
        for (int k : {2, 4}) {
            field_list[k / 2 - 1].assign(kRefListCapacity, &ref->rec);
            ctx->ref_lists[k] = field_list[k / 2 - 1].data();
            ctx->ref_list_counts[k] = 2;
        }
    }
    ~CabacMbaff() {
        ctx->syntax_reader = nullptr;
        dec.active_sps = nullptr;
    }
    void Begin() {
        enc.EndOfSlice(1);
        enc.enc.AlignWithZeros();
        bytes = enc.enc.Bytes();
        m.f.SetBits(bytes);
        reader.StartSliceData(ctx);
        reader.AttachBitstream(ctx);
    }
    int32_t Parse(uint32_t addr) {
        m.f.At(addr);
        ctx->num_dec_mb = int32_t(addr);
        const int32_t r = ParseMacroblock_Mbaff(dec.active_sps, ctx);
        if (ctx->mb_records[addr].mb_field_decoding_flag) {
            ctx->num_ref_idx_active[0] >>= 1;
            ctx->num_ref_idx_active[1] >>= 1;
        }
        return r;
    }
    bool EndsAtStopBit() {
        if (reader.IsEndOfSliceData(&m.f.reader, 1) != 1) return false;
        int64_t stop = 8 * int64_t(bytes.size());
        while (stop > 0 && !((bytes[size_t((stop - 1) / 8)] >> (7 - (stop - 1) % 8)) & 1)) --stop;
        return reader.parser->Position() == stop && !reader.StreamOverrun(ctx, &m.f.reader);
    }

    MbaffFixture m;
    H264Decoder dec;
    SpsRecord sps{};
    H264SyntaxReader_cabac_Mbaff reader;
    CabacElementEncoder enc;
    DecoderThreadContext* ctx;
    TestPicture* ref;
    std::vector<PictureRecord*> field_list[2];
    std::vector<uint8_t> bytes;
};

TEST(CabacMbaff, ASkippedTopTakesTheFieldFlagItsCodedBottomDecodes) {
    CabacMbaff t(1, 2, kSliceP);
    t.ctx->num_ref_idx_active[0] = 1;
    // Top: skipped. Bottom: coded, mb_field_decoding_flag 1, P_L0_16x16 with ref_idx 1 of
    // the doubled field range, mvd (0, 0), no residual. No neighbours in the picture.
    t.enc.MbSkipFlag(1, 0, 0, false);
    t.enc.MbSkipFlag(0, 0, 0, false);
    t.enc.MbFieldFlag(1, 0, 0);
    t.enc.MbTypeP(0);
    t.enc.RefIdx(1, 0, 0);
    t.enc.MvdComponent(0, 0, 0);
    t.enc.MvdComponent(0, 0, 1);
    t.enc.CodedBlockPattern(0, 0, 0);
    t.Begin();
    ASSERT_EQ(t.Parse(0), 1);
    EXPECT_EQ(t.m.Rec(0)->mb_field_decoding_flag, 1) << "P_Skip of a field macroblock";
    EXPECT_EQ(t.m.Rec(0)->mb_kind, kMbSkipDirect);
    EXPECT_EQ(t.m.f.current->rec.ref_pic_id_rows[0][0][0], t.ref->rec.id_key);
    ASSERT_EQ(t.Parse(1), 1);
    EXPECT_EQ(t.m.Rec(1)->mb_field_decoding_flag, 1);
    EXPECT_EQ(t.m.Rec(1)->mb_kind, kMb16x16);
    EXPECT_EQ(t.m.f.current->Ref(0, 0, 3), 1) << "the bottom field macroblock's own rows";
    EXPECT_TRUE(t.EndsAtStopBit());
}

TEST(CabacMbaff, APairSkippedWholeInfersTheLeftPairsFlag) {
    CabacMbaff t(2, 2, kSliceP);
    t.ctx->num_ref_idx_active[0] = 1;
    t.m.SetPair(0, 1, 1);
    t.m.Rec(0)->not_skipped = 1;
    t.m.Rec(1)->not_skipped = 0;
    // Top: its neighbour A is the left top macroblock (both field), coded; the bottom's
    // is the left bottom one, skipped. Neither decodes mb_field_decoding_flag.
    t.enc.MbSkipFlag(1, 1, 0, false);
    t.enc.MbSkipFlag(1, 0, 0, false);
    t.Begin();
    ASSERT_EQ(t.Parse(2), 1);
    EXPECT_EQ(t.m.Rec(2)->mb_field_decoding_flag, 1);
    ASSERT_EQ(t.Parse(3), 1);
    EXPECT_EQ(t.m.Rec(3)->mb_field_decoding_flag, 1);
    EXPECT_EQ(t.m.Rec(3)->not_skipped, 0);
    EXPECT_TRUE(t.EndsAtStopBit());
}

TEST(CabacMbaff, ISlicesDecodeTheFlagAtTheTopMacroblockOnly) {
    CabacMbaff t(1, 2, kSliceI);
    // Both I_PCM: the top after mb_field_decoding_flag 1, the bottom without a flag (its
    // neighbour B, the pair above's bottom macroblock, is not there).
    t.enc.MbFieldFlag(1, 0, 0);
    for (int mb = 0; mb < 2; ++mb) {
        t.enc.MbTypeI(25, 0, 0);
        t.enc.enc.AlignWithZeros();
        for (int i = 0; i < 384; ++i) t.enc.enc.PutBits(uint32_t(i + 40 * mb) & 0xFF, 8);
        t.enc.enc.InitEncoder();
        t.enc.prev_mb_qp_delta = 0;
    }
    t.Begin();
    ASSERT_EQ(t.Parse(0), 1);
    ASSERT_EQ(t.Parse(1), 1);
    for (uint32_t a : {0u, 1u}) {
        EXPECT_EQ(t.m.Rec(a)->mb_field_decoding_flag, 1);
        EXPECT_EQ(t.m.Rec(a)->not_skipped, 1);
        EXPECT_EQ(t.m.Rec(a)->mb_kind, kMbPcm);
    }
    EXPECT_EQ(t.ctx->mb_cache[0]->coeffs[0][0], 40) << "the bottom's first sample";
    EXPECT_TRUE(t.EndsAtStopBit());
}

struct LeftHalfCase {
    const char* name;
    uint32_t addr;
    int32_t field, left_field;
    uint8_t flags[8];  // entries 11, 19, 27, 35, 8, 32, 16, 40
    uint32_t left_word;
    int16_t mvd[4][2];  // entries 11, 19, 27, 35
    int8_t direct[4];
};

TEST(CabacMbaff, LeftNeighboursOfEachHalfGiveFlagsWordsAndMvd) {
    // Left top (4): coded right-column blocks in rows 0 and 3, Cb row 0, pattern 0x2A
    // (8x8 blocks 1 and 3, chroma); mvd pairs (5, -3), (6, 1), (7, 9), (8, -5); quadrant
    // 1 direct. Left bottom (5): rows 1 and 2, Cr row 1, pattern 0x01; (1, -1), (2, 3),
    // (3, 6), (4, -7); no direct quadrant.
    // clang-format off
    const LeftHalfCase cases[] = {
        {"field macroblock, frame left pair: rows 0, 2 of each, vertical mvd halved", 6, 1, 0,
         {1, 0, 0, 1, 1, 0, 0, 0}, 0x28, {{5, -1}, {7, 4}, {1, 0}, {3, 3}}, {1, 1, 0, 0}},
        {"bottom frame macroblock, field left pair: the left top's rows 2, 2, 3, 3, doubled", 7, 0, 1,
         {0, 0, 1, 1, 0, 0, 0, 0}, 0x20, {{7, 18}, {7, 18}, {8, -10}, {8, -10}}, {1, 1, 1, 1}},
    };
    // clang-format on
    for (const LeftHalfCase& c : cases) {
        SCOPED_TRACE(c.name);
        CabacMbaff t(2, 4, kSliceB);
        t.m.SetPair(2, 1, c.left_field, kMb8x8, kMb16x16);
        t.m.SetPair(3, 1, c.field, kMb16x8, kMb16x8);
        MbRecord* lt = t.m.Rec(4);
        MbRecord* lb = t.m.Rec(5);
        lt->coded_4x4_mask = (1u << 3) | (1u << 15) | (1u << 17);
        lb->coded_4x4_mask = (1u << 7) | (1u << 11) | (1u << 23);
        lt->coded_block_pattern = 0x2A;
        lb->coded_block_pattern = 0x01;
        lt->part_kind[1] = kMbSkipDirect;
        lt->part_kind[3] = kMbSkipDirect;
        lb->part_kind[1] = lb->part_kind[3] = kMb16x16;
        const int16_t top_mvd[4][2] = {{5, -3}, {6, 1}, {7, 9}, {8, -5}};
        const int16_t bottom_mvd[4][2] = {{1, -1}, {2, 3}, {3, 6}, {4, -7}};
        for (int r = 0; r < 4; ++r) {
            auto pack = [](const int16_t* v) { return int32_t(uint32_t(uint16_t(v[0])) | (uint32_t(uint16_t(v[1])) << 16)); };
            t.ctx->mvd_edge_l0[4][r] = pack(top_mvd[r]);
            t.ctx->mvd_edge_l0[5][r] = pack(bottom_mvd[r]);
        }
        MbRecord* mb = t.m.At(c.addr);
        mb->not_skipped = 1;
        mb->mb_kind = kMb16x8;
        mb->pred_flags[0] = mb->pred_flags[2] = kPredL0;
        t.reader.LoadNeighbourContext(t.ctx, kMb16x8);
        const int flag_entries[8] = {11, 19, 27, 35, 8, 32, 16, 40};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(t.ctx->nnz_cache[flag_entries[i]], c.flags[i]) << flag_entries[i];
        EXPECT_EQ(t.ctx->neighbour_cbp_left, c.left_word);
        const int mvd_entries[4] = {11, 19, 27, 35};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t.ctx->mvd_cache[0][mvd_entries[i]][0], c.mvd[i][0]) << mvd_entries[i];
            EXPECT_EQ(t.ctx->mvd_cache[0][mvd_entries[i]][1], c.mvd[i][1]) << mvd_entries[i];
            EXPECT_EQ(t.ctx->direct_cache[mvd_entries[i]], c.direct[i]) << mvd_entries[i];
        }
    }
}

}  // namespace
