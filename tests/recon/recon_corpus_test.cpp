// Corpus streams with deblocking off in every slice (CAVLC and CABAC), decoded with 1, 2
// and 8 workers: in full-quality mode every frame matches the reference decoding; with
// the defaults every reference picture still does (non-reference pictures use the
// reduced-precision luma interpolation).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "support/corpus.h"
#include "support/stream_pictures.h"
#include "support/sw_decoder_driver.h"
#include "tools/md5.h"

namespace {

const char* const kStreams[] = {
    "baseline_cavlc_nodeblock.264",
    "main_cavlc_nodeblock_bpyr.264",
    "high_cavlc_nodeblock_8x8.264",
    "ipcm_main_cavlc.264",
    "main_cabac_nodeblock.264",
    "high_cabac_nodeblock_8x8.264",
    "ipcm_high_cabac.264",
};
// Each stream runs once per worker count, so seven streams make 21 cases. A result that depends on
// thread timing shows up as a failure at one count only.
constexpr uint32_t kWorkers[] = {1, 2, 8};

struct RunCase {
    std::string stream;
    uint32_t workers;
};

std::vector<RunCase> Cases() {
    std::vector<RunCase> v;
    for (const char* s : kStreams)
        for (uint32_t w : kWorkers) v.push_back({s, w});
    return v;
}

// Test names may hold only letters, digits and underscores, so the name is cut at the first dot:
// ipcm_main_cavlc.264 with 8 workers becomes ipcm_main_cavlc_workers8.
std::string CaseName(const testing::TestParamInfo<RunCase>& i) {
    return i.param.stream.substr(0, i.param.stream.find('.')) + "_workers" + std::to_string(i.param.workers);
}

// The manifest is loaded on the first call and kept in a static vector, so the returned pointer
// stays valid for the whole run. A file that is not listed gives null.
const CorpusEntry* Manifest(const std::string& file) {
    static const std::vector<CorpusEntry> rows = LoadManifest();
    for (const CorpusEntry& e : rows)
        if (e.file == file) return &e;
    return nullptr;
}

// The cropped planes of an output frame, fed to md5 (one per frame, one for all).
void AddFrame(const H264Decoder* d, const DpbEntry* e, Md5* frame, Md5* all) {
    const PictureRecord* f = e->frame;
    const SpsRecord* sps = d->active_sps;
    const int crop = sps && sps->frame_cropping_flag;
    const int left = crop ? int(sps->frame_crop_left_offset) : 0, right = crop ? int(sps->frame_crop_right_offset) : 0;
    const int top = crop ? int(sps->frame_crop_top_offset) : 0, bottom = crop ? int(sps->frame_crop_bottom_offset) : 0;
    for (int plane = 0; plane < 3; ++plane) {
        // With 1088 luma rows and a bottom offset of 4, luma keeps 1088 - 2 * 4 = 1080 rows and
        // chroma 544 - 4 = 540.
        const int unit = plane ? 1 : 2;  // crop units of 4:2:0 frames
        const int w = int(plane ? f->chroma_width : f->width) - unit * (left + right);
        const int h = int(plane ? f->chroma_height : f->height) - unit * (top + bottom);
        uint8_t** rows = plane == 0 ? f->plane_y : plane == 1 ? f->plane_cb
                                                              : f->plane_cr;
        // Rows are hashed one at a time over the cropped width, which keeps the padding between
        // them out of both digests.
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = rows[y + unit * top] + unit * left;
            frame->Update(row, size_t(w));
            all->Update(row, size_t(w));
        }
    }
}

struct Decoded {
    std::vector<std::string> frames;  // md5 per output frame, "-" for a skipped one
    std::string all;
};

// The callbacks capture locals by reference, and the total digest is taken only after DriveStream
// has returned. Pictures are hashed in the order they are output.
Decoded Decode(const RunCase& c, bool full_quality) {
    Decoded out;
    Md5 all;
    DriveOptions o;
    o.workers = c.workers;
    o.on_start = [&](H264Decoder* d) {
        d->options.full_quality.store(full_quality ? 1 : 0);
        d->options.deblock_large_pictures.store(full_quality ? 1 : 0);
    };
    o.on_output = [&](H264Decoder* d, const DrivenPicture& p) {
        // The placeholder keeps later frames at their output index, so comparisons by position
        // stay aligned. Nothing is added to the total digest for it.
        if (p.result != 1 || !p.entry) {
            out.frames.push_back("-");
            return;
        }
        Md5 frame;
        AddFrame(d, p.entry, &frame, &all);
        out.frames.push_back(frame.HexDigest());
    };
    DriveStream(ReadStreamFile(c.stream), o);
    out.all = all.HexDigest();
    return out;
}

class ReconCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(ReconCorpus, FullQualityMatchesTheReferenceDecoding) {
    const RunCase& c = GetParam();
    const CorpusEntry* e = Manifest(c.stream);
    ASSERT_NE(e, nullptr);
    const Decoded d = Decode(c, true);
    EXPECT_EQ(int(d.frames.size()), e->frames);
    EXPECT_EQ(d.all, e->md5);
    const std::vector<std::string> want = ReadFrameMd5s(c.stream);
    // The count and the total digest decide whether the stream matches; this loop then shows which
    // frames differ. It stops at the shorter list because a wrong count above does not end the
    // test.
    for (size_t i = 0; i < d.frames.size() && i < want.size(); ++i)
        EXPECT_EQ(d.frames[i], want[i]) << "output frame " << i;
}

// Pictures, expected digests and decoded frames are all matched by output position. The sizes are
// therefore asserted before the loop, since one missing entry would shift or overrun the others.
TEST_P(ReconCorpus, DefaultModeKeepsEveryReferencePictureExact) {
    const RunCase& c = GetParam();
    const std::vector<StreamPicture> pics = PicturesInOutputOrder(ReadStreamFile(c.stream));
    const std::vector<std::string> want = ReadFrameMd5s(c.stream);
    ASSERT_EQ(pics.size(), want.size());
    const Decoded d = Decode(c, false);
    ASSERT_EQ(d.frames.size(), want.size());
    int references = 0;
    for (size_t i = 0; i < d.frames.size(); ++i) {
        if (!pics[i].reference) continue;
        ++references;
        EXPECT_EQ(d.frames[i], want[i]) << "output frame " << i << " (decode order " << pics[i].decode_index << ")";
    }
    // Without this, a stream in which no picture is marked as a reference would pass with nothing
    // compared.
    EXPECT_GT(references, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReconCorpus, testing::ValuesIn(Cases()), CaseName);

}  // namespace
