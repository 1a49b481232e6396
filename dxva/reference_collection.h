// The reference pictures a picture's parameters describe: every record of the picture's
// view with a reference bit, in record order, and for a second view the base view of the
// same access unit after them. RefFrameList holds 16: when more are marked (a damaged
// stream's marking), the oldest short-term picture gives way; the base view always stays.
#pragma once

#include <cstdint>

#include "dxva/frame_manager.h"
#include "dxva/pic_params.h"

constexpr uint32_t kPositionTableSize = 128;  // one byte per surface index

struct ReferenceCollection {
    SurfaceRecord* refs[kMaxCollectedRefs] = {};
    uint32_t count = 0;
    uint8_t positions[kPositionTableSize] = {};  // RefFrameList position by surface index
};

// base_view: the base-view record of the access unit when the picture is a second view,
// else null.
void CollectReferences(const FrameManager& fm, uint32_t view, SurfaceRecord* base_view, ReferenceCollection* out);
