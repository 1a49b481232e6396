// Damaged corpus streams through the slice-parallel decoder in every bitstream
// configuration, as a host meets them: one thread feeds the units, a second asks for
// pictures and gives each back. Every run ends within its bound, every frame the
// accelerator saw was begun and ended by the rules, and no buffer was misused (content
// checks of a damaged stream are only reported).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "accel_run.h"
#include "platform/sleep.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/stream_damage.h"
#include "support/watchdog.h"

namespace {

// One run: the accelerator's checks as they stand at its end.
AccelChecks Run(const AccelMode& m, const std::vector<uint8_t>& stream) {
    AcceleratedRun run(m, AccelRunSettings{});
    HwDecoderHandle* handle = run.handle();
    if (!handle) return run.kit().Checks();
    std::atomic<bool> fed{false};
    // The host's second thread: output requests, each picture held a moment, given back.
    std::thread output([&] {
        for (;;) {
            const bool last = fed.load();
            HwDecodeRecord r{};
            r.request = last ? 2 : 1;
            HwDec_DecodeNalu(handle, &r);
            if (r.picture_returned) {
                HwDec_EndOutputFrame(handle, uint32_t(r.surface_index));
                continue;
            }
            if (last) return;
            Sleep(1);
        }
    });
    for (const std::vector<uint8_t>& unit : StartCodeUnits(stream)) {
        FeedUnit(handle, unit);
    }
    EndStream(handle);
    fed = true;
    output.join();
    return run.kit().Checks();
}

void RunDamaged(const std::string& file, uint32_t seed) {
    const std::vector<uint8_t> clean = ReadStreamFile(file);
    ASSERT_FALSE(clean.empty());
    std::mt19937 rng(seed);
    for (const Damage& damage : kDamages) {
        const std::vector<uint8_t> damaged = damage.make(clean, rng, int(rng() % 3));
        for (const AccelMode& m : kAccelModes) {
            SCOPED_TRACE(std::string(damage.name) + " through " + m.name);
            Watchdog watchdog(file + ", " + damage.name + ", " + m.name, std::chrono::seconds(60));
            const AccelChecks c = Run(m, damaged);
            EXPECT_EQ(c.protocol(), 0u) << c.Report();
            if (c.content()) std::printf("%s, %s, %s: %s\n", file.c_str(), damage.name, m.name, c.Summary().c_str());
        }
    }
}

// A field stream with B pictures, in every configuration and damage kind.
TEST(AcceleratedDamage, EveryConfigurationEndsEveryFrameItBegan) { RunDamaged("paff_cavlc_b_temporal.264", 20261227u); }

class AcceleratedDamageCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(AcceleratedDamageCorpus, EveryConfigurationEndsEveryFrameItBegan) { RunDamaged(GetParam(), 20261227u); }

INSTANTIATE_TEST_SUITE_P(Sample, AcceleratedDamageCorpus,
                         ::testing::Values("baseline_cavlc_200x120.264", "high_cavlc_8x8.264", "slices_field_cavlc.264",
                                           "fmo1_dispersed.264", "gaps_frame_num.264", "mvc118_p.264",
                                           "main_cabac_b.264", "high_cabac_ref16_p.264", "mbaff_cavlc_b_spatial.264",
                                           "spschange_176x144_to_352x288.264", "paff_mbaff_cabac_b.264"),
                         [](const testing::TestParamInfo<std::string>& i) { return CorpusTestName(i.param); });

}  // namespace
