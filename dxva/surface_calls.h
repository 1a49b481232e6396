// The surface calls the host makes through the front end, one routine for both decoder
// classes: each runs under the decoder's frame-manager lock, since the decoder's own
// threads change the same surface flags.
#pragma once

#include <cstdint>

#include "dxva/frame_manager.h"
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
