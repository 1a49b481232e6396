// The decoder's calls to a DXVA1 accelerator (IAMVideoAccelerator): frames, buffer
// requests that poll for a free buffer of a type, releases and Execute. The index of the
// buffer obtained last of each type is shared by every call, so a request, its Execute
// and its release are one step that no other request of the same type may split.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/critical_section.h"
#include "platform/dxva1_accelerator.h"

constexpr uint32_t kDxva1BufferTypes = 19;
// Passes of a buffer request (1 ms apart) and E_PENDING answers of BeginFrame before
// the call counts as failed.
constexpr uint32_t kAcceleratorPolls = 1000;

// An accelerator call that throws counts as a failed one.
template <class Call>
HRESULT AcceleratorCall(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

class Dxva1Access {
public:
    Dxva1Access();
    // info: count records of AMVACompBufferInfo, one per buffer type; stop ends the polls.
    void Configure(IAMVideoAccelerator* accelerator, const AMVACompBufferInfo* info, uint32_t count,
                   const std::atomic<uint32_t>* stop);

    // E_PENDING is retried every 1 ms, at most kAcceleratorPolls times.
    HRESULT BeginFrame(uint32_t surface);
    HRESULT EndFrame(uint32_t surface);
    // 0 and *buffer, or E_FAIL when no buffer of the type came free within the passes (at
    // once when the stop flag is set). query: ask QueryRenderStatus first.
    HRESULT GetBuffer(void** buffer, uint32_t type, bool query, int32_t* stride = nullptr);
    HRESULT GetBufferLocked(void** buffer, uint32_t type, uint32_t* index);
    HRESULT ReleaseBuffer(uint32_t type);
    HRESULT ReleaseBufferIdx(uint32_t type, uint32_t index);
    // dwBufferIndex of each description := the index obtained last of its type.
    HRESULT Execute(DXVA_BufferDescription* descriptions, uint32_t count);
    // The same with the buffer index of description i from indexes[i].
    HRESULT ExecuteIdx(DXVA_BufferDescription* descriptions, const uint32_t* indexes, uint32_t count);
    // Bytes each buffer of the type holds (0 for an unknown type).
    uint32_t BytesToAllocate(uint32_t type) const;
    HRESULT QueryRenderStatus(uint32_t surface) const;
    uint32_t buffer_index(uint32_t type) const { return type < kDxva1BufferTypes ? index_[type] : ~0u; }

private:
    IAMVideoAccelerator* accelerator_ = nullptr;
    const AMVACompBufferInfo* info_ = nullptr;
    uint32_t info_count_ = 0;
    const std::atomic<uint32_t>* stop_ = nullptr;
    void MarkHeld(uint32_t type, uint32_t index, bool held);
    bool Held(uint32_t type, uint32_t index) const;

    uint32_t index_[kDxva1BufferTypes];
    // The buffers of each type obtained and not yet released (indexes below 64): a
    // request passes them by, as the macroblock sets hold several of a type at once.
    std::atomic<uint64_t> held_[kDxva1BufferTypes] = {};
    CriticalSection lock_;
};
