// The picture-parallel decoder's groups: the queued pictures are parsed at once, one
// per worker, while the host's thread waits; then they are completed in decode order.
#include <new>
#include <utility>

#include "dxva/accel_slice_header.h"

#include "common/trace_log.h"
#include "dxva/picture_para_decoder.h"
#include "h264/slice_start.h"

void CH264DXVAPictureParaDecoder::FlushPictures() {
    DispatchPictures();
    if (queued_count_) DispatchPictures();
}

void CH264DXVAPictureParaDecoder::DispatchPictures() {
    CriticalSectionLock dispatch(dispatch_lock_);
    m_decoding_error = 0;
    if (queued_count_ == 0) return;
    uint32_t order[kWorkers], n = 0;
    for (uint32_t i = 0; i < kWorkers; ++i)
        if (queued_[i].slice_count) order[n++] = i;
    // Decode order: at most three, by insertion.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && queued_[order[j]].DOC < queued_[order[j - 1]].DOC; --j)
            std::swap(order[j], order[j - 1]);
    ++groups_;
    // The group's surfaces are taken here, in decode order, so that the two fields of a
    // frame decoded in one group share their record.
    for (uint32_t w = 0; w < n; ++w) {
        const QueuedPicture& q = queued_[order[w]];
        PictureContext& c = contexts_[w];
        assignment_[w] = order[w];
        c.structure = q.structure;
        c.DOC = q.DOC;
        c.current = nullptr;
        SurfaceRecord* r = nullptr;
        if (!WaitForSurface(&r, uint8_t(q.structure), q.DOC)) continue;
        // Without tables the picture's slices fail and it completes as not shown.
        if (!PrepareHostMbTables(r)) TraceLog(3, "[HW] DOC=%d. Not decoded: no memory for its macroblock tables.", q.DOC);
        CriticalSectionLock lock(fm_lock_);
        SetPictureOrderCounts(r, q.structure, q.poc, active_sps_ ? active_sps_->frame_mbs_only_flag : 1);
        r->flags &= ~uint32_t(kSurfNotShown);
        r->FrameNum[q.structure] = int32_t(q.frame_num);
        if (r->time == -1) r->time = q.slices[0].time;
        c.current = r;
        // The references of every picture of the group are those marked before it.
        CollectReferences(m_FrmMgr, 0, nullptr, &c.refs);
    }
    for (uint32_t w = 0; w < n; ++w) contexts_[w].submission = PictureContext::Submission::kNone;
    for (uint32_t w = 0; w < n; ++w) start_events_[w]->Set();
    for (uint32_t w = 0; w < n; ++w) WaitForSingleObject(done_events_[w].get(), kInfinite);
    if (Dxva2Macroblocks()) {
        // The group is sent before it is completed: a picture the accelerator failed on
        // is hidden before its marking, and the workers' tables the submission reads are
        // not rewritten by the next group while it reads them.
        handed_over_ = n;
        go_->Set();
        WaitForSingleObject(idle_.get(), kInfinite);
    }
    for (uint32_t w = 0; w < n; ++w) ActOnSubmission(w);
    for (uint32_t w = 0; w < n; ++w) {
        CompletePicture(w, queued_[order[w]]);
        contexts_[w].current = nullptr;  // the record may hold another picture from now on
    }
    for (uint32_t w = 0; w < n; ++w) queued_[order[w]].slice_count = 0;
    queued_count_ = 0;
    reference_queued_ = 0;
    current_queued_ = -1;
}

void CH264DXVAPictureParaDecoder::DecodePicture(uint32_t worker, const QueuedPicture& q) {
    PictureContext& c = contexts_[worker];
    c.slice_type_mask = 0;
    c.slices_parsed = c.slices_refused = 0;
    c.marking = PictureMarking{};
    c.marking.idr = q.idr;
    c.marking.nal_ref_idc = q.nal_ref_idc;
    c.mb_picture_started = false;
    c.mbs_done = 0;
    c.frame_num = q.frame_num;
    c.slice_count = 0;
    // One header record per slice; without them the picture is not sent (its slices are
    // still decoded, so that its macroblock count decides whether it is shown).
    try {
        if (c.slice_records.size() < q.slice_count) c.slice_records.resize(q.slice_count);
        c.slice_count = q.slice_count;
    } catch (const std::bad_alloc&) {
        TraceLog(3, "[HW] DOC=%d. Not sent: no memory for its slice records.", q.DOC);
    }
    for (uint32_t s = 0; s < q.slice_count; ++s) {
        if (DecodeSliceHeader(worker, q, s) == 0) {
            ++c.slices_parsed;
            DecodeHostMacroblocks(worker, q, s);
        } else {
            ++c.slices_refused;
        }
    }
    EndHostMbPicture(worker);
    if (params_.mode & kAccelModeDxva1) SubmitDxva1Picture(worker);
}

int32_t CH264DXVAPictureParaDecoder::DecodeSliceHeader(uint32_t worker, const QueuedPicture& q, uint32_t slice) {
    PictureContext& c = contexts_[worker];
    const QueuedPictureSlice& qs = q.slices[slice];
    StreamReader r{};
    r.start = qs.rbsp.data();
    r.length = qs.size;
    ExpGolomb_Parser::InitReader(&r);
    SliceStartKeys k{};
    // What is read of the header goes into the slice's record (null without records).
    AccelSliceHeaderRecord* record = slice < c.slice_count ? &c.slice_records[slice] : nullptr;
    if (record) *record = AccelSliceHeaderRecord{};
    if (!ReadSliceHeaderIds(&r, &k)) return kHdrActivation;
    if (record) {
        record->coded_slice_type = uint8_t(k.slice_type);
        record->slice_type = int8_t(k.slice_type % 5);
        record->first_mb_in_slice = k.first_mb_in_slice;
    }
    if (k.slice_type > 9) return kHdrSliceType;
    if (k.pic_parameter_set_id >= kMaxPpsCount) return kHdrPpsId;
    // Each context activates its own picture parameter set, at the picture's first slice.
    const PpsRecord& pps = pps_[k.pic_parameter_set_id];
    if (!pps.valid || pps.seq_parameter_set_id >= kMaxSpsCount || &sps_[pps.seq_parameter_set_id] != active_sps_)
        return kHdrActivation;
    if (&pps != c.active_pps) {
        if (c.mb_picture_started) return kHdrActivation;
        c.active_pps = &pps;
    }
    const uint32_t t = k.slice_type % 5;
    c.slice_type_mask |= t == 2 ? 1u : t == 0 ? 2u
                                   : t == 1   ? 4u
                                              : 0u;
    // The rest of the header with the values the picture was queued with (its order
    // counts came with it too).
    SliceHeaderSets sets = SliceHeaderSetsOf(*active_sps_, pps);
    sets.num_ref_idx_l0_default_active_minus1 = q.num_ref_idx_default_active_minus1[0];
    sets.num_ref_idx_l1_default_active_minus1 = q.num_ref_idx_default_active_minus1[1];
    sets.weighted_pred_flag = uint8_t(q.weighted_pred_flag);
    sets.weighted_bipred_idc = uint8_t(q.weighted_bipred_idc);
    sets.pic_init_qp_minus26 = q.pic_init_qp_minus26;
    sets.pic_init_qs_minus26 = q.pic_init_qs_minus26;
    SliceHeaderSyntax& h = c.header;
    h.start = k;
    h.start.idr = uint8_t(q.idr);
    h.start.nal_ref_idc = uint8_t(qs.nal_ref_idc);
    if (!ReadSliceStartFields(&r, sets.sps, sets.pps, &h.start) || !ReadRedundantPicCnt(&r, sets, &h))
        return kHdrActivation;
    if (int32_t refused = ReadSliceHeaderRest(&r, sets, AccelSliceHeaderPolicy(true), &h)) return refused;
    // Every slice is of the structure the picture was queued with.
    if ((h.start.field_pic_flag ? 1u + h.start.bottom_field_flag : 0u) != q.structure) return kHdrActivation;
    if (slice == 0) {
        c.marking = MarkingOf(h, q.idr, q.nal_ref_idc);
    }
    if (record) FillSliceHeaderRecord(h, pps, record);
    if (int32_t refused = BuildSliceLists(worker, q, slice)) return refused;
    c.slice_data = r;
    // The host macroblock layer takes the picture at its first slice that has a header.
    if (!c.mb_picture_started && c.current) return StartHostMbPicture(worker, q);
    return 0;
}

void CH264DXVAPictureParaDecoder::CompletePicture(uint32_t worker, const QueuedPicture& q) {
    const PictureContext& c = contexts_[worker];
    SurfaceRecord* r = c.current;
    {
        CriticalSectionLock lock(fm_lock_);
        if (r) {
            // A picture whose slices could not all be decoded is not shown, and counts
            // against the group's reference picture.
            if (c.slices_refused) r->flags |= kSurfNotShown;
            r->FrameNum[q.structure] = int32_t(q.frame_num);
            // After a memory_management_control_operation 5 the next picture counts from
            // this one's lowered counts (the intake derives them after this group).
            if (m_FrmMgr.UpdateDPB(r, q.structure, c.marking, 0))
                ResetPocAfterMmco5(&poc_state_, int32_t(q.structure), q.poc);
            if (m_decoding_error.load() && q.nal_ref_idc) error_countdown_ = 2;
            if (q.first_slice_type == 2 && error_countdown_) --error_countdown_;
            if (error_countdown_) r->flags |= kSurfNotShown;
        }
    }
    if (observer_) observer_({q.DOC, q.slice_count, groups_, r ? r->surface_index : ~0u, q.poc.own});
    if (r && params_.callback) {
        uint32_t zero = 0;
        params_.callback(params_.callback_context, 1, &zero);
    }
}
