// CAVLC frame, field and MBAFF streams of the corpus through the software decoder: no picture
// in error, every slice's data ending exactly at its rbsp_stop_one_bit, and motion that
// matches ffmpeg's exported vectors at sampled macroblocks (fixtures/README.md).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "support/corpus.h"
#include "support/motion_reference.h"
#include "support/sw_decoder_driver.h"
#include "syntax/mb_record.h"
#include "tools/access_unit_splitter.h"

namespace {

// Several pictures decode at once, so that direct prediction waits on co-located
// pictures that other workers are still decoding.
constexpr uint32_t kWorkers = 4;

uint32_t TailMismatches(const H264Decoder* d) {
    uint32_t n = 0;
    for (int32_t i = 0; i <= d->workers.thread_count; ++i)
        if (d->contexts[i]) n += d->contexts[i]->slice_tail_mismatches;
    return n;
}

TEST(CavlcCorpus, StreamsParseWithoutErrorToTheirStopBits) {
    int streams = 0;
    for (const CorpusEntry& e : LoadManifest()) {
        if (e.entropy != "cavlc") continue;
        ++streams;
        SCOPED_TRACE(e.file);
        DriveOptions o;
        o.width = e.width;
        o.height = e.height;
        o.workers = kWorkers;
        uint32_t mismatches = ~0u;
        int in_error = 0;
        // A picture may also be shown as skipped when it lags too far behind the
        // pictures decoded after it; only its error mark tells of a failed slice.
        o.on_output = [&](H264Decoder*, const DrivenPicture& p) {
            in_error += p.entry && p.entry->error_decoding.load() != 0;
        };
        o.on_end = [&](H264Decoder* d) { mismatches = TailMismatches(d); };
        const std::vector<uint32_t> results = DriveStream(ReadStreamFile(e.file), o);
        EXPECT_EQ(in_error, 0);
        EXPECT_EQ(int(results.size()), e.frames);
        EXPECT_EQ(mismatches, 0u) << "slices whose data did not end at the stop bit";
    }
    EXPECT_GE(streams, 30);
}

TEST(CavlcCorpus, MotionMatchesFfmpegAtSampledMacroblocks) {
    // P pictures with sub-partitions and three references; B pictures with temporal and
    // spatial direct modes, skipped and partitioned macroblocks, several references.
    for (const char* name : {"baseline_cavlc_ref3_p4x4", "main_cavlc_bpyr_wp", "main_cavlc_hrd_cbr_filler_aud"}) {
        SCOPED_TRACE(name);
        const StreamMotion r = CompareStreamMotion(name, kWorkers);
        ASSERT_GT(r.ref.step, 0);
        EXPECT_EQ(r.motion.mismatches, 0);
        EXPECT_EQ(size_t(r.outputs), r.ref.pictures.size());
        EXPECT_GT(r.motion.compared, 500);
    }
}

}  // namespace

namespace {

// Slice data damaged at random (bytes of slice units replaced, seeded) through the whole
// decoder, followed by clean copies of the stream: nothing reads outside its buffers
// (caught by AddressSanitizer in a sanitizer build) and the decoder comes back: the last
// clean copy decodes without a picture in error.
TEST(CavlcCorpus, DamagedSliceDataIsContained) {
    std::map<std::string, int> frames;
    for (const CorpusEntry& e : LoadManifest()) frames[e.file] = e.frames;
    for (const char* name : {"baseline_cavlc_ref3_p4x4.264", "main_cavlc_bpyr_wp.264", "high_cavlc_8x8.264",
                             "fmo1_dispersed.264", "ipcm_cavlc.264"}) {
        const std::vector<uint8_t> clean = ReadStreamFile(name);
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
            std::vector<uint8_t> s = clean;
            std::mt19937 rng(seed);
            // Three bytes of about one slice in four, past its first header bytes.
            for (size_t i = 0; i + 8 < s.size(); ++i) {
                if (!(s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)) continue;
                const uint8_t type = s[i + 3] & 31;
                if ((type != 1 && type != 5) || rng() % 4) continue;
                size_t end = i + 3;
                while (end + 2 < s.size() && !(s[end] == 0 && s[end + 1] == 0 && s[end + 2] <= 1)) ++end;
                if (end <= i + 12) continue;
                for (int k = 0; k < 3; ++k) s[i + 8 + rng() % (end - i - 8)] = uint8_t(rng());
            }
            // Two clean copies follow: the first lets error concealment run out (the
            // reference pictures after a picture in error are shown as skipped, and the
            // pictures that refer to them are not decoded); the second must decode whole.
            // Its pictures carry the times from its first access unit on.
            s.insert(s.end(), clean.begin(), clean.end());
            const int64_t clean_from = kDriveFrameTime * int64_t(SplitAccessUnits(s.data(), s.size()).size());
            s.insert(s.end(), clean.begin(), clean.end());
            DriveOptions o;
            o.workers = kWorkers;
            int clean_pictures = 0, clean_in_error = 0;
            o.on_output = [&](H264Decoder*, const DrivenPicture& p) {
                if (p.time < clean_from) return;
                ++clean_pictures;
                clean_in_error += !p.entry || p.entry->error_decoding.load() != 0;
            };
            EXPECT_FALSE(DriveStream(s, o).empty());
            EXPECT_EQ(clean_pictures, frames[name]);
            EXPECT_EQ(clean_in_error, 0);
        }
    }
}

}  // namespace
