// The calling thread's side of decoding: requests, the unit loop, slice intake, picture
// start with the skip decision, output and the switch of the active sequence.
#include <chrono>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/nal_reader.h"
#include "common/sei_scanner.h"
#include "common/trace_log.h"
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "decoder/parse_observer.h"
#include "dpb/progress_word.h"
#include "dpb/ref_pic_manager.h"
#include "h264/parameter_set_compare.h"
#include "platform/word_wait.h"

namespace {

// Copies a slice payload into the buffer of slice record k of the slot (which must
// exist), growing it by half again plus the spare bytes when it is too small. false
// when memory is exhausted.
bool StorePayload(PictureQueueSlot* s, int32_t k, const uint8_t* data, int32_t length) {
    QueuedSlice* q = &s->slices[k];
    if (length > q->payload_capacity || !q->payload) {
        // The capacity leaves out the spare bytes: a payload of 1000 bytes asks for 1500 plus the
        // spare and records 1500. The sum is done in 64 bits and refused when it would not fit in
        // 31.
        int64_t grown = int64_t(length) * 3 / 2;
        if (grown > 0x7FFFFFFF - kPayloadSpareBytes) return false;
        uint8_t* p = AlignedRealloc(q->payload, uint32_t(grown + kPayloadSpareBytes));
        // The result is stored even when null, together with capacity 0, so pointer and capacity
        // agree and the next slice allocates anew.
        q->payload = p;
        q->payload_capacity = p ? int32_t(grown) : 0;
        if (!p) return false;
    }
    std::memcpy(q->payload, data, size_t(length));
    q->payload_length = length;
    return true;
}

// Compares the whole arrays, not just the counted entries. This works because BuildSliceLists
// zeroes both arrays before it fills them.
bool SameLists(const SliceListSet& a, const SliceListSet& b) {
    return a.counts[0] == b.counts[0] && a.counts[1] == b.counts[1] &&
           std::memcmp(a.lists, b.lists, sizeof(a.lists)) == 0 &&
           std::memcmp(a.long_term, b.long_term, sizeof(a.long_term)) == 0;
}

}  // namespace

// Handles one request of the host. The calling thread uses the context after those of the workers,
// at index thread_count. Output requests return a picture at once; other requests walk the units
// in the buffer, and an end-of-stream request then finishes the last picture.
int32_t H264Decoder::DecodeInput(SwDecodeRecord* r) {
    r->result = 0;
    r->consumed = 0;
    DecoderThreadContext* ctx = contexts[workers.thread_count];

    std::unique_lock<std::recursive_mutex> input(InputLock, std::defer_lock);
    bool beside = false;  // a picture request while another thread's data call runs
    // An output request must not wait for a long data call, so it only tries the lock. Without it,
    // it still fetches a picture under DpbLock but leaves the stream's settings alone.
    if (r->request == kSwRequestOutput)
        beside = !input.try_lock();
    else
        input.lock();

    // The words of the stream's own requests (a picture request beside a data call
    // leaves them to that call).
    if (!beside) {
        const uint32_t order = r->skip_level == 5 ? 1u : 0u;
        if (dpb_manager && dpb_manager->decode_order_mode != order) {
            // The output of such a request reads it.
            CriticalSectionLock lock(DpbLock);
            dpb_manager->SetModeFlag(order);
        }
        output.decode_order.store(r->skip_level == 5 ? 1u : 0u, std::memory_order_relaxed);

        // Skip control: with few workers in automatic mode the decoder raises skipping by
        // itself while the host asks for any, and falls back once output piles up.
        if (!options.mvc_mode.load(std::memory_order_relaxed) && r->skip_level != 5 && workers.thread_count < 4 && dpb_manager &&
            options.decode_mode.load(std::memory_order_relaxed) == 0) {
            // SliceUnit counts new frames in escalation_count. While the host asks for skipping,
            // five of them raise level 0 to 2 and five more raise 2 to 3, where it stays. The
            // count restarts at each step.
            if (r->skip_level != 0) {
                int32_t sc = options.skip_control.load(std::memory_order_relaxed);
                if (sc == 0 && stream.escalation_count >= 5) {
                    options.skip_control.store(2, std::memory_order_relaxed);
                    stream.escalation_count = 0;
                } else if ((sc == 1 || sc == 2) && stream.escalation_count >= 5) {
                    options.skip_control.store(3, std::memory_order_relaxed);
                    stream.escalation_count = 0;
                }
            }
            // With 18 frames waiting for output the decoder is well ahead, so skipping ends and
            // the count starts over.
            if (dpb_manager->CountFramesWaitingOutput() >= 18) {
                options.skip_control.store(0, std::memory_order_relaxed);
                stream.escalation_count = 0;
            }
        } else {
            options.skip_control.store(r->skip_level, std::memory_order_relaxed);
        }

        // The value -1 means no time was given. A time is kept until StartQueuedPicture hands it
        // to the next picture.
        if (r->start_time != -1) stream.pending_time = r->start_time;
    }

    if (r->request == kSwRequestOutput) {
        // Here data is a flag and not an address: non-null lets the output hold pictures back by
        // its threshold, null in the drain request below makes it give them out regardless.
        r->data = reinterpret_cast<const uint8_t*>(uintptr_t(1));
        CriticalSectionLock lock(DpbLock);
        GetOutputFrame(r);
        return 0;
    }
    if (r->request == kSwRequestDrainOutput) {
        DrainWorkers();
        r->data = nullptr;
        CriticalSectionLock lock(DpbLock);
        GetOutputFrame(r);
        return 0;
    }

    // The units are rewritten in place (emulation prevention removed): the record's
    // bytes are the caller's assembly buffer.
    uint8_t* cursor = const_cast<uint8_t*>(r->data);
    uint32_t available = cursor ? r->size : 0;
    // Each unit found moves the cursor by the bytes NextUnit took, and consumed reports their sum
    // to the caller. A tail of four bytes or fewer is left unread.
    while (available > 4 && nal_reader) {
        NaluRecord unit{};
        unit.buffer = cursor;
        unit.available = available;
        int32_t k = nal_reader->NextUnit(&unit);
        if (k <= 0) break;
        r->consumed += uint32_t(k);
        switch (unit.nal_unit_type) {
        // Type 7 is a sequence parameter set and type 15 the subset form used by further views.
        case 7:
        case 15:
            HandleSpsNalu(ctx, &unit, unit.nal_unit_type == 15 ? 1 : 0);
            break;
        case 8:
            HandlePpsNalu(ctx, &unit);
            break;
        case 6: {
            uint32_t count = 0;
            ExtractCcData(unit.buffer, unit.payload_length, stream.caption_buffer, kCaptionBufferBytes, &count);
            // A message without captions leaves the text collected earlier in place;
            // StartQueuedPicture attaches it to the next picture.
            if (count) stream.caption_length = count;
            break;
        }
        case 1:
        // Types 1 and 5 are slices of the base view, 5 being IDR; type 20 is a slice with the
        // three-byte extension.
        case 5:
        case 20:
            SliceUnit(r, &unit, ctx);
            break;
        default:
            break;
        }
        cursor += k;
        // Clamped because available is unsigned: taking off more than is left would wrap to a huge
        // size and the loop would read on.
        available -= uint32_t(k) < available ? uint32_t(k) : available;
    }

    if (r->request == kSwRequestEndOfStream) {
        // The workers finish first, then the last picture is marked, since no following picture
        // will start and do it.
        DrainWorkers();
        if (dpb_manager) {
            CriticalSectionLock lock(DpbLock);
            dpb_manager->RefPicMarking(ctx);
        }
        // Marked once: a later stream's first picture must not mark it again.
        ctx->current_picture = nullptr;
        ctx->current_entry = nullptr;
    }
    return 0;
}

// Turns one slice unit into a SliceInput: it strips the header bytes, reads the view fields and
// lets AnalyzeSlice say whether the slice begins a new picture. The slice then either starts a
// queued picture or joins the one being filled.
void H264Decoder::SliceUnit(SwDecodeRecord* r, NaluRecord* unit, DecoderThreadContext* ctx) {
    const uint32_t type = unit->nal_unit_type;
    uint8_t* header = unit->buffer;
    const uint32_t length = StripTrailingZeros(header, unit->payload_length);
    const uint8_t* ext = nullptr;
    uint32_t skip = 1;
    if (type == 20) {
        // One header byte and three extension bytes must be followed by at least one byte of
        // slice.
        if (length < 5) return;
        ext = header + 1;
        skip = 4;
    } else if (r->prefix_flag) {
        // The prefix describes only the slice that follows it, so the flag is used up here.
        ext = r->prefix_bytes;
        r->prefix_flag = 0;
    }
    if (length <= skip) return;
    // The extension's second bit says non-IDR and is inverted. Bytes 0x40, 0x00, 0x44 give idr_ext
    // 0, view_id 0 * 4 + 1 = 1 and anchor 1.
    const uint32_t idr_ext = ext ? ((ext[0] >> 6) & 1) ^ 1u : 0u;
    const uint32_t view_id = ext ? uint32_t(ext[1]) * 4 + (ext[2] >> 6) : 0u;
    const uint32_t anchor = ext ? (ext[2] >> 2) & 1u : 0u;
    // Outside the multi-view mode each slice counts as base view; within it, any view id other
    // than 0 is the second view.
    stream.view_flag = options.mvc_mode.load(std::memory_order_relaxed) && view_id != 0 ? 1 : 0;

    SliceInput in;
    in.payload = header + skip;
    in.length = int32_t(length - skip);
    in.idr = (type == 5 || idr_ext) ? 1u : 0u;
    in.nal_ref_idc = unit->nal_ref_idc;

    StreamReader rd;
    rd.start = in.payload;
    rd.length = uint32_t(in.length);
    ExpGolomb_Parser::InitReader(&rd);
    int32_t new_sps = -1, status = 0, slice_kind = kSliceI, pps_id = 0;
    int32_t is_new = AnalyzeSlice(ctx, &rd, in.idr, uint32_t(stream.view_flag), in.nal_ref_idc, &new_sps, &status,
                                  &slice_kind, &pps_id);
    ctx->view_index = uint32_t(stream.view_flag);
    ctx->anchor_pic_flag = anchor;
    in.slice_kind = slice_kind;
    in.pps_id = pps_id;
    in.new_sps = new_sps;

    // A counter divisible by 4 stands for a frame or a first field, so a frame is counted once.
    // Whether the last frame was dropped moves to prev_dropped, which IsDropped uses to avoid
    // dropping two in a row at the lower levels.
    if ((stream.doc_counter & 3) == 0 && is_new) {
        stream.prev_dropped = stream.dropped_first_field;
        stream.escalation_count += 1;
        stream.dropped_first_field = 0;
    }
    if (status < 0) {
        if (is_new) {
            // The header began a new picture and then proved damaged: the picture being
            // filled is complete, and the lost picture's other slices must not join it.
            if (queue.filling_slot >= 0 && queue.slots[queue.filling_slot].slice_count.load(std::memory_order_relaxed) > 0) {
                queue.slots[queue.filling_slot].state.store(kSlotReady, std::memory_order_release);
                WakeIdleWorkers();
            }
            // With no slot being filled and no current picture, AddSliceToPicture ignores what
            // follows until a new picture starts.
            queue.filling_slot = -1;
            ctx->current_picture = nullptr;
            ctx->current_entry = nullptr;
        }
        return;
    }
    if (is_new)
        StartQueuedPicture(ctx, in);
    else
        AddSliceToPicture(ctx, in);
}

// Builds the lists of slice c in the first unused list set of the slot. The set stays provisional
// until KeepSliceLists counts it. A negative result means no lists; StartQueuedPicture tolerates a
// positive one for reference pictures only.
int32_t H264Decoder::BuildSliceLists(DecoderThreadContext* ctx, PictureQueueSlot* s, int32_t c,
                                     const SliceInput& in) {
    SliceListSet* set = NextListSet(s);
    if (!set) return -1;
    s->slices[c].list_set = s->list_set_count;
    PictureRecord** lists[2] = {set->lists[0], set->lists[1]};
    int32_t* counts = set->counts;
    std::memset(set->lists, 0, sizeof(set->lists));
    std::memset(set->long_term, 0, sizeof(set->long_term));
    counts[0] = counts[1] = 0;
    if (!dpb_manager) return -1;
    // In multi-view mode an IDR slice takes no pictures of its own view; its lists hold at most
    // the inter-view reference inserted next.
    if (!(options.mvc_mode.load(std::memory_order_relaxed) && in.idr))
        dpb_manager->BuildInitialRefLists(ctx, lists, counts, uint32_t(in.slice_kind), ctx->structure);
    if (ctx->view_index) dpb_manager->InsertInterViewRef(ctx, lists, counts);
    // The modification commands come last because they reorder the initial lists, the inter-view
    // picture included.
    const int32_t r = dpb_manager->ApplyRefPicListModification(ctx, lists, counts, uint32_t(in.slice_kind),
                                                               modification_op, modification_arg);
    // The long-term state is copied now: the slice is decoded later, when marking for following
    // pictures may have changed the records.
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t j = 0; j < kRefListCapacity; ++j)
            set->long_term[l][j] = lists[l][j] && lists[l][j]->is_long_term ? 1 : 0;
    return r;
}

// Slices with the same lists share a set. Only the set kept last is compared: lists A, A, B, A
// give the slices sets 0, 0, 1, 2. A repeated set is not counted, so its space serves the next
// slice, and references are added once per kept set.
void H264Decoder::KeepSliceLists(PictureQueueSlot* s, int32_t c) {
    SliceListSet* set = &s->list_sets[s->list_set_count];
    if (s->list_set_count > 0 && SameLists(*set, s->list_sets[s->list_set_count - 1])) {
        s->slices[c].list_set = s->list_set_count - 1;
        return;
    }
    s->slices[c].list_set = s->list_set_count++;
    PictureRecord** lists[2] = {set->lists[0], set->lists[1]};
    dpb_manager->AddRefCount(lists, set->counts);
}

int32_t H264Decoder::SliceLimit() const {
    // From the active SPS, which only this thread changes: the workers rewrite their
    // contexts' sizes at every slice header.
    const SpsRecord* sps = active_sps;
    // For 120 macroblocks across, 68 map units of a progressive stream and 34 of an interlaced one
    // both give 8160, since interlaced map units count twice. The result is capped at
    // kMaxSlicesPerPicture, which also applies without an SPS.
    const int32_t mbs = sps ? int32_t((sps->pic_width_in_mbs_minus1 + 1) * (sps->pic_height_in_map_units_minus1 + 1) *
                                      (2 - sps->frame_mbs_only_flag))
                            : 0;
    return mbs > 0 && mbs < kMaxSlicesPerPicture ? mbs : kMaxSlicesPerPicture;
}

void H264Decoder::AddSliceToPicture(DecoderThreadContext* ctx, const SliceInput& in) {
    if (stream.dropped_first_field || !ctx->current_picture || queue.filling_slot < 0 || !dpb_manager) return;
    PictureQueueSlot* s = &queue.slots[queue.filling_slot];
    int32_t c = s->slice_count.load(std::memory_order_relaxed);
    // A conforming picture has at most one slice per macroblock.
    if (c <= 0 || c >= SliceLimit()) return;
    // The room for the slice record and for its list set is secured before anything is written, so
    // a failure leaves the picture with the slices it had.
    if (!ReserveQueuedSlices(s, c + 1) || !NextListSet(s)) return;
    if (!StorePayload(s, c, in.payload, in.length)) return;
    BuildSliceLists(ctx, s, c, in);
    KeepSliceLists(s, c);
    // Counted only once payload and lists are in place. The release store of kSlotReady later
    // publishes all of it to the workers.
    s->slice_count.store(c + 1, std::memory_order_relaxed);
}

// Makes a picture that will not be decoded look finished, so that no worker waits for its rows.
// For 1088 rows the frame publishes 68 and each field 34, plus kPictureComplete. Both callers hold
// DpbLock.
void H264Decoder::CompleteDroppedPicture(DecoderThreadContext* ctx) {
    DpbEntry* e = ctx->current_entry;
    if (!e) return;
    e->used_mask.store(3, std::memory_order_relaxed);
    // The entry of the other view is finished along with this one and put up for output.
    if (e->other_view) {
        e->other_view->used_mask.store(3, std::memory_order_relaxed);
        e->other_view->output_state.store(kOutputWaiting, std::memory_order_relaxed);
    }
    const int32_t h = contexts[0] ? int32_t(contexts[0]->luma_height) : 0;
    if (e->frame) {
        e->frame->bSkipFrame.store(1, std::memory_order_relaxed);
        PublishProgress(e->frame, h / 16 + kPictureComplete);
    }
    if (e->top_field) PublishProgress(e->top_field, h / 32 + kPictureComplete);
    if (e->bottom_field)
        PublishProgress(e->bottom_field, h / 32 + kPictureComplete);
}

bool H264Decoder::IsDropped(DecoderThreadContext* ctx, const SliceInput& in, bool first) const {
    const int32_t sc = options.skip_control.load(std::memory_order_relaxed);
    if (in.nal_ref_idc != 0) return first && sc == 5 && in.slice_kind != kSliceI;
    if (!first) return false;
    if (sc >= 3) return true;
    if ((sc == 1 || sc == 2) && stream.prev_dropped == 0) return true;
    // Without skipping, this still drops non-reference pictures at the very start that have no
    // time and a negative count.
    return ctx->time == -1 && stream.doc_counter <= 12 && this_poc < 0;
}

// A slot is free when it holds no slices and its state is kSlotFilling. Returns its index, or -1
// when the workers make no progress for kStallLimitMs.
int32_t H264Decoder::WaitForFreeSlot() {
    auto find = [this]() {
        for (int32_t i = 0; i < queue.slot_count; ++i)
            if (queue.slots[i].slice_count.load(std::memory_order_acquire) == 0 &&
                queue.slots[i].state.load(std::memory_order_acquire) == kSlotFilling)
                return i;
        return -1;
    };
    int32_t i = find();
    if (i >= 0) return i;
    // The sleeper is announced before the slots are searched again, so that a worker freeing one
    // from here on knows somebody waits.
    queue.slot_sleeper.store(1, std::memory_order_seq_cst);
    StallWatch watch(&workers.work_progress, kStallLimitMs);
    for (;;) {
        // The counter is read before the search. A slot freed in between changes it, and the sleep
        // below then returns at once instead of missing the wake.
        const int32_t freed = queue.slots_freed.load(std::memory_order_seq_cst);
        i = find();
        if (i >= 0 || watch.Stalled(freed)) break;
        WakeIdleWorkers();
        SleepUntilSlotFreed(freed, 2);
    }
    queue.slot_sleeper.store(0, std::memory_order_relaxed);
    return i;
}

void H264Decoder::WaitForLaggingPicture() {
    // The output shows a picture that lags far behind the newest complete one as
    // skipped, taking it for lost. A worker that is merely slow (descheduled on a busy
    // machine) must not lose its picture that way: the analysis waits for it before
    // running further ahead, once per lagging picture, until the workers stall.
    auto oldest = [this]() {
        // Finds the lowest DOC among slots that hold a picture handed to the workers; -1 means
        // there is none.
        int32_t doc = -1;
        for (int32_t i = 0; i < queue.slot_count; ++i) {
            const PictureQueueSlot& sl = queue.slots[i];
            const uint32_t state = sl.state.load(std::memory_order_acquire);
            if (state == kSlotFilling || sl.slice_count.load(std::memory_order_acquire) == 0) continue;
            if (doc < 0 || sl.DOC < doc) doc = sl.DOC;
        }
        return doc;
    };
    int32_t doc = oldest();
    // Remembering the DOC waited for keeps a stalled picture from holding up each picture that
    // starts after it.
    if (doc < 0 || stream.doc_counter - doc <= kMaxAnalysisLead || doc == queue.lag_waited_doc) return;
    queue.lag_waited_doc = doc;
    queue.slot_sleeper.store(1, std::memory_order_seq_cst);
    StallWatch watch(&workers.work_progress, kStallLimitMs);
    int32_t freed = queue.slots_freed.load(std::memory_order_seq_cst);
    // The picture may have finished before the sleeper was registered.
    for (doc = oldest(); doc >= 0 && stream.doc_counter - doc > kMaxAnalysisLead; doc = oldest()) {
        if (watch.Stalled(freed)) {
            TraceLog(3, "[SW] DOC=%d: the workers stalled on DOC=%d, the analysis goes on ahead", stream.doc_counter,
                     doc);
            break;
        }
        WakeIdleWorkers();
        SleepUntilSlotFreed(freed, 1);
        // The counter is read again before the loop looks for the oldest picture, so a slot freed
        // after that look ends the next sleep early.
        freed = queue.slots_freed.load(std::memory_order_seq_cst);
    }
    queue.slot_sleeper.store(0, std::memory_order_relaxed);
}

void H264Decoder::SleepUntilSlotFreed(int32_t freed_seen, uint32_t ms) {
    // Sleeps only while the counter still has the value the caller saw. The time is given in
    // microseconds: 2 ms becomes 2000.
    WaitOnWord(&queue.slots_freed, freed_seen, ms * 1000);
}

// Wakes as many idle workers as there are pictures ready. Without worker threads the pictures are
// decoded here, before the call returns.
void H264Decoder::WakeIdleWorkers() {
    if (workers.on_calling_thread) {
        DecodeOnCallingThread();
        return;
    }
    // Against the worker's second look before it sleeps: either this sees the worker idle
    // or the worker sees the slots made ready before this call.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int32_t wanted = ReadyPictureCount();
    bool idle[kMaxContexts];
    for (int32_t i = 0; i < workers.thread_count; ++i) {
        idle[i] = workers.worker_busy[i].load(std::memory_order_seq_cst) == 0;
        // A worker already signalled but not yet running will take one of the ready pictures. It
        // is not signalled twice, and one picture less needs a worker.
        if (idle[i] && workers.wake_pending[i].load(std::memory_order_seq_cst)) {
            idle[i] = false;
            --wanted;
        }
    }
    for (; wanted > 0; --wanted) {
        int32_t best = -1;
        uint32_t best_stamp = 0;
        for (int32_t i = 0; i < workers.thread_count; ++i) {
            if (!idle[i]) continue;
            const uint32_t stamp = workers.idle_stamp[i].load(std::memory_order_relaxed);
            // Picks the idle worker with the highest stamp. The signed difference keeps the order
            // when the stamp wraps: 2 against 0xFFFFFFFE gives 4, so 2 counts as later.
            if (best < 0 || int32_t(stamp - best_stamp) > 0) {
                best = i;
                best_stamp = stamp;
            }
        }
        if (best < 0) return;
        idle[best] = false;
        // Set before the event, so that another call of this method already counts the worker as
        // taken.
        workers.wake_pending[best].store(1, std::memory_order_seq_cst);
        workers.StartEvent[best]->Set();
    }
}

// Hands the previous picture to the workers, switches the sequence if needed, starts the new
// picture in the picture buffer and then drops it or fills a queue slot with its first slice.
// Paths that give the picture up leave no slot or no current picture, which makes
// AddSliceToPicture ignore its other slices.
void H264Decoder::StartQueuedPicture(DecoderThreadContext* ctx, const SliceInput& in) {
    // The previous picture goes to the workers.
    if (queue.pending_pictures.load(std::memory_order_acquire) > 0 && queue.filling_slot >= 0 &&
        queue.slots[queue.filling_slot].slice_count.load(std::memory_order_relaxed) > 0) {
        queue.slots[queue.filling_slot].state.store(kSlotReady, std::memory_order_release);
        WakeIdleWorkers();
    }
    queue.filling_slot = -1;
    const bool first = (stream.doc_counter & 3) == 0;
    // In this mode the queue is emptied before each picture, so pictures are decoded one after the
    // other.
    if (options.decode_mode.load(std::memory_order_relaxed) == 2) DrainWorkers();

    if (in.new_sps != -1) {
        SpsRecord* named = &sps_table[in.new_sps];
        int lists_equal = 1;
        // In multi-view mode a set with equal content is adopted without stopping the workers,
        // since nothing they use changes.
        if (options.mvc_mode.load(std::memory_order_relaxed) && active_sps && CompareSps(named, active_sps, &lists_equal)) {
            active_sps = named;
        } else {
            if (DrainWorkers() != 0) {
                // Workers that cannot be stopped still use the buffers of the sequence:
                // the new one cannot start.
                queue.filling_slot = -1;
                ctx->current_picture = nullptr;
                ctx->current_entry = nullptr;
                return;
            }
            // The host is told after the workers have stopped and before DpbLock is taken, so its
            // callback does not run under that lock.
            if (options.callback_fn) options.callback_fn(options.callback_context, 6, nullptr);
            CriticalSectionLock lock(DpbLock);
            SwitchActiveSps(named);
        }
    }
    if (!dpb_manager || !active_sps) {
        queue.filling_slot = -1;
        return;
    }

    // The first field of this frame was dropped, so its second field is dropped as well.
    if (stream.dropped_first_field && !first) {
        queue.filling_slot = -1;
        return;
    }
    ctx->slice_kind = in.slice_kind;
    ctx->structure = uint32_t(structure);
    ctx->nal_ref_idc = in.nal_ref_idc;
    ctx->DOC = stream.doc_counter;
    // For the first 200 counts, about 50 frames at four per frame, skipping is held off unless the
    // level is 5.
    if (stream.doc_counter < 200 && options.skip_control.load(std::memory_order_relaxed) != 5) {
        options.skip_control.store(0, std::memory_order_relaxed);
        stream.escalation_count = 0;
    }
    ctx->time = stream.pending_time;
    // The time belongs to this picture alone; the next one gets -1 unless the host supplies
    // another.
    stream.pending_time = -1;
    ctx->top_poc = top_poc;
    ctx->bottom_poc = bottom_poc;
    ctx->frame_poc = frame_poc;
    ctx->frame_num = uint32_t(frame_num);
    ctx->this_poc = this_poc;

    StartPicture(ctx);
    if (!ctx->current_picture) {
        queue.filling_slot = -1;
        return;
    }
    DpbEntry* e = ctx->current_entry;
    // A frame or first field clears all three caption blocks of the reused entry; a second field
    // must keep what its first field stored.
    if ((stream.doc_counter & 2) == 0) e->caption_length[0] = e->caption_length[1] = e->caption_length[2] = 0;
    if (stream.caption_length >= 1 && stream.caption_length <= 255) {
        // Block 0 belongs to a frame, 1 to a top field and 2 to a bottom field.
        const uint32_t block = ctx->structure <= 2 ? ctx->structure : 0;
        std::memcpy(e->caption_data[block], stream.caption_buffer, stream.caption_length);
        e->caption_length[block] = stream.caption_length;
        stream.caption_length = 0;
    }

    WaitForLaggingPicture();
    const int32_t free_slot = WaitForFreeSlot();

    if (IsDropped(ctx, in, first)) {
        ctx->idr_pic_flag = in.idr;
        // The frame number moves on for a dropped picture too, as it does for one that is queued.
        last_frame_num = frame_num;
        stream.dropped_first_field = 1;
        stream.prev_dropped = 0;
        {
            CriticalSectionLock lock(DpbLock);
            CompleteDroppedPicture(ctx);
        }
        Notify(1, 1);
        queue.filling_slot = -1;
        return;
    }
    if (free_slot < 0) {
        // The workers stalled holding every slot: the picture is given up, as a
        // reference that never progresses is.
        TraceLog(3, "[SW] DOC=%d: no free queue slot, picture dropped in error", stream.doc_counter);
        {
            CriticalSectionLock lock(DpbLock);
            e->error_decoding.store(1, std::memory_order_relaxed);
            CompleteDroppedPicture(ctx);
        }
        last_frame_num = frame_num;
        queue.filling_slot = -1;
        return;
    }

    queue.filling_slot = free_slot;
    PictureQueueSlot* s = &queue.slots[free_slot];
    // The slot gets its own copy of the header values: the decoder's members take those of the
    // next picture while a worker may still be decoding this one.
    s->frame_num = uint32_t(frame_num);
    s->structure = uint32_t(structure);
    s->bottom_field_flag = uint32_t(bottom_field_flag);
    s->mbaff_flag = uint32_t(mbaff_flag);
    s->idr_pic_id = uint32_t(idr_pic_id);
    s->top_poc = top_poc;
    s->bottom_poc = bottom_poc;
    s->this_poc = this_poc;
    s->frame_poc = frame_poc;
    s->DOC = stream.doc_counter;
    s->pic_parameter_set_id = uint32_t(in.pps_id);
    const PpsRecord* pps = &pps_table[in.pps_id];
    s->pic_init_qp_minus26 = pps->pic_init_qp_minus26;
    s->num_ref_idx_l0_default_minus1 = pps->num_ref_idx_l0_default_active_minus1;
    s->num_ref_idx_l1_default_minus1 = pps->num_ref_idx_l1_default_active_minus1;
    last_frame_num = frame_num;
    queue.pending_pictures.fetch_add(1, std::memory_order_acq_rel);

    s->reference_flag = s->reference_idc = in.nal_ref_idc;
    s->state.store(kSlotFilling, std::memory_order_relaxed);
    s->idr_flag = in.idr;
    ctx->idr_pic_flag = in.idr;
    if (parse_observer) {
        CriticalSectionLock lock(DpbLock);
        parse_observer->PictureQueued(*this, *ctx);
    }

    // Stays -1 when the slice record or the payload finds no memory, so that case ends in the same
    // clean-up as unusable lists.
    int32_t r2 = -1;
    s->list_set_count = 0;
    {
        // Before the slot counts slices: the output and the picture start of other host
        // threads read them under the lock, and must not take the slot for one holding
        // the entry of its previous picture.
        CriticalSectionLock lock(DpbLock);
        s->picture = ctx->current_picture;
        s->entry = ctx->current_entry;
    }
    if (ReserveQueuedSlices(s, 1) && StorePayload(s, 0, in.payload, in.length)) {
        s->slice_count.store(1, std::memory_order_relaxed);
        r2 = BuildSliceLists(ctx, s, 0, in);
    }
    // Imperfect lists are accepted for a reference picture, which others may need, and its entry
    // is flagged in error. A non-reference picture is given up.
    if (r2 < 0 || (r2 > 0 && in.nal_ref_idc == 0)) {
        // Unusable lists: the picture is given up and its later slices are ignored.
        s->slice_count.store(0, std::memory_order_relaxed);
        queue.pending_pictures.fetch_sub(1, std::memory_order_acq_rel);
        {
            CriticalSectionLock lock(DpbLock);
            dpb_manager->ReleaseAbandonedPicture(ctx);
        }
        ctx->current_picture = nullptr;
        ctx->current_entry = nullptr;
        return;
    }
    if (r2 > 0) e->error_decoding.store(1, std::memory_order_relaxed);
    KeepSliceLists(s, 0);
}

// Fills the record with at most one picture and the number still waiting. Both calls in
// DecodeInput hold DpbLock.
int32_t H264Decoder::GetOutputFrame(SwDecodeRecord* r) {
    r->planes[0] = r->planes[1] = r->planes[2] = nullptr;
    if (!active_sps || !dpb_manager) {
        r->frames_waiting = 0;
        return 0;
    }
    const DecoderThreadContext* c0 = contexts[0];
    const SpsRecord* sps = active_sps;
    int32_t w = int32_t(c0->luma_width), h = int32_t(c0->luma_height);
    if (sps->frame_cropping_flag) {
        // The structure of the picture analysed last (the workers' own contexts change
        // theirs as they decode).
        const int32_t unit = (sps->frame_mbs_only_flag == 1 || structure != 0) ? 2 : 4;
        w -= 2 * int32_t(sps->frame_crop_left_offset + sps->frame_crop_right_offset);
        h -= unit * int32_t(sps->frame_crop_top_offset + sps->frame_crop_bottom_offset);
    }
    r->cropped_width = w;
    r->cropped_height = h;
    int32_t waiting_retired = 0;
    bool emitted = false;
    DeleteIdleRetiredManagers();
    for (ref_pic_manager* m : retired_managers) {
        if (!m) continue;
        // Pictures of an earlier picture size come first, whatever the threshold.
        if (!emitted && m->CountFramesNotOutput() > 0) {
            const uint8_t* wait = r->data;
            // Null data lifts the output threshold for pictures of the old size. The caller's
            // value is put back because the current manager still has to obey it.
            r->data = nullptr;
            emitted = m->EmitOneFrame(r) != 0;
            r->data = wait;
        }
        waiting_retired += int32_t(m->CountFramesNotOutput());
    }
    if (!emitted) dpb_manager->EmitOneFrame(r);
    if (options.first_field_only.load(std::memory_order_relaxed)) r->field_order = 0;
    if (output.stop_flag.load(std::memory_order_acquire) && r->result == 1) r->result = 2;
    // The counts are taken after the output above: 2 frames in retired managers and 5 in the
    // current one report 6.
    r->frames_waiting = waiting_retired + int32_t(dpb_manager->CountFramesNotOutput()) - 1;
    return 0;
}

// Expects the workers to be stopped, since it changes the sizes in their contexts and deletes
// their syntax readers. StartQueuedPicture drains them first and holds DpbLock.
void H264Decoder::SwitchActiveSps(SpsRecord* sps) {
    if (sps == active_sps) return;
    for (int32_t i = 0; i < workers.thread_count; ++i) {
        DecoderThreadContext* c = contexts[i];
        SetContextGeometry(c, sps);
        DeleteSyntaxReader(c);
    }
    // The size is in macroblocks: 120 x 68 = 8160 counts as large, 80 x 45 = 3600 does not.
    options.large_picture.store(contexts[0]->frame_size_in_mbs > 6120 ? 1u : 0u, std::memory_order_relaxed);
    // With the same geometry the picture buffer and its pictures stay, and only the values derived
    // from the SPS are read again. The test needs the old active_sps, so it comes before the
    // assignment.
    if (active_sps && dpb_manager && SameGeometry(active_sps, sps)) {
        active_sps = sps;
        dpb_manager->RefreshFromSps();
        return;
    }
    active_sps = sps;
    // A new geometry needs a new manager. GetOutputFrame serves pictures of the earlier size from
    // retired_managers first.
    ReplaceDpbManager();
}
