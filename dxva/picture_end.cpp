// The end of a picture once its slices are parsed: the skip rules every configuration
// shares, the hand-over to the accelerator by configuration, and the common end
// (reference marking, the host's event).
#include <algorithm>
#include <cstring>

#include "common/guard.h"
#include "common/trace_log.h"
#include "dxva/failed_picture.h"
#include "dxva/slice_control.h"
#include "dxva/slice_para_decoder.h"

// Asking for slice 3 when there are no records makes records 0 to 3, so a slice that was passed
// over leaves a default record and later slices keep their own numbers.
AccelSliceHeaderRecord& CH264DXVASliceParaDecoder::SliceRecord(uint32_t slice_number) {
    // A deque keeps the records in place as it grows.
    while (slice_records_.size() <= slice_number) slice_records_.emplace_back();
    return slice_records_[slice_number];
}

// Hides the picture from output and does no more: PostPicEnd still goes on to its submit step.
void CH264DXVASliceParaDecoder::DropEndingPicture() {
    CriticalSectionLock lock(fm_lock_);
    picture_.current->flags |= kSurfNotShown;
}

// All conditions must hold: not a reference, fewer than two entries in list 0, a first slice of
// type B, and doc below 20. Without any slice record the answer is false.
bool CH264DXVASliceParaDecoder::ErrorProtection() const {
    // An early non-reference B picture with a short list 0 is not sent: a stream that
    // starts with open-GOP B pictures refers to pictures the accelerator never had.
    const SliceContext& c = contexts_[submit_.context];
    return c.nal_ref_idc == 0 && c.lists.length[0] < 2 && !slice_records_.empty() &&
           slice_records_[0].slice_type == 1 && picture_.doc < 20;
}

// Reads the current picture's record, so it must run before PostPicEnd clears that pointer.
void CH264DXVASliceParaDecoder::FailedExecute(HRESULT r, const char* line, const char* crash_line) {
    FailedExecuteOf(picture_.current, picture_.current->DOC, contexts_[submit_.context].nal_ref_idc != 0, r, line,
                    crash_line);
}

// Takes the picture's details as arguments instead of reading picture_, so the record need not be
// the current one.
void CH264DXVASliceParaDecoder::FailedExecuteOf(SurfaceRecord* record, int32_t doc, bool reference, HRESULT r,
                                                const char* line, const char* crash_line) {
    HideFailedPicture(m_FrmMgr, fm_lock_, record, doc, reference, r, line, crash_line);
}

// Event 4 carries no data, unlike event 1 at a normal picture end, which passes a pointer to a
// zero.
void CH264DXVASliceParaDecoder::ReportFailedExecute() {
    if (params_.callback) params_.callback(params_.callback_context, 4, nullptr);
}

// Collects the input without a lock and without a status number; FillPicParams adds both. The
// result borrows the context's lists and the collected references, so it must be used before those
// change.
PicParamsInput CH264DXVASliceParaDecoder::PictureParameters() const {
    const SliceContext& c = contexts_[submit_.context];
    const SurfaceRecord& cur = *picture_.current;
    PicParamsInput in;
    in.sps = active_sps_;
    in.pps = active_pps_;
    in.width_mbs = PicWidthInMbs;
    in.frame_height_mbs = FrameHeightInMbs;
    in.current_surface = cur.surface_index;
    in.structure = picture_.structure;
    in.current_poc[0] = cur.POC[1];
    in.current_poc[1] = cur.POC[2];
    in.mbaff = (c.slice_flags & kSliceFlagMbaff) != 0;
    in.reference = c.nal_ref_idc;
    // An exact match: a single P or B slice in the mask makes this false. CommonPictureEnd clears
    // the mask, so it has to be read before then.
    in.intra_only = submit_.slice_type_mask == kSliceMaskI;
    in.idr = c.idr;
    in.refs = submit_.refs.refs;
    in.ref_count = submit_.refs.count;
    in.config_bitstream_raw = ConfigBitstreamRaw;
    in.amd_adapter = amd_adapter_;
    in.mvc_output = mvc_output_.load();
    in.frame_num = picture_.frame_num;
    in.first_or_intra_decoding = picture_.doc == 0 || (skip_control & 8);
    in.mvc = &mvc_;
    in.view = picture_.view;
    in.inter_view = inter_view_;
    in.anchor = anchor_;
    in.slice0_type = slice_records_.empty() ? 2 : uint32_t(slice_records_[0].slice_type);
    for (uint32_t x = 0; x < 2; ++x) {
        in.list[x] = c.lists.pictures[x];
        // The length is capped to the array, so searches through the list stay inside it.
        in.list_length[x] = std::min(c.lists.length[x], kMaxListEntries);
        in.num_ref_idx_active[x] = c.num_ref_idx_active[x];
    }
    return in;
}

HRESULT CH264DXVASliceParaDecoder::FillPicParams(DXVA_PicParams_H264* out) {
    PicParamsInput in = PictureParameters();
    // Each call takes a new number, so status reports can be told apart by picture.
    in.status_number = ++submit_.status_number;
    // The references' marks are read while the host may return one of them.
    CriticalSectionLock lock(fm_lock_);
    // The leading :: is needed because this method hides the free function of the same name.
    return ::FillPicParams(in, out);
}

// The size is checked before anything is written, so a buffer that is too small is left untouched.
// Values 0 and 1 of ConfigBitstreamRaw both get the long form.
bool CH264DXVASliceParaDecoder::FillSliceControl(void* buffer, uint64_t capacity) {
    const BitstreamPictureSet& set = sets_[set_index_];
    const uint32_t n = uint32_t(set.slices.size());
    if (SliceControlBytes(ConfigBitstreamRaw, n) > capacity) return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        if (ConfigBitstreamRaw == 2) {
            FillSliceControlShort(set.slices[i], reinterpret_cast<DXVA_Slice_H264_Short*>(bytes) + i);
        } else {
            // A slice whose header was never parsed (the queue was emptied) has no record.
            static const AccelSliceHeaderRecord kNone{};
            const AccelSliceHeaderRecord& r = i < slice_records_.size() ? slice_records_[i] : kNone;
            FillSliceControlLong(r, set.slices[i], i, submit_.refs.positions, private_guid_.load(),
                                 reinterpret_cast<DXVA_Slice_H264_Long*>(bytes) + i, ConfigBitstreamRaw == 0,
                                 (contexts_[submit_.context].slice_flags & kSliceFlagMbaff) != 0);
        }
    }
    return true;
}

// Expects fm_lock_ to be held, as CommonPictureEnd does.
void CH264DXVASliceParaDecoder::MarkEndedPicture() {
    // The picture is decoded (the frame, or its field) and reference-marked; after a
    // memory_management_control_operation 5 the next picture counts from its lowered counts.
    if (m_FrmMgr.UpdateDPB(picture_.current, picture_.structure, picture_.marking, picture_.view))
        ResetPocAfterMmco5(&poc_state_, int32_t(picture_.structure), poc_counts_);
}

void CH264DXVASliceParaDecoder::EndFlushedPicture() {
    // Not marked and not reported: the record comes free without ever being shown.
    CriticalSectionLock lock(fm_lock_);
    // Both flags change under one hold of the lock, so nobody else taking it can find the picture
    // finished but not yet hidden.
    picture_.current->flags &= ~uint32_t(kSurfBeingDecoded);
    picture_.current->flags |= kSurfNotShown;
}

// Marks the picture under the lock, then reports event 1 after releasing it, so the host's
// callback does not run with fm_lock_ held by this function.
void CH264DXVASliceParaDecoder::CommonPictureEnd() {
    {
        CriticalSectionLock lock(fm_lock_);
        // One slot per structure: a field writes its own number and leaves the frame's and the
        // other field's alone.
        picture_.current->FrameNum[picture_.structure] = int32_t(picture_.frame_num);
        Guarded("Crash in PostPicEnd", [&] {
            MarkEndedPicture();
            // Intra-only decoding: no reference outlives a frame (after its second field).
            if (!mvc_output_.load() && skip_control == 8 && picture_.structure != 0 && (picture_.doc & 2))
                m_FrmMgr.UnmarkAllReferences();
        });
    }
    if (params_.callback) {
        uint32_t zero = 0;
        params_.callback(params_.callback_context, 1, &zero);
    }
    submit_.slice_type_mask = 0;
}

// Settles the error state first, since that decides whether the picture is hidden, then empties
// the queue, submits by mode and clears the per-picture state. Without a current picture just the
// queue, the observer and the resets are handled.
void CH264DXVASliceParaDecoder::PostPicEnd() {
    SurfaceRecord* cur = picture_.current;
    // Copied now because write_index is zeroed and the queue emptied below. The surface stays ~0u
    // when there is no picture.
    EndedPicture ended{queue_.doc, queue_.write_index, sets_[set_index_].fill, ~0u, poc_counts_.own};
    const SliceContext& c = contexts_[submit_.context];
    if (cur) {
        ended.surface = cur->surface_index;
        const bool intra_only = submit_.slice_type_mask == kSliceMaskI;
        int32_t gop = int32_t(m_gop_error.load());
        if (intra_only) {
            // Counts down across intra-only pictures. From 2, the first leaves 1 and is still
            // hidden, the second reaches 0 and can be shown; an IDR picture clears the count at
            // once.
            if (gop > 0 && --gop == 0) error_protection_ = 0;
            if (c.idr) gop = 0, error_protection_ = 0;
        }
        if (ConfigBitstreamRaw == 0) {
            // A few macroblocks lost to damage are let through; more fail the picture.
            const int64_t done = HostMacroblocksDone();
            // A field holds half the macroblock rows of the frame.
            const int64_t missing = int64_t(PicWidthInMbs) * (FrameHeightInMbs >> (picture_.structure ? 1 : 0)) - done;
            // The allowance is one macroblock in 128 of those done. Of 8160, 8100 done leaves 60
            // missing against 63 allowed and passes; 8090 done leaves 70 against 63 and fails.
            // More done than the picture holds fails too.
            if (missing < 0 || missing > (done >> 7)) m_decoding_error = 1;
        }
        if (ConfigBitstreamRaw != 0 && m_ErrorInBitstreamDecoding) {
            m_decoding_error = 1;
            DropEndingPicture();
            TraceLog(4, "[HW] DOC=%d. Skipped: m_ErrorInBitstreamDecoding(%d).", cur->DOC,
                     int(m_ErrorInBitstreamDecoding));
            m_ErrorInBitstreamDecoding = 0;
        }
        // Comes after the countdown so that damage in this very picture wins, even in an IDR
        // picture. A damaged non-reference picture is hidden below without affecting later ones.
        if (m_decoding_error.load() && c.nal_ref_idc) gop = 2;
        if (gop || m_decoding_error.load()) {
            DropEndingPicture();
            TraceLog(4, "[HW] DOC=%d. Skipped: m_gop_error(%d) or m_decoding_error(%d).", cur->DOC, int(gop),
                     int(m_decoding_error.load()));
        }
        // In intra-only decoding pictures do not depend on each other, so an error is not carried
        // to the next one. Above 1280 pixels wide, a picture with very little data is hidden:
        // slices of 900 and 800 bytes make 1700, under the 2000 limit.
        if (!mvc_output_.load() && (skip_control & 8)) {
            gop = 0;
            if (ConfigBitstreamRaw != 0 && PicWidthInMbs * 16 > 1280) {
                uint64_t total = 0;
                for (const BitstreamSlice& s : sets_[set_index_].slices) total += s.size;
                if (total < 2000) {
                    DropEndingPicture();
                    TraceLog(4, "[HW] DOC=%d. Skipped: frame_length(%d) < 2000.", cur->DOC, int(total));
                }
            }
        }
        m_gop_error = uint32_t(gop);
    }
    queue_.write_index = 0;
    EmptyQueueLocked();
    picture_open_ = 0;
    if (cur) {
        const uint32_t mode = params_.mode;
        // The first mode bit found decides, in the order DXVA1, DXVA2, host callbacks. With none
        // set there is nothing to submit, but the picture is still marked and reported.
        if (mode & kAccelModeDxva1) {
            if (ConfigBitstreamRaw != 0) {
                SubmitDxva1Bitstream();
            } else {
                SubmitDxva1Macroblocks();
            }
        } else if (mode & kAccelModeDxva2) {
            if (ConfigBitstreamRaw != 0)
                SubmitDxva2Bitstream();
            else
                SubmitDxva2Macroblocks();
        } else if (mode & kAccelModeHostCallbacks) {
            SubmitPicture_HostAccel();
        } else {
            CommonPictureEnd();
        }
    }
    submit_.frame_begun = false;
    if (picture_end_observer_) picture_end_observer_(ended);
    // Cleared after submission, because the failure and parameter code reads the record. The
    // decoding error ends with its picture; its effect on later ones lives on in m_gop_error.
    picture_.current = nullptr;
    m_decoding_error = 0;
}
