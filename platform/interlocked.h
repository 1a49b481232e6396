// Interlocked counters: sequentially consistent read-modify-write on std::atomic, each
// answering the new value (Exchange and CompareExchange the old one).
#pragma once

#include <atomic>
#include <cstdint>

inline int32_t InterlockedIncrement(std::atomic<int32_t>* v) { return v->fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(std::atomic<int32_t>* v) { return v->fetch_sub(1) - 1; }
inline int32_t InterlockedExchange(std::atomic<int32_t>* v, int32_t value) {
    return v->exchange(value);
}
inline int32_t InterlockedCompareExchange(std::atomic<int32_t>* v, int32_t value,
                                          int32_t comparand) {
    v->compare_exchange_strong(comparand, value);
    return comparand;
}
