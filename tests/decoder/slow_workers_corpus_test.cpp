// Full quality on a slow or overloaded machine: the workers sleep at every macroblock (a
// test hook of the decoder), so that the calling thread waits for free slots, for
// lagging pictures and for the drain, and workers wait on references, far longer than
// on a quick machine. No wait gives up while work is done: every stream of the corpus
// small enough for the slowed workers still decodes to the reference pictures, on 1, 2
// and 8 processors.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "platform/processor_count.h"
#include "support/corpus.h"
#include "support/sw_feeder.h"

namespace {

// Macroblocks decoded per run at most (frames x macroblocks per frame), so that a run of
// slowed workers stays within seconds.
constexpr int kMaxMacroblocks = 12000;
constexpr uint32_t kDelayUs = 100;

struct RunCase {
    CorpusEntry entry;
    uint32_t processors;
};

std::vector<RunCase> Cases(std::initializer_list<uint32_t> processors = {1, 2, 8}) {
    std::vector<RunCase> v;
    for (const CorpusEntry& e : LoadManifest()) {
        if (!e.exact() || e.two_views()) continue;
        const int mbs = ((e.width + 15) / 16) * ((e.height + 15) / 16) * e.frames;
        if (mbs > kMaxMacroblocks) continue;
        for (uint32_t p : processors) v.push_back({e, p});
    }
    return v;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.entry.file << " with " << c.processors << " processors"; }

std::string CaseName(const testing::TestParamInfo<RunCase>& i) {
    std::string n = i.param.entry.file.substr(0, i.param.entry.file.rfind('.'));
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n + "_threads" + std::to_string(i.param.processors);
}

// A full-quality decoder on n processors whose workers sleep delay_us per macroblock,
// and slot_delay_us after each picture's end before they free its queue slot.
H264Decoder* SlowDecoder(uint32_t processors, uint32_t delay_us, uint32_t slot_delay_us = 0) {
    SetProcessorCountOverride(processors);
    SwDecoderCreateParams p{0, 0, nullptr, nullptr, 352, 288};
    H264Decoder* d = nullptr;
    EXPECT_EQ(H264DEC_Create(&d, &p), 0);
    ClearProcessorCountOverride();
    if (!d) return nullptr;
    uint32_t one = 1;
    H264DEC_SetParam(d, 0x2000003, &one, nullptr);
    H264DEC_SetParam(d, 0x2000004, &one, nullptr);
    d->workers.work_progress.macroblock_delay_us.store(delay_us);
    d->workers.work_progress.slot_release_delay_us.store(slot_delay_us);
    return d;
}

void ExpectReferencePictures(const CorpusEntry& e, uint32_t processors, uint32_t delay_us, size_t sample_size,
                             uint32_t slot_delay_us = 0) {
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty());
    const std::vector<std::string> want = ReadFrameMd5s(e.file);
    ASSERT_EQ(int(want.size()), e.frames);
    H264Decoder* d = SlowDecoder(processors, delay_us, slot_delay_us);
    ASSERT_NE(d, nullptr);
    FeedOptions o;
    o.picture_md5 = true;
    o.sample_size = sample_size;
    const std::vector<FedPicture> pics = FeedStream(d, stream, o);
    EXPECT_EQ(H264DEC_Delete(d), 0);
    ASSERT_EQ(pics.size(), want.size());
    for (size_t i = 0; i < pics.size(); ++i) {
        EXPECT_EQ(pics[i].result, 1u) << "output frame " << i;
        EXPECT_EQ(pics[i].md5, want[i]) << "output frame " << i;
    }
}

class SlowWorkersCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(SlowWorkersCorpus, FullQualityMatchesTheReferenceDecoding) {
    ExpectReferencePictures(GetParam().entry, GetParam().processors, kDelayUs, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, SlowWorkersCorpus, testing::ValuesIn(Cases()), CaseName);

// Workers that are descheduled between a picture's end and the release of its queue slot
// (here they sleep there): a complete picture that still counts as being decoded keeps
// its place in output order, so every stream's pictures come out in the reference order.
class LateSlotReleaseCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(LateSlotReleaseCorpus, OutputOrderIsTheStreams) {
    ExpectReferencePictures(GetParam().entry, GetParam().processors, 0, 0, 3000);
}

INSTANTIATE_TEST_SUITE_P(Streams, LateSlotReleaseCorpus, testing::ValuesIn(Cases({2, 8})), CaseName);

// Pictures that take longer to decode than any fixed bound the waits once had (10 s for
// a free slot, 2000 polls of 1 ms for a reference): one worker and two queue slots on a
// picture of 8160 one-macroblock slices, 1.5 ms per macroblock.
TEST(SlowWorkersCorpusLong, PicturesOfMoreThanTenSecondsAreWaitedFor) {
    for (const CorpusEntry& e : LoadManifest()) {
        if (e.file != "slices8160_high_cabac_1920x1080.264") continue;
        ExpectReferencePictures(e, 1, 1500, 0);
        return;
    }
    FAIL() << "slices8160_high_cabac_1920x1080.264 missing from the manifest";
}

}  // namespace
