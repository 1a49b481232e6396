/*
 * Builds a slice's reference lists and hands them to their users. BuildAccelSliceLists must run
 * first: it initialises the lists, appends the inter-view picture, applies the modifications and
 * resolves each position to a record and structure. CopySliceLists, FillSliceDistScale and
 * SeeSliceLists then read that result without changing it. The AccelRefView given to SeeSliceLists
 * supplies the references noted beside the lists.
 */
#include "dxva/accel_slice_lists.h"

#include <algorithm>
#include <iterator>

#include "dxva/accel_slice_header.h"
#include "dxva/surface_record.h"

// The output is filled even when a modification fails, so the result has to be checked before the
// lists are used. Slices without lists, and IDR slices without inter-view prediction, get zero
// lengths and null pictures.
int32_t BuildAccelSliceLists(AccelRefView& v, const RefCurrentPicture& current, const SliceHeaderSyntax& h,
                             uint32_t num_ref_frames, bool picture_parallel, bool idr, bool second_view,
                             SurfaceRecord* base_view, AccelSliceLists* out, const uint32_t* inter_view_refs) {
    const uint32_t kind = h.slice_type_kind;
    const uint32_t n_lists = kind == kSliceTypeB ? 2 : kind == kSliceTypeI || kind == kSliceTypeSI ? 0
                                                                                                   : 1;
    RefPicLists lists{};
    int32_t result = 0;
    // An IDR picture of a second view still predicts from its base view.
    const bool inter_view = second_view && base_view && inter_view_refs;
    if (n_lists && (!idr || inter_view)) {
        const RefListPolicy policy = AccelListPolicy(num_ref_frames, picture_parallel);
        if (idr) {
            // InitRefPicLists does not run for an IDR picture, so the positions are marked empty
            // here before the inter-view entry is added.
            std::fill(&lists.entry[0][0], &lists.entry[0][0] + 2 * kRefListLength, kEmptyRefEntry);
        } else {
            InitRefPicLists(v.view(), current, kind == kSliceTypeB, policy, &lists);
        }
        // The inter-view picture goes behind the initial entries and before any modification, if
        // the active count leaves room. With one entry and two active it takes position 1; with
        // one active it is left out. A positive count adds a single entry, however large it is.
        for (uint32_t x = 0; inter_view && x < n_lists; ++x)
            if (inter_view_refs[x] > 0 && lists.count[x] < h.num_ref_idx_active[x] && lists.count[x] < kRefListLength)
                lists.entry[x][lists.count[x]++] = {kInterViewRef, uint8_t(current.structure), 0};
        for (uint32_t x = 0; x < n_lists && result == 0; ++x) {
            const RefPicListModification& m = h.modification[x];
            if (!m.ref_pic_list_modification_flag) continue;
            // One element more than the operation limit leaves room for the terminator; m.count
            // must not exceed kMaxSliceListOps.
            uint32_t idc[kMaxSliceListOps + 1], value[kMaxSliceListOps + 1];
            for (uint32_t i = 0; i < m.count; ++i) {
                const RefPicListModificationOp& op = m.ops[i];
                idc[i] = op.modification_of_pic_nums_idc;
                value[i] = idc[i] == 2 ? op.long_term_pic_num : idc[i] >= 4 ? op.abs_diff_view_idx_minus1
                                                                            : op.abs_diff_pic_num_minus1;
            }
            // Idc 3 ends the operations, and its value is unused.
            idc[m.count] = 3;
            value[m.count] = 0;
            if (ModifyRefPicList(v.view(), current, policy, lists.entry[x], h.num_ref_idx_active[x], idc, value,
                                 second_view) != 0) {
                result = kHdrModification;
            } else {
                // A modification can fill positions past the initial length, so the list grows to
                // the active count. From 2 entries and 4 active it becomes 4, and positions left
                // empty resolve to null.
                lists.count[x] = std::max(lists.count[x], h.num_ref_idx_active[x]);
            }
        }
    }
    for (uint32_t x = 0; x < 2; ++x) {
        const uint32_t n = x < n_lists ? std::min(lists.count[x], kMaxListEntries) : 0;
        out->length[x] = n;
        for (uint32_t j = 0; j < kMaxListEntries; ++j) {
            uint8_t structure = 0;
            out->pictures[x][j] = j < n ? RecordOf(v, lists.entry[x][j], base_view, &structure) : nullptr;
            // RecordOf reports a structure for empty entries too; it is cleared here so that a
            // null picture has structure 0.
            out->structures[x][j] = out->pictures[x][j] ? structure : 0;
        }
    }
    return result;
}

void CopySliceLists(const AccelSliceLists& lists, const uint32_t num_ref_idx_active[2], bool pad_short_lists,
                    AccelSliceHeaderRecord* record) {
    for (uint32_t x = 0; x < 2; ++x) {
        const uint32_t n = lists.length[x];
        record->list_length[x] = n;
        std::copy(std::begin(lists.pictures[x]), std::end(lists.pictures[x]), record->ref_pictures[x]);
        std::copy(std::begin(lists.structures[x]), std::end(lists.structures[x]), record->ref_structure[x]);
        // Padding repeats the last entry, so it needs at least one. With n = 2 and 5 active,
        // positions 2 to 4 copy position 1 and the length becomes 5.
        if (pad_short_lists && n > 0 && n < num_ref_idx_active[x]) {
            const uint32_t active = std::min(num_ref_idx_active[x], kMaxListEntries);
            for (uint32_t j = n; j < active; ++j) {
                record->ref_pictures[x][j] = record->ref_pictures[x][j - 1];
                record->ref_structure[x][j] = record->ref_structure[x][j - 1];
            }
            record->list_length[x] = active;
        }
    }
}

void FillSliceDistScale(const AccelSliceLists& lists, const int32_t counts[3], bool mbaff,
                        int32_t table[kDistScaleEntries]) {
    const DistScaleLists dl{{lists.pictures[0], lists.pictures[1]},
                            {lists.structures[0], lists.structures[1]},
                            {lists.length[0], lists.length[1]}};
    FillDistScaleTable(counts, mbaff, dl, table);
}

SeenRef SeenRefOf(const SurfaceRecord* r, uint32_t structure) {
    // An empty position is kept as an entry with frame_num ~0u, so later entries keep their list
    // index.
    if (!r) return SeenRef{~0u, structure, 0, 0, 0, 0};
    SeenRef e{};
    e.frame_num = uint32_t(std::max({r->FrameNum[0], r->FrameNum[1], r->FrameNum[2], 0}));
    e.structure = structure;
    // A frame takes the lower of its two field order counts: 8 and 9 give 8. A field takes its
    // own.
    e.poc = structure == 0 ? std::min(r->POC[1], r->POC[2]) : r->POC[structure];
    const uint32_t lt = structure == 0 ? kSurfLongFrame : structure == 1 ? kSurfLongTop
                                                                         : kSurfLongBottom;
    e.long_term = (r->flags & lt) ? 1 : 0;
    e.long_term_frame_idx =
        uint32_t(std::max({r->LongTermFrameIdx[0], r->LongTermFrameIdx[1], r->LongTermFrameIdx[2], 0}));
    e.non_existing = r->surface_index == kNoSurface ? 1 : 0;
    return e;
}

// Entries are appended, so s must start with empty lists for each slice.
void SeeSliceLists(const AccelSliceLists& lists, const AccelRefView& v, const int32_t* dist_scale, SliceSeen* s) {
    if (dist_scale) s->dist_scale_factor.assign(dist_scale, dist_scale + kDistScaleEntries);
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t j = 0; j < lists.length[x]; ++j)
            s->lists[x].push_back(SeenRefOf(lists.pictures[x][j], lists.structures[x][j]));
    // The references are noted with slice number 0, one entry per marked field: a frame with both
    // fields marked gives two.
    if (s->slice_number == 0)
        for (uint32_t i = 0; i < v.count; ++i)
            for (uint32_t f = 1; f <= 2; ++f)
                if (v.frames[i].reference & f) s->references.push_back(SeenRefOf(v.records[i], f));
}
