// The decoder's words the filter objects obey: skip_control per reference and
// non-reference picture, chroma of large pictures with and without full quality, and
// the rule by which a picture filtered once complete is filtered at all.
#include <gtest/gtest.h>

#include <memory>

#include "deblock/loop_filter.h"
#include "deblock_world.h"
#include "decoder/h264_decoder.h"

namespace {

// An all-intra picture of one slice with the filter on, and the same picture deblocked
// by the objects directly, with and without chroma.
struct SwitchFixture {
    explicit SwitchFixture(WorldLayout layout) : w(2, 2, layout), decoder(new H264Decoder) {
        FillIntraPictureToFilter(w, 11);
        w.filter.decoder = decoder.get();
        w.filter_mbaff.decoder = decoder.get();
        unfiltered = w.Snapshot();
        w.DeblockAll();
        filtered = w.Snapshot();
        // Without chroma (frames and fields; MBAFF frames filter chroma regardless).
        w.Restore(unfiltered);
        w.filter.chroma_edges = 0;
        w.DeblockAll();
        luma_only = w.Snapshot();
        w.Restore(unfiltered);
    }
    // The picture decoded again as a new slice, which reads the options anew.
    std::vector<uint8_t> RunFilterMb() {
        w.Restore(unfiltered);
        w.ctx->slice_number += 1;
        for (uint32_t a = 0; a < w.mb_count(); ++a) w.ctx->active_loop_filter->FilterMb(w.ctx.get(), &w.pic, a);
        return w.Snapshot();
    }
    DeblockWorld w;
    std::unique_ptr<H264Decoder> decoder;
    std::vector<uint8_t> unfiltered, filtered, luma_only;
};

TEST(DecoderSwitches, SkipControlByPictureKind) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff}) {
        SwitchFixture f(layout);
        ASSERT_NE(f.filtered, f.unfiltered);
        for (int32_t skip = 0; skip < 4; ++skip)
            for (uint32_t ref : {0u, 1u}) {
                f.decoder->options.skip_control.store(skip);
                f.w.ctx->nal_ref_idc = ref;
                const bool skipped = ref ? (skip & 2) != 0 : (skip & 1) != 0;
                EXPECT_EQ(f.RunFilterMb(), skipped ? f.unfiltered : f.filtered)
                    << "skip " << skip << " ref " << ref;
            }
    }
}

// Frames and field pictures read the options once per slice, so that all macroblocks
// of a slice agree: a change takes effect at the next slice.
TEST(DecoderSwitches, OptionsTakeEffectAtTheNextSlice) {
    SwitchFixture f(WorldLayout::kFrame);
    loop_filter* filter = f.w.ctx->active_loop_filter;
    f.w.ctx->nal_ref_idc = 1;
    f.w.ctx->slice_number = 1;
    BeginPictureDeblocking(f.w.ctx.get(), 0);
    filter->FilterMb(f.w.ctx.get(), &f.w.pic, 0);
    f.decoder->options.skip_control.store(3);
    for (uint32_t a = 1; a < f.w.mb_count(); ++a) filter->FilterMb(f.w.ctx.get(), &f.w.pic, a);
    EXPECT_EQ(f.w.Snapshot(), f.filtered);
    f.w.Restore(f.unfiltered);
    f.w.ctx->slice_number = 2;
    for (uint32_t a = 0; a < f.w.mb_count(); ++a) filter->FilterMb(f.w.ctx.get(), &f.w.pic, a);
    EXPECT_EQ(f.w.Snapshot(), f.unfiltered);
}

// A monochrome picture has no chroma to filter: its chroma planes stay as they are, its
// luma is filtered as any other, in frames and in MBAFF frames.
TEST(DecoderSwitches, MonochromePicturesFilterLumaOnly) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff}) {
        SwitchFixture f(layout);
        f.w.ctx->chroma_format_idc = 0;
        std::vector<uint8_t> want(f.filtered.begin(), f.filtered.begin() + ptrdiff_t(f.w.luma_bytes()));
        want.insert(want.end(), f.unfiltered.begin() + ptrdiff_t(f.w.luma_bytes()), f.unfiltered.end());
        ASSERT_NE(want, f.filtered);
        EXPECT_EQ(f.RunFilterMb(), want) << (layout == WorldLayout::kFrame ? "frame" : "MBAFF");
    }
}

// Large pictures drop chroma for speed; full quality keeps H.264's output. MBAFF frames
// always filter chroma.
TEST(DecoderSwitches, LargePictureChroma) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff})
        for (uint32_t large : {0u, 1u})
            for (uint32_t full_quality : {0u, 1u}) {
                SwitchFixture f(layout);
                if (layout == WorldLayout::kFrame) {
                    ASSERT_NE(f.luma_only, f.filtered);
                }
                f.decoder->options.large_picture.store(large);
                f.decoder->options.full_quality.store(full_quality);
                EXPECT_EQ(f.RunFilterMb(), large && !full_quality ? f.luma_only : f.filtered)
                    << "large " << large << " full quality " << full_quality;
            }
}

// A picture filtered once complete: reconstruction's rule (reference pictures that are
// not large, large ones with deblock_large_pictures, any with full quality), then
// skip_control; the result is that of filtering macroblock by macroblock.
TEST(DecoderSwitches, WholePictureFilteredByReconstructionRule) {
    struct Case {
        uint32_t ref, large, deblock_large, full_quality;
        int32_t skip;
        bool filtered;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0, 0, 0, 0, true},  {0, 0, 0, 0, 0, false}, {1, 1, 0, 0, 0, false},
        {1, 1, 1, 0, 0, true},  {0, 1, 1, 0, 0, false}, {0, 0, 0, 1, 0, true},
        {0, 1, 0, 1, 0, true},  {1, 0, 0, 1, 2, false}, {0, 0, 0, 1, 1, false},
        {1, 0, 0, 0, 1, true},
    };
    // clang-format on
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff})
        for (const Case& c : cases) {
            SwitchFixture f(layout);
            f.decoder->options.large_picture.store(c.large);
            f.decoder->options.deblock_large_pictures.store(c.deblock_large);
            f.decoder->options.full_quality.store(c.full_quality);
            f.decoder->options.skip_control.store(c.skip);
            f.w.ctx->nal_ref_idc = c.ref;
            BeginPictureDeblocking(f.w.ctx.get(), 1);
            EXPECT_EQ(f.RunFilterMb(), f.unfiltered);  // nothing per macroblock
            FinishPictureDeblocking(f.decoder->options, f.w.ctx.get());
            const std::vector<uint8_t>& want =
                !c.filtered ? f.unfiltered : (c.large && !c.full_quality ? f.luma_only : f.filtered);
            EXPECT_EQ(f.w.Snapshot(), want)
                << "ref " << c.ref << " large " << c.large << " deblock_large " << c.deblock_large
                << " full " << c.full_quality << " skip " << c.skip;
            EXPECT_EQ(f.w.filter.whole_picture, 0u);
            EXPECT_EQ(f.w.filter_mbaff.whole_picture, 0u);
            // Once left, the mode is gone: a second call filters nothing more.
            const std::vector<uint8_t> after = f.w.Snapshot();
            FinishPictureDeblocking(f.decoder->options, f.w.ctx.get());
            EXPECT_EQ(f.w.Snapshot(), after);
        }
}

// A damaged picture none of whose slices got as far as activating a PPS: left as it is.
TEST(DecoderSwitches, WholePictureWithoutParameterSetIsLeftAlone) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff}) {
        SwitchFixture f(layout);
        f.decoder->options.full_quality.store(1);
        f.w.ctx->active_pps = nullptr;
        BeginPictureDeblocking(f.w.ctx.get(), 1);
        FinishPictureDeblocking(f.decoder->options, f.w.ctx.get());
        EXPECT_EQ(f.w.Snapshot(), f.unfiltered);
    }
}

}  // namespace
