// A bitstream picture's end with a DXVA1 accelerator: the frame begun at the picture's
// first slice gets the picture parameters, the matrices, the slice control and the
// bitstream, is executed unless a rule drops the picture, and is ended. Every buffer
// obtained is released, and only those.
#include <cstring>

#include "common/trace_log.h"
#include "dxva/slice_control.h"
#include "dxva/slice_para_decoder.h"
#include "platform/dxva1_accelerator.h"

namespace {

// This order is the index for the whole submission: buffers, strides, capacity(i), sizes and d all
// follow it, so index 2 is the slice control everywhere and a reordering here must be matched
// there.
constexpr uint32_t kDxva1Types[4] = {DXVA_PICTURE_DECODE_BUFFER, DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER,
                                     DXVA_SLICE_CONTROL_BUFFER, DXVA_BITSTREAM_DATA_BUFFER};

}  // namespace

// Failures are carried in r rather than returned, so a picture that fails halfway still reaches
// the release of its buffers, end_frame and CommonPictureEnd. Only a flush and a picture with
// slice groups leave early, and they go through EndFlushedPicture instead.
void CH264DXVASliceParaDecoder::SubmitDxva1Bitstream() {
    SurfaceRecord* cur = picture_.current;
    const uint32_t surface = cur->surface_index;
    Dxva1Access& dxva1 = submit_.dxva1;
    const SliceContext& c = contexts_[submit_.context];
    // Clearing frame_begun with the EndFrame makes a second call harmless and keeps a frame that
    // was never begun from being ended.
    auto end_frame = [&] {
        if (submit_.frame_begun) dxva1.EndFrame(surface);
        submit_.frame_begun = false;
    };
    if (m_bFlushing.load()) {
        TraceLog(4, "[HW] DOC=%d. Skipped: DXVA1 m_bFlushing.", cur->DOC);
        EndFlushedPicture();
        end_frame();
        return;
    }
    // The result is kept because a protected picture skips the buffers but not the ending below:
    // its frame, begun at the first slice, must still be closed.
    const bool protect = ErrorProtection();
    if (protect) {
        DropEndingPicture();
        TraceLog(4, "[HW] DOC=%d. Skipped: DXVA1 error protection.", cur->DOC);
    } else if (c.slice_flags & kSliceFlagSliceGroups) {
        TraceLog(4, "[HW] DOC=%d. Skipped: FEATURE_FMO.", cur->DOC);
        EndFlushedPicture();
        end_frame();
        return;
    }
    if (!protect) {
        HRESULT r = S_OK;
        bool report = true;  // event 4 for a failure that counts
        void* buffers[4] = {};
        int32_t strides[4] = {};
        // Counts the buffers obtained in table order. If the request for index 2 fails, held stays
        // 2 and the loop at the end releases types 0 and 1 only.
        uint32_t held = 0;
        if (!submit_.frame_begun) {
            // A begin_result of S_OK without a begun frame becomes E_FAIL, so r can't be S_OK
            // unless there is a frame to fill.
            r = submit_.begin_result != S_OK ? submit_.begin_result : E_FAIL;
        } else {
            for (; held < 4; ++held)
                if (dxva1.GetBuffer(&buffers[held], kDxva1Types[held], amd_adapter_ != 0, &strides[held]) != S_OK)
                    break;
            if (held < 4) r = E_FAIL;
        }
        BitstreamPictureSet& set = sets_[set_index_];
        // What each buffer may hold: its size, and no more than the accelerator said it
        // handed out.
        auto capacity = [&](uint32_t i) -> uint64_t {
            uint64_t bytes = dxva1.BytesToAllocate(kDxva1Types[i]);
            // With 4096 bytes to allocate and a stride of 1024 the limit is 1024; a stride of zero
            // or less says nothing and leaves 4096.
            if (strides[i] > 0 && uint64_t(strides[i]) < bytes) bytes = uint64_t(strides[i]);
            return bytes;
        };
        if (r == S_OK && (capacity(0) < sizeof(DXVA_PicParams_H264) || capacity(1) < sizeof(DXVA_Qmatrix_H264) ||
                          capacity(2) < SliceControlBytes(ConfigBitstreamRaw, set.slices.size()) ||
                          capacity(3) < set.fill))
            r = E_FAIL;  // nothing is written into a buffer it does not fit
        if (r == S_OK) {
            r = FillPicParams(static_cast<DXVA_PicParams_H264*>(buffers[0]));
            std::memcpy(buffers[1], &staged_qmatrix_, sizeof(staged_qmatrix_));
            FillSliceControl(buffers[2], capacity(2));
            const HostCallbackTable* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
            if (host->context) {
                const bool intra_only = submit_.slice_type_mask == kSliceMaskI;
                // The host sees the bitstream unless the bypass is on and the picture has slices
                // other than I; then it is only told state 0.
                if (!intra_only && callback_bypass_.load()) {
                    if (host->set_state) host->set_state(host->context, 0);
                } else {
                    if (host->set_state) host->set_state(host->context, 1);
                    if (host->notify) host->notify(host->context);
                    // Source and destination are both set.data, so the callback works in place and
                    // must run before the memcpy that hands the bytes to the accelerator.
                    if (host->copy) host->copy(host->context, set.data, set.data, set.fill);
                }
            }
            std::memcpy(buffers[3], set.data, set.fill);
            DXVA_BufferDescription d[4] = {};
            const uint32_t sizes[4] = {sizeof(DXVA_PicParams_H264), sizeof(DXVA_Qmatrix_H264),
                                       uint32_t(SliceControlBytes(ConfigBitstreamRaw, set.slices.size())), set.fill};
            for (uint32_t i = 0; i < 4; ++i) {
                d[i].dwTypeIndex = kDxva1Types[i];
                d[i].dwDataSize = sizes[i];
            }
            if (m_bInEndOfStream.load() == 1) {
                DropEndingPicture();
                TraceLog(4, "[HW] DOC=%d. Skipped: m_bInEndOfStream(%d).", cur->DOC, 1);
                // An r left by FillPicParams still reaches FailedExecute below, but without
                // ReportFailedExecute.
                report = false;
            } else {
                r = S_OK;
                const bool dropped = (cur->flags & kSurfNotShown) != 0;
                const bool excused = picture_.doc < 16 && (cur->flags & kSurfModificationFailed);
                // A picture with DOC 5, not shown and with a failed modification, is executed on
                // other adapters but not on AMD. With DOC 16 it is no longer excused and needs
                // error_protection_ to be executed.
                const bool execute = amd_adapter_ ? !dropped : !dropped || excused || error_protection_;
                if (execute) {
                    r = dxva1.Execute(d, 4);
                    if (!amd_adapter_ && r != S_OK && excused) r = S_OK;
                }
            }
        }
        if (r != S_OK && report) ReportFailedExecute();
        {
            // The flag is cleared only after excused has read it, and under the lock because other
            // threads change the same flags word.
            CriticalSectionLock lock(fm_lock_);
            cur->flags &= ~uint32_t(kSurfModificationFailed);
        }
        for (uint32_t i = 0; i < held; ++i) dxva1.ReleaseBuffer(kDxva1Types[i]);
        if (r != S_OK) FailedExecute(r, kDxva1ExecuteFailed, kDxva1DisableCrash);
    }
    // Taken before end_frame clears the flag, so that last_ended_surface changes only when a frame
    // was really ended here.
    const bool begun = submit_.frame_begun;
    end_frame();
    if (begun) submit_.last_ended_surface = int32_t(surface);
    TraceLog(5, "[HW] PostPicEnd_DXVA1.DOC=%d,POC=%d,SurfaceIdc=%d", cur->DOC, cur->POC[0], int(surface));
    CommonPictureEnd();
}

void CH264DXVASliceParaDecoder::SubmitDxva1Macroblocks() {
    SurfaceRecord* cur = picture_.current;
    // The slices' records went out as they were decoded; the macroblocks no slice
    // decoded follow. A submission that failed fails the picture as a failed Execute.
    HRESULT r = submit_.frame_begun            ? SendUndecodedDxva1Macroblocks()
                : submit_.begin_result != S_OK ? submit_.begin_result
                                               : E_FAIL;
    if (r != S_OK) {
        ReportFailedExecute();
        FailedExecute(r, kDxva1ExecuteFailed, kDxva1DisableCrash);
    }
    // Depends on frame_begun and not on r: a begun frame is ended even when sending its
    // macroblocks failed.
    if (submit_.frame_begun) submit_.dxva1.EndFrame(cur->surface_index);
    submit_.frame_begun = false;
    CommonPictureEnd();
}
