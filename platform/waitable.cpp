#include "platform/waitable.h"

#include <algorithm>
#include <chrono>

namespace {

// One waiting thread. Signalling sets `woken` under the node's own mutex, so a wake
// between the thread's check and its sleep is not lost. Lock order: object mutexes
// (in address order), then a node's mutex.
struct WaitNode {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

}  // namespace

// The node's entry in one object's list of waiters.
struct WaitLink {
    WaitNode* node = nullptr;
    WaitLink* next = nullptr;
    WaitLink* prev = nullptr;
};

void WaitableObject::WakeWaitersLocked() {
    for (WaitLink* l = waiters_; l; l = l->next) {
        WaitNode* n = l->node;
        std::lock_guard<std::mutex> g(n->mutex);
        n->woken = true;
        n->cv.notify_one();
    }
}

uint32_t WaitForSingleObject(WaitableObject* object, uint32_t timeout_ms) {
    return WaitForMultipleObjects(1, &object, false, timeout_ms);
}

uint32_t WaitForMultipleObjects(uint32_t count, WaitableObject* const* objects, bool wait_all,
                                uint32_t timeout_ms) {
    if (count == 0 || count > 64 || !objects) return kWaitFailed;
    for (uint32_t i = 0; i < count; ++i)
        if (!objects[i]) return kWaitFailed;

    // Lock every distinct object in address order, so two multi-waits never deadlock.
    WaitableObject* order[64];
    std::copy(objects, objects + count, order);
    std::sort(order, order + count);
    uint32_t distinct = uint32_t(std::unique(order, order + count) - order);
    auto lock_all = [&] {
        for (uint32_t i = 0; i < distinct; ++i) order[i]->mutex_.lock();
    };
    auto unlock_all = [&] {
        for (uint32_t i = distinct; i-- > 0;) order[i]->mutex_.unlock();
    };

    const bool forever = timeout_ms == kInfinite;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    WaitNode node;
    WaitLink links[64];
    for (uint32_t i = 0; i < distinct; ++i) links[i].node = &node;

    for (;;) {
        lock_all();
        uint32_t answer = kWaitTimeout;
        if (wait_all) {
            bool all = true;
            for (uint32_t i = 0; i < distinct && all; ++i) all = order[i]->IsSignalledLocked();
            if (all) {
                for (uint32_t i = 0; i < distinct; ++i) order[i]->ConsumeLocked();
                answer = kWaitObject0;
            }
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                if (objects[i]->IsSignalledLocked()) {
                    objects[i]->ConsumeLocked();
                    answer = kWaitObject0 + i;
                    break;
                }
            }
        }
        if (answer != kWaitTimeout || (!forever && std::chrono::steady_clock::now() >= deadline)) {
            unlock_all();
            return answer;
        }
        // Not yet: join every object's waiter list, sleep until one of them changes.
        {
            std::lock_guard<std::mutex> g(node.mutex);
            node.woken = false;
        }
        for (uint32_t i = 0; i < distinct; ++i) {
            WaitLink& l = links[i];
            l.prev = nullptr;
            l.next = order[i]->waiters_;
            if (l.next) l.next->prev = &l;
            order[i]->waiters_ = &l;
        }
        unlock_all();
        {
            std::unique_lock<std::mutex> g(node.mutex);
            if (forever)
                node.cv.wait(g, [&] { return node.woken; });
            else
                node.cv.wait_until(g, deadline, [&] { return node.woken; });
        }
        lock_all();
        for (uint32_t i = 0; i < distinct; ++i) {
            WaitLink& l = links[i];
            if (l.prev)
                l.prev->next = l.next;
            else
                order[i]->waiters_ = l.next;
            if (l.next) l.next->prev = l.prev;
        }
        unlock_all();
    }
}
