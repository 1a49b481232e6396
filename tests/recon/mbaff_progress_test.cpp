// MBAFF pairs after reconstruction: the progress words of the frame and of its field
// records, the field map, and the margins of a reference frame, filled pair by pair.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "decoder/h264_decoder.h"
#include "picture_fixture.h"
#include "recon/kernel_table.h"
#include "recon/mb_reconstruct.h"
#include "syntax/mb_record.h"

namespace {

constexpr int kW = 2, kH = 10;  // macroblocks: five pair rows

struct MbaffPictures {
    MbaffPictures() : e(16 * kW, 16 * kH, true), ctx(MakeContext(kW, kH)) {
        FillKernelTable(&decoder->kernels, KernelChoice::kPortable);
        e.FillAll(0);
        ctx->current_picture = e.frame();
        ctx->current_entry = e.entry();
        ctx->mbaff_frame_flag = 1;
        ctx->nal_ref_idc = 1;
        ctx->slice_kind = kSliceI;
    }
    std::unique_ptr<H264Decoder> decoder = std::make_unique<H264Decoder>();
    TestEntry e;
    ContextPtr ctx;
    std::mt19937 rng{5};

    // An I_PCM macroblock of random samples at addr of a pair with the given flag.
    void Reconstruct(uint32_t addr, int32_t field) {
        MbCache* mc = ctx->mb_cache[1];
        mc->mb_addr = addr;
        mc->mb_x = int((addr / 2) % kW);
        mc->mb_y = int(2 * ((addr / 2) / kW) + (addr & 1));
        MbRecord* mb = &ctx->mb_records[addr];
        *mb = MbRecord{};
        mb->mb_kind = kMbPcm;
        mb->mb_field_decoding_flag = field;
        for (int i = 0; i < 384; ++i) mc->coeffs[i / 16][i % 16] = int16_t(1 + rng() % 254);
        ReconstructMb_Mbaff(decoder->kernels, decoder->options, decoder->active_sps, ctx.get());
    }
};

TEST(MbaffProgress, PairRowsPublishTheirFirstRowAndHalfOfItToTheFields) {
    MbaffPictures t;
    PictureRecord* f = t.e.frame();
    for (uint32_t addr = 0; addr < uint32_t(kW * kH); ++addr) {
        const uint32_t pair_row = addr / (2 * kW);
        const int32_t field = int32_t((addr / 2) % 2);  // field and frame pairs alternate
        t.Reconstruct(addr, field);
        const int32_t expected = pair_row < 2 ? 0 : int32_t(2 * pair_row);
        EXPECT_EQ(f->decoded_mb_rows.load(), expected) << "address " << addr;
        EXPECT_EQ(t.e.top()->decoded_mb_rows.load(), expected / 2) << "address " << addr;
        EXPECT_EQ(t.e.bottom()->decoded_mb_rows.load(), expected / 2) << "address " << addr;
        const MbCache* mc = t.ctx->mb_cache[1];
        EXPECT_EQ(f->field_mb_map[mc->mb_y][mc->mb_x], field) << "address " << addr;
    }
}

TEST(MbaffProgress, ReferenceFramesGetTheirMarginsPairByPair) {
    MbaffPictures t;
    PictureRecord* f = t.e.frame();
    uint8_t** y = f->plane_y;
    const int last = 16 * kW - 1;
    for (uint32_t addr = 0; addr < uint32_t(kW * kH); ++addr) {
        t.Reconstruct(addr, int32_t(addr / 4 % 2));
        const uint32_t pair = addr / 2, pair_row = pair / kW;
        if (addr & 1) {
            // Both sides of the pair's rows once it is done, in its picture column.
            for (int r = 32 * int(pair_row); r < 32 * int(pair_row) + 32; ++r) {
                if (pair % kW == 0) { EXPECT_EQ(y[r][-1], y[r][0]) << "row " << r; }
                if (pair % kW == kW - 1) { EXPECT_EQ(y[r][last + 24], y[r][last]) << "row " << r; }
            }
        }
        // Rows above the frame and the bottom field's edge planes at pair row 2.
        const bool top_step = pair_row >= 2;
        EXPECT_EQ(y[-40][0] == y[0][0], top_step) << "address " << addr;
        PictureRecord* bottom = t.e.bottom();
        EXPECT_EQ(bottom->border_y[19][5] == bottom->plane_y[19][5] && bottom->border_y[-20][5] == y[1][5], top_step)
            << "address " << addr;
    }
    EXPECT_EQ(y[16 * kH + 39][3], y[16 * kH - 1][3]) << "rows below after the last pair";
    PictureRecord* top = t.e.top();
    EXPECT_EQ(top->border_y[-20][7], top->plane_y[8 * kH - 20][7]);
    EXPECT_EQ(top->border_y[19][7], top->plane_y[8 * kH - 1][7]);
}

TEST(MbaffProgress, AMacroblockOutOfOrderStopsThePublication) {
    MbaffPictures t;
    for (uint32_t addr = 0; addr < 12; ++addr) t.Reconstruct(addr, 0);
    EXPECT_EQ(t.e.frame()->decoded_mb_rows.load(), 4);
    t.Reconstruct(16, 1);  // pair 8: pairs 6 and 7 are missing
    t.Reconstruct(17, 1);
    EXPECT_EQ(t.e.frame()->decoded_mb_rows.load(), 4);
    EXPECT_EQ(t.e.frame()->field_mb_map[9][0], 1) << "the field map is still written";
}

}  // namespace
