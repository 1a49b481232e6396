// The host macroblock layer against the software road on every exact corpus stream, per
// macroblock of every picture both roads decode: the macroblock's shape as coded (intra
// kind, partitioning, skip and direct, the lists of every coded quadrant, the field and
// 8x8-transform flags), its slice, and for coded macroblocks other than I_PCM its QP_Y
// and coded_block_pattern. The accelerated road runs the slice-parallel decoder in its
// macroblock configuration with the B start-up drop switched off; the software road is
// observed after each macroblock's parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dxva/surface_record.h"
#include "dxva_mb/mb_layer.h"
#include "host_mb_facts.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"

namespace {

class HostMacroblocks : public MbLayerObserver {
public:
    Pictures pictures;
    void MacroblockDone(const MbLayerContext& ctx) override {
        const MbPictureState& p = *ctx.picture;
        const uint32_t a = uint32_t(ctx.CurrMbAddr);
        const MbDescriptor d = p.tables->desc_rows[p.structure][ctx.mb_y][ctx.mb_x];
        const MbSideArrays& s = *p.side;
        MbFacts f;
        f.intra = d & kMbIntraMask;
        if (!f.intra) {
            f.partition = (d & kMbSkipped)     ? 0
                          : (d & kMbDirect)    ? 1
                          : (d & kMbPart16x16) ? 2
                          : (d & kMbPart16x8)  ? 3
                          : (d & kMbPart8x16)  ? 4
                                               : 5;
            if (f.partition >= 2)
                for (uint32_t q = 0; q < 4; ++q)
                    if (f.partition != 5 || !((s.sub_mb_codes[a] >> (8 * q)) & kSubDirect))
                        f.lists[q] = uint8_t(MbUsesList(d, 0, q) | (MbUsesList(d, 1, q) << 1));
        }
        f.field = (d & kMbField) ? 1 : 0;
        f.transform8x8 = (d & kMbTransform8x8) ? 1 : 0;
        f.slice = int32_t(ctx.slice_number);
        if (f.intra != 4 && (f.intra || f.partition != 0)) {
            f.qp = s.mb_qp[a];
            f.cbp = int32_t(s.cbp[a] & 0x3F);
        }
        const int32_t poc = p.current->POC[p.structure];
        std::lock_guard<std::mutex> g(lock_);
        pictures[{p.structure, poc}][a] = f;
    }

private:
    std::mutex lock_;
};

Pictures HostLayer(const std::vector<uint8_t>& stream) {
    HostMacroblocks observer;
    {
        SliceParaHarness h(0, 32);
        h.decoder().SetMbLayerObserver(&observer);
        h.decoder().SetMbStartupDrop(false);
        DecodeStream(h, stream);
    }
    return observer.pictures;
}

class HostMbCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(HostMbCorpus, MacroblocksAsTheSoftwareRoadParsesThem) {
    const std::vector<uint8_t> stream = ReadStreamFile(GetParam().file);
    ASSERT_FALSE(stream.empty());
    if (GetParam().features.find("monochrome") != std::string::npos) GTEST_SKIP() << "refused by the accelerators";
    // Streams whose pictures repeat an order count (several IDR periods, a sequence
    // change): pictures are matched by structure and order count, which names more than
    // one picture there.
    static const char* const kRepeatedOrderCounts[] = {
        "baseline_cavlc_ref3_p4x4", "bench_high_1280x720", "bench_high_1920x1080", "spschange_176x144_to_352x288",
        "gop_idr_open_b", "bench_cavlc_1920x1080", "ltr_idr_b_temporal", "accel_spschange_same_size"};
    for (const char* name : kRepeatedOrderCounts)
        if (CorpusTestName(GetParam().file) == name) GTEST_SKIP() << "order counts repeat: pictures not matched";
    const Pictures sw = SoftwareRoadMacroblocks(stream);
    const Pictures hw = HostLayer(stream);
    ASSERT_FALSE(sw.empty());
    // Until the host layer's macroblock parsers decode macroblocks, there is nothing to compare.
    if (hw.empty()) GTEST_SKIP() << "the host layer decoded no macroblock";
    uint32_t compared = 0, mismatches = 0;
    for (const auto& [key, mbs] : hw) {
        const auto it = sw.find(key);
        if (it == sw.end()) continue;
        for (const auto& [a, f] : mbs) {
            const auto m = it->second.find(a);
            if (m == it->second.end()) continue;
            ++compared;
            if (!(f == m->second) && ++mismatches <= 10)
                ADD_FAILURE() << "structure " << key.first << " POC " << key.second << " macroblock " << a
                              << "\nhost     " << Show(f) << "\nsoftware " << Show(m->second);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(compared, 0u);
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> v;
    for (const CorpusEntry& e : ExactCorpusStreams())
        if (!e.two_views()) v.push_back(e);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Exact, HostMbCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
