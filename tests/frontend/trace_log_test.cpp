/*
 * Checks the trace logger against a recording component: which levels get through, how often it is
 * made and registered, and what happens without one. The state lives in the global g_trace, which
 * outlasts a single test. The tests that set up the component by hand therefore call TraceRelease
 * before TraceInit, so that connecting starts afresh.
 */
#include "common/trace_log.h"

#include <gtest/gtest.h>

#include "support/recording_trace.h"
#include "support/scoped_trace.h"

namespace {

TEST(TraceLog, PassesOnLinesUpToTheMaximumLevelUnformatted) {
    ScopedTrace trace(3);
    RecordingTrace& rec = trace.rec();
    for (uint32_t level = 1; level <= 6; ++level) TraceLog(level, "line %u DOC=%d", level, 8);
    ASSERT_EQ(rec.lines.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rec.lines[i].level, i + 1);
        EXPECT_EQ(rec.lines[i].format, "line %u DOC=%d");
        EXPECT_EQ(rec.lines[i].text, "line " + std::to_string(i + 1) + " DOC=8");
    }
    TraceLogText(2, " Crash in CH264Mgr::DecodeSample() ");
    // Level 4 is above the maximum of 3, so the total is four lines: three from the loop and one
    // from here.
    TraceLogText(4, " not passed ");
    EXPECT_EQ(rec.CountText(" Crash in CH264Mgr::DecodeSample() "), 1);
    EXPECT_EQ(rec.lines.size(), 4u);
}

TEST(TraceLog, ConnectsOnceAndReleasesInOrder) {
    RecordingTrace& rec = InstallRecordingTrace(4);
    TraceRelease();
    TraceInit();
    TraceInit();  // already done: no second object
    EXPECT_EQ(rec.objects_made, 1);
    EXPECT_EQ(rec.registers, 1);
    // The module's file name, without its folder.
    EXPECT_FALSE(rec.module_name.empty());
    EXPECT_EQ(rec.module_name.find(u'/'), std::u16string::npos);
    TraceLog(4, "x");
    TraceRelease();
    // Must leave no trace: the order below holds a single log.
    TraceLog(2, "after release");
    EXPECT_EQ(rec.order, (std::vector<std::string>{"register", "log", "close", "release"}));
    UninstallRecordingTrace();
}

TEST(TraceLog, WithoutAComponentNothingIsLoggedAndInitIsDone) {
    UninstallRecordingTrace();
    TraceRelease();
    TraceInit();
    // Init counts as done even with no component, and maximum level 0 drops even level 1.
    EXPECT_EQ(g_trace.init_done, 1u);
    EXPECT_EQ(g_trace.max_level.load(), 0u);
    TraceLog(1, "dropped");
    TraceLogText(1, "dropped");
    TraceRelease();
    EXPECT_EQ(g_trace.init_done, 0u);
}

}  // namespace
