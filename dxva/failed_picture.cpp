/*
 * Sets kSurfNotShown on the failed record, logs outside the lock, then for a reference picture
 * takes the lock again and has DisableDisplayBuffer hide the base view's references.
 */
#include "dxva/failed_picture.h"

#include "common/guard.h"
#include "common/trace_log.h"
#include "dxva/surface_record.h"

void HideFailedPicture(FrameManager& fm, CriticalSection& fm_lock, SurfaceRecord* record, int32_t doc, bool reference,
                       HRESULT hr, const char* line, const char* crash_line) {
    {
        CriticalSectionLock lock(fm_lock);
        record->flags |= kSurfNotShown;
    }
    TraceLog(4, line, doc, uint32_t(hr));
    if (!reference) return;
    CriticalSectionLock lock(fm_lock);
    Guarded(crash_line, [&] { fm.DisableDisplayBuffer(); });
}
