// Sleeping on a word: a change with a wake ends the sleep long before its time is up, a
// word that already changed does not put the caller to sleep, and without either the
// sleep lasts its time. A broken wake shows as a test that runs into its minute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/word_wait.h"

namespace {

constexpr uint32_t kMinute = 60u * 1000u * 1000u;

TEST(WordWait, ChangeAndWakeEndTheSleep) {
    std::atomic<int32_t> word{5};
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        // The loop guards against a spurious return: only the new value ends it.
        while (word.load() == 5) WaitOnWord(&word, 5, kMinute);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    word.store(6);
    WakeWord(&word);
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(WordWait, ChangedWordDoesNotSleep) {
    std::atomic<int32_t> word{7};
    WaitOnWord(&word, 3, kMinute);  // the word holds 7, not 3
    SUCCEED();
}

TEST(WordWait, WithoutWakeTheSleepEndsWhenItsTimeIsUp) {
    std::atomic<int32_t> word{1};
    const auto t0 = std::chrono::steady_clock::now();
    WaitOnWord(&word, 1, 2000);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(2000));
    WakeWord(&word);  // nobody sleeps: nothing happens
}

}  // namespace
