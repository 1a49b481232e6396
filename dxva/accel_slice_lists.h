// The reference lists of one P or B slice as both accelerated decoders build them: the
// initial lists over the frame manager's references, the header's modifications, the
// records and structure bytes the lists name, and the DistScaleFactor table of temporal
// direct prediction. What a test sees of a slice is described here too.
#pragma once

#include <cstdint>
#include <vector>

#include "dxva/accel_ref_view.h"
#include "dxva/dist_scale_table.h"
#include "dxva/slice_header_record.h"
#include "h264/parameter_sets.h"
#include "h264/slice_header.h"

struct SurfaceRecord;

struct AccelSliceLists {
    uint32_t length[2];
    SurfaceRecord* pictures[2][kMaxListEntries];
    uint8_t structures[2][kMaxListEntries];  // 0 frame, 1 top field, 2 bottom field
};

// The lists of the slice whose header is h, over the view v (filled by the caller under
// its frame-manager lock). I slices get empty lists, IDR pictures lists without a picture
// of their own view. 0, or kHdrModification when a modification fails. base_view: the
// record of the base view's picture of the access unit, named by a second view's
// inter-view entry; inter_view_refs: a second view's inter-view reference counts of
// lists 0 and 1 for this picture (anchor or not): a list with a count above 0 and room
// below its active count takes the base view after its own view's pictures.
int32_t BuildAccelSliceLists(AccelRefView& v, const RefCurrentPicture& current, const SliceHeaderSyntax& h,
                             uint32_t num_ref_frames, bool picture_parallel, bool idr, bool second_view,
                             SurfaceRecord* base_view, AccelSliceLists* out,
                             const uint32_t* inter_view_refs = nullptr);

// The slice's final lists into its header record; num_ref_idx_active: of each list the
// slice uses, 0 for the others. pad_short_lists (long slice control of bitstream
// pictures): a short list is sent at its active length, its last entry repeated.
void CopySliceLists(const AccelSliceLists& lists, const uint32_t num_ref_idx_active[2], bool pad_short_lists,
                    AccelSliceHeaderRecord* record);

// The table of a B slice with temporal direct prediction over its lists; counts: the
// PicOrderCnt of the current structure, TopFieldOrderCnt, BottomFieldOrderCnt.
void FillSliceDistScale(const AccelSliceLists& lists, const int32_t counts[3], bool mbaff,
                        int32_t table[kDistScaleEntries]);

// A list entry or reference field as a test compares it with the software road's.
struct SeenRef {
    uint32_t frame_num;
    uint32_t structure;  // 0 frame, 1 top field, 2 bottom field
    int32_t poc;         // of the structure
    uint32_t long_term;
    uint32_t long_term_frame_idx;
    uint32_t non_existing;  // inferred for a gap in frame_num
};
SeenRef SeenRefOf(const SurfaceRecord* r, uint32_t structure);

// Every slice as its lists were built: its picture, sets and counts, its lists and,
// for a picture's first slice, the reference marks of every field at its start.
struct SliceSeen {
    int32_t doc;
    uint32_t slice_number, structure, frame_num;
    int32_t top_poc, bottom_poc;
    SpsRecord sps;
    PpsRecord pps;
    uint32_t num_ref_idx_active[2];
    std::vector<SeenRef> lists[2];
    std::vector<SeenRef> sent[2];  // as long slice control sends them
    std::vector<SeenRef> references;
    std::vector<int32_t> dist_scale_factor;  // when filled: all kDistScaleEntries
};
// The lists, the references of v (first slices only) and the table (when filled) into s.
void SeeSliceLists(const AccelSliceLists& lists, const AccelRefView& v, const int32_t* dist_scale, SliceSeen* s);
