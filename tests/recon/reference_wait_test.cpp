// The reference wait of inter prediction: when it reads at once, waits, gives up, and
// that it never lets a block read a buffer that another picture has taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "dpb/work_progress.h"
#include "picture_fixture.h"
#include "recon/reference_wait.h"
#include "support/scoped_trace.h"

namespace {

struct WaitFixture {
    DpbEntry cur_entry{};
    PictureRecord cur{}, ref{};
    ContextPtr ctx = MakeContext(1, 1);
    WaitFixture(int32_t ref_progress, int32_t ref_doc) {
        cur.entry = &cur_entry;
        ctx->current_picture = &cur;
        ctx->DOC = 10;
        ctx->mb_cache[1]->mb_addr = 7;
        ref.decoded_mb_rows.store(ref_progress);
        ref.DOC = ref_doc;
    }
    uint32_t error() const { return cur_entry.error_decoding.load(); }
};

struct ImmediateCase {
    const char* name;
    int32_t progress, ref_doc, need;
    bool passes;
};

// Cases that decide without a time-out: a covered read passes at once; a record that a
// later picture has taken fails (at once when its progress would cover the read, after
// the first sleep otherwise), silently, with the picture marked in error.
const ImmediateCase kImmediate[] = {
    {"complete", kPictureComplete + 9, 8, 10000, true},
    {"covered", 4, 8, 63, true},
    {"covered_above_picture", 1, 8, -18 + 16 + 16, true},
    {"same_doc", 4, 10, 63, true},
    {"reused_covered", 4, 12, 63, false},
    {"reused_complete", kPictureComplete + 9, 12, 20, false},
    {"reused_waiting", 0, 12, 63, false},
};

class ReferenceWaitImmediate : public testing::TestWithParam<ImmediateCase> {};

TEST_P(ReferenceWaitImmediate, DecidesWithoutTimeOut) {
    const ImmediateCase& c = GetParam();
    ScopedTrace trace;
    WaitFixture f(c.progress, c.ref_doc);
    EXPECT_EQ(WaitForReferenceRows(f.ctx.get(), &f.ref, c.need), c.passes);
    EXPECT_EQ(f.error(), c.passes ? 0u : 1u);
    EXPECT_TRUE(trace.rec().lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceWaitImmediate, testing::ValuesIn(kImmediate),
                         [](const testing::TestParamInfo<ImmediateCase>& i) { return std::string(i.param.name); });

// need = 16 x progress is not covered: the wait goes on until another worker publishes
// more rows.
TEST(ReferenceWait, WaitsUntilAnotherWorkerPublishesTheRows) {
    WaitFixture f(4, 8);
    std::atomic<bool> started{false};
    std::thread writer([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f.ref.decoded_mb_rows.store(5, std::memory_order_release);
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(WaitForReferenceRows(f.ctx.get(), &f.ref, 64));
    writer.join();
    EXPECT_EQ(f.error(), 0u);
}

// A reference that never progresses while no worker does either: after 2 s of that
// stall one level-3 line with the macroblock address and the thread, and the picture in
// error.
TEST(ReferenceWait, GivesUpOnAReferenceThatNeverProgresses) {
    ScopedTrace trace;
    WaitFixture f(2, 8);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForReferenceRows(f.ctx.get(), &f.ref, 40));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kReferenceStallLimitMs));
    EXPECT_EQ(f.error(), 1u);
    ASSERT_EQ(trace.rec().lines.size(), 1u);
    EXPECT_EQ(trace.rec().lines[0].level, 3u);
    EXPECT_EQ(trace.rec().lines[0].format, "wait for ref-frame time out, mb_nr = %d,thr_id=0x%x");
    EXPECT_EQ(trace.rec().lines[0].text.rfind("wait for ref-frame time out, mb_nr = 7,thr_id=0x", 0), 0u);
}

// A slow machine: the reference shows no progress for longer than the stall limit while
// another worker (the one its own decoding waits on) keeps working. The wait does not
// give up; it passes once the reference's rows come.
TEST(ReferenceWait, WaitsAsLongAsAnyWorkerProgresses) {
    WorkProgress work;
    WaitFixture f(4, 8);
    f.ctx->work = &work;
    f.ctx->work_index = 0;
    std::atomic<bool> started{false};
    std::thread others([&] {
        started = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReferenceStallLimitMs + 1000);
        while (std::chrono::steady_clock::now() < until) {
            work.Step(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        f.ref.decoded_mb_rows.store(5, std::memory_order_release);
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(WaitForReferenceRows(f.ctx.get(), &f.ref, 64));
    others.join();
    EXPECT_EQ(f.error(), 0u);
}

}  // namespace
