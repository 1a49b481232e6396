// The frame manager's records as the shared list building and marking see them: one
// frame of the view per record of a view that holds a reference, and the way back from
// a list position to its record. The accelerated decoders' own list rules are the
// policy values below.
#pragma once

#include <cstdint>

#include "dxva/surface_record.h"
#include "h264/ref_pic_lists.h"
#include "h264/ref_pic_view.h"

class FrameManager;

struct AccelRefView {
    RefPicFrame frames[kMaxRefViewFrames];
    SurfaceRecord* records[kMaxRefViewFrames];
    uint32_t count = 0;
    RefPicView view() { return {frames, count}; }
};

// A record as a frame of the view (its marks, numbers and counts).
RefPicFrame ViewFrameOf(const SurfaceRecord& r, uint32_t id);

// The records of the view that hold a reference mark, the frames a gap in frame_num
// inferred among them; with below_doc only those decoded before the picture with that DOC.
void FillRefView(const FrameManager& fm, uint32_t view, int32_t below_doc, AccelRefView* out);

// The list rules of the accelerated decoders: an initial list keeps num_ref_frames
// frames (twice as many fields); a short-term frame with the current order count
// follows it; list 1's first two change places when its first entry is list 0's; a
// modification that names no picture, or a long-term one on a full list, fails the
// list; long-term operations look among the list's entries; the picture-parallel
// decoder takes only pictures decoded before the picture.
RefListPolicy AccelListPolicy(uint32_t num_ref_frames, bool picture_parallel);

// A list position as its record (null: empty; the base view's picture for the
// inter-view entry) and its structure byte.
SurfaceRecord* RecordOf(const AccelRefView& v, RefListEntry e, SurfaceRecord* base_view, uint8_t* structure);
