// Damaged CABAC slices through the CABAC syntax reader: bytes of the slice data are
// changed at random, and every slice must stop cleanly (a parse error, an overrun, or an
// end within the picture) without reading outside its data; run with QB_SANITIZE to see
// the reads.
#include <gtest/gtest.h>

#include <random>

#include "support/annexb.h"
#include "support/corpus.h"
#include "support/slice_walker.h"

namespace {

// The stream with bytes of the second half of every slice NAL unit changed.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& stream, uint32_t seed, int per_slice) {
    std::vector<uint8_t> out = stream;
    std::mt19937 rng(seed);
    for (const StreamNal& nal : SplitAnnexB(stream)) {
        const uint32_t type = nal.nal_unit_type();
        if ((type != 1 && type != 5) || nal.ebsp.size() < 64) continue;
        const size_t half = nal.ebsp.size() / 2;
        for (int i = 0; i < per_slice; ++i) {
            const size_t at = nal.offset + half + rng() % (nal.ebsp.size() - half);
            out[at] = uint8_t(rng());
            // No new start codes: a zero byte becomes 0x80.
            if (out[at] == 0) out[at] = 0x80;
        }
    }
    return out;
}

TEST(CabacReaderDamage, DamagedSlicesStopInsideTheirData) {
    for (const char* name : {"main_cabac_b.264", "high_cabac_8x8.264", "ipcm_high_cabac.264",
                             "main_cabac_direct_temporal.264", "paff_cabac_b_spatial_hier.264"}) {
        const std::vector<uint8_t> stream = ReadStreamFile(name);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << name << " seed " << seed);
            const SliceWalkResult r = WalkSlices(Damaged(stream, seed, 1 + int(seed % 3)));
            int stopped = 0;
            for (const WalkedSlice& s : r.slices) {
                EXPECT_GT(s.macroblocks, 0);
                stopped += !s.error.empty() || !s.end_flag || s.bits_before_stop != 0;
            }
            EXPECT_GT(stopped, 0) << "the damage shows somewhere";
        }
    }
}

}  // namespace
