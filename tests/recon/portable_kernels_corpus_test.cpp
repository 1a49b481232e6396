// Every exact stream of the corpus decoded by a decoder on the portable kernels only
// (reconstruction and deblocking), full quality, two workers: the output of each view
// matches the reference decoding, as it does with the SSE2 kernels the decoders install.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "support/corpus.h"
#include "support/sw_feeder.h"
#include "tools/picture_sink.h"

void PrintTo(const CorpusEntry& e, std::ostream* os) { *os << e.file; }

namespace {

// A decoder as H264DEC_Create makes it, with the portable kernels chosen before Init.
H264Decoder* MakePortableDecoder(uint32_t processors) {
    H264Decoder* d = new H264Decoder;
    d->kernel_choice = KernelChoice::kPortable;
    SetProcessorCountOverride(processors);
    const int32_t init = d->Init(352, 288);
    ClearProcessorCountOverride();
    if (init != 0) {
        H264DEC_Delete(d);
        return nullptr;
    }
    return d;
}

class PortableKernelsCorpus : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(PortableKernelsCorpus, FullQualityMatchesTheReferenceDecoding) {
    const CorpusEntry& e = GetParam();
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty()) << e.file;
    H264Decoder* d = MakePortableDecoder(2);
    ASSERT_NE(d, nullptr);
    const uint32_t one = 1;
    H264DEC_SetParam(d, 0x2000003, &one, nullptr);  // full quality
    H264DEC_SetParam(d, 0x2000004, &one, nullptr);  // deblock large pictures
    if (e.two_views()) H264DEC_SetParam(d, 0x200000C, &one, nullptr);

    PictureSink views[2];
    for (PictureSink& v : views) {
        ASSERT_TRUE(v.Open(""));
        v.SetHashing(true, false);
    }
    int shown = 0;
    FeedOptions o;
    // What comes out must not depend on the workers' speed on a busy machine.
    o.settle = true;
    o.on_output = [&](const SwDecodeRecord& r) {
        if (r.result != 1 || !r.planes[0]) return;
        ++shown;
        views[0].Write(r.planes[0], r.planes[1], r.planes[2], r.pitch, r.cropped_width,
                       r.cropped_height);
        if (r.view1_planes[0])
            views[1].Write(r.view1_planes[0], r.view1_planes[1], r.view1_planes[2], r.pitch,
                           r.cropped_width, r.cropped_height);
    };
    FeedStream(d, stream, o);
    EXPECT_EQ(H264DEC_Delete(d), 0);
    EXPECT_EQ(shown, e.frames);
    EXPECT_EQ(views[0].StreamMd5(), e.md5);
    if (e.two_views()) { EXPECT_EQ(views[1].StreamMd5(), e.md5_view1); }
}

INSTANTIATE_TEST_SUITE_P(Exact, PortableKernelsCorpus, ::testing::ValuesIn(ExactCorpusStreams()),
                         [](const ::testing::TestParamInfo<CorpusEntry>& i) {
                             return CorpusTestName(i.param.file);
                         });

}  // namespace
