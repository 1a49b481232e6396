// The slice-parallel decoder's parameter sets, order counts, reference lists and
// reference marks against the software road's on every exact corpus stream: each slice's
// active sets and counts, the first num_ref_idx_active entries of its lists as pictures
// and parity, and the marks (short or long term, FrameNum, LongTermFrameIdx) of every
// reference picture when a picture starts; the DistScaleFactor of every slice with
// temporal direct prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dxva/picture_para_decoder.h"
#include "slice_para_fixture.h"
#include "support/accel/filler/software_parse.h"
#include "support/annexb.h"
#include "support/corpus.h"

namespace {

using Seen = CH264DXVASliceParaDecoder::SliceSeen;
using SeenRef = CH264DXVASliceParaDecoder::SeenRef;

// One reference field or list entry by what names it on both roads.
struct Key {
    uint32_t frame_num, structure;
    int32_t poc;
    uint32_t long_term, long_term_frame_idx, non_existing;
    auto tie() const { return std::tie(non_existing, frame_num, structure, poc, long_term, long_term_frame_idx); }
    bool operator<(const Key& o) const { return tie() < o.tie(); }
    bool operator==(const Key& o) const { return tie() == o.tie(); }
};

std::string Show(const std::vector<Key>& v) {
    std::ostringstream s;
    for (const Key& k : v)
        s << "{fn " << k.frame_num << " s" << k.structure << " poc " << k.poc << (k.long_term ? " L" : "")
          << (k.long_term ? std::to_string(k.long_term_frame_idx) : "") << (k.non_existing ? " gap" : "") << "} ";
    return s.str();
}

Key KeyOf(const SeenRef& r) {
    return {r.frame_num, r.structure, r.non_existing ? 0 : r.poc, r.long_term,
            r.long_term ? r.long_term_frame_idx : 0, r.non_existing};
}

// The software road's references of a picture, field by field.
std::vector<Key> SoftwareMarks(const ParsedPicture& p) {
    std::vector<Key> v;
    for (const ParsedReference& r : p.references)
        for (uint32_t s = 1; s <= 2; ++s)
            if (r.fields & s) {
                const bool lt = (r.long_term & s) != 0;
                v.push_back({r.frame_num, s, r.non_existing ? 0 : (s == 1 ? r.top_poc : r.bottom_poc), lt,
                             lt ? r.long_term_frame_idx : 0, r.non_existing});
            }
    std::sort(v.begin(), v.end());
    return v;
}

// A software list entry by its frame's marks at the picture's start.
Key SoftwareEntry(const ParsedPicture& p, const ParsedListEntry& e) {
    for (const ParsedReference& r : p.references) {
        if (r.frame != e.frame) continue;
        const uint32_t s = e.structure;
        const uint32_t bit = s == 0 ? 3 : s;
        const bool lt = (r.long_term & bit) != 0;
        const int32_t poc = s == 1 ? r.top_poc : s == 2 ? r.bottom_poc
                                                        : std::min(r.top_poc, r.bottom_poc);
        return {r.frame_num, s, r.non_existing ? 0 : poc, lt, lt ? r.long_term_frame_idx : 0, r.non_existing};
    }
    return {~0u, e.structure, 0, 0, 0, 0};
}

// The macroblock configuration: every picture reaches its marking there (bitstream
// accelerators leave pictures with slice groups out).
std::vector<Seen> AcceleratedSlices(const std::vector<uint8_t>& stream) {
    SliceParaHarness h(0, 32);
    std::mutex lock;
    std::vector<Seen> seen;
    h.decoder().SetSliceObserver([&](const Seen& s) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(s);
    });
    DecodeStream(h, stream);
    std::lock_guard<std::mutex> g(lock);
    return seen;
}

// The picture-parallel decoder (host macroblocks only) over the same stream.
std::vector<Seen> PictureParallelSlices(const std::vector<uint8_t>& stream) {
    DXVA2_ConfigPictureDecode config{};
    AcceleratorInitParams params{};
    params.kind = 1;
    params.mode = 2;
    params.dxva2_config = &config;
    params.surface_count = 32;
    HwDecoderHandle* handle = nullptr;
    EXPECT_EQ(HwDec_Create(&params, &handle), 0);
    if (!handle) return {};
    std::mutex lock;
    std::vector<Seen> seen;
    static_cast<CH264DXVAPictureParaDecoder*>(handle->object)->SetSliceObserver([&](const Seen& s) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(s);
    });
    auto take = [&](uint32_t request) {
        for (;;) {
            HwDecodeRecord out{};
            out.request = request;
            HwDec_DecodeNalu(handle, &out);
            if (!out.picture_returned) break;
            HwDec_EndOutputFrame(handle, uint32_t(out.surface_index));
        }
    };
    for (std::vector<uint8_t>& unit : StartCodeUnits(stream)) {
        HwDecodeRecord r{};
        r.data = unit.data();
        r.size = uint32_t(unit.size());
        r.time = -1;
        HwDec_DecodeNalu(handle, &r);
        take(1);
    }
    HwDecodeRecord end{};
    end.request = 3;
    HwDec_DecodeNalu(handle, &end);
    take(2);
    HwDec_Delete(handle);
    std::lock_guard<std::mutex> g(lock);
    return seen;
}

class SliceParaListsCorpus : public testing::TestWithParam<CorpusEntry> {
protected:
    void CompareWithTheSoftwareRoad(std::vector<Seen> (*decode)(const std::vector<uint8_t>&));
};

TEST_P(SliceParaListsCorpus, SameSetsCountsListsAndMarksAsTheSoftwareRoad) {
    CompareWithTheSoftwareRoad(&AcceleratedSlices);
}

// The picture-parallel decoder builds each picture's lists on its own worker, over the
// references marked before the picture's group.
TEST_P(SliceParaListsCorpus, PictureParallelListsAsTheSoftwareRoads) {
    CompareWithTheSoftwareRoad(&PictureParallelSlices);
}

void SliceParaListsCorpus::CompareWithTheSoftwareRoad(std::vector<Seen> (*decode)(const std::vector<uint8_t>&)) {
    const std::vector<uint8_t> stream = ReadStreamFile(GetParam().file);
    ASSERT_FALSE(stream.empty());
    if (GetParam().features.find("monochrome") != std::string::npos) GTEST_SKIP() << "refused by the accelerators";
    const ParsedStream sw = ParseWithSoftwareDecoder(stream);
    ASSERT_TRUE(sw.error.empty()) << sw.error;
    std::vector<Seen> hw = decode(stream);
    ASSERT_FALSE(hw.empty());
    // The picture-parallel workers report a group's pictures at once.
    std::stable_sort(hw.begin(), hw.end(), [](const Seen& a, const Seen& b) { return a.doc < b.doc; });
    // Pictures the accelerated intake drops (non-reference pictures before the first
    // IDR picture) are passed over on the software side.
    size_t p = 0, slice = 0;
    uint32_t compared = 0, temporal = 0;
    for (const Seen& s : hw) {
        SCOPED_TRACE("DOC " + std::to_string(s.doc) + " slice " + std::to_string(s.slice_number));
        if (s.slice_number == 0) {
            // A field by its own order count (the other one is what the counting left).
            while (p < sw.pictures.size() &&
                   !(sw.pictures[p].frame_num == s.frame_num && sw.pictures[p].structure == s.structure &&
                     (s.structure == 2 || sw.pictures[p].top_poc == s.top_poc) &&
                     (s.structure == 1 || sw.pictures[p].bottom_poc == s.bottom_poc)))
                ++p;
            ASSERT_LT(p, sw.pictures.size()) << "no software picture with this frame_num and order counts";
            slice = 0;
        }
        const ParsedPicture& sp = sw.pictures[p];
        ASSERT_LT(slice, sp.slices.size());
        const ParsedSlice& ss = sp.slices[slice++];
        EXPECT_EQ(std::memcmp(&s.sps, &sp.sps, sizeof(SpsRecord)), 0);
        PpsRecord a = s.pps, b = sp.pps;
        a.slice_group_id = b.slice_group_id = nullptr;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(PpsRecord)), 0);
        // An IDR picture predicts from nothing and unmarks every earlier reference: the
        // software road has let them go already when a new SPS came before it.
        if (s.slice_number == 0 && !sp.idr) {
            std::vector<Key> marks;
            for (const SeenRef& r : s.references) marks.push_back(KeyOf(r));
            std::sort(marks.begin(), marks.end());
            const std::vector<Key> expected = SoftwareMarks(sp);
            EXPECT_EQ(marks, expected) << "accelerated " << Show(marks) << "\nsoftware    " << Show(expected);
        }
        for (int l = 0; l < 2; ++l) {
            if (ss.kind == 2 || (l == 1 && ss.kind != 1)) continue;
            EXPECT_EQ(int32_t(s.num_ref_idx_active[l]), ss.num_ref_idx_active[l]);
            const size_t n = std::min<size_t>(ss.num_ref_idx_active[l], ss.lists[l].size());
            std::vector<Key> got, want;
            for (size_t j = 0; j < n; ++j) {
                want.push_back(SoftwareEntry(sp, ss.lists[l][j]));
                got.push_back(j < s.lists[l].size() ? KeyOf(s.lists[l][j]) : Key{~0u, 0, 0, 0, 0, 0});
            }
            EXPECT_EQ(got, want) << "list " << l << "\naccelerated " << Show(got) << "\nsoftware    " << Show(want);
        }
        // Temporal direct: the scale of every active list-0 entry, and in MBAFF frames of
        // the field lists of both macroblock parities.
        if (ss.kind == 1 && !ss.direct_spatial_mv_pred_flag) {
            ASSERT_EQ(s.dist_scale_factor.size(), size_t(kDistScaleEntries));
            const size_t active = size_t(std::max(ss.num_ref_idx_active[0], 0));
            for (int set = 0; set < 3; ++set) {
                const std::vector<int32_t>& want = ss.dist_scale_factor[set];
                const size_t n = std::min(want.size(), (set ? 2 : 1) * active);
                const std::vector<int32_t> got(s.dist_scale_factor.begin() + 64 * set,
                                               s.dist_scale_factor.begin() + 64 * set + n);
                EXPECT_EQ(got, std::vector<int32_t>(want.begin(), want.begin() + n)) << "DistScaleFactor set " << set;
            }
            ++temporal;
        } else {
            EXPECT_TRUE(s.dist_scale_factor.empty());
        }
        ++compared;
    }
    EXPECT_GT(compared, 0u);
    if (GetParam().features.find("temporal") != std::string::npos) {
        EXPECT_GT(temporal, 0u);
    }
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> v;
    for (const CorpusEntry& e : ExactCorpusStreams())
        if (!e.two_views()) v.push_back(e);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Exact, SliceParaListsCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
