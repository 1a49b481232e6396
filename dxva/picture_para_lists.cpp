// The reference lists of each slice of a queued picture, built on its worker over the
// references marked before the picture's group, and what a test sees of them.
#include "dxva/accel_slice_lists.h"
#include "dxva/picture_para_decoder.h"

// Works in the worker's own context: the lists go to c.lists, then to the slice's record and the
// observer. A nonzero result does not stop those steps, it only keeps the distance scales from
// being filled.
int32_t CH264DXVAPictureParaDecoder::BuildSliceLists(uint32_t worker, const QueuedPicture& q, uint32_t slice) {
    PictureContext& c = contexts_[worker];
    const SliceHeaderSyntax& h = c.header;
    {
        // Only the filling of this worker's view needs the shared frame manager, so the lock is
        // released before the lists are built.
        CriticalSectionLock lock(fm_lock_);
        FillRefView(m_FrmMgr, 0, q.DOC, &c.ref_view);
    }
    RefCurrentPicture current{};
    current.structure = q.structure;
    current.frame_num = q.frame_num;
    current.MaxFrameNum = MaxFrameNum;
    current.PicOrderCnt = q.structure == 1 ? q.poc.top : q.structure == 2 ? q.poc.bottom
                                                                          : q.poc.own;
    current.DOC = q.DOC;
    const int32_t result = BuildAccelSliceLists(c.ref_view, current, h, active_sps_->num_ref_frames, true, q.idr != 0,
                                                false, nullptr, &c.lists);
    // A slice number without a record still gets its lists built and observed, but nothing is
    // stored for it.
    if (slice < c.slice_count) {
        AccelSliceHeaderRecord& record = c.slice_records[slice];
        CopySliceLists(c.lists, record.num_ref_idx_active, false, &record);
    }
    // Every B slice with temporal direct prediction: this class always sends macroblocks.
    const bool temporal_direct =
        result == 0 && h.slice_type_kind == kSliceTypeB && !h.direct_spatial_mv_pred_flag;
    if (temporal_direct) {
        const int32_t counts[3] = {current.PicOrderCnt, q.poc.top, q.poc.bottom};
        // A field picture of an MBAFF sequence has no macroblock pairs, so the structure must be 0
        // as well.
        const bool mbaff = active_sps_->mb_adaptive_frame_field_flag && q.structure == 0;
        FillSliceDistScale(c.lists, counts, mbaff, c.dist_scale_factor);
    }
    if (slice_observer_) {
        SliceSeen s;
        s.doc = q.DOC;
        s.slice_number = slice;
        s.structure = q.structure;
        s.frame_num = q.frame_num;
        s.top_poc = q.poc.top;
        s.bottom_poc = q.poc.bottom;
        // A single field takes the other parity's count from the surface record, where POC[1] is
        // top and POC[2] bottom.
        if (c.current && q.structure == 1) s.bottom_poc = c.current->POC[2];
        if (c.current && q.structure == 2) s.top_poc = c.current->POC[1];
        s.sps = *active_sps_;
        s.pps = *c.active_pps;
        const uint32_t kind = h.slice_type_kind;
        s.num_ref_idx_active[0] = kind == kSliceTypeI || kind == kSliceTypeSI ? 0 : h.num_ref_idx_active[0];
        s.num_ref_idx_active[1] = kind == kSliceTypeB ? h.num_ref_idx_active[1] : 0;
        // Without temporal prediction the table may still hold an earlier slice's scales, so null
        // is passed instead.
        SeeSliceLists(c.lists, c.ref_view, temporal_direct ? c.dist_scale_factor : nullptr, &s);
        slice_observer_(s);
    }
    return result;
}
