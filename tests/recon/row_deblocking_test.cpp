// The row form of deblocking as it goes (frames and field pictures without MBAFF):
// ReconstructMb leaves each macroblock unfiltered until its row's last macroblock, or
// the end of its slice (DeblockPendingMbs), then each is filtered once, in address
// order, and only afterwards padded and published, so a reader never sees a published
// row that is not final.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "deblock/loop_filter.h"
#include "decoder/h264_decoder.h"
#include "picture_fixture.h"
#include "recon/kernel_table.h"
#include "recon/mb_reconstruct.h"
#include "recon/row_deblocking.h"
#include "syntax/mb_record.h"

namespace {

constexpr uint32_t kW = 3, kH = 6;

// Records the macroblocks it is asked to filter and what the picture had published
// then.
class RecordingFilter : public loop_filter {
public:
    RecordingFilter() : loop_filter(nullptr, nullptr) {}
    void FilterPicture(DecoderThreadContext*, PictureRecord*) override {}
    void FilterMb(DecoderThreadContext*, PictureRecord* pic, uint32_t mbAddr) override {
        filtered.push_back(mbAddr);
        published_at_filter.push_back(pic->decoded_mb_rows.load());
    }
    std::vector<uint32_t> filtered;
    std::vector<int32_t> published_at_filter;
};

struct RowWorld {
    RowWorld() : entry(16 * kW, 16 * kH, false), ctx(MakeContext(kW, kH)) {
        FillKernelTable(&decoder->kernels, KernelChoice::kPortable);
        entry.FillAll(0);
        ctx->current_picture = entry.frame();
        ctx->chroma_format_idc = 1;
        ctx->nal_ref_idc = 1;
        ctx->slice_kind = kSliceI;
        ctx->slice_deblocks_mbs = 1;
        ctx->active_loop_filter = &filter;
    }
    // An I_PCM macroblock at addr.
    void Reconstruct(uint32_t addr) {
        MbCache* mc = ctx->mb_cache[1];
        mc->mb_addr = addr;
        mc->mb_x = int(addr % kW), mc->mb_y = int(addr / kW);
        mc->mb_x4 = 4 * mc->mb_x, mc->mb_y4 = 4 * mc->mb_y;
        ctx->mb_records[addr] = MbRecord{};
        ctx->mb_records[addr].mb_kind = kMbPcm;
        for (int i = 0; i < 384; ++i) mc->coeffs[i / 16][i % 16] = int16_t(addr + 1);
        ReconstructMb(decoder->kernels, decoder->options, decoder->active_sps, ctx.get());
    }
    std::unique_ptr<H264Decoder> decoder = std::make_unique<H264Decoder>();
    TestEntry entry;
    ContextPtr ctx;
    RecordingFilter filter;
};

using Addrs = std::vector<uint32_t>;

TEST(RowDeblocking, ARowIsFilteredOnceCompleteAndPublishedOnlyAfterItsFiltering) {
    RowWorld w;
    PictureRecord* pic = w.entry.frame();
    // Rows 0 to 3, then row 4 but its last macroblock: nothing of row 4 is filtered or
    // published yet (progress 0 until row 4 is done).
    for (uint32_t addr = 0; addr < 4 * kW; ++addr) w.Reconstruct(addr);
    for (uint32_t addr = 4 * kW; addr < 5 * kW - 1; ++addr) w.Reconstruct(addr);
    Addrs want;
    for (uint32_t a = 0; a < 4 * kW; ++a) want.push_back(a);
    EXPECT_EQ(w.filter.filtered, want);
    EXPECT_EQ(pic->decoded_mb_rows.load(), 0);
    // Its last macroblock: the row is filtered in address order, each before the row's
    // progress is published.
    w.Reconstruct(5 * kW - 1);
    for (uint32_t a = 4 * kW; a < 5 * kW; ++a) want.push_back(a);
    EXPECT_EQ(w.filter.filtered, want);
    EXPECT_EQ(w.filter.published_at_filter[4 * kW], 0) << "published before its filtering";
    EXPECT_EQ(pic->decoded_mb_rows.load(), 4);
}

// A slice that ends inside a row leaves its macroblocks to the slice's end; a macroblock
// that does not follow the waiting ones (a damaged stream) has them filtered first; each
// macroblock is filtered once.
TEST(RowDeblocking, ASliceEndAndAMacroblockOutOfTurnFilterTheWaitingOnes) {
    RowWorld w;
    w.Reconstruct(0);
    w.Reconstruct(1);
    EXPECT_TRUE(w.filter.filtered.empty());
    DeblockPendingMbs(w.decoder->options, w.ctx.get());
    EXPECT_EQ(w.filter.filtered, (Addrs{0, 1}));
    DeblockPendingMbs(w.decoder->options, w.ctx.get());
    EXPECT_EQ(w.filter.filtered, (Addrs{0, 1})) << "filtered twice";
    // The next slice starts at 2 and ends the row; then 4 comes without 3.
    w.Reconstruct(2);
    EXPECT_EQ(w.filter.filtered, (Addrs{0, 1, 2}));
    w.Reconstruct(4);
    EXPECT_EQ(w.filter.filtered, (Addrs{0, 1, 2}));
    w.Reconstruct(7);
    EXPECT_EQ(w.filter.filtered, (Addrs{0, 1, 2, 4}));
    w.Reconstruct(8);
    EXPECT_EQ(w.filter.filtered, (Addrs{0, 1, 2, 4, 7, 8}));
}

}  // namespace
