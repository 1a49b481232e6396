// The surface calls the host makes through the front end, one routine for both decoder
// classes: each runs under the decoder's frame-manager lock, since the decoder's own
// threads change the same surface flags.
#pragma once

#include <chrono>
#include <cstdint>

#include "dxva/frame_manager.h"
#include "dxva/hwdec_api.h"
#include "platform/critical_section.h"

// What a decoder class lends the routines.
struct SurfaceCallsOf {
    FrameManager* frames;
    CriticalSection* lock;
    // EndOutputFrame runs inside a crash guard whose line names the index.
    bool guard_end_output;
    // Output delay chosen by HwDec_SetDecodeMode for mode 1, mode 2 and any other mode.
    int32_t delay_mode1;
    int32_t delay_mode2;
    int32_t delay_other;
};

int32_t LockedGetFreeSurface(const SurfaceCallsOf& d, uint32_t* surface);
int32_t LockedReleaseSurface(const SurfaceCallsOf& d, uint32_t surface);
int32_t LockedEndOutputFrame(const SurfaceCallsOf& d, uint32_t surface);
int32_t LockedResetDecodingState(const SurfaceCallsOf& d);
void LockedSetDecodeMode(const SurfaceCallsOf& d, uint32_t mode);

// After a failed attempt to take a surface for the picture with this DOC: false when the
// wait gives up (aborted, or no surface came free within stall_ms of start: a level-3
// line, and the picture goes without a surface); otherwise the host is told that a
// picture waits (event 1 with 1) and the caller tries again after a millisecond.
bool SurfaceWaitGoesOn(std::chrono::steady_clock::time_point start, uint32_t stall_ms, bool abort, int32_t doc,
                       const AcceleratorInitParams& params);
