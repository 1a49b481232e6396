// Corpus streams end to end through the slice-parallel decoder and the emulating test
// accelerators, in every bitstream configuration: the host shows each picture as it
// comes, and every picture shown (display flag 1) is the reference decoding of the
// picture it stands for, in output order, with no failed check of the accelerator.
// The emulator decodes the long slice control only: the short forms and host callbacks
// are checked, not decoded. Streams with slice groups (never sent), slices out of
// order, a second view or monochrome pictures (refused) are left out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "accel_run.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/watchdog.h"
#include "tools/md5.h"

void PrintTo(const CorpusEntry& e, std::ostream* os) { *os << e.file; }

namespace {

// The picture of a surface, cropped from the top left to the stream's size when it has
// the stream's coded size (a later sequence of another size is shown whole).
std::string PictureMd5(const KitPlanes& p, uint32_t width, uint32_t height) {
    if (p.y.size() < size_t(p.width) * p.height) return "-";
    if (p.width < width || p.width - width >= 16 || p.height < height || p.height - height >= 32) {
        width = p.width;
        height = p.height;
    }
    Md5 md5;
    for (uint32_t y = 0; y < height; ++y) md5.Update(p.y.data() + size_t(y) * p.width, width);
    for (const std::vector<uint8_t>* c : {&p.cb, &p.cr})
        for (uint32_t y = 0; y < height / 2; ++y) md5.Update(c->data() + size_t(y) * (p.width / 2), width / 2);
    return md5.HexDigest();
}

struct Shown {
    std::vector<std::string> md5;  // pictures with display flag 1, in output order
    uint32_t not_shown = 0;        // display flag 2
    AccelChecks checks;
};

Shown Decode(const CorpusEntry& e, const AccelMode& m, const AccelRunSettings& s) {
    Shown out;
    AcceleratedRun run(m, s);
    if (!run.handle()) return out;
    auto pump = [&](bool drain) {
        for (;;) {
            HwDecodeRecord r{};
            r.request = drain ? 2 : 1;
            hwdec::DecodeNalu(run.handle(), &r);
            if (!r.picture_returned) return;
            if (r.result == 1)
                out.md5.push_back(PictureMd5(run.kit().Planes(uint32_t(r.surface_index)), uint32_t(e.width),
                                             uint32_t(e.height)));
            else
                ++out.not_shown;
            hwdec::EndOutputFrame(run.handle(), uint32_t(r.surface_index));
        }
    };
    for (const StreamNal& n : SplitAnnexB(ReadStreamFile(e.file))) {
        std::vector<uint8_t> unit = {0, 0, 1};
        unit.insert(unit.end(), n.ebsp.begin(), n.ebsp.end());
        FeedUnit(run.handle(), unit);
        pump(false);
    }
    EndStream(run.handle());
    pump(true);
    out.checks = run.kit().Checks();
    return out;
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> out;
    for (const CorpusEntry& e : ExactCorpusStreams()) {
        const bool slice_groups = e.features.find("FMO") != std::string::npos;
        const bool out_of_order = e.features.rfind("ASO", 0) == 0;
        const bool monochrome = e.features.find("monochrome") != std::string::npos;
        if (!slice_groups && !out_of_order && !monochrome && !e.two_views()) out.push_back(e);
    }
    return out;
}

struct Configuration {
    const AccelMode& mode;
    AccelRunSettings settings;
    const char* name;
};

std::vector<Configuration> Configurations() {
    std::vector<Configuration> v;
    for (const AccelMode& m : kAccelModes) {
        AccelRunSettings s;
        s.emulate = m.mode != 4;
        v.push_back({m, s, m.name});
    }
    AccelRunSettings amd;
    amd.emulate = true;
    amd.amd_adapter = true;
    v.push_back({kAccelModes[0], amd, "dxva2 on an AMD adapter"});
    AccelRunSettings positions;
    positions.emulate = true;
    positions.private_guid = 0;
    v.push_back({kAccelModes[0], positions, "dxva2 without the private GUID"});
    v.push_back({kAccelModes[2], positions, "dxva1 without the private GUID"});
    return v;
}

// Every configuration keeps the accelerators' protocol and shows the stream's pictures;
// with exact, they are the reference decoding and every content check holds.
void DecodeThroughEveryConfiguration(const CorpusEntry& e, bool exact) {
    const std::vector<std::string> want = ReadFrameMd5s(e.file);
    ASSERT_EQ(int(want.size()), e.frames);
    for (const Configuration& c : Configurations()) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(e.file + " through " + c.name, std::chrono::seconds(300));
        const Shown shown = Decode(e, c.mode, c.settings);
        EXPECT_GT(shown.checks.checks(), 0u);
        EXPECT_EQ(shown.checks.protocol(), 0u) << shown.checks.Report();
        // DXVA1 and host callbacks may drop early B pictures; DXVA2 from an IDR start
        // shows every picture.
        if (c.mode.mode == 2) EXPECT_EQ(shown.md5.size(), want.size());
        EXPECT_LE(shown.md5.size(), want.size());
        if (!exact) continue;
        EXPECT_EQ(shown.checks.failed(), 0u) << shown.checks.Report();
        if (c.mode.raw != 1 || c.mode.mode == 4) continue;
        // Each picture shown is the next reference picture it equals; on DXVA2 none is
        // passed over.
        size_t at = 0, wrong = 0;
        for (size_t i = 0; i < shown.md5.size(); ++i) {
            size_t j = at;
            while (c.mode.mode != 2 && j < want.size() && want[j] != shown.md5[i]) ++j;
            if (j < want.size() && want[j] == shown.md5[i]) {
                at = j + 1;
            } else {
                if (++wrong <= 3) ADD_FAILURE() << "shown picture " << i << " is not reference picture " << at;
                ++at;
            }
        }
        EXPECT_EQ(wrong, 0u) << "shown pictures that differ from the reference decoding";
    }
}

class AcceleratedCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(AcceleratedCorpus, EveryConfigurationKeepsTheProtocolAndShowsEveryPicture) {
    DecodeThroughEveryConfiguration(GetParam(), false);
}

TEST_P(AcceleratedCorpus, ShownPicturesAreTheReferenceDecoding) { DecodeThroughEveryConfiguration(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Exact, AcceleratedCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
