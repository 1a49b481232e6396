// Sleeping on a 32-bit word that another thread changes, without a lock (a Linux futex):
// the sleeper is woken as soon as the changer calls WakeWord, or when its time is up.
#pragma once

#include <atomic>
#include <cstdint>

// Sleeps while *word holds seen, at most timeout_us microseconds; a wake, a word that
// no longer holds seen, or a signal ends the sleep earlier. The caller reads the word
// again afterwards: returning says nothing about its value.
void WaitOnWord(const std::atomic<int32_t>* word, int32_t seen, uint32_t timeout_us);

// Wakes every thread sleeping on word in WaitOnWord or WaitOnWordBits.
void WakeWord(const std::atomic<int32_t>* word);

// WaitOnWord for one kind of change: only a WakeWord, or a WakeWordBits whose bits
// share one with `bits`, ends the sleep early (bits is not 0).
void WaitOnWordBits(const std::atomic<int32_t>* word, int32_t seen, uint32_t bits, uint32_t timeout_us);

// Wakes the threads sleeping on word in WaitOnWordBits with one of these bits (and those
// in WaitOnWord); the number of threads woken.
int32_t WakeWordBits(const std::atomic<int32_t>* word, uint32_t bits);
