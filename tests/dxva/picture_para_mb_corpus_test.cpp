// The picture-parallel decoder's workers against the slice-parallel decoder's, through
// the one host macroblock layer, on every exact corpus stream: for every picture both
// decode, the same macroblocks, and per macroblock the same descriptor word, QP_Y,
// coded_block_pattern, sub-macroblock codes, intra modes, vectors and reference indices
// of both lists, and the int16 residual values it wrote. Both run DXVA2 macroblock configurations with the B
// start-up drop switched off. Pictures of a group are parsed on three workers at once,
// so a B picture's direct prediction reads the tables of a co-located picture another
// worker decoded: the vectors show whether it found them.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "dxva/surface_record.h"
#include "dxva_mb/mb_layer.h"
#include "picture_para_fixture.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/sps_rewrite.h"

namespace {

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct MbOutput {
    uint32_t descriptor = 0, qp = 0, cbp = 0, sub_mb_codes = 0;
    uint64_t intra = 0, motion = 0, residual = 0;
    auto tie() const { return std::tie(descriptor, qp, cbp, sub_mb_codes, intra, motion, residual); }
    bool operator==(const MbOutput& o) const { return tie() == o.tie(); }
};

std::string Show(const MbOutput& m) {
    char b[200];
    std::snprintf(b, sizeof(b), "descriptor %08x qp %u cbp %x sub %08x intra %016llx motion %016llx residual %016llx",
                  m.descriptor, m.qp, m.cbp, m.sub_mb_codes, (unsigned long long)m.intra,
                  (unsigned long long)m.motion, (unsigned long long)m.residual);
    return b;
}

using Key = std::pair<uint32_t, int32_t>;  // structure, order count
using Macroblocks = std::map<uint32_t, MbOutput>;

class LayerOutput : public MbLayerObserver {
public:
    // The pictures of each structure and order count in decode order (several IDR
    // periods repeat their counts): a macroblock address met again starts the next.
    std::map<Key, std::vector<Macroblocks>> pictures;

    void MacroblockDone(const MbLayerContext& ctx) override {
        const MbPictureState& p = *ctx.picture;
        const MbSideArrays& s = *p.side;
        const MbPictureTables& t = *p.tables;
        const uint32_t a = uint32_t(ctx.CurrMbAddr), st = p.structure;
        MbOutput m;
        m.descriptor = t.desc_rows[st][ctx.mb_y][ctx.mb_x];
        // CAVLC skip runs leave a skipped macroblock's QP entry as it was.
        if (!(m.descriptor & kMbSkipped)) m.qp = s.mb_qp[a];
        m.cbp = s.cbp[a];
        // Sub-macroblock codes belong to 8x8 partitionings and direct macroblocks only.
        if (!(m.descriptor & kMbIntraMask) && !(m.descriptor & (kMbPart16x16 | kMbPart16x8 | kMbPart8x16)))
            m.sub_mb_codes = s.sub_mb_codes[a];
        uint64_t h = 1469598103934665603ull;
        // I_NxN: a mode per 4x4 block; I_16x16: one mode; both a chroma mode.
        const uint32_t intra = m.descriptor & kMbIntraMask;
        if (intra == kMbIntraNxN || intra == kMbIntra16x16) {
            h = Fnv(h, s.intra_pred_modes[a], intra == kMbIntraNxN ? 16 : 1);
            h = Fnv(h, &s.intra_chroma_pred_mode[a], 1);
        }
        m.intra = h;
        h = 1469598103934665603ull;
        // The vectors and reference index of each quadrant on each list it uses.
        for (uint32_t l = 0; l < 2 && !(m.descriptor & kMbIntraMask); ++l)
            for (uint32_t q = 0; q < 4; ++q) {
                if (!MbUsesList(m.descriptor, l, q)) continue;
                const uint32_t x = 2 * ctx.mb_x + (q & 1), y = 2 * ctx.mb_y + (q >> 1);
                h = Fnv(h, &t.ref_idx_rows[st][l][y][x], 1);
                for (uint32_t r = 0; r < 2; ++r) h = Fnv(h, &t.mv_rows[st][l][2 * y + r][2 * x], 8);
            }
        m.motion = h;
        // The values the macroblock wrote: all of an intra one's; of an inter one's, its
        // coded luma quadrants packed from 0 and its chroma from 256 when coded.
        h = 1469598103934665603ull;
        if (s.residual && (m.descriptor & kMbIntraMask)) {
            h = Fnv(h, s.residual[a], sizeof(s.residual[a]));
        } else if (s.residual) {
            h = Fnv(h, s.residual[a], 2 * 64 * std::popcount(m.cbp & 0xF));
            if (m.cbp & 0x30) h = Fnv(h, s.residual[a] + 256, 2 * 128);
        }
        m.residual = h;
        const Key key{st, p.current->POC[st]};
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Macroblocks>& seen = pictures[key];
        if (seen.empty() || seen.back().count(a)) seen.emplace_back();
        seen.back().emplace(a, m);
    }

private:
    std::mutex lock_;
};

// Every picture of a that b decoded too has b's macroblocks; the number compared.
uint32_t SameMacroblocks(const LayerOutput& picture_para, const LayerOutput& slice_para) {
    uint32_t compared = 0, mismatches = 0;
    for (const auto& [key, pictures] : picture_para.pictures) {
        const auto it = slice_para.pictures.find(key);
        if (it == slice_para.pictures.end()) continue;
        EXPECT_EQ(pictures.size(), it->second.size()) << "structure " << key.first << " POC " << key.second;
        for (size_t i = 0; i < pictures.size() && i < it->second.size(); ++i) {
            const Macroblocks& mbs = pictures[i];
            const Macroblocks& other = it->second[i];
            EXPECT_EQ(mbs.size(), other.size()) << "structure " << key.first << " POC " << key.second;
            for (const auto& [a, m] : mbs) {
                const auto o = other.find(a);
                if (o == other.end()) continue;
                ++compared;
                if (!(m == o->second) && ++mismatches <= 10)
                    ADD_FAILURE() << "structure " << key.first << " POC " << key.second << " (" << i + 1
                                  << ") macroblock " << a << "\npicture-parallel " << Show(m)
                                  << "\nslice-parallel   " << Show(o->second);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    return compared;
}
class PictureParaMbCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(PictureParaMbCorpus, WorkersDecodeAsTheSliceParallelClass) {
    const std::vector<uint8_t> stream = ReadStreamFile(GetParam().file);
    ASSERT_FALSE(stream.empty());
    if (GetParam().features.find("monochrome") != std::string::npos) GTEST_SKIP() << "refused by the accelerators";
    LayerOutput slice_para, picture_para;
    {
        SliceParaHarness h(0, 32);
        h.decoder().SetMbLayerObserver(&slice_para);
        h.decoder().SetMbStartupDrop(false);
        DecodeStream(h, stream);
    }
    {
        PictureParaHarness h(32);
        h.decoder().SetMbLayerObserver(&picture_para);
        h.decoder().SetMbStartupDrop(false);
        DecodeStream(h, stream);
    }
    EXPECT_GT(SameMacroblocks(picture_para, slice_para), 0u);
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> v;
    for (const CorpusEntry& e : ExactCorpusStreams())
        if (!e.two_views()) v.push_back(e);
    return v;
}

// x264 streams wider than 45 macroblocks with gaps_in_frame_num_value_allowed_flag set in
// their SPS, the streams the front end gives the picture-parallel class: the same
// macroblocks as the streams as they were through the slice-parallel class.
TEST(PictureParaRewriteCorpus, GapsFlagRewritesOfWideStreamsDecodeAsTheirOriginals) {
    for (const char* name : {"high_cabac_1920x1080_short.264", "mbaff_high_cabac_1920x1080.264",
                             "bench_cavlc_1920x1080.264"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = ReadStreamFile(name);
        ASSERT_FALSE(stream.empty());
        LayerOutput slice_para, picture_para;
        {
            SliceParaHarness h(0, 32);
            h.decoder().SetMbLayerObserver(&slice_para);
            h.decoder().SetMbStartupDrop(false);
            DecodeStream(h, stream);
            EXPECT_EQ(h.decoder().sps(0).gaps_in_frame_num_value_allowed_flag, 0u);
        }
        {
            PictureParaHarness h(32);
            h.decoder().SetMbLayerObserver(&picture_para);
            h.decoder().SetMbStartupDrop(false);
            DecodeStream(h, WithFrameNumGapsAllowed(stream));
            EXPECT_EQ(h.decoder().sps(0).gaps_in_frame_num_value_allowed_flag, 1u);
            EXPECT_GT(h.decoder().sps(0).pic_width_in_mbs_minus1, 44u);
        }
        EXPECT_GT(SameMacroblocks(picture_para, slice_para), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Exact, PictureParaMbCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
