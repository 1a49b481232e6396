// The worker pool: start and stop, the worker loop, taking a queued picture, and the
// drain that waits until every queued picture is decoded.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/aligned_memory.h"
#include "common/trace_log.h"
#include "deblock/loop_filter.h"
#include "decoder/h264_decoder.h"
#include "dpb/ref_pic_manager.h"
#include "platform/sleep.h"
#include "platform/word_wait.h"
#include "recon/edge_padding.h"

namespace {

// A payload buffer of the given usable size plus the spare bytes; capacity 0 without
// memory (the slice is then dropped when it is stored).
void AllocPayload(QueuedSlice* q, int32_t bytes) {
    q->payload = AlignedAlloc(uint32_t(bytes) + kPayloadSpareBytes);
    q->payload_capacity = q->payload ? bytes : 0;
}

// UTF-8 of the diagnostic path, for the C library.
std::string PathToUtf8(const char16_t* p) {
    std::string out;
    for (; *p; ++p) {
        uint32_t c = *p;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A slice that fails after a macroblock was parsed leaves that macroblock's coefficients
// in the cache: reconstruction, which clears what it consumes, never saw them, and the
// context's next picture would add them to one of its own macroblocks.
void ClearParsedCoefficients(DecoderThreadContext* ctx) {
    std::memset(ctx->mb_cache_store.coeffs, 0, sizeof(ctx->mb_cache_store.coeffs));
    for (MbCache* c : ctx->mb_cache)
        if (c) std::memset(c->coeffs, 0, sizeof(c->coeffs));
}

}  // namespace

uint32_t DecodeThreadStart(void* arg) {
    WorkerThreadArg* a = static_cast<WorkerThreadArg*>(arg);
    return uint32_t(a->decoder->thread_decoding_pic(a->index));
}

void H264Decoder::InitThreads(int32_t width, int32_t height) {
    workers.exit_flag.store(0);
    workers.on_calling_thread = workers.thread_count == 1;
    for (int32_t i = 0; i < workers.thread_count; ++i) {
        workers.StartEvent[i] = new Event(false, false);
        workers.DoneEvent[i] = new Event(false, false);
        workers.thread_args[i] = WorkerThreadArg{this, i};
        workers.worker_busy[i].store(0);
        workers.wake_pending[i].store(0);
    }
    queue.pending_pictures.store(0);
    for (PictureQueueSlot& s : queue.slots) ClearQueueSlot(&s);

    const bool small = width < 720 && height < 480;
    for (int32_t i = 0; i < queue.slot_count; ++i) {
        PictureQueueSlot* s = &queue.slots[i];
        // The other payload buffers, slice records and list sets are made when a
        // picture needs them.
        if (!ReserveQueuedSlices(s, kInitialSliceRecords)) continue;
        if (small) {
            AllocPayload(&s->slices[0], 30000);
        } else {
            for (int32_t k = 0; k < 5; ++k) AllocPayload(&s->slices[k], 1048576);
        }
        NextListSet(s);
    }

    last_frame_num = -1;
    prev_poc = -10000;
    field_pic_flag = frame_num = structure = bottom_field_flag = mbaff_flag = idr_pic_id = 0;
    last_slice = SliceStartKeys{};
    poc_state = PocState{};
    top_poc = bottom_poc = this_poc = frame_poc = 0;
    gap_frame_num = 0;
    stream.view_flag = 0;
    stream.doc_counter = -1;
    queue.filling_slot = -1;
    stream.caption_length = 0;

    if (workers.on_calling_thread) {
        TraceLog(4, "decode thread start, thr_idx=%d, thr_id=0x%x ", 0, CurrentThreadId());
        return;
    }
    // Threads last: they may run at once.
    for (int32_t i = 0; i < workers.thread_count; ++i)
        workers.threads[i] = new Thread(&DecodeThreadStart, &workers.thread_args[i], kThreadPriorityNormal);
}

void H264Decoder::CloseThreads() {
    workers.exit_flag.store(1);
    if (workers.on_calling_thread)
        TraceLog(4, "decode thread exit pos1, thr_idx=%d, thr_id=0x%x ", 0, CurrentThreadId());
    for (int32_t i = 0; i < workers.thread_count; ++i)
        if (workers.StartEvent[i]) workers.StartEvent[i]->Set();
    for (int32_t i = 0; i < workers.thread_count; ++i) {
        delete workers.threads[i];  // joins
        workers.threads[i] = nullptr;
    }
    for (int32_t i = 0; i < workers.thread_count; ++i) {
        delete workers.StartEvent[i];
        delete workers.DoneEvent[i];
        workers.StartEvent[i] = workers.DoneEvent[i] = nullptr;
    }
    for (PictureQueueSlot& s : queue.slots) FreeQueueSlot(&s);
}

void H264Decoder::AppendDebugLine(const PictureQueueSlot* s) {
    std::string path = PathToUtf8(options.debug_path);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::fprintf(f, "take DOC=%d POC=%d slices=%d ref=%u\r\n", s->DOC, s->this_poc,
                 s->slice_count.load(std::memory_order_relaxed), s->reference_flag);
    std::fclose(f);
}

int32_t H264Decoder::TakeNextQueuedPicture(int32_t index) {
    CriticalSectionLock lock(queue.QueueLock);
    if (queue.pending_pictures.load(std::memory_order_acquire) == 0) return 0;
    int32_t i = PickNextSlot(queue.slots, queue.slot_count, workers.thread_count, &queue.alternation_credit);
    if (i < 0) return 0;
    queue.slots[i].state.store(kSlotTaken, std::memory_order_relaxed);
    queue.taken_slot[index] = i;
    if (options.debug_path) AppendDebugLine(&queue.slots[i]);
    queue.pending_pictures.fetch_sub(1, std::memory_order_acq_rel);
    return 1;
}

void H264Decoder::DecodeOnCallingThread() {
    while (!workers.exit_flag.load(std::memory_order_acquire) && TakeNextQueuedPicture(0)) {
        workers.worker_busy[0].store(1, std::memory_order_release);
        DecodeQueuedPicture(contexts[0], &queue.slots[queue.taken_slot[0]], 0);
    }
    workers.worker_busy[0].store(0, std::memory_order_release);
}

int32_t H264Decoder::thread_decoding_pic(int32_t index) {
    DecoderThreadContext* ctx = contexts[index];
    TraceLog(4, "decode thread start, thr_idx=%d, thr_id=0x%x ", index, CurrentThreadId());
    WaitForSingleObject(workers.StartEvent[index], kInfinite);
    bool looked_again = false;
    for (;;) {
        // Awake: a picture the calling thread counted on this worker for is found below.
        workers.wake_pending[index].store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (workers.exit_flag.load(std::memory_order_acquire)) {
            if (output.flushing.load(std::memory_order_acquire)) workers.DoneEvent[index]->Set();
            workers.worker_busy[index].store(0, std::memory_order_release);
            TraceLog(4, "decode thread exit pos1, thr_idx=%d, thr_id=0x%x ", index, CurrentThreadId());
            return 0;
        }
        if (!TakeNextQueuedPicture(index)) {
            workers.idle_stamp[index].store(workers.idle_clock.fetch_add(1, std::memory_order_relaxed) + 1,
                                            std::memory_order_relaxed);
            workers.worker_busy[index].store(0, std::memory_order_seq_cst);
            // A picture made ready after the look above either finds this worker idle
            // (WakeIdleWorkers) or is found by this second look.
            if (!looked_again && PictureReady()) {
                looked_again = true;
                continue;
            }
            looked_again = false;
            if (output.flushing.load(std::memory_order_acquire)) workers.DoneEvent[index]->Set();
            WaitForSingleObject(workers.StartEvent[index], kInfinite);
            continue;
        }
        looked_again = false;
        workers.worker_busy[index].store(1, std::memory_order_release);
        DecodeQueuedPicture(ctx, &queue.slots[queue.taken_slot[index]], index);
    }
}

void H264Decoder::DecodeQueuedPicture(DecoderThreadContext* ctx, PictureQueueSlot* s, int32_t index) {
    CopySlotParamsToContext(s, ctx);
    ctx->current_picture = s->picture;
    ctx->current_entry = s->entry;
    // The entry's frame record: marking may relink the picture's records meanwhile.
    PictureRecord* frame = s->entry ? s->entry->frame : nullptr;
    const PpsRecord* pps = &pps_table[s->pic_parameter_set_id & 0xFF];
    // Macroblocks that do not come in address order (slice groups, slices out of order)
    // are deblocked, padded and completed once the whole picture is decoded.
    ctx->picture_slice_groups =
        DeblockAfterPicture(pps->valid ? pps->num_slice_groups_minus1 : 0, s) ? 1u : 0u;
    BeginPictureDeblocking(ctx, ctx->picture_slice_groups);
    const int32_t slices = s->slice_count.load(std::memory_order_relaxed);
    // The picture's words hold even when no slice header gets parsed.
    ctx->idr_pic_flag = s->idr_flag;
    ctx->nal_ref_idc = s->reference_idc;
    ctx->non_reference = s->reference_idc == 0 ? 1u : 0u;
    ctx->pic_height_in_mbs = ctx->frame_height_in_mbs / (s->structure != 0 ? 2u : 1u);
    ctx->pic_size_in_mbs = ctx->pic_height_in_mbs * ctx->pic_width_in_mbs;
    // Macroblock 0 is predicted before the picture can tell whether it begins uniform:
    // it takes the default of a picture that does not, whatever this worker decoded last.
    ctx->uniform_first_mb = 0;
    bool decode = true;
    bool faulted = false;
    bool failed = false;

    // Skip level 5 on large pictures: tiny coded pictures are not worth decoding.
    if (!options.mvc_mode.load(std::memory_order_relaxed) && output.decode_order.load(std::memory_order_relaxed) == 1 &&
        ctx->luma_width > 1280 && frame) {
        int32_t total = 0;
        for (int32_t k = 0; k < slices; ++k) total += s->slices[k].payload_length;
        if (total < 2000) {
            frame->bSkipFrame.store(1, std::memory_order_relaxed);
            TraceLog(4, "[SW] DOC=%d. Skipped: frame_length(%d) < 2000.", ctx->DOC, total);
            decode = false;
        }
    }

    for (int32_t k = 0; decode && k < slices; ++k) {
        try {
            ctx->idr_pic_flag = s->idr_flag;
            ctx->nal_ref_idc = s->reference_idc;
            ctx->non_reference = s->reference_idc == 0 ? 1u : 0u;
            const QueuedSlice& q = s->slices[k];
            StreamReader* rd = ctx->slice_header->reader;
            rd->start = q.payload;
            rd->length = uint32_t(q.payload_length);
            rd->next = rd->start;
            WritePayloadEndPattern(q.payload + q.payload_length);

            const int32_t src = options.mvc_mode.load(std::memory_order_relaxed) ? 0 : k;
            const SliceListSet& set = s->list_sets[s->slices[src].list_set];
            bool refers_to_skipped = false;
            for (int32_t l = 0; l < 2; ++l) {
                std::memcpy(ctx->ref_lists[l], set.lists[l], kRefListCapacity * sizeof(PictureRecord*));
                std::memcpy(ctx->ref_long_term[l], set.long_term[l], kRefListCapacity);
                ctx->ref_list_counts[l] = set.counts[l];
                for (int32_t j = 0; j < ctx->ref_list_counts[l] && j < kRefListCapacity; ++j) {
                    PictureRecord* p = ctx->ref_lists[l][j];
                    if (p && p->entry && p->entry->frame->bSkipFrame.load(std::memory_order_relaxed) &&
                        ctx->DOC - p->DOC < 200)
                        refers_to_skipped = true;
                }
            }
            if (refers_to_skipped && s->reference_idc == 0 && frame) {
                frame->bSkipFrame.store(1, std::memory_order_relaxed);
                break;
            }
            if (ctx->mbaff_frame_flag && dpb_manager) dpb_manager->BuildMbaffFieldLists(ctx);

            TraceLog(5, "[SW] Decoding slice.DOC=%d,slice_len=%d, thr_idx=%d, thr_id=0x%x ", ctx->DOC,
                     q.payload_length, index, CurrentThreadId());
            int32_t r = DecodeSlice(ctx, k == 0 ? 1 : 0);
            TraceLog(5, "[SW] Decoding slice end .DOC=%d,slice_len=%d, thr_idx=%d, thr_id=0x%x ", ctx->DOC,
                     q.payload_length, index, CurrentThreadId());
            if (r != 0) failed = true;
            if (r != 0 && s->entry) {
                s->entry->error_decoding.store(1, std::memory_order_relaxed);
                break;
            }
            ctx->slice_number += 1;
            if ((options.first_field_only.load(std::memory_order_relaxed) ||
                 options.skip_nonref_bottom_field.load(std::memory_order_relaxed)) &&
                s->picture && s->picture->skip_decoding)
                break;
        } catch (...) {
            TraceLog(2, " Crash in H264Decoder::thread_decoding_pic(),thr_idx=%d, thr_id=0x%x ", index,
                     CurrentThreadId());
            faulted = true;
            break;
        }
        // The yield lets the calling thread and the other workers run; on the calling
        // thread nothing else waits.
        if (!workers.on_calling_thread) Sleep(0);
    }
    if (failed || faulted) ClearParsedCoefficients(ctx);

    if (ctx->picture_slice_groups && s->picture) {
        if (decode && !faulted) FinishPictureDeblocking(options, ctx);
        if (decode && !faulted && s->reference_idc != 0 && s->entry &&
            !s->entry->error_decoding.load(std::memory_order_relaxed))
            PadPictureBorders(ctx);
        CompletePictureProgress(ctx);
    }

    // Every slice's lists hold thread references; one slice naming a damaged recent
    // picture hides this one too.
    if (dpb_manager) {
        for (int32_t k = 0; k < s->list_set_count; ++k) {
            uint32_t flag = 0;
            SliceListSet& set = s->list_sets[k];
            PictureRecord** lists[2] = {set.lists[0], set.lists[1]};
            dpb_manager->ReleaseRefCount(lists, set.counts, ctx->DOC, &flag);
            if (flag && frame) frame->bSkipFrame.store(1, std::memory_order_relaxed);
        }
    }
    exit_picture(ctx);
    if (ctx->work)
        if (const uint32_t delay = ctx->work->slot_release_delay_us.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::microseconds(delay));

    s->list_set_count = 0;
    s->slice_count.store(0, std::memory_order_release);  // the picture's writes come before its entry is free
    s->state.store(kSlotFilling, std::memory_order_release);
    queue.slots_freed.fetch_add(1, std::memory_order_seq_cst);
    if (queue.slot_sleeper.load(std::memory_order_seq_cst)) WakeWord(&queue.slots_freed);
    ctx->slice_number = 0;
}

int32_t H264Decoder::DrainWorkers() {
    CriticalSectionLock lock(FlushLock);
    // Only the slot being filled can hold slices in state kSlotFilling. Once handed to
    // the workers it is theirs: the calling thread forgets it (a worker may free it at
    // any moment, and a later look at its words could find them half changed).
    if (queue.filling_slot >= 0) {
        PictureQueueSlot& s = queue.slots[queue.filling_slot];
        if (s.slice_count.load(std::memory_order_relaxed) > 0 && s.state.load(std::memory_order_relaxed) == kSlotFilling)
            s.state.store(kSlotReady, std::memory_order_release);
        queue.filling_slot = -1;
    }
    output.flushing.store(1, std::memory_order_release);
    int32_t result = WaitForIdleWorkers();
    output.flushing.store(0, std::memory_order_release);
    return result;
}

bool H264Decoder::PictureReady() const {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (queue.pending_pictures.load(std::memory_order_acquire) == 0) return false;
    return ReadyPictureCount() > 0;
}

int32_t H264Decoder::ReadyPictureCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < queue.slot_count; ++i)
        if (queue.slots[i].state.load(std::memory_order_acquire) == kSlotReady &&
            queue.slots[i].slice_count.load(std::memory_order_relaxed) > 0)
            ++n;
    return n;
}

bool H264Decoder::QueueIdle() const {
    // The slot being filled counts as pending but belongs to the calling thread.
    for (int32_t i = 0; i < queue.slot_count; ++i)
        if (queue.slots[i].state.load(std::memory_order_acquire) != kSlotFilling) return false;
    for (int32_t i = 0; i < workers.thread_count; ++i)
        if (workers.worker_busy[i].load(std::memory_order_acquire)) return false;
    return true;
}

int32_t H264Decoder::WaitForIdleWorkers() {
    if (workers.thread_count <= 0) return 0;
    if (workers.on_calling_thread) {
        DecodeOnCallingThread();
        return 0;
    }
    // Nothing ready, taken or being decoded: nothing to wait for. (At the end of a stream
    // the host asks for every picture left with a drain; two rounds of idle reports from
    // every worker each time cost only wake-ups.)
    if (QueueIdle()) return 0;
    WaitableObject* done[kMaxContexts];
    for (int32_t i = 0; i < workers.thread_count; ++i) done[i] = workers.DoneEvent[i];
    // Two rounds of every worker reporting idle; then, while a stale report let a round
    // end early, more rounds until no picture is queued or being decoded. When the
    // workers stall, the pictures still taken are marked in error (their workers stop at
    // the next macroblock); when they stall again the drain gives up.
    StallWatch watch(&workers.work_progress, kStallLimitMs);
    bool marked = false;
    for (int round = 0;; ++round) {
        for (int32_t i = 0; i < workers.thread_count; ++i) workers.StartEvent[i]->Set();
        WaitForMultipleObjects(uint32_t(workers.thread_count), done, true, 100);
        if (round >= 1 && QueueIdle()) return 0;
        if (!watch.Stalled(queue.slots_freed.load(std::memory_order_seq_cst))) continue;
        if (marked) {
            TraceLog(3, "[SW] DrainWorkers: workers did not finish, giving up");
            workers.stalled_workers.store(1, std::memory_order_relaxed);
            return -1;
        }
        TraceLog(3, "[SW] DrainWorkers: a worker made no progress, its picture is marked in error");
        MarkTakenPicturesInError();
        marked = true;
        watch = StallWatch(&workers.work_progress, kStallLimitMs);
    }
}

void H264Decoder::MarkTakenPicturesInError() {
    for (int32_t i = 0; i < queue.slot_count; ++i) {
        PictureQueueSlot& s = queue.slots[i];
        if (s.state.load(std::memory_order_acquire) == kSlotTaken && s.entry)
            s.entry->error_decoding.store(1, std::memory_order_relaxed);
    }
}
