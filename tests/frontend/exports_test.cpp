// The product library as a host sees it: loaded with dlopen, used only through its two
// exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "support/product_library.h"
#include "support/recording_trace.h"

namespace {

// Checks the library's ABI from outside: the symbol names it exports, the function table filled by
// create_table, the object handed out by create, and the trace lines written around loading. The
// tests that load the library keep a ProductLibrary on the stack, so the end of its scope is the
// unload, and objects made through either export are given to Delete before that. The recording
// trace is shared between tests: it has to be installed before the load it should observe and
// uninstalled afterwards, or the next test would meet it.
TEST(Exports, DynamicSymbolTableHoldsExactlyTheTwoEntryPoints) {
    // The dynamic table is the one dlsym searches, and --defined-only leaves out the symbols the
    // library merely imports.
    std::string cmd = "nm -D --defined-only '" + ProductLibrary::Path() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof(line), p)) {
        char addr[64], kind[8], name[400];
        // Keeps lines with address, kind and name; each width is one below its array's size,
        // leaving room for the terminating zero.
        if (sscanf(line, "%63s %7s %399s", addr, kind, name) == 3) names.insert(name);
    }
    // A failing nm shows up here as a non-zero status, not as a puzzling empty set in the next
    // check.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"CreateH264Decoder", "H264CreateDecoder"}));
}

TEST(Exports, FunctionTableAnswersMinusOneForANullHandle) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    DecoderFunctionTable t{};
    // 7 is neither expected answer, so the 1 and 0 below prove that both outs were written.
    int32_t a = 7, b = 7;
    ASSERT_EQ(lib.create_table(&t, &a, &b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    ASSERT_NE(t.handle, nullptr);

    InputSample in{};
    SampleOutput out{};
    DecoderConfig config{};
    uint32_t v = 1;
    EXPECT_EQ(t.ReSetDecoder(nullptr, 0), -1);
    EXPECT_EQ(t.DecodeSample(nullptr, &in, &out), -1);
    EXPECT_EQ(t.Delete(nullptr), -1);
    EXPECT_EQ(t.InitDecoder(nullptr, &config), -1);
    EXPECT_EQ(t.EndDisplaySurface(nullptr, 0), -1);
    EXPECT_EQ(t.FlushDecoder(nullptr, 0), -1);
    EXPECT_EQ(t.SetParameter(nullptr, kParamFullQuality, &v, nullptr), -1);
    int32_t x = 0, y = 0;
    // GetInfo differs from the entries above: it answers 0 and its two numbers without a handle,
    // and accepts null outs.
    EXPECT_EQ(t.GetInfo(nullptr, &x, &y), 0);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(t.GetInfo(t.handle, nullptr, nullptr), 0);

    // The table's entries reach the object.
    EXPECT_EQ(t.ReSetDecoder(t.handle, 0), 1);  // not configured
    EXPECT_EQ(t.Delete(t.handle), 0);
}

TEST(Exports, CreateTableNeedsATableAndLeavesNullOutsAlone) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    EXPECT_EQ(lib.create_table(nullptr, nullptr, nullptr), -1);
    DecoderFunctionTable t{};
    // Null outs do not stop the object from being made, so the handle still has to be deleted.
    ASSERT_EQ(lib.create_table(&t, nullptr, nullptr), 0);
    EXPECT_EQ(t.Delete(t.handle), 0);
    IVideoDecoder* d = nullptr;
    ASSERT_EQ(lib.create(&d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Delete(), 0);
}

TEST(Exports, DecodeSampleBeforeInitDecoderWritesOnlyTheConsumedCount) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    IVideoDecoder* d = nullptr;
    ASSERT_EQ(lib.create(&d), 0);
    const uint8_t bytes[] = {0, 0, 1, 0x65, 0x88, 0x84};
    InputSample in{};
    in.data = bytes;
    in.length = sizeof(bytes);
    in.start_time = 0;
    in.duration = -1;
    InputSample in_before = in;
    SampleOutput out;
    // With every byte preset to 0xA5, a write to anything but consumed, which becomes 6, breaks
    // the comparison.
    std::memset(&out, 0xA5, sizeof(out));
    SampleOutput expected = out;
    expected.consumed = sizeof(bytes);
    EXPECT_EQ(d->DecodeSample(&in, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof(out)), 0);
    EXPECT_EQ(std::memcmp(&in, &in_before, sizeof(in)), 0);

    // After InitDecoder (software) a duration of all ones comes back as 330000.
    DecoderConfig config{};
    config.mode_flags = kModeSoftware;
    EXPECT_EQ(d->InitDecoder(&config), 0);
    std::memset(&out, 0, sizeof(out));
    EXPECT_EQ(d->DecodeSample(&in, &out), 0);
    EXPECT_EQ(in.duration, 330000);
    EXPECT_EQ(out.consumed, sizeof(bytes));
    // A duration the host did supply comes back as it went in.
    in.duration = 400000;
    EXPECT_EQ(d->DecodeSample(&in, &out), 0);
    EXPECT_EQ(in.duration, 400000);
    EXPECT_EQ(d->Close(), 0);
    EXPECT_EQ(d->Delete(), 0);
}

TEST(Exports, AcceleratedModesFailCleanlyUntilTheAcceleratorsExist) {
    ProductLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.error();
    IVideoDecoder* d = nullptr;
    ASSERT_EQ(lib.create(&d), 0);
    DecoderConfig config{};
    config.mode_flags = kModeDxva2;
    EXPECT_EQ(d->InitDecoder(&config), 0);
    // 77 is a marker: the call answers 0 and must leave the index alone.
    uint32_t surface = 77;
    EXPECT_EQ(d->LockFreeSurface(&surface), 0);
    EXPECT_EQ(surface, 77u);
    EXPECT_EQ(d->FlushDecoder(0), 0);
    EXPECT_EQ(d->Delete(), 0);
}

struct TraceCase {
    uint32_t max_level;
    int load_lines;
};

class ExportsTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ExportsTrace, ModuleLoadLogsOnlyUpToTheComponentsLevel) {
    // Must precede the load, since the library makes its trace object while loading: objects_made
    // is already 1 inside the scope.
    RecordingTrace& rec = InstallRecordingTrace(GetParam().max_level);
    {
        ProductLibrary lib;
        ASSERT_TRUE(lib.loaded()) << lib.error();
        {
            ProductLibrary again;  // a second load of a loaded library does nothing
            ASSERT_TRUE(again.loaded());
        }
        EXPECT_EQ(rec.objects_made, 1);
        EXPECT_EQ(rec.registers, 1);
        EXPECT_EQ(rec.module_name, u"libQBH264Vid.so");
        EXPECT_EQ(rec.CountText(" Load QBH264Vid.dll "), GetParam().load_lines);
        // The inner unload only dropped a loader reference, so the trace is still open.
        EXPECT_EQ(rec.closes, 0);
    }
    EXPECT_EQ(rec.CountText(" Unload QBH264Vid.dll "), GetParam().load_lines);
    EXPECT_EQ(rec.closes, 1);
    EXPECT_EQ(rec.releases, 1);
    if (GetParam().load_lines) {
        ASSERT_EQ(rec.lines.size(), 2u);
        EXPECT_EQ(rec.lines[0].level, 4u);
        EXPECT_EQ(rec.lines[0].format, " Load QBH264Vid.dll ");
    } else {
        EXPECT_TRUE(rec.lines.empty());
    }
    EXPECT_EQ(rec.order.back(), "release");
    UninstallRecordingTrace();
}

// The load line has level 4, so limits 4 and 5 let it through and 3 holds it back.
INSTANTIATE_TEST_SUITE_P(Levels, ExportsTrace,
                         ::testing::Values(TraceCase{4, 1}, TraceCase{3, 0}, TraceCase{5, 1}));

TEST(Exports, WithoutATraceComponentLoadingAndUnloadingSucceed) {
    UninstallRecordingTrace();
    // The second round loads again after a complete unload.
    for (int i = 0; i < 2; ++i) {
        ProductLibrary lib;
        ASSERT_TRUE(lib.loaded()) << lib.error();
        IVideoDecoder* d = nullptr;
        ASSERT_EQ(lib.create(&d), 0);
        EXPECT_EQ(d->FlushDecoder(1), 0);
        EXPECT_EQ(d->Delete(), 0);
    }
}

}  // namespace
