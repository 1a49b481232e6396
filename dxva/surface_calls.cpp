#include "dxva/surface_calls.h"

#include <cstdio>

#include "common/guard.h"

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
    d.frames->SetOutputDelay(mode == 1 ? d.delay_mode1 : mode == 2 ? d.delay_mode2 : d.delay_other);
}
