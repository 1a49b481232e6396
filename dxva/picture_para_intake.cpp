// The picture-parallel decoder's NAL intake on the host's thread: parameter sets, the
// slices of whole pictures into the queued pictures, where a group ends, which
// pictures the skip level drops, and the surfaces handed back for display.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/trace_log.h"
#include "dxva/picture_para_decoder.h"
#include "h264/pps.h"
#include "h264/slice_start.h"
#include "platform/sleep.h"

namespace {

constexpr uint32_t kSkipControl[6] = {0, 4, 16, 16, 16, 8};

// Two stored picture parameter sets with the same content (slice_group_id arrays by
// their values).
bool SamePps(const PpsRecord& a, const PpsRecord& b) {
    PpsRecord x = a, y = b;
    x.slice_group_id = y.slice_group_id = nullptr;
    if (std::memcmp(&x, &y, sizeof(x)) != 0) return false;
    if (!a.slice_group_id || !b.slice_group_id) return a.slice_group_id == b.slice_group_id;
    return std::memcmp(a.slice_group_id, b.slice_group_id, a.pic_size_in_map_units_minus1 + 1) == 0;
}

}  // namespace

int32_t CH264DXVAPictureParaDecoder::DecodeNalu(HwDecodeRecord* record) {
    if (!record) return 0;
    record->picture_returned = 0;
    record->result = 0;
    if (record->request == 1 || record->request == 2) {
        if (record->request == 2) FlushPictures();
        HandOutPicture(record);
        return 0;
    }
    uint32_t nal_ref_idc = 0, nal_unit_type = 0;
    if (record->data && record->size >= 6 &&
        intake_rbsp_.Convert(record->data, record->size, ~0u, &nal_ref_idc, &nal_unit_type, &intake_reader_)) {
        switch (nal_unit_type) {
        case 7:
            StoreSps(&intake_reader_);
            break;
        case 8:
            StorePps(&intake_reader_);
            break;
        case 1:
        case 5:
            DecodeSliceUnit(record, nal_ref_idc, nal_unit_type);
            break;
        default:
            break;
        }
    }
    // The end of the stream: every queued picture is decoded, sent and completed.
    if (record->request == 3) FlushPictures();
    return 0;
}

void CH264DXVAPictureParaDecoder::HandOutPicture(HwDecodeRecord* record) {
    CriticalSectionLock lock(fm_lock_);
    SurfaceRecord* r = nullptr;
    int32_t remaining = 0;
    m_FrmMgr.GetOutputFrame(&r, record->request == 2, &remaining);
    record->frames_waiting = remaining;
    if (!r) return;
    record->result = (r->flags & kSurfNotShown) ? 2 : 1;
    r->flags &= ~uint32_t(kSurfNotShown);
    record->picture_returned = 1;
    record->surface_index = int32_t(r->surface_index);
    record->width = 16 * r->width;
    record->height = 16 * r->height;
    record->output_time = r->time;
    record->field_order = r->field_order;
}

int32_t CH264DXVAPictureParaDecoder::StoreSps(StreamReader* rbsp) {
    SpsRecord sps;
    if (int32_t r = ReadAcceleratedSps(rbsp, false, false, &sps, nullptr)) return r;
    SpsRecord& slot = sps_[sps.seq_parameter_set_id];
    if (slot.valid && &slot == active_sps_) {
        if (std::memcmp(&slot, &sps, sizeof(sps)) == 0) return 0;
        // Queued pictures use the set: they are decoded first.
        FlushPictures();
        active_sps_ = nullptr;
    }
    std::memcpy(&slot, &sps, sizeof(sps));
    return 0;
}

int32_t CH264DXVAPictureParaDecoder::StorePps(StreamReader* rbsp) {
    StreamReader peek = *rbsp;
    if (ExpGolomb_Parser::ReadUe(&peek) >= kMaxPpsCount) return kHdrPpsId;
    PpsRecord pps;
    std::memset(&pps, 0, sizeof(pps));
    if (DecodePPS(rbsp, &pps, sps_, 0) != 0) {
        AlignedFree(pps.slice_group_id);
        return kHdrRefused;
    }
    PpsRecord& slot = pps_[pps.pic_parameter_set_id];
    int32_t result = 0;
    if (slot.valid) {
        // Queued pictures carry their own copies of these: they change at once.
        slot.pic_init_qp_minus26 = pps.pic_init_qp_minus26;
        slot.pic_init_qs_minus26 = pps.pic_init_qs_minus26;
        slot.num_ref_idx_l0_default_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
        slot.num_ref_idx_l1_default_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
        if (SamePps(slot, pps)) {
            AlignedFree(pps.slice_group_id);
            return 0;
        }
        // A picture queued or held by a context may use the set: it is decoded first.
        bool in_use = queued_count_ > 0;
        for (const PictureContext& c : contexts_) in_use = in_use || c.active_pps == &slot;
        if (in_use) FlushPictures();
        for (PictureContext& c : contexts_)
            if (c.active_pps == &slot) c.active_pps = nullptr;
    }
    if (CopyPpsRecord(&slot, &pps) != 0) result = kHdrRefused;
    AlignedFree(pps.slice_group_id);
    return result;
}

void CH264DXVAPictureParaDecoder::ActivateSequence(const SpsRecord& sps) {
    // Every picture of the old sequence is complete before the records are set up anew.
    FlushPictures();
    PicWidthInMbs = sps.pic_width_in_mbs_minus1 + 1;
    FrameHeightInMbs = (sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag);
    MaxFrameNum = 1u << (sps.log2_max_frame_num_minus4 + 4);
    active_sps_ = &sps;
    for (PictureContext& c : contexts_) c.active_pps = nullptr;
    CriticalSectionLock lock(fm_lock_);
    m_FrmMgr.ResetManager(PicWidthInMbs, FrameHeightInMbs, MaxFrameNum, int32_t(sps.num_ref_frames), 0);
}

void CH264DXVAPictureParaDecoder::DecodeSliceUnit(const HwDecodeRecord* record, uint32_t nal_ref_idc,
                                                  uint32_t nal_unit_type) {
    const uint32_t level = record->skip_level >= 0 && record->skip_level <= 5 ? uint32_t(record->skip_level) : 0;
    skip_control_ = kSkipControl[level];
    {
        CriticalSectionLock lock(fm_lock_);
        m_FrmMgr.SetOutputOrderMode(skip_control_ == 8);
    }
    StreamReader r = intake_reader_;
    SlicePrefix prefix;
    if (ReadSlicePrefix(&r, pps_, sps_, nal_unit_type == 5, nal_ref_idc, &prefix) != 0) return;
    if (prefix.redundant_pic_cnt > 0) return;  // the primary picture is decoded; redundant ones never
    // H.264's first-slice rules: a slice begins a picture when its keys differ from the
    // slice before it, wherever in the picture it lies.
    const bool new_picture = !prev_prefix_.keys.valid || BeginsNewPicture(prev_prefix_.keys, prefix.keys);
    prev_prefix_ = prefix;
    if (!new_picture) {
        if (dropping_ || current_queued_ < 0) return;
        AppendSlice(queued_[current_queued_], nal_unit_type, nal_ref_idc, record->time);
        if (nal_ref_idc) reference_queued_ = 1;
        return;
    }
    StartPicture(prefix, nal_ref_idc, nal_unit_type, record->time, int32_t(level));
}

void CH264DXVAPictureParaDecoder::StartPicture(const SlicePrefix& prefix, uint32_t nal_ref_idc,
                                               uint32_t nal_unit_type, int64_t time, int32_t) {
    const SliceStartKeys& k = prefix.keys;
    const PpsRecord& pps = pps_[k.pic_parameter_set_id];
    const SpsRecord& sps = sps_[pps.seq_parameter_set_id];
    current_queued_ = -1;
    if (&sps != active_sps_) ActivateSequence(sps);
    // A group ends at three pictures and at a reference picture, so that its pictures
    // refer only to earlier groups; an IDR picture follows only complete pictures.
    if (queued_count_ == kWorkers || reference_queued_) DispatchPictures();
    if (k.idr) FlushPictures();
    // The order counts come after the earlier pictures' marking, so that a
    // memory_management_control_operation 5 of the picture before is in the state.
    PocSliceFields fields;
    PocFieldsOf(k, &fields);
    if (ComputePoc(sps, fields, &poc_state_, &poc_counts_) != 0) {
        dropping_ = 1;
        return;
    }
    const uint32_t structure = prefix.structure;
    // DOC counts 2 per frame and 1 for the second field of a pair.
    const bool second_field = structure != 0 && prev_structure_ != 0 && structure != prev_structure_ &&
                              k.frame_num == prev_frame_num_ && (DOC & 1) == 0;
    DOC = second_field ? DOC + 1 : (DOC + 2) & ~1;
    prev_structure_ = structure;
    prev_frame_num_ = k.frame_num;
    if (!second_field && sps.gaps_in_frame_num_value_allowed_flag && !k.idr) {
        // Every gap is taken as H.264 asks: frames without a surface join the references,
        // after the pictures already queued are decoded over the references they saw.
        bool gap;
        {
            CriticalSectionLock lock(fm_lock_);
            gap = m_FrmMgr.IsFrameNumGap(k.frame_num);
        }
        if (gap) {
            if (queued_count_) DispatchPictures();
            CriticalSectionLock lock(fm_lock_);
            m_FrmMgr.InsertGapFrames(k.frame_num, 0, DOC - 1);
        }
    }

    const uint32_t slice_type = k.slice_type % 5;
    bool decode, ignore = false;
    if (!second_field) {
        decode = nal_ref_idc != 0 || !(skip_control_ == 16 || (skip_control_ == 4 && !dropping_));
        if (skip_control_ == 8 && slice_type != 2) ignore = true;
    } else {
        decode = !dropping_;
        ignore = !decode && skip_control_ == 8;
    }
    if (ignore) {
        // Intra-only decoding: no surface, no event.
        dropping_ = 1;
        return;
    }
    if (!decode) {
        DropPicture(prefix, time);
        return;
    }
    dropping_ = 0;
    for (uint32_t i = 0; i < kWorkers; ++i) {
        if (queued_[i].slice_count == 0) {
            current_queued_ = int32_t(i);
            break;
        }
    }
    QueuedPicture& q = queued_[current_queued_];
    ++queued_count_;
    q.poc = poc_counts_;
    q.frame_num = k.frame_num;
    q.structure = structure;
    q.idr = k.idr;
    q.nal_ref_idc = nal_ref_idc;
    q.first_slice_type = slice_type;
    q.DOC = DOC;
    q.pic_init_qp_minus26 = pps.pic_init_qp_minus26;
    q.pic_init_qs_minus26 = pps.pic_init_qs_minus26;
    q.num_ref_idx_default_active_minus1[0] = pps.num_ref_idx_l0_default_active_minus1;
    q.num_ref_idx_default_active_minus1[1] = pps.num_ref_idx_l1_default_active_minus1;
    q.weighted_pred_flag = pps.weighted_pred_flag;
    q.weighted_bipred_idc = pps.weighted_bipred_idc;
    AppendSlice(q, nal_unit_type, nal_ref_idc, time);
    if (nal_ref_idc) reference_queued_ = 1;
}

void CH264DXVAPictureParaDecoder::AppendSlice(QueuedPicture& q, uint32_t nal_unit_type, uint32_t nal_ref_idc,
                                              int64_t time) {
    // A picture takes any number of slices; the buffers keep their size for the next.
    if (q.slice_count == q.slices.size()) q.slices.emplace_back();
    QueuedPictureSlice& s = q.slices[q.slice_count++];
    s.size = intake_reader_.length;
    if (s.rbsp.size() < size_t(s.size) + 16) s.rbsp.resize(size_t(s.size) * 3 / 2 + 16);
    std::memcpy(s.rbsp.data(), intake_reader_.start, s.size);
    std::memset(s.rbsp.data() + s.size, 0, 16);  // the reader may look a little past the end
    s.nal_unit_type = nal_unit_type;
    s.nal_ref_idc = nal_ref_idc;
    s.time = time;
}

void CH264DXVAPictureParaDecoder::DropPicture(const SlicePrefix& prefix, int64_t time) {
    dropping_ = 1;
    SurfaceRecord* r = nullptr;
    const bool surface = WaitForSurface(&r, uint8_t(prefix.structure), DOC);
    if (surface) {
        CriticalSectionLock lock(fm_lock_);
        SetPictureOrderCounts(r, prefix.structure, poc_counts_, active_sps_->frame_mbs_only_flag);
        r->flags |= kSurfNotShown;
        if (r->time == -1) r->time = time;
        r->FrameNum[prefix.structure] = int32_t(prefix.keys.frame_num);
        // Not shown: recorded as decoded, never as a reference.
        m_FrmMgr.MarkDecoded(r, prefix.structure);
    }
    if (observer_) observer_({DOC, 0, 0, surface ? r->surface_index : ~0u, poc_counts_.own});
    if (params_.callback) {
        uint32_t one = 1;
        params_.callback(params_.callback_context, 1, &one);
    }
}

bool CH264DXVAPictureParaDecoder::WaitForSurface(SurfaceRecord** out, uint8_t structure, int32_t doc) {
    const auto start = std::chrono::steady_clock::now();
    const uint32_t fmo = active_sps_ ? active_sps_->frame_mbs_only_flag : 1;
    for (;;) {
        {
            CriticalSectionLock lock(fm_lock_);
            if (m_FrmMgr.GetDecPicture(out, structure, fmo, doc, 0) == 0) return true;
        }
        if (flushing_.load() || !SurfaceWaitGoesOn(start, stall_ms_, stop_.load() != 0, doc, params_)) return false;
        Sleep(1);
    }
}
