/*
 * Each Locked routine takes the decoder's lock for its whole body and passes the call to the frame
 * manager, so surface flags are not changed halfway by another thread. SurfaceWaitGoesOn takes no
 * lock and touches no surface: it only decides whether a caller's retry loop continues.
 */
#include "dxva/surface_calls.h"

#include <cstdio>

#include "common/guard.h"
#include "common/trace_log.h"

int32_t LockedGetFreeSurface(const SurfaceCallsOf& d, uint32_t* surface) {
    CriticalSectionLock lock(*d.lock);
    return d.frames->GetFreeSurface(surface);
}

int32_t LockedReleaseSurface(const SurfaceCallsOf& d, uint32_t surface) {
    CriticalSectionLock lock(*d.lock);
    return d.frames->ReleaseSurface(surface);
}

int32_t LockedEndOutputFrame(const SurfaceCallsOf& d, uint32_t surface) {
    CriticalSectionLock lock(*d.lock);
    // Without the guard the frame manager's result is returned; with it the result is discarded
    // and the caller gets 0, even after a crash was caught.
    if (!d.guard_end_output) return d.frames->EndOutputFrame(surface);
    char line[96];
    std::snprintf(line, sizeof(line), " Crash in m_FrmMgr.EndOutputFrame, SurfIdx = %d", int(surface));
    Guarded(line, [&] { d.frames->EndOutputFrame(surface); });
    return 0;
}

int32_t LockedResetDecodingState(const SurfaceCallsOf& d) {
    CriticalSectionLock lock(*d.lock);
    return d.frames->Reset();
}

void LockedSetDecodeMode(const SurfaceCallsOf& d, uint32_t mode) {
    CriticalSectionLock lock(*d.lock);
    d.frames->SetOutputDelay(mode == 1 ? d.delay_mode1 : mode == 2 ? d.delay_mode2
                                                                   : d.delay_other);
}

bool SurfaceWaitGoesOn(std::chrono::steady_clock::time_point start, uint32_t stall_ms, bool abort, int32_t doc,
                       const AcceleratorInitParams& params) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The limit itself gives up: with stall_ms 500, a wait of 499 goes on and 500 ends it.
    if (abort || waited >= int64_t(stall_ms)) {
        TraceLog(3, "[HW] DOC=%d. no surface came free for %lld ms: the picture is dropped", doc, (long long)waited);
        return false;
    }
    if (params.callback) {
        uint32_t one = 1;
        params.callback(params.callback_context, 1, &one);
    }
    return true;
}
