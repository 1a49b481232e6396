// Sleeping on a word: a change with a wake ends the sleep long before its time is up, a
// word that already changed does not put the caller to sleep, without either the sleep
// lasts its time, and a wake of some bits ends only the sleeps on one of them. Each sleep
// here may last a minute; the test watches it from another thread and fails when it has
// not ended well inside that minute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/word_wait.h"

namespace {

constexpr uint32_t kMinute = 60u * 1000u * 1000u;
// Far below the minute a broken wake would sleep, far above any scheduling delay.
constexpr auto kWatch = std::chrono::seconds(10);

TEST(WordWait, ChangeAndWakeEndTheSleep) {
    std::atomic<int32_t> word{5};
    std::atomic<bool> sleeping{false};
    std::promise<void> woke;
    std::future<void> woken = woke.get_future();
    std::thread sleeper([&] {
        sleeping = true;
        // One sleep of a minute (a return before the change counts as spurious and sleeps
        // again): only the wake can end it within the watch.
        while (word.load() == 5) WaitOnWord(&word, 5, kMinute);
        woke.set_value();
    });
    while (!sleeping.load()) std::this_thread::yield();
    word.store(6);
    WakeWord(&word);
    EXPECT_EQ(woken.wait_for(kWatch), std::future_status::ready) << "the wake did not end the sleep";
    sleeper.join();
}

TEST(WordWait, ChangedWordDoesNotSleep) {
    std::atomic<int32_t> word{7};
    std::future<void> done = std::async(std::launch::async, [&] {
        WaitOnWord(&word, 3, kMinute);  // the word holds 7, not 3
    });
    EXPECT_EQ(done.wait_for(kWatch), std::future_status::ready) << "slept on a word that had changed";
    WakeWord(&word);  // lets a wrong sleep end before the future's destructor joins it
}

TEST(WordWait, WithoutWakeTheSleepEndsWhenItsTimeIsUp) {
    std::atomic<int32_t> word{1};
    const auto t0 = std::chrono::steady_clock::now();
    WaitOnWord(&word, 1, 2000);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(2000));
    WakeWord(&word);  // nobody sleeps: nothing happens
}

TEST(WordWait, AWakeEndsOnlyTheSleepsOfItsBits) {
    std::atomic<int32_t> word{5};
    std::atomic<bool> stop{false};
    std::thread sleeper([&] {
        while (!stop.load()) WaitOnWordBits(&word, 5, 1u << 3, kMinute);
    });
    // Each wake of bit 3 that finds the sleeper asleep ends one of its sleeps (it sleeps
    // again); wakes of other bits between them never end one, asleep or not.
    const auto until = std::chrono::steady_clock::now() + kWatch;
    int woken = 0;
    while (woken < 20 && std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(WakeWordBits(&word, ~(1u << 3)), 0) << "woke a sleep of another bit";
        woken += WakeWordBits(&word, (1u << 3) | (1u << 17));
    }
    EXPECT_EQ(woken, 20) << "wakes of its bit did not end the sleeps";
    stop.store(true);
    word.store(6);
    WakeWord(&word);
    sleeper.join();
}

}  // namespace
