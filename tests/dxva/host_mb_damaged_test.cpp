// Damaged streams through the slice-parallel decoder in its macroblock configuration, so
// that every slice's data goes through the host macroblock layer: cut short, bits
// flipped, units dropped and repeated. Decoding ends, the decoder answers every request,
// and a clean copy of the stream afterwards gives its pictures back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/stream_damage.h"

namespace {

// Feeds the stream and returns the number of pictures handed out.
uint32_t DecodeAll(SliceParaHarness& h, const std::vector<uint8_t>& stream) {
    uint32_t out_count = 0;
    auto take = [&](bool drain) {
        for (;;) {
            HwDecodeRecord out = h.Out(drain);
            if (!out.picture_returned) break;
            ++out_count;
            HwDec_EndOutputFrame(h.handle, uint32_t(out.surface_index));
        }
    };
    for (const std::vector<uint8_t>& unit : StartCodeUnits(stream)) {
        h.Feed(unit);
        take(false);
    }
    h.End();
    take(true);
    return out_count;
}

class HostMbDamagedCorpus : public testing::TestWithParam<const char*> {};

TEST_P(HostMbDamagedCorpus, DecodingEndsAndACleanCopyComesBack) {
    const std::vector<uint8_t> clean = ReadStreamFile(GetParam());
    ASSERT_FALSE(clean.empty());
    std::mt19937 rng(20u + uint32_t(clean.size()));
    for (const Damage& damage : kDamages)
        for (int part = 0; part < 3; ++part) {
            SCOPED_TRACE(std::string(damage.name) + " part " + std::to_string(part));
            SliceParaHarness h(0, 32);
            DecodeAll(h, damage.make(clean, rng, part));
            // The same decoder takes the whole stream again.
            EXPECT_GT(DecodeAll(h, clean), 0u);
        }
}

// Frames, fields and MBAFF frames, CAVLC and CABAC, slice groups, I_PCM.
const char* const kStreams[] = {
    "high_cavlc_8x8.264",
    "main_cabac_b.264",
    "mbaff_cavlc_b_spatial.264",
    "mbaff_cabac_b_temporal.264",
    "paff_cavlc_b_temporal.264",
    "fmo1_dispersed.264",
    "ipcm_main_cavlc.264",
};

INSTANTIATE_TEST_SUITE_P(Sample, HostMbDamagedCorpus, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<const char*>& i) { return CorpusTestName(i.param); });

}  // namespace
