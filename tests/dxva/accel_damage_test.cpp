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

#include "dxva/hwdec_dispatch.h"
#include "platform/sleep.h"
#include "slice_para_fixture.h"
#include "support/accel/dxva1_kit.h"
#include "support/accel/dxva2_kit.h"
#include "support/accel/host_accel_kit.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/stream_damage.h"
#include "support/watchdog.h"

namespace {

constexpr uint32_t kSurfaces = 20;

struct Mode {
    const char* name;
    uint32_t mode;  // 1 DXVA1, 2 DXVA2, 4 host callbacks
    uint32_t raw;
};
const Mode kModes[] = {{"dxva2", 2, 1}, {"dxva2-short", 2, 2}, {"dxva1", 1, 1}, {"dxva1-short", 1, 2}, {"host", 4, 2}};

// One run: the accelerator's checks as they stand at its end.
AccelChecks Run(const Mode& m, const std::vector<uint8_t>& stream) {
    AccelKitConfig config;
    config.surface_count = kSurfaces;
    config.bitstream_raw = m.raw;
    std::unique_ptr<Dxva2Kit> dxva2;
    std::unique_ptr<Dxva1Kit> dxva1;
    std::unique_ptr<HostAccelKit> host;
    AccelRecorder* kit = nullptr;
    AcceleratorInitParams params{};
    params.mode = m.mode;
    params.surface_count = kSurfaces;
    int context = 0;
    params.callback = [](void*, uint32_t, void*) {};
    params.callback_context = &context;
    DXVA2_ConfigPictureDecode config2{};
    DXVA_ConfigPictureDecode config1{};
    AMVACompBufferInfo info[8] = {};
    if (m.mode == 2) {
        config.pools = Dxva2Kit::DefaultConfig().pools;
        dxva2 = std::make_unique<Dxva2Kit>(config);
        Dxva2Kit* k = dxva2.get();
        config2 = k->Config();
        params.dxva2_decoder = k;
        params.dxva2_config = &config2;
        for (uint32_t i = 0; i < kSurfaces; ++i) params.render_targets[i] = k->RenderTarget(i);
        kit = k;
    } else if (m.mode == 1) {
        config.pools = Dxva1Kit::DefaultConfig().pools;
        dxva1 = std::make_unique<Dxva1Kit>(config);
        Dxva1Kit* k = dxva1.get();
        config1 = k->Config();
        uint32_t types = 8;
        k->GetInternalCompBufferInfo(&types, info);
        params.dxva1_accelerator = k;
        params.dxva1_config = &config1;
        params.comp_buffer_info = info;
        params.comp_buffer_count = types;
        kit = k;
    } else {
        config.width = 1920;
        config.height = 1088;
        host = std::make_unique<HostAccelKit>(config);
        HostAccelKit* k = host.get();
        k->Bind(&context);
        params.host_accel = k->Table();
        kit = k;
    }
    HwDecoderHandle* handle = nullptr;
    EXPECT_EQ(hwdec::Create(&params, &handle), 0);
    if (!handle) return kit->Checks();
    std::atomic<bool> fed{false};
    // The host's second thread: output requests, each picture held a moment, given back.
    std::thread output([&] {
        for (;;) {
            const bool last = fed.load();
            HwDecodeRecord r{};
            r.request = last ? 2 : 1;
            hwdec::DecodeNalu(handle, &r);
            if (r.picture_returned) {
                hwdec::EndOutputFrame(handle, uint32_t(r.surface_index));
                continue;
            }
            if (last) return;
            Sleep(1);
        }
    });
    for (const StreamNal& n : SplitAnnexB(stream)) {
        std::vector<uint8_t> unit = {0, 0, 1};
        unit.insert(unit.end(), n.ebsp.begin(), n.ebsp.end());
        FeedUnit(handle, unit);
    }
    EndStream(handle);
    fed = true;
    output.join();
    hwdec::Delete(handle);
    return kit->Checks();
}

void RunDamaged(const std::string& file, uint32_t seed) {
    const std::vector<uint8_t> clean = ReadStreamFile(file);
    ASSERT_FALSE(clean.empty());
    std::mt19937 rng(seed);
    for (const Damage& damage : kDamages) {
        const std::vector<uint8_t> damaged = damage.make(clean, rng, int(rng() % 3));
        for (const Mode& m : kModes) {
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
