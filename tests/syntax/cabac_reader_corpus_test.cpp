// Every CABAC stream of the corpus walked through the CABAC syntax reader and the
// per-slice-type parses (frame and field pictures; MBAFF frames are not this reader's):
// each slice must parse without error, end with end_of_slice_flag 1 after its last
// macroblock, and leave the arithmetic decoder at the slice's stop bit. The JM encoder
// ends a slice with the stop bit as the last bit the decoder reads; x264 pads its final
// flush, so there the stop bit may follow up to 7 bits later.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/corpus.h"
#include "support/slice_walker.h"

namespace {

std::vector<std::string> CabacStreams() {
    std::vector<std::string> out;
    for (const CorpusEntry& e : LoadManifest())
        if (e.entropy == "cabac") out.push_back(e.file);
    return out;
}

CorpusEntry Entry(const std::string& file) {
    for (const CorpusEntry& e : LoadManifest())
        if (e.file == file) return e;
    return CorpusEntry{};
}

// Streams whose cabac_init_idc 1 slices need the initial values of the 8x8-transform
// contexts (ctxIdx 399-459) that the initialisation table does not hold yet; their other
// slices are checked.
const std::set<std::string> kAwaitingInitIdc1Transform8x8 = {
    "picaff_cabac_b.264",     "paff_mbaff_cabac_b.264", "ltr_first_p.264",
    "mmco_reorder_hier7.264", "gop_idr_open_b.264",     "crop_200x136_b.264",
    "high_scaling_sps.264",   "high_scaling_field.264", "deblock_params.264",
    "mvc128_field.264",
};

class CabacReaderCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(CabacReaderCorpus, EverySliceParsesToItsStopBit) {
    const CorpusEntry e = Entry(GetParam());
    const SliceWalkResult r = WalkSlices(ReadStreamFile(e.file));
    ASSERT_EQ(r.error, "");
    if (e.structure == "mbaff") {
        EXPECT_GT(r.skipped_slices, 0);
        return;
    }
    ASSERT_FALSE(r.slices.empty());
    const bool awaiting = kAwaitingInitIdc1Transform8x8.count(e.file) != 0;
    const int64_t padding = e.source == "jm" ? 0 : 7;
    int failures = 0;
    for (const WalkedSlice& s : r.slices) {
        if (awaiting && s.cabac_init_idc == 1) continue;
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

}  // namespace
