// Events, semaphores, threads and the waits on one or several of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/sleep.h"
#include "platform/thread.h"
#include "platform/waitable.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Event, AutoResetLetsOneWaitThroughPerSet) {
    // The first argument selects manual reset and the second the initial state, so this event
    // resets itself and starts set.
    Event e(false, true);
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitTimeout);
    e.Set();
    // Setting an event that is already set changes nothing, so only one of the two waits below
    // gets through.
    e.Set();  // does not count
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitTimeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(true, false);
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitTimeout);
    e.Set();
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitObject0);
    // A wait leaves a manual-reset event set, so this second one succeeds as well.
    EXPECT_EQ(WaitForSingleObject(&e, 10), kWaitObject0);
    e.Reset();
    EXPECT_EQ(WaitForSingleObject(&e, 0), kWaitTimeout);
}

TEST(Event, TimedWaitRunsOutAndASetFromAnotherThreadWakes) {
    Event e(false, false);
    auto t0 = Clock::now();
    EXPECT_EQ(WaitForSingleObject(&e, 60), kWaitTimeout);
    // The bound is 5 ms below the requested 60 to allow for clock and timer rounding.
    EXPECT_GE(Clock::now() - t0, 55ms);
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        e.Set();
    });
    // It does not matter whether the set comes before or after this wait begins, because the event
    // stays set until a wait takes it.
    EXPECT_EQ(WaitForSingleObject(&e, kInfinite), kWaitObject0);
    setter.join();
}

TEST(Event, EachSetOfAnAutoResetEventWakesOneOfSeveralWaiters) {
    Event e(false, false);
    std::atomic<int> woken{0};
    std::thread a([&] {
        WaitForSingleObject(&e, kInfinite);
        ++woken;
    });
    std::thread b([&] {
        WaitForSingleObject(&e, kInfinite);
        ++woken;
    });
    // Gives both threads time to fall asleep on the event before the first set.
    std::this_thread::sleep_for(30ms);
    e.Set();
    // Polls for up to 400 times 5 ms, about two seconds, and stops as soon as one waiter has
    // counted itself.
    for (int i = 0; i < 400 && woken == 0; ++i) std::this_thread::sleep_for(5ms);
    // The second waiter stays asleep: one set, one wake.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woken, 1);
    // This set must come after the first wake has been seen. Two sets in a row could merge into
    // one, leaving a waiter asleep and its join hanging.
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
}

TEST(WaitForMultipleObjects, AnyAnswersTheLowestSignalledIndexAndTakesOnlyIt) {
    Event a(false, false), b(false, true), c(false, true);
    WaitableObject* objs[] = {&a, &b, &c};
    // Both b and c are set, and the lower index, 1, is answered. Event c must stay set, which the
    // next call proves by answering 2; after that nothing is left and the third call times out.
    EXPECT_EQ(WaitForMultipleObjects(3, objs, false, 0), kWaitObject0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, objs, false, 0), kWaitObject0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, objs, false, 20), kWaitTimeout);
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        c.Set();
    });
    EXPECT_EQ(WaitForMultipleObjects(3, objs, false, kInfinite), kWaitObject0 + 2);
    setter.join();
}

TEST(WaitForMultipleObjects, AllTakesEveryObjectTogetherOrNone) {
    Event a(false, true), b(false, false);
    Semaphore s(1, 4);
    WaitableObject* objs[] = {&a, &b, &s};
    // Event b is missing, so the wait must time out without using up a or the semaphore's single
    // count.
    EXPECT_EQ(WaitForMultipleObjects(3, objs, true, 10), kWaitTimeout);
    // Nothing was taken while one was missing.
    EXPECT_EQ(WaitForSingleObject(&a, 0), kWaitObject0);
    // The check above took the auto-reset event, so it has to be set again before the second wait
    // for all.
    a.Set();
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        b.Set();
    });
    // A wait for all answers kWaitObject0 itself, not the index of the object that came last. The
    // three checks after the join show that each object was taken.
    EXPECT_EQ(WaitForMultipleObjects(3, objs, true, kInfinite), kWaitObject0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(&a, 0), kWaitTimeout);
    EXPECT_EQ(WaitForSingleObject(&b, 0), kWaitTimeout);
    EXPECT_EQ(WaitForSingleObject(&s, 0), kWaitTimeout);
}

TEST(WaitForMultipleObjects, RefusesNoObjectsAndTooMany) {
    Event e(true, true);
    WaitableObject* objs[65];
    // The event is manual-reset, so the same object can stand in every slot and still satisfy a
    // wait for all. The limit lies between 64 and 65 objects.
    for (auto& o : objs) o = &e;
    EXPECT_EQ(WaitForMultipleObjects(0, objs, false, 0), kWaitFailed);
    EXPECT_EQ(WaitForMultipleObjects(65, objs, false, 0), kWaitFailed);
    EXPECT_EQ(WaitForMultipleObjects(64, objs, true, 0), kWaitObject0);  // one object, many times
}

TEST(Semaphore, CountsDownAndRefusesToPassItsMaximum) {
    Semaphore s(1, 2);
    int32_t prev = -1;
    EXPECT_TRUE(s.Release(1, &prev));
    EXPECT_EQ(prev, 1);
    // A release past the maximum adds nothing, yet still reports the current count of 2. The waits
    // below confirm it: two pass and the third times out.
    EXPECT_FALSE(s.Release(1, &prev));  // would be 3
    EXPECT_EQ(prev, 2);
    EXPECT_FALSE(s.Release(0));
    EXPECT_EQ(WaitForSingleObject(&s, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(&s, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(&s, 0), kWaitTimeout);
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        // Of the two counts released, one ends the wait below and the other stays for the last
        // check.
        s.Release(2);
    });
    EXPECT_EQ(WaitForSingleObject(&s, kInfinite), kWaitObject0);
    releaser.join();
    EXPECT_EQ(WaitForSingleObject(&s, 0), kWaitObject0);
}

uint32_t Worker(void* arg) {
    auto* go = static_cast<Event*>(arg);
    // Holds the thread until the test sets the event, so the test can observe it while it is
    // certainly still running.
    WaitForSingleObject(go, kInfinite);
    return 42;
}

TEST(Thread, IsSignalledWhenItsRoutineReturns) {
    // Declared before the thread that uses it, so it is destroyed after that thread object.
    Event go(false, false);
    Thread t(Worker, &go, kThreadPriorityAboveNormal);
    uint32_t code = 0;
    EXPECT_EQ(WaitForSingleObject(&t, 20), kWaitTimeout);
    // While the routine runs there is no exit code, and the call says so by returning false.
    EXPECT_FALSE(t.GetExitCode(&code));
    go.Set();
    EXPECT_EQ(WaitForSingleObject(&t, kInfinite), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(&t, 0), kWaitObject0);  // stays signalled
    EXPECT_TRUE(t.GetExitCode(&code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(t.priority(), kThreadPriorityAboveNormal);
}

TEST(Thread, IdsDifferBetweenThreadsAndAreNeverNoThread) {
    uint32_t mine = CurrentThreadId(), other = 0;
    // The join makes the other thread's id safe to read here.
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_NE(mine, 0xFFFFFFFFu);
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
    auto t0 = Clock::now();
    Sleep(15);
    EXPECT_GE(Clock::now() - t0, 15ms);
    // A sleep of zero must simply return.
    Sleep(0);
}

}  // namespace
