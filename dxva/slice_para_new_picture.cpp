// Where a picture begins, its decode order count, and whether the skip level drops it.
#include <cstring>

#include "common/guard.h"
#include "common/trace_log.h"
#include "dxva/slice_para_decoder.h"
#include "h264/poc.h"

// Compares the slice with the one before it, ends the previous picture if a new one begins,
// advances DOC and applies the drop rules. The verdict is left in picture_state_ and new_picture_;
// the return value is non-zero only when the order count of a dropped picture cannot be derived.
// The parameter-set ids are used as indices unchecked, so the prefix must come from a successful
// ReadSlicePrefix.
int32_t CH264DXVASliceParaDecoder::CheckNewSlice(const SlicePrefix& prefix, uint32_t nal_unit_type, uint32_t view,
                                                 uint32_t view_changed, int64_t time) {
    picture_state_ = kPicDecode;
    const SliceStartKeys& k = prefix.keys;
    const PpsRecord& pps = pps_[k.pic_parameter_set_id];
    const SpsRecord& sps = sps_[pps.seq_parameter_set_id];
    const int32_t frame_num = int32_t(k.frame_num);
    const uint32_t structure = prefix.structure;
    const bool mvc = mvc_output_.load() != 0;
    const bool unpaired_counts = !mvc && ConfigBitstreamRaw != 0 && (skip_control & 8) == 0;

    // H.264's first-slice rules: a slice begins a picture when its keys differ from the
    // slice before it, wherever in the picture it lies.
    bool new_picture = !prev_prefix_.keys.valid || BeginsNewPicture(prev_prefix_.keys, k);
    bool new_frame = false;
    if (new_picture) {
        if (!sps.frame_mbs_only_flag) {
            // Example: a top field with frame_num 7 opens a frame and sets complete_frame_ to 0. A
            // bottom field with frame_num 7 then completes it and sets 1, whereas another top
            // field would open a new frame and leave the first unpaired.
            const bool frame_num_changed = frame_num != prev_frame_num_;
            // A second field: the other parity of an open first field, same frame_num.
            const bool second_field = !frame_num_changed && complete_frame_ == 0 && structure != 0 &&
                                      prev_structure_ != 0 && structure != prev_structure_;
            new_frame = !second_field;
            if (unpaired_counts && complete_frame_ == 0 && new_frame) m_ErrorInBitstreamDecoding = 1;
            complete_frame_ = structure == 0 || !new_frame ? 1 : 0;
        } else {
            new_frame = true;
            complete_frame_ = 1;
        }
        prev_frame_num_ = frame_num;
        prev_structure_ = structure;
    }
    // Stored for every slice, unlike prev_frame_num_ and prev_structure_, which move only when the
    // keys begin a picture: the next comparison is with the neighbouring slice.
    prev_prefix_ = prefix;
    // A change of view begins a picture even if the keys agree. View 1 joins the frame its base
    // view opened; a return to view 0 opens a new frame unless the slice is a bottom field, for
    // which the key test above stands.
    if (mvc && view_changed) {
        if (view == 0 && structure != 2) {
            new_picture = new_frame = true;
        } else if (view == 1) {
            new_picture = true;
            new_frame = false;
        }
    }
    new_picture_ = new_picture;
    if (!new_picture) {
        // Later slices share the fate of their picture. The first slice of a dropped picture
        // reports kPicDropped, the following ones kPicDropping.
        picture_state_ = prev_dropped_ ? kPicDropping : kPicDecode;
        return 0;
    }
    // The previous picture must be ended before DOC and the other per-picture state below change
    // under the workers.
    if (!prev_dropped_) WaitUntilIdle();

    // A new frame without a change of view means that one view came twice running. A dependent
    // view without its base is dropped before DOC moves; a base view without its dependent view is
    // decoded and only logged.
    if (new_frame && !view_changed) {
        if (view == 1) {
            picture_state_ = kPicDropped;
            prev_dropped_ = 1;
            TraceLog(3, "the base-view is lost");
            return 0;
        }
        if (mvc) TraceLog(3, "the dependency-view is lost");
    }
    // Each frame owns four numbers. For two-view fields starting at 8: base first field 8, its
    // dependent view 9, base second field (9 + 2) & ~1 = 10, its dependent view 11, and the next
    // frame (11 + 4) & ~3 = 12.
    if (new_frame)
        DOC = (DOC + 4) & ~3;
    else if (view == 0)
        DOC = (DOC + 2) & ~1;
    else
        DOC = DOC + 1;
    if (DOC == 0) started_at_idr_ = k.idr;
    TraceLog(5, "[HW] CheckNewSlice.DOC=%d,SliceType=%d,IDRFlag=%d,bUseForRef=%d,skip_control=%d", DOC,
             int(k.slice_type), int(k.idr), int(k.nal_ref_idc != 0), int(skip_control));
    const uint32_t slice_type = k.slice_type > 4 ? k.slice_type - 5 : k.slice_type;
    const bool intra = slice_type == 2;

    if (new_frame && sps.gaps_in_frame_num_value_allowed_flag && !k.idr) {
        // Every gap is taken as H.264 asks: frames without a surface join the references.
        CriticalSectionLock lock(fm_lock_);
        m_FrmMgr.InsertGapFrames(uint32_t(frame_num), view, DOC - 1);
    }
    if (new_frame) {
        // A step from 10 to 12 gives jump 2: the frame manager prepares output as for an IDR and
        // the error flags are set. Larger or negative jumps are reported to the host with code 4.
        // frame_num 0 is exempt because it follows a wrap or an IDR, and nothing is tested up to
        // DOC 20.
        const int32_t jump = frame_num - prev_new_frame_num_;
        if ((skip_control & 8) == 0 && frame_num != 0 && jump != 0 && jump != 1 && DOC > 20 &&
            !sps.gaps_in_frame_num_value_allowed_flag) {
            TraceLog(3, "[HW] Frame num discontinuity!! cur=%d, prev=%d", frame_num, prev_new_frame_num_);
            if (jump >= 2 && jump <= 5) {
                CriticalSectionLock lock(fm_lock_);
                m_FrmMgr.PrepareIdrOutput(0, view);
                m_ErrorInBitstreamDecoding = 1;
                error_protection_ = 1;
            } else if (params_.callback) {
                params_.callback(params_.callback_context, 4, nullptr);
            }
        }
        prev_new_frame_num_ = frame_num;
    }
    if (ConfigBitstreamRaw != 0) skip_until_intra_ = 0;
    // Clearing the flag before the rules below lets this intra frame itself be decoded.
    if (new_frame && intra && skip_until_intra_.load()) {
        started_at_idr_ = k.idr;
        output_counter_ = 0;
        skip_until_intra_ = 0;
    }
    const bool non_ref = k.nal_ref_idc == 0;
    // Bit 0x10 drops every new non-reference frame. Bit 4 does so only if the picture before was
    // decoded, so in a run of such frames the first is dropped, the second kept and the third
    // dropped.
    const bool skip_rule = new_frame && non_ref && ((skip_control & 0x10) || ((skip_control & 4) && !prev_dropped_));
    // A second field or dependent view follows the drop of what opened its frame, since it has no
    // decoded partner.
    const bool follow_rule = (!new_frame && prev_dropped_) || (new_frame && !intra && (skip_control & 8)) ||
                             (new_frame && !intra && skip_until_intra_.load());
    // After a start without an IDR, non-reference pictures of the first four frames (DOC 0, 4, 8
    // and 12) are dropped: they may predict from pictures before the start.
    const bool startup_rule = !started_at_idr_ && DOC < 16 && non_ref;
    if (!skip_rule && !follow_rule && !startup_rule) {
        prev_dropped_ = 0;
        picture_state_ = kPicDecode;
        return 0;
    }
    // Every drop is named with its rule.
    const char* rule = skip_rule                           ? "skip level, a non-reference picture"
                       : !new_frame && prev_dropped_       ? "its first field or base view was dropped"
                       : follow_rule && (skip_control & 8) ? "intra pictures only"
                       : follow_rule                       ? "waiting for an intra picture"
                                                           : "start-up, a non-reference picture before DOC 16 without an IDR start";
    TraceLog(4, "[HW] DOC=%d. Skipped: %s.", DOC, rule);
    // A dropped picture's order count is derived all the same: later pictures count on it.
    PocSliceFields fields;
    PocFieldsOf(k, &fields);
    if (ComputePoc(sps, fields, &poc_state_, &poc_counts_) != 0) {
        picture_state_ = kPicDecode;
        return kHdrActivation;
    }
    DropPicture(prefix, view, time);
    (void)nal_unit_type;
    return 0;
}

// Gives the picture a surface record without decoding into it, so that output and reference
// marking go on as if it had been there. The order counts must have been computed before. Without
// a surface only the observer hears of it, and the gathered captions stay for a later picture.
void CH264DXVASliceParaDecoder::DropPicture(const SlicePrefix& prefix, uint32_t view, int64_t time) {
    picture_state_ = kPicDropped;
    prev_dropped_ = 1;
    SurfaceRecord* r = nullptr;
    // Intra-only decoding gives dropped pictures no surface at all.
    const bool surface = !(skip_control & 8) && WaitForSurface(&r, uint8_t(prefix.structure), DOC, view, false);
    if (picture_end_observer_)
        picture_end_observer_({DOC, 0, 0, surface ? r->surface_index : ~0u, poc_counts_.own});
    if (!surface) return;
    CriticalSectionLock lock(fm_lock_);
    SetRecordPoc(r, prefix.structure);
    r->flags |= kSurfNotShown;
    // -1 means unset, so a second field keeps the time of the first.
    if (r->time == -1) r->time = time;
    r->FrameNum[prefix.structure] = int32_t(prefix.keys.frame_num);
    // Cut to the record's block size before copying; the gathered count is then cleared so that
    // the next picture does not receive the same captions.
    const uint32_t n = gathered_count_ < kCaptionBlockBytes ? gathered_count_ : kCaptionBlockBytes;
    std::memcpy(r->caption_bytes[prefix.structure], gathered_captions_, n);
    r->caption_counts[prefix.structure] = n;
    gathered_count_ = 0;
    // A dropped reference picture is still marked: later pictures count on it.
    PictureMarking m{};
    m.idr = prefix.keys.idr;
    m.nal_ref_idc = prefix.keys.nal_ref_idc;
    m_FrmMgr.UpdateDPB(r, prefix.structure, m, view);
    if (params_.callback) {
        uint32_t one = 1;
        params_.callback(params_.callback_context, 1, &one);
    }
}
