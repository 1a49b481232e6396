// A picture the accelerator failed on (a failed Execute, or a frame it could not begin or
// fill): not shown, named in the trace log, and when it is a reference picture the
// references are hidden too, as pictures predicted from it would be wrong.
#pragma once

#include <cstdint>

#include "dxva/frame_manager.h"
#include "platform/critical_section.h"
#include "platform/hresult.h"

// line: a format with the DOC and the answer; crash_line: logged when the frame manager
// faults while the references are hidden.
void HideFailedPicture(FrameManager& fm, CriticalSection& fm_lock, SurfaceRecord* record, int32_t doc, bool reference,
                       HRESULT hr, const char* line, const char* crash_line);
