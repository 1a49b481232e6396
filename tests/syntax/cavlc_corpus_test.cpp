// CAVLC frame and field streams of the corpus through the software decoder: no picture
// in error, every slice's data ending exactly at its rbsp_stop_one_bit, and motion that
// matches ffmpeg's exported vectors at sampled macroblocks (fixtures/README.md).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <map>
#include <sstream>

#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "support/corpus.h"
#include "support/sw_decoder_driver.h"
#include "tools/access_unit_splitter.h"
#include "syntax/mb_record.h"

namespace {

// Several pictures decode at once, so that direct prediction waits on co-located
// pictures that other workers are still decoding.
constexpr uint32_t kWorkers = 4;

uint32_t TailMismatches(const H264Decoder* d) {
    uint32_t n = 0;
    for (int32_t i = 0; i <= d->thread_count; ++i)
        if (d->contexts[i]) n += d->contexts[i]->slice_tail_mismatches;
    return n;
}

TEST(CavlcCorpus, StreamsParseWithoutErrorToTheirStopBits) {
    int streams = 0;
    for (const CorpusEntry& e : LoadManifest()) {
        // Frames and field pictures; MBAFF frames have their own loop.
        if (e.entropy != "cavlc" || (e.structure != "frame" && e.structure != "field")) continue;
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

// One exported block: top-left 4x4 block, size in 4x4 blocks, list, vector.
struct RefBlock {
    int x4, y4, w4, h4, list, mx, my;
};

struct RefMotion {
    int step = 0;
    std::map<int, std::vector<RefBlock>> pictures;  // by output index
};

RefMotion LoadRefMotion(const std::string& name) {
    const std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind('/')) + "/fixtures/" + name + ".mvref");
    RefMotion m;
    std::string line;
    int n = -1;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        if (line.rfind("# step", 0) == 0) {
            s >> tag >> tag >> m.step;
        } else if (line[0] == 'F') {
            s >> tag >> n;
            m.pictures[n];
        } else {
            RefBlock b{};
            s >> b.x4 >> b.y4 >> b.w4 >> b.h4 >> b.list >> b.mx >> b.my;
            m.pictures[n].push_back(b);
        }
    }
    return m;
}

TEST(CavlcCorpus, MotionMatchesFfmpegAtSampledMacroblocks) {
    // P pictures with sub-partitions and three references; B pictures with temporal and
    // spatial direct modes, skipped and partitioned macroblocks, several references.
    for (const char* name : {"baseline_cavlc_ref3_p4x4", "main_cavlc_bpyr_wp", "main_cavlc_hrd_cbr_filler_aud"}) {
        SCOPED_TRACE(name);
        const RefMotion ref = LoadRefMotion(name);
        ASSERT_GT(ref.step, 0);
        int output = 0, compared = 0, mismatches = 0;
        DriveOptions o;
        o.workers = kWorkers;
        o.on_output = [&](H264Decoder*, const DrivenPicture& p) {
            const int n = output++;
            auto it = ref.pictures.find(n);
            if (it == ref.pictures.end() || !p.entry) return;
            const PictureRecord* pic = p.entry->frame;
            const int w = int(pic->width / 16), h = int(pic->height / 16);
            // Every exported vector: the list is used there and the vector agrees.
            std::vector<uint8_t> covered(size_t(2 * 16 * w * h), 0);
            bool list1 = false;
            for (const RefBlock& b : it->second) {
                const int8_t r = pic->ref_idx_rows[b.list][b.y4 / 2][b.x4 / 2];
                const int32_t v = pic->mv_rows[b.list][b.y4][b.x4];
                const int mx = int16_t(v & 0xFFFF), my = int16_t(v >> 16);
                list1 |= b.list == 1;
                for (int y = b.y4; y < b.y4 + b.h4; ++y)
                    for (int x = b.x4; x < b.x4 + b.w4; ++x) covered[size_t((b.list * 4 * h + y) * 4 * w + x)] = 1;
                if (r < 0 && b.mx == 0 && b.my == 0) continue;
                ++compared;
                if (r < 0 || mx != b.mx || my != b.my) {
                    if (++mismatches < 10)
                        ADD_FAILURE() << "output " << n << " 4x4 block (" << b.x4 << ", " << b.y4 << ") list "
                                      << b.list << ": ffmpeg (" << b.mx << ", " << b.my << "), ours ref "
                                      << int(r) << " (" << mx << ", " << my << ")";
                }
            }
            // Every block of a sampled inter macroblock that uses a list has a vector there.
            for (int a = 0; a < w * h; ++a) {
                const int x = a % w, y = a / w;
                if ((x + y + n) % ref.step || IsIntraKind(pic->mb_kind_map[a])) continue;
                for (int list = 0; list < (list1 ? 2 : 1); ++list)
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i) {
                            const int x4 = 4 * x + i, y4 = 4 * y + j;
                            if (pic->ref_idx_rows[list][y4 / 2][x4 / 2] >= 0 &&
                                !covered[size_t((list * 4 * h + y4) * 4 * w + x4)] && ++mismatches < 10)
                                ADD_FAILURE() << "output " << n << " 4x4 block (" << x4 << ", " << y4
                                              << ") list " << list << " has no ffmpeg vector";
                        }
            }
        };
        const std::vector<uint32_t> results = DriveStream(ReadStreamFile(std::string(name) + ".264"), o);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(size_t(output), ref.pictures.size());
        EXPECT_GT(compared, 500);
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
