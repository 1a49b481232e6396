// The reference lists of each slice of the open picture, built over the frame manager's
// records with the shared list rules and the accelerated decoders' policy, and what a
// test sees of them.
#include <algorithm>

#include "common/trace_log.h"
#include "dxva/accel_slice_lists.h"
#include "dxva/slice_para_decoder.h"

int32_t CH264DXVASliceParaDecoder::BuildSliceLists(uint32_t worker) {
    SliceContext& ctx = contexts_[worker];
    const SliceHeaderSyntax& h = ctx.header;
    AccelSliceHeaderRecord& record = SliceRecord(ctx.slice_number);
    SurfaceRecord* cur = picture_.current;
    const uint32_t kind = h.slice_type_kind;
    AccelRefView& v = ref_view_;
    {
        CriticalSectionLock lock(fm_lock_);
        FillRefView(m_FrmMgr, picture_.view, INT32_MAX, &v);
    }
    RefCurrentPicture current{};
    current.structure = picture_.structure;
    current.frame_num = picture_.frame_num;
    current.MaxFrameNum = MaxFrameNum;
    current.PicOrderCnt = picture_.structure == 1 ? poc_counts_.top : picture_.structure == 2 ? poc_counts_.bottom
                                                                                              : poc_counts_.own;
    current.DOC = picture_.doc;
    AccelSliceLists& lists = ctx.lists;
    // The inter-view counts of view 1 for the picture's anchor_pic_flag. DXVA1 is given no
    // inter-view reference (the picture start collects none), so its lists name none.
    const uint32_t* inter_view_refs = picture_.inter_view_refs;
    const bool inter_view = (params_.mode & kAccelModeDxva1) == 0;
    const int32_t result = BuildAccelSliceLists(v, current, h, active_sps_->num_ref_frames, false, ctx.idr != 0,
                                                picture_.view == 1, cur ? cur->other_view : nullptr, &lists,
                                                inter_view ? inter_view_refs : nullptr);
    if (result != 0) {
        CriticalSectionLock lock(fm_lock_);
        if (cur) {
            cur->flags |= kSurfNotShown;
            if (ConfigBitstreamRaw != 0) cur->flags |= kSurfModificationFailed;
        }
        TraceLog(4, "[HW] DOC=%d. Skipped: ReorderRefList() failed, hr = 0x%x.", picture_.doc, uint32_t(result));
    }
    const uint32_t n_lists = kind == kSliceTypeB ? 2 : kind == kSliceTypeI || kind == kSliceTypeSI ? 0
                                                                                                   : 1;
    for (uint32_t x = 0; x < 2; ++x) ctx.num_ref_idx_active[x] = x < n_lists ? h.num_ref_idx_active[x] : 0;
    // Long slice control sends a short list at its active length, its last entry repeated.
    CopySliceLists(lists, ctx.num_ref_idx_active, ConfigBitstreamRaw == 1, &record);
    // Temporal direct prediction on the host reads a scale per list-0 entry.
    const bool temporal_direct =
        result == 0 && kind == kSliceTypeB && !h.direct_spatial_mv_pred_flag && ConfigBitstreamRaw == 0;
    if (temporal_direct) {
        const int32_t counts[3] = {current.PicOrderCnt, poc_counts_.top, poc_counts_.bottom};
        FillSliceDistScale(lists, counts, (ctx.slice_flags & kSliceFlagMbaff) != 0, ctx.dist_scale_factor);
    }
    if (slice_observer_) ObserveSlice(ctx, record, v, temporal_direct);
    return result;
}

void CH264DXVASliceParaDecoder::ObserveSlice(const SliceContext& ctx, const AccelSliceHeaderRecord& record,
                                             const AccelRefView& v, bool dist_scale_filled) {
    SliceSeen s;
    s.doc = picture_.doc;
    s.slice_number = ctx.slice_number;
    s.structure = picture_.structure;
    s.frame_num = picture_.frame_num;
    s.top_poc = poc_counts_.top;
    s.bottom_poc = poc_counts_.bottom;
    if (picture_.structure == 1) s.bottom_poc = picture_.current ? picture_.current->POC[2] : 0;
    if (picture_.structure == 2) s.top_poc = picture_.current ? picture_.current->POC[1] : 0;
    s.sps = *active_sps_;
    s.pps = *active_pps_;
    for (uint32_t x = 0; x < 2; ++x) {
        s.num_ref_idx_active[x] = ctx.num_ref_idx_active[x];
        for (uint32_t j = 0; j < record.list_length[x]; ++j)
            s.sent[x].push_back(SeenRefOf(record.ref_pictures[x][j], record.ref_structure[x][j]));
    }
    SeeSliceLists(ctx.lists, v, dist_scale_filled ? ctx.dist_scale_factor : nullptr, &s);
    slice_observer_(s);
}
