/*
 * Passes the decoder's requests to the accelerator and remembers which buffers are out. Configure
 * supplies the accelerator first; before that, frame, buffer and Execute calls return E_FAIL.
 * GetBuffer picks a free buffer and notes its index in index_ and its bit in held_; Execute looks
 * the noted indexes up for its descriptions, and the release calls hand a buffer back and clear
 * its bit. Only GetBufferLocked takes lock_; the other paths rely on their callers for order.
 */
#include "dxva/dxva1_access.h"

#include <cstring>

#include "platform/sleep.h"

Dxva1Access::Dxva1Access() {
    for (uint32_t& i : index_) i = 0xFFFFFFFFu;  // the first request of a type tries index 0
}

void Dxva1Access::Configure(IAMVideoAccelerator* accelerator, const AMVACompBufferInfo* info, uint32_t count,
                            const std::atomic<uint32_t>* stop) {
    accelerator_ = accelerator;
    info_ = info;
    // Without a table the count is 0, so the range checks in GetBuffer and BytesToAllocate turn a
    // type down before info_ is read.
    info_count_ = info ? count : 0;
    stop_ = stop;
}

HRESULT Dxva1Access::BeginFrame(uint32_t surface) {
    if (!accelerator_) return E_FAIL;
    uint16_t index = uint16_t(surface);
    AMVABeginFrameInfo info{};
    info.dwDestSurfaceIndex = surface;
    info.pInputData = &index;
    info.dwSizeInputData = 2;
    HRESULT hr = AcceleratorCall([&] { return accelerator_->BeginFrame(&info); });
    for (uint32_t n = 0; hr == E_PENDING && n < kAcceleratorPolls; ++n) {
        Sleep(1);
        hr = AcceleratorCall([&] { return accelerator_->BeginFrame(&info); });
    }
    return hr;
}

HRESULT Dxva1Access::EndFrame(uint32_t surface) {
    if (!accelerator_) return E_FAIL;
    uint16_t index = uint16_t(surface);
    AMVAEndFrameInfo info{};
    info.dwSizeMiscData = 2;
    info.pMiscData = &index;
    return AcceleratorCall([&] { return accelerator_->EndFrame(&info); });
}

uint32_t Dxva1Access::BytesToAllocate(uint32_t type) const {
    return type < info_count_ ? info_[type].dwBytesToAllocate : 0;
}

// Without an accelerator the answer is S_OK, not E_FAIL, so a caller waiting for a surface has
// nothing to wait for.
HRESULT Dxva1Access::QueryRenderStatus(uint32_t surface) const {
    if (!accelerator_) return S_OK;
    return AcceleratorCall([&] { return accelerator_->QueryRenderStatus(0xFFFFFFFFu, surface, 0); });
}

HRESULT Dxva1Access::GetBuffer(void** buffer, uint32_t type, bool query, int32_t* stride) {
    if (!accelerator_ || type >= kDxva1BufferTypes || type >= info_count_) return E_FAIL;
    const uint32_t n = info_[type].dwNumCompBuffers;
    // After the index obtained last; the first request of a type begins at 0.
    const uint64_t last = index_[type] == 0xFFFFFFFFu ? uint64_t(n) - 1 : index_[type];
    for (uint32_t pass = 0; pass < kAcceleratorPolls; ++pass) {
        for (uint32_t k = 1; k <= n; ++k) {
            // With n = 4 and last = 2 the order is 3, 0, 1, 2; a fresh type has last = 3 and
            // starts at 0. With n = 0 the loop body, and so the division, is not reached.
            const uint32_t i = uint32_t((last + k) % n);
            if (Held(type, i)) continue;
            if (query && AcceleratorCall([&] { return accelerator_->QueryRenderStatus(type, i, 0); }) != S_OK) continue;
            void* p = nullptr;
            int32_t s = 0;
            if (AcceleratorCall([&] { return accelerator_->GetBuffer(type, i, 0, &p, &s); }) == S_OK && p) {
                // Set on success alone: after a failed request index_ still names the buffer
                // obtained before.
                index_[type] = i;
                MarkHeld(type, i, true);
                *buffer = p;
                if (stride) *stride = s;
                return S_OK;
            }
        }
        Sleep(1);
        if (stop_ && stop_->load()) break;
    }
    return E_FAIL;
}

// Reading index_ under the same lock as the request keeps a second locked request from replacing
// the index in between.
HRESULT Dxva1Access::GetBufferLocked(void** buffer, uint32_t type, uint32_t* index) {
    CriticalSectionLock lock(lock_);
    const HRESULT hr = GetBuffer(buffer, type, true);
    if (hr == S_OK && index) *index = index_[type];
    return hr;
}

void Dxva1Access::MarkHeld(uint32_t type, uint32_t index, bool held) {
    // The mask has 64 bits, and a shift by 64 or more would be undefined. For buffers beyond it
    // GetBuffer goes by the accelerator's answers alone.
    if (type >= kDxva1BufferTypes || index >= 64) return;
    if (held)
        held_[type].fetch_or(uint64_t(1) << index);
    else
        held_[type].fetch_and(~(uint64_t(1) << index));
}

bool Dxva1Access::Held(uint32_t type, uint32_t index) const {
    return type < kDxva1BufferTypes && index < 64 && (held_[type].load() >> index & 1) != 0;
}

HRESULT Dxva1Access::ReleaseBuffer(uint32_t type) {
    if (!accelerator_ || type >= kDxva1BufferTypes) return E_FAIL;
    const uint32_t index = index_[type];
    const HRESULT hr = AcceleratorCall([&] { return accelerator_->ReleaseBuffer(type, index); });
    MarkHeld(type, index, false);  // only once the accelerator has it back
    return hr;
}

HRESULT Dxva1Access::ReleaseBufferIdx(uint32_t type, uint32_t index) {
    if (!accelerator_) return E_FAIL;
    const HRESULT hr = AcceleratorCall([&] { return accelerator_->ReleaseBuffer(type, index); });
    MarkHeld(type, index, false);  // only once the accelerator has it back
    return hr;
}

HRESULT Dxva1Access::Execute(DXVA_BufferDescription* d, uint32_t count) {
    if (count > kDxva1BufferTypes) return E_FAIL;
    uint32_t indexes[kDxva1BufferTypes];
    for (uint32_t i = 0; i < count; ++i) indexes[i] = buffer_index(d[i].dwTypeIndex);
    return ExecuteIdx(d, indexes, count);
}

HRESULT Dxva1Access::ExecuteIdx(DXVA_BufferDescription* d, const uint32_t* indexes, uint32_t count) {
    if (!accelerator_ || count > kDxva1BufferTypes) return E_FAIL;
    AMVABUFFERINFO info[kDxva1BufferTypes] = {};
    for (uint32_t i = 0; i < count; ++i) {
        // The index goes both into the caller's description, which is passed as input data, and
        // into the parallel AMVABUFFERINFO list that names the buffers used.
        d[i].dwBufferIndex = indexes[i];
        info[i] = {d[i].dwTypeIndex, d[i].dwBufferIndex, d[i].dwDataOffset, d[i].dwDataSize};
    }
    uint32_t output = 0;
    const uint32_t bytes = uint32_t(count * sizeof(DXVA_BufferDescription));
    return AcceleratorCall([&] {
        return accelerator_->Execute(DXVA_PICTURE_DECODING_FUNCTION, d, bytes, &output, sizeof(output), count, info);
    });
}
