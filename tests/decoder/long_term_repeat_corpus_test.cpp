// Streams with long-term references (an IDR picture marked long-term and used by P
// pictures, by B pictures through temporal direct; long-term indices assigned and freed by
// memory_management_control_operations) decoded 50 times on 15 processors: every run gives
// the same pictures, the reference decoding with full quality, in the default mode too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "support/corpus.h"
#include "support/sw_feeder.h"

namespace {

constexpr int kRuns = 50;
constexpr uint32_t kProcessors = 15;

std::vector<std::string> DecodeOnce(const std::vector<uint8_t>& stream, bool full_quality) {
    SetProcessorCountOverride(kProcessors);
    SwDecoderCreateParams p{0, 0, nullptr, nullptr, 352, 288};
    H264Decoder* d = nullptr;
    EXPECT_EQ(H264DEC_Create(&d, &p), 0);
    ClearProcessorCountOverride();
    if (!d) return {};
    const uint32_t on = full_quality ? 1 : 0;
    H264DEC_SetParam(d, 0x2000003, &on, nullptr);
    H264DEC_SetParam(d, 0x2000004, &on, nullptr);
    FeedOptions o;
    o.picture_md5 = true;
    std::vector<std::string> md5s;
    for (const FedPicture& pic : FeedStream(d, stream, o)) md5s.push_back(std::to_string(pic.result) + " " + pic.md5);
    EXPECT_EQ(H264DEC_Delete(d), 0);
    return md5s;
}

TEST(LongTermRepeatCorpus, FiftyRunsOnFifteenProcessorsGiveTheSamePictures) {
    for (const char* name : {"ltr_first_p.264", "mmco_reorder_hier7.264", "ltr_idr_b_temporal.264"}) {
        const std::vector<uint8_t> stream = ReadStreamFile(name);
        ASSERT_FALSE(stream.empty()) << name;
        std::vector<std::string> want;
        for (const std::string& md5 : ReadFrameMd5s(name)) want.push_back("1 " + md5);
        ASSERT_FALSE(want.empty()) << name;
        for (bool full_quality : {true, false}) {
            SCOPED_TRACE(std::string(name) + (full_quality ? ", full quality" : ", default mode"));
            const std::vector<std::string> first = DecodeOnce(stream, full_quality);
            if (full_quality) { EXPECT_EQ(first, want); }
            ASSERT_EQ(first.size(), want.size());
            for (int run = 1; run < kRuns; ++run) ASSERT_EQ(DecodeOnce(stream, full_quality), first) << "run " << run;
        }
    }
}

}  // namespace
