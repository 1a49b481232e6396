// The call gate: shared callers side by side, exclusive callers alone, and the thread
// raising the sequence-change callbacks let in exclusively during its own decode call.
#include "frontend/call_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frontend/h264_mgr.h"
#include "platform/thread.h"
#include "support/fakes/decoder_fakes.h"

namespace {

using namespace std::chrono_literals;

// Runs f on another thread; Done() tells whether it has returned.
class Background {
public:
    template <typename F>
    explicit Background(F f) : thread_([this, f] {
                                   f();
                                   done_ = true;
                               }) {}
    ~Background() { thread_.join(); }
    bool Done() const { return done_; }
    // Polls up to about two seconds.
    bool WaitDone() {
        for (int i = 0; i < 400 && !done_; ++i) std::this_thread::sleep_for(5ms);
        return done_;
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(CallGate, SharedCallersRunSideBySideAndKeepExclusiveOut) {
    CallGate gate;
    ASSERT_TRUE(gate.EnterCall());
    ASSERT_TRUE(gate.EnterCall());
    EXPECT_EQ(gate.call_count(), 2);
    EXPECT_FALSE(gate.EnterExclusive());
    gate.LeaveCall();
    EXPECT_FALSE(gate.EnterExclusive());
    gate.LeaveCall();
    ASSERT_TRUE(gate.EnterExclusive());
    EXPECT_FALSE(gate.EnterCall());
    EXPECT_FALSE(gate.EnterExclusive());
    gate.LeaveExclusive();
    EXPECT_TRUE(gate.EnterCall());
    gate.LeaveCall();
    EXPECT_EQ(gate.call_count(), 0);
    EXPECT_EQ(gate.exclusive(), 0u);
}

TEST(CallGate, ExclusiveCallerWaitsUntilTheLastSharedCallerLeaves) {
    for (uint32_t step : {100u, kInfinite}) {
        CallGate gate;
        ASSERT_TRUE(gate.EnterCall());
        ASSERT_TRUE(gate.EnterCall());
        Background exclusive([&] {
            gate.WaitEnterExclusive(step);
            gate.LeaveExclusive();
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(exclusive.Done());
        gate.LeaveCall();
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(exclusive.Done());
        gate.LeaveCall();
        EXPECT_TRUE(exclusive.WaitDone()) << "step " << step;
    }
}

TEST(CallGate, SharedCallersWaitForTheExclusiveOneAndAllGetIn) {
    CallGate gate;
    ASSERT_TRUE(gate.EnterExclusive());
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    auto shared = [&] {
        gate.WaitEnterCall();
        ++inside;
        while (!release) std::this_thread::sleep_for(1ms);
        gate.LeaveCall();
    };
    Background a(shared), b(shared), c(shared);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inside, 0);
    gate.LeaveExclusive();
    // One signal of the gate lets every waiting shared caller in, side by side.
    for (int i = 0; i < 400 && inside < 3; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(inside, 3);
    release = true;
    EXPECT_TRUE(a.WaitDone() && b.WaitDone() && c.WaitDone());
    EXPECT_EQ(gate.call_count(), 0);
}

TEST(CallGate, CallbackThreadIsAdmittedExclusivelyDuringItsOwnDecodeCall) {
    CallGate gate;
    ASSERT_TRUE(gate.EnterCall());  // this thread's decode call
    gate.SetCallbackThread(CurrentThreadId());

    // Another thread asking now waits, though the callback thread is set.
    Background other([&] {
        gate.WaitEnterExclusive(100);
        gate.LeaveExclusive();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(other.Done());

    // The raising thread itself is let in at once, count 1 and flag 1 together.
    ASSERT_TRUE(gate.EnterExclusive());
    EXPECT_EQ(gate.call_count(), 1);
    EXPECT_EQ(gate.exclusive(), 1u);
    gate.LeaveExclusive();
    EXPECT_FALSE(other.Done());

    gate.SetCallbackThread(kNoThread);
    gate.LeaveCall();
    EXPECT_TRUE(other.WaitDone());
}

TEST(CallGate, CallbackThreadIsRefusedWhenAnotherSharedCallerIsInside) {
    CallGate gate;
    ASSERT_TRUE(gate.EnterCall());
    ASSERT_TRUE(gate.EnterCall());  // e.g. a frame return on another thread
    gate.SetCallbackThread(CurrentThreadId());
    EXPECT_FALSE(gate.EnterExclusive());
    gate.LeaveCall();
    EXPECT_TRUE(gate.EnterExclusive());
    gate.LeaveExclusive();
    gate.SetCallbackThread(kNoThread);
    gate.LeaveCall();
}

// The same cases through the object: ReSetDecoder from inside a callback on the
// decoding thread, and from another thread at that moment.
TEST(CallGate, ReSetDecoderFromTheSequenceCallbackIsAdmittedAtOnce) {
    Fakes() = DecoderFakes();
    auto* mgr = new CH264Mgr;
    DecoderConfig config{};
    config.mode_flags = kModeSoftware;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    mgr->m_pDecoder = MakeFakeSwDecoder();

    ASSERT_TRUE(mgr->EnterCall());  // the decode call raising the callbacks
    mgr->Gate().SetCallbackThread(CurrentThreadId());
    Background other([&] { mgr->ReSetDecoder(1); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(other.Done());
    EXPECT_EQ(mgr->ReSetDecoder(0), 0);  // from the callback: in at once
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
    EXPECT_EQ(Fakes().Count("H264DEC_Delete"), 1);
    EXPECT_FALSE(other.Done());
    mgr->Gate().SetCallbackThread(kNoThread);
    mgr->LeaveCall();
    EXPECT_TRUE(other.WaitDone());
    mgr->Delete();
}

TEST(CallGate, DecodeSampleWaitsWhileInitDecoderIsInside) {
    Fakes() = DecoderFakes();
    auto* mgr = new CH264Mgr;
    ASSERT_TRUE(mgr->EnterExclusive());  // InitDecoder inside
    const uint8_t bytes[4] = {0, 0, 1, 9};
    InputSample in{};
    in.data = bytes;
    in.length = 4;
    in.duration = -1;
    SampleOutput out{};
    Background decode([&] { mgr->DecodeSample(&in, &out); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(decode.Done());
    mgr->m_bConfigured = 1;  // the configuration it then runs with
    mgr->LeaveExclusive();
    EXPECT_TRUE(decode.WaitDone());
    EXPECT_EQ(in.duration, kDefaultDuration);
    mgr->Delete();
}

}  // namespace
