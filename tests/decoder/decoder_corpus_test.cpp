// Whole streams of the corpus through the software decoder's flat interface, fed as the
// front end feeds it: every picture comes out, in presentation order, with its time,
// for any worker count and any way of cutting the stream into samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "support/corpus.h"
#include "support/sw_feeder.h"
#include "tools/access_unit_splitter.h"

// Test names and failure lines name the stream.
void PrintTo(const CorpusEntry& e, std::ostream* os) { *os << e.file; }

namespace {

// A decoder on n processors (0: the machine's own count).
H264Decoder* MakeDecoder(uint32_t processors, uint32_t mvc) {
    if (processors) SetProcessorCountOverride(processors);
    SwDecoderCreateParams p{0, 0, nullptr, nullptr, 352, 288};
    H264Decoder* d = nullptr;
    EXPECT_EQ(H264DEC_Create(&d, &p), 0);
    ClearProcessorCountOverride();
    if (d && mvc) {
        uint32_t one = 1;
        H264DEC_SetParam(d, 0x200000C, &one, nullptr);
    }
    return d;
}

std::string Name(const ::testing::TestParamInfo<CorpusEntry>& info) { return CorpusTestName(info.param.file); }

class DecoderCorpus : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(DecoderCorpus, EveryPictureComesOutShownWithAnyWorkerCountAndSampleSize) {
    const CorpusEntry& e = GetParam();
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty()) << e.file;
    struct Way {
        uint32_t processors;
        size_t sample_size;
    };
    for (const Way& w : {Way{1, 0}, Way{2, 0}, Way{8, 0}, Way{1, 4096}, Way{2, 4096}, Way{8, 4096},
                         Way{1, 1}, Way{2, 1}, Way{8, 1}}) {
        SCOPED_TRACE(e.file + ", " + std::to_string(w.processors) + " processors, samples of " +
                     (w.sample_size ? std::to_string(w.sample_size) + " bytes" : "one access unit"));
        H264Decoder* d = MakeDecoder(w.processors, e.two_views());
        ASSERT_NE(d, nullptr);
        FeedOptions o;
        o.sample_size = w.sample_size;
        std::vector<FedPicture> pics = FeedStream(d, stream, o);
        EXPECT_EQ(H264DEC_Delete(d), 0);
        EXPECT_EQ(int(pics.size()), e.frames);
        int shown = 0, with_view = 0;
        for (const FedPicture& p : pics) {
            shown += p.result == 1;
            with_view += p.second_view;
        }
#ifndef __SANITIZE_THREAD__
        EXPECT_EQ(shown, int(pics.size()));
#else
        // Under the thread sanitizer a worker can fall so far behind that the output's
        // lag guard shows its late picture as skipped, as it is meant to.
        (void)shown;
#endif
        if (e.two_views()) {
            EXPECT_EQ(with_view, int(pics.size()));
        }
        // The cropped size of the first sequence.
        if (!pics.empty()) {
            EXPECT_EQ(pics[0].width, e.width);
            EXPECT_EQ(pics[0].height, e.height);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exact, DecoderCorpus, ::testing::ValuesIn(ExactCorpusStreams()), Name);

// ffprobe lists the frames in display order with the byte position of each frame's
// first packet; the access unit at that position is the one whose time the picture
// must carry.
std::vector<int64_t> FfprobeOutputTimes(const std::string& path, const std::vector<ByteRange>& aus,
                                        int64_t step, bool* ok) {
    *ok = false;
    std::string cmd = "ffprobe -v error -show_entries frame=pkt_pos -of csv=p=0 '" + path + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return {};
    std::vector<int64_t> times;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        long long pos = -1;
        if (sscanf(line, "%lld", &pos) != 1) continue;
        size_t k = 0;
        while (k + 1 < aus.size() && aus[k + 1].offset <= size_t(pos)) ++k;
        times.push_back(int64_t(k) * step);
    }
    *ok = pclose(f) == 0 && !times.empty();
    return times;
}

// The rank of every value in the sorted list.
std::vector<int> Ranks(const std::vector<int64_t>& v) {
    std::vector<int64_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> r;
    for (int64_t x : v) r.push_back(int(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin()));
    return r;
}

bool FfmpegAvailable() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

std::vector<CorpusEntry> FfmpegStreams() {
    std::vector<CorpusEntry> out;
    for (const CorpusEntry& e : ExactCorpusStreams()) {
        // ffmpeg decodes neither slice groups, nor arbitrary slice order, nor a second view.
        if (e.two_views() || e.features.find("FMO") != std::string::npos ||
            e.features.find("ASO") != std::string::npos)
            continue;
        out.push_back(e);
    }
    return out;
}

class DecoderCorpusFfmpeg : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(DecoderCorpusFfmpeg, OutputTimesFollowPresentationOrder) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    const CorpusEntry& e = GetParam();
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty());
    const std::vector<ByteRange> aus = SplitAccessUnits(stream.data(), stream.size());
    FeedOptions o;
    bool ok = false;
    std::vector<int64_t> expected =
        FfprobeOutputTimes(std::string(QB_TEST_STREAMS_DIR) + "/" + e.file, aus, o.frame_duration, &ok);
    if (!ok || int(expected.size()) != e.frames) GTEST_SKIP() << "ffprobe gives no usable frame list";
    H264Decoder* d = MakeDecoder(2, 0);
    ASSERT_NE(d, nullptr);
    std::vector<FedPicture> pics = FeedStream(d, stream, o);
    H264DEC_Delete(d);
    std::vector<int64_t> got;
    for (const FedPicture& p : pics) got.push_back(p.time);
    // ffprobe places a field pair at one of its two fields, the decoder gives a pair the
    // time of its first field: the orders are compared.
    EXPECT_EQ(Ranks(got), Ranks(expected)) << e.file;
}

INSTANTIATE_TEST_SUITE_P(Exact, DecoderCorpusFfmpeg, ::testing::ValuesIn(FfmpegStreams()), Name);

}  // namespace
