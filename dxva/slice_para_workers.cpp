// The slice queue and its two workers: slices are queued by the host's thread, their
// headers parsed one at a time in queue order by whichever worker is free, and the
// picture is ended once both workers are idle and nothing is queued.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/guard.h"
#include "common/trace_log.h"
#include "dxva/slice_para_decoder.h"
#include "platform/sleep.h"

// Each round hands back the finished slot and takes the next under one hold of queue_lock_, then
// decodes without it. A worker that finds nothing signals slice_done_, which wakes WaitUntilIdle,
// and sleeps on the semaphore. stop_ is tested both before and after that sleep, so a stop cannot
// be slept through.
void CH264DXVASliceParaDecoder::WorkerLoop(uint32_t worker) {
    int32_t finished = -1;
    for (;;) {
        int32_t taken = -1;
        bool needs_surface = false;
        {
            CriticalSectionLock lock(queue_lock_);
            Guarded(" Crash in CH264DXVASliceParaDecoder::CriticalFunction(), func= 0", [&] {
                if (TakeSlice(worker, finished, &taken) == 0 && taken >= 0) needs_surface = header_in_progress_;
            });
        }
        // The slot was handed back just now. Handing it back again could free a slot that the next
        // picture has filled meanwhile, since slots are reused from index 0.
        finished = -1;
        if (taken < 0) {
            slice_done_->Set();
            if (stop_.load()) return;
            WaitForSingleObject(slice_semaphore_.get(), kInfinite);
            if (stop_.load()) {
                slice_done_->Set();
                return;
            }
            continue;
        }
        if (needs_surface) {
            // The picture's first slice waits for its surface without the queue lock, so
            // that the host's thread can go on queueing and asking for output.
            SurfaceRecord* record = nullptr;
            const bool ok = WaitForSurface(&record, uint8_t(picture_.structure), picture_.doc, picture_.view, true);
            {
                CriticalSectionLock lock(queue_lock_);
                // Cleared under the lock together with setting the picture's surface, so the other
                // worker cannot parse a header before the picture start is complete.
                header_in_progress_ = false;
                picture_.current = ok ? record : nullptr;
                // Without a surface or a picture start the remaining slices are useless. Emptying
                // the queue and clearing busy_ lets IdleTest see the picture as over.
                if (!ok || FinishPictureStart(worker) != 0) {
                    EmptyQueueLocked();
                    busy_[worker] = 0;
                    taken = -1;
                }
            }
            slice_semaphore_->Release(1);  // the other worker may take the next slice now
            if (taken < 0) continue;
        }
        // Slice data parsed on the host (macroblock configurations) is decoded here.
        if (ConfigBitstreamRaw == 0) DecodeHostMacroblocks(worker);
        finished = taken;
        slice_done_->Set();
        // Takes one count without blocking: this worker looks at the queue again anyway, so the
        // count for that slice would only cause an empty look later.
        WaitForSingleObject(slice_semaphore_.get(), 0);
        if (stop_.load()) {
            CriticalSectionLock lock(queue_lock_);
            busy_[worker] = 0;
            slice_done_->Set();
            return;
        }
    }
}

// Called with queue_lock_ held. A slot's state goes from 2 (queued) to 1 (taken) to 0 (free). A
// return of 0 with *taken at -1 means there is nothing to do now; a refused header returns its
// error and empties the queue.
int32_t CH264DXVASliceParaDecoder::TakeSlice(uint32_t worker, int32_t finished, int32_t* taken) {
    *taken = -1;
    if (finished >= 0 && uint32_t(finished) < queue_.slots.size()) queue_.slots[finished].state = 0;
    // While a worker waits for the picture's surface no other header may be parsed:
    // headers are parsed in queue order.
    if (queue_.ready_count == 0 || header_in_progress_) {
        busy_[worker] = 0;
        return 0;
    }
    // The lowest queued index wins, which keeps headers in the order in which the slices arrived.
    uint32_t slot = 0;
    while (slot < queue_.write_index && queue_.slots[slot].state != 2) ++slot;
    // The count promised a slice but no slot holds one, so the count is brought back in line;
    // otherwise IdleTest would report busy for ever.
    if (slot == queue_.write_index) {
        queue_.ready_count = 0;
        busy_[worker] = 0;
        return 0;
    }
    SliceSlot& s = queue_.slots[slot];
    s.state = 1;
    busy_[worker] = 1;
    *taken = int32_t(slot);
    --queue_.ready_count;
    SliceContext& ctx = contexts_[worker];
    ctx.reader = StreamReader{};
    ctx.reader.start = s.buffer;
    ctx.reader.length = s.length;
    ExpGolomb_Parser::InitReader(&ctx.reader);
    // NAL type 20 carries a three-byte header extension before the slice header.
    if (s.nal_unit_type == 20) ExpGolomb_Parser::ReadBits(24, &ctx.reader);
    bool needs_surface = false;
    // Starts as a failure so that a crash inside the guarded call counts as a refused slice.
    int32_t r = -1;
    if (!Guarded(" Crash in CH264DXVASliceParaDecoder::DecodeSliceHeader() ",
                 [&] { r = DecodeSliceHeader(worker, slot, &needs_surface); }))
        r = -1;
    if (r != 0) {
        TraceLog(3, "[HW] DOC=%d. slice %u refused (%d): the rest of the picture's slices are not decoded",
                 queue_.doc, slot, r);
        m_decoding_error = 1;
        EmptyQueueLocked();
        *taken = -1;
        busy_[worker] = 0;
        return r;
    }
    // Set for the slice that opens the picture. It holds the other worker back until WorkerLoop
    // has obtained the surface.
    header_in_progress_ = needs_surface;
    return 0;
}

// The caller holds queue_lock_. Buffers and write_index are kept: the memory is reused, and
// IdleTest or the picture end rewinds the index.
void CH264DXVASliceParaDecoder::EmptyQueueLocked() {
    queue_.ready_count = 0;
    for (SliceSlot& s : queue_.slots) s.state = 0;
}

// Copies the slice into the slot at write_index, so the caller's buffer is free on return. The
// values that hold for the whole picture are written again with each slice. Returns -1 when no
// memory is left and marks the picture as damaged.
int32_t CH264DXVASliceParaDecoder::QueueSlice(const uint8_t* rbsp, uint32_t length, uint32_t nal_unit_type,
                                              uint32_t nal_ref_idc, uint32_t idr, uint32_t view, int64_t time) {
    CriticalSectionLock lock(queue_lock_);
    int32_t result = 0;
    Guarded(" Crash in CH264DXVASliceParaDecoder::CriticalFunction(), func= 1", [&] {
        if (!queue_.Append(rbsp, length)) {
            TraceLog(3, "[HW] DOC=%d. no memory for slice %u of %u bytes", DOC, queue_.write_index, length);
            m_decoding_error = 1;
            result = -1;
            return;
        }
        SliceSlot& s = queue_.slots[queue_.write_index];
        s.state = 2;
        s.nal_unit_type = nal_unit_type;
        s.nal_ref_idc = nal_ref_idc;
        s.time = time;
        s.slice_index = queue_.write_index;
        ++queue_.ready_count;
        queue_.doc = DOC;
        queue_.idr = idr;
        queue_.view = view;
        const bool anchor = anchor_.load() != 0;
        queue_.inter_view_refs[0] = anchor ? mvc_.num_anchor_refs_l0 : mvc_.num_non_anchor_refs_l0;
        queue_.inter_view_refs[1] = anchor ? mvc_.num_anchor_refs_l1 : mvc_.num_non_anchor_refs_l1;
        // The picture's first slice takes over the captions gathered so far; those arriving later
        // belong to the next picture.
        if (++queue_.write_index == 1) {
            queue_.caption_count = gathered_count_;
            if (gathered_count_) std::memcpy(queue_.captions, gathered_captions_, gathered_count_);
            gathered_count_ = 0;
        }
    });
    // Released on failure too, which costs a worker one empty look at the queue.
    slice_semaphore_->Release(1);
    return result;
}

// Called with queue_lock_ held; true means still busy. Once both workers are idle and nothing is
// queued, the picture is ended here, on the thread that waits and not on a worker.
bool CH264DXVASliceParaDecoder::IdleTest() {
    if (!picture_open_.load() && queue_.ready_count == 0 && !busy_[0] && !busy_[1]) {
        // Nothing was opened (or the first slice was refused): nothing to end.
        queue_.write_index = 0;
        EmptyQueueLocked();
        m_decoding_error = 0;
        return false;
    }
    if (!busy_[0] && !busy_[1] && queue_.ready_count == 0) {
        Guarded(" Crash in CH264DXVASliceParaDecoder::PostPicEnd() ", [&] { PostPicEnd(); });
        return false;
    }
    return true;
}

// Tests first and waits afterwards, so an idle decoder returns at once. idle_lock_ admits one
// waiter at a time. The caller must not hold queue_lock_ across the wait, because the workers need
// it to make progress.
void CH264DXVASliceParaDecoder::WaitUntilIdle() {
    CriticalSectionLock idle(idle_lock_);
    uint32_t quiet_ms = 0;
    bool stalled = false;
    for (;;) {
        // Stays true if IdleTest crashes, so the test is repeated.
        bool busy = true;
        {
            CriticalSectionLock lock(queue_lock_);
            Guarded(" Crash in CH264DXVASliceParaDecoder::CriticalFunction(), func= 4", [&] { busy = IdleTest(); });
        }
        if (!busy) break;
        // Silence is counted in steps of at most 2000 ms, and any signal resets it. With stall_ms_
        // at 5000 the picture is given up after three silent steps, at 6000 ms.
        const uint32_t step = stall_ms_ < 2000 ? stall_ms_ : 2000;
        if (WaitForSingleObject(slice_done_.get(), step) == kWaitTimeout)
            quiet_ms += step;
        else
            quiet_ms = 0;
        if (!stalled && quiet_ms >= stall_ms_) {
            // A worker waits for a surface that only output would free: give the picture up.
            TraceLog(3, "[HW] DOC=%d. the slice workers made no progress for %u ms: the picture is dropped",
                     DOC, stall_ms_);
            // Makes WaitForSurface return false in the worker, which then empties the queue. The
            // loop goes on until the worker has done so, and only then is the flag cleared for the
            // next picture.
            abort_waits_ = 1;
            stalled = true;
        }
    }
    abort_waits_ = 0;
}

// Asks the frame manager again about every millisecond until a record is free. fm_lock_ is held
// only for the attempt itself, since output needs it to free a surface. False means the wait was
// given up or GetDecPicture crashed, and *out must then not be used.
bool CH264DXVASliceParaDecoder::WaitForSurface(SurfaceRecord** out, uint8_t structure, int32_t doc, uint32_t view,
                                               bool from_worker) {
    const auto start = std::chrono::steady_clock::now();
    const uint32_t fmo = active_sps_ ? active_sps_->frame_mbs_only_flag : 1;
    for (uint32_t attempt = 0;; ++attempt) {
        int32_t r = kFmNoRecord;
        bool ok;
        {
            CriticalSectionLock lock(fm_lock_);
            const char* crash = !from_worker   ? "Crash in m_FrmMgr.GetDecPicture"
                                : attempt == 0 ? " Crash in m_FrmMgr.GetDecPicture pos1"
                                               : " Crash in m_FrmMgr.GetDecPicture pos2";
            ok = Guarded(crash, [&] { r = m_FrmMgr.GetDecPicture(out, structure, fmo, doc, view); });
        }
        if (!ok) return false;
        if (r == 0) return true;
        if (m_bFlushing.load() || !SurfaceWaitGoesOn(start, stall_ms_, abort_waits_.load() != 0, doc, params_))
            return false;
        // Logs at attempts 99, 199 and so on, and counts surfaces only if the trace level would
        // show the line.
        if (from_worker && attempt % 100 == 99 && g_trace.max_level.load() >= 3) {
            uint32_t total = 0, ready = 0, held;
            {
                CriticalSectionLock lock(fm_lock_);
                held = m_FrmMgr.CountSurfaces(&total, &ready);
            }
            TraceLog(3,
                     "[HW] GetDecPicture failed, num_surface_used_outer = %d, num_surface_ready_diaplay = %d, "
                     "total = %d ",
                     int(held), int(ready), int(total));
        }
        Sleep(1);
    }
}
