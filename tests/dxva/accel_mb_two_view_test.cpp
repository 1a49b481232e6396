// Two-view streams through the macroblock configurations: the host macroblock layer keeps
// no second view, so with two-view output asked for they give the base view exactly (the
// reference decoded without the in-loop filter) and no second view, as without it.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "accel_run.h"
#include "support/corpus.h"
#include "support/watchdog.h"

namespace {

TEST(MacroblockTwoViewCorpus, TwoViewOutputGivesTheBaseViewOnly) {
    const AccelMode modes[] = {{"dxva2-mb", 2, 0}, {"dxva1-mb", 1, 0}};
    const std::vector<CorpusEntry> all = LoadManifest();
    for (const char* file : {"mvc118_p.264", "mvc128_field.264"}) {
        const auto e = std::find_if(all.begin(), all.end(), [&](const CorpusEntry& c) { return c.file == file; });
        ASSERT_NE(e, all.end()) << file;
        const std::vector<uint8_t> stream = ReadStreamFile(e->file);
        const std::vector<std::string> want = ReadFrameMd5s(e->file, "ref-nolf");
        ASSERT_FALSE(want.empty()) << file;
        for (const AccelMode& m : modes) {
            for (bool two_views : {false, true}) {
                const std::string name = std::string(file) + " through " + m.name + (two_views ? " with two views" : "");
                SCOPED_TRACE(name);
                Watchdog watchdog(name, std::chrono::seconds(300));
                AccelRunSettings s;
                s.emulate = true;
                const Shown shown = Decode(*e, stream, m, s, two_views);
                EXPECT_EQ(shown.checks.protocol(), 0u) << shown.checks.Report();
                EXPECT_EQ(shown.not_shown, 0u);
                EXPECT_EQ(shown.md5, want);
                EXPECT_EQ(shown.view1_shown, 0u);
            }
        }
    }
}

}  // namespace
