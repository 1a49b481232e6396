// The host macroblock layer against the software road on every exact corpus stream, per
// macroblock of every picture both roads decode: the macroblock's type as coded (intra
// kind, partitioning, skip and direct, the lists of every coded quadrant, the shape of
// each sub-macroblock, the field and 8x8-transform flags), its slice, for coded
// macroblocks other than I_PCM its QP_Y and coded_block_pattern, the intra prediction
// modes, and the motion of each list it uses: per 8x8 block the reference index and the
// picture the stored reference id names (order count and structure), per 4x4 block the
// vector; and the int16 residual after the host inverse transform (the software road's
// dequantised coefficients through the same routine and kernels). The accelerated road
// runs the slice-parallel decoder in its macroblock configuration with the B start-up
// drop switched off; the software road is observed after each macroblock's parse.
// Pictures are matched in decoding order, so streams of several IDR periods or
// sequences are compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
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
#include "support/corpus.h"

namespace {

constexpr uint32_t kMbaffSlice = 0x40;  // MbLayerContext::slice_flags of an MBAFF frame's slice

// The record on the surface of reference id `id` among list set l's entries (the id is
// what the accelerator is sent: 4 x surface + structure).
const SurfaceRecord* RecordOfId(const MbLayerContext& ctx, uint32_t l, RefPicId id) {
    for (uint32_t j = 0; j < ctx.list_length[l]; ++j)
        if (ctx.list_surface[l][j] == uint32_t(id) / 4) return ctx.lists[l][l >= 2 ? j / 2 : j];
    return nullptr;
}

// The shape of a sub_mb_type code byte as MbFacts::sub has it.
int8_t SubShape(uint32_t code) {
    return (code & kSubDirect) ? 0 : (code & kSubOne8x8) ? 1
                                 : (code & kSub8x4)      ? 2
                                 : (code & kSub4x8)      ? 3
                                                         : 4;
}

class HostMacroblocks : public MbLayerObserver {
public:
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
            if (f.partition == 5)
                for (uint32_t q = 0; q < 4; ++q) f.sub[q] = SubShape((s.sub_mb_codes[a] >> (8 * q)) & 0xFF);
        }
        f.field = (d & kMbField) ? 1 : 0;
        f.transform8x8 = (d & kMbTransform8x8) ? 1 : 0;
        f.slice = int32_t(ctx.slice_number);
        if (f.intra != 4 && (f.intra || f.partition != 0)) {
            f.qp = s.mb_qp[a];
            f.cbp = int32_t(s.cbp[a] & 0x3F);
        }
        // The residual the macroblock left in its block (the DXVA2 configuration keeps
        // it with the macroblock until the picture's buffers are filled).
        if (f.intra)
            RecordResidual(f, s.residual[a], 256, true);
        else if (f.partition != 0)
            RecordResidual(f, s.residual[a], 64 * uint32_t(std::popcount(s.cbp[a] & 0xF)), (s.cbp[a] & 0x30) != 0);
        std::fill(f.intra_modes.begin(), f.intra_modes.end(), int8_t(-1));
        if (f.intra == 1)
            for (uint32_t b = 0; b < 16; ++b) f.intra_modes[b] = int8_t(s.intra_pred_modes[a][b]);
        if (f.intra == 2) f.intra_modes[0] = int8_t(s.intra_pred_modes[a][0]);
        if (f.intra == 1 || f.intra == 2) f.chroma_mode = s.intra_chroma_pred_mode[a];
        if (!f.intra) {
            // The list sets of an MBAFF frame's field macroblocks: 2/3 top, 4/5 bottom.
            const bool field_lists = (ctx.slice_flags & kMbaffSlice) && f.field;
            for (uint32_t l = 0; l < (ctx.slice_type == 1 ? 2u : 1u); ++l) {
                const uint32_t set = field_lists ? 2 + 2 * (a & 1) + l : l;
                for (uint32_t q = 0; q < 4; ++q) {
                    const uint32_t x8 = 2 * ctx.mb_x + (q & 1), y8 = 2 * ctx.mb_y + q / 2;
                    const int8_t i = p.tables->ref_idx_rows[p.structure][l][y8][x8];
                    if (!MbUsesList(d, l, q) || i < 0) continue;
                    // The picture as the stored reference id names it.
                    const RefPicId id = p.tables->ref_id_rows[p.structure][l][y8][x8];
                    const SurfaceRecord* r = RecordOfId(ctx, set, id);
                    const uint8_t structure = uint8_t(uint32_t(id) % 4 % 3);
                    f.ref_idx[4 * l + q] = i;
                    f.ref_poc[4 * l + q] = r ? r->POC[structure] : INT32_MIN;
                    f.ref_structure[4 * l + q] = structure;
                    for (uint32_t b = 0; b < 4; ++b) {
                        const uint32_t bx = 2 * (q & 1) + (b & 1), by = 2 * (q / 2) + b / 2;
                        const MotionVector v =
                            p.tables->mv_rows[p.structure][l][4 * ctx.mb_y + by][4 * ctx.mb_x + bx];
                        f.mv[16 * l + 4 * by + bx] = uint16_t(v.x) | uint32_t(uint16_t(v.y)) << 16;
                    }
                }
            }
        }
        const int32_t poc = p.current->POC[p.structure];
        std::lock_guard<std::mutex> g(lock_);
        collector.At(p.DOC, {p.structure, poc}, a) = f;
    }
    PictureCollector collector;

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
    return observer.collector.InDecodingOrder();
}

class HostMbCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(HostMbCorpus, MacroblocksAsTheSoftwareRoadParsesThem) {
    const std::vector<uint8_t> stream = ReadStreamFile(GetParam().file);
    ASSERT_FALSE(stream.empty());
    if (GetParam().features.find("monochrome") != std::string::npos) GTEST_SKIP() << "refused by the accelerators";
    const Pictures sw = SoftwareRoadMacroblocks(stream);
    const Pictures hw = HostLayer(stream);
    ASSERT_FALSE(sw.empty());
    ASSERT_FALSE(hw.empty()) << "the host layer decoded no macroblock";
    // Both roads in decoding order: a host picture matches the next software picture of
    // its structure and order count (the accelerated intake drops the non-reference
    // pictures before the first IDR picture; the workers of the slice-parallel class
    // may start a picture before the one ahead of it has its first macroblock).
    uint32_t compared = 0, mismatches = 0;
    size_t next = 0;
    for (const PictureFacts& hp : hw) {
        size_t k = next;
        while (k < sw.size() && sw[k].key != hp.key) ++k;
        if (k == sw.size()) {
            ADD_FAILURE() << "no software picture of structure " << hp.key.first << " POC " << hp.key.second;
            continue;
        }
        next = k + 1;
        for (const auto& [a, f] : hp.mbs) {
            const auto m = sw[k].mbs.find(a);
            if (m == sw[k].mbs.end()) continue;
            ++compared;
            if (!(f == m->second) && ++mismatches <= 10)
                ADD_FAILURE() << "picture " << k << " structure " << hp.key.first << " POC " << hp.key.second
                              << " macroblock " << a << "\nhost     " << Show(f) << "\nsoftware " << Show(m->second);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(compared, 0u);
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> v;
    for (const CorpusEntry& e : ExactCorpusStreams())
        if (!e.two_views()) v.push_back(e);
    // Outside the manifest: direct prediction per 4x4 sub-block (direct_8x8_inference_flag
    // 0) in both direct modes, which no manifest stream has.
    CorpusEntry direct4x4;
    direct4x4.file = "direct8x8_inference0_cavlc_bpyr.264";
    v.push_back(direct4x4);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Exact, HostMbCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
