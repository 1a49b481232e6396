// CABAC streams of the corpus, and those mixing CAVLC and CABAC (frame and field
// pictures, MBAFF frames through the MBAFF reader). Walked slice by slice through the CABAC syntax reader and the per-slice-type
// parses, each slice must parse without error, end with end_of_slice_flag 1 after its
// last macroblock, and leave the arithmetic decoder at the slice's stop bit (the JM
// encoder ends a slice with the stop bit as the last bit the decoder reads; x264 pads its
// final flush, so there the stop bit may follow up to 7 bits later). Through the software
// decoder, no picture may be in error, and the motion must match ffmpeg's exported
// vectors at sampled macroblocks (fixtures/README.md).
#include <gtest/gtest.h>

#include <string>

#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "support/corpus.h"
#include "support/motion_reference.h"
#include "support/slice_walker.h"
#include "support/sw_decoder_driver.h"

namespace {

std::vector<std::string> CabacStreams() {
    std::vector<std::string> out;
    for (const CorpusEntry& e : LoadManifest())
        if (e.entropy == "cabac" || e.entropy == "mixed") out.push_back(e.file);
    return out;
}

CorpusEntry Entry(const std::string& file) {
    for (const CorpusEntry& e : LoadManifest())
        if (e.file == file) return e;
    return CorpusEntry{};
}

class CabacReaderCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(CabacReaderCorpus, EverySliceParsesToItsStopBit) {
    const CorpusEntry e = Entry(GetParam());
    const SliceWalkResult r = WalkSlices(ReadStreamFile(e.file));
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.slices.empty());
    const int64_t padding = e.source == "jm" ? 0 : 7;
    int failures = 0;
    for (const WalkedSlice& s : r.slices) {
        const bool ok = s.error.empty() && s.end_flag && s.bits_before_stop >= 0 &&
                        s.bits_before_stop <= padding;
        if (ok || ++failures > 3) continue;
        ADD_FAILURE() << "picture " << s.picture << " (kind " << s.slice_kind << ", structure "
                      << s.field << ") slice at " << s.first_mb << ": " << s.error
                      << (s.end_flag ? "" : " no end_of_slice_flag") << ", " << s.bits_before_stop
                      << " bits before the stop bit";
    }
    EXPECT_EQ(failures, 0) << "of " << r.slices.size() << " slices";
}

INSTANTIATE_TEST_SUITE_P(Streams, CabacReaderCorpus, ::testing::ValuesIn(CabacStreams()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (auto& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Several pictures decode at once, so that direct prediction waits on co-located
// pictures that other workers are still decoding.
constexpr uint32_t kWorkers = 4;

TEST(CabacReaderDecode, FrameAndFieldStreamsDecodeWithoutError) {
    int streams = 0;
    for (const CorpusEntry& e : LoadManifest()) {
        if ((e.entropy != "cabac" && e.entropy != "mixed") ||
            (e.structure != "frame" && e.structure != "field"))
            continue;
        // The driver feeds the decoder directly: a start point other than an IDR picture
        // is the front end's to find.
        if (e.features.find("starts_non_idr") != std::string::npos) continue;
        ++streams;
        SCOPED_TRACE(e.file);
        DriveOptions o;
        o.width = e.width;
        o.height = e.height;
        o.workers = kWorkers;
        int in_error = 0;
        o.on_output = [&](H264Decoder*, const DrivenPicture& p) {
            in_error += p.entry && p.entry->error_decoding.load() != 0;
        };
        const std::vector<uint32_t> results = DriveStream(ReadStreamFile(e.file), o);
        EXPECT_EQ(in_error, 0);
        EXPECT_EQ(int(results.size()), e.frames);
    }
    EXPECT_GE(streams, 25);
}

TEST(CabacReaderDecode, MotionMatchesFfmpegAtSampledMacroblocks) {
    // Temporal direct with several references; a B pyramid with weighted prediction and
    // spatial direct; the 8x8 transform with sub-partitions; sixteen references in P.
    for (const char* name : {"main_cabac_direct_temporal", "main_cabac_bpyr_wp", "high_cabac_8x8",
                             "high_cabac_ref16_p"}) {
        SCOPED_TRACE(name);
        const StreamMotion r = CompareStreamMotion(name, kWorkers);
        ASSERT_GT(r.ref.step, 0);
        EXPECT_EQ(r.motion.mismatches, 0);
        EXPECT_EQ(size_t(r.outputs), r.ref.pictures.size());
        EXPECT_GT(r.motion.compared, 500);
    }
}

}  // namespace
