// The decoder object: construction, initialisation, teardown and the operations the
// flat interface forwards to.
#include "decoder/h264_decoder.h"
#include "decoder/held_pictures.h"

#include <cstring>
#include <new>

#include "common/aligned_memory.h"
#include "common/nal_reader.h"
#include "decoder/context_objects.h"
#include "dpb/ref_pic_manager.h"
#include "platform/processor_count.h"

// Builds and tears down the decoder and carries the host's control calls to the picture buffers,
// the options and the output event. The constructor only clears tables and slots and makes the
// event; Init creates the contexts, kernel tables, NAL reader and threads. Uninit undoes Init and
// the destructor frees the rest, so Uninit has to run before deletion. Calls that touch the
// picture buffer do so under DpbLock, while SetParam stores its atomic options without it.
H264Decoder::H264Decoder() {
    std::memset(&kernels, 0, sizeof(kernels));
    std::memset(&edge_filters, 0, sizeof(edge_filters));
    std::memset(sps_table, 0, sizeof(sps_table));
    std::memset(pps_table, 0, sizeof(pps_table));
    for (PictureQueueSlot& s : queue.slots) ClearQueueSlot(&s);
    output.FreePictureEvent = new Event(false, false);
}

// own_held_pictures goes here and not in Uninit, because the ReleaseDpbManager calls in Uninit may
// still hand buffers to it.
H264Decoder::~H264Decoder() {
    delete own_held_pictures;
    delete output.FreePictureEvent;
    AlignedFree(options.debug_path);
}

// Returns -1 at the first failed allocation and leaves what was made in place; the caller then
// runs Uninit, as H264DEC_Create does.
int32_t H264Decoder::Init(int32_t width, int32_t height) {
    dpb_manager = nullptr;
    active_sps = nullptr;
    options.fast_luma_interp.store(0, std::memory_order_relaxed);
    std::memset(sps_table, 0, sizeof(sps_table));
    std::memset(pps_table, 0, sizeof(pps_table));

    // An unknown processor count of 0 gives 2 workers and 4 slots. The loop below includes
    // thread_count itself, so it then makes three contexts: 0 and 1 for the workers, 2 for the
    // calling thread.
    WorkerAndSlotCounts(ProcessorCount(), &workers.thread_count, &queue.slot_count);

    for (int32_t i = 0; i <= workers.thread_count; ++i) {
        uint8_t* block = AlignedAlloc(sizeof(DecoderThreadContext));
        if (!block) return -1;
        DecoderThreadContext* ctx = new (block) DecoderThreadContext;
        contexts[i] = ctx;
        MakeContextObjects(this, ctx);
        ctx->syntax_reader = nullptr;
        ctx->active_loop_filter = nullptr;
        ctx->current_picture = nullptr;
        ctx->slice_header = reinterpret_cast<SliceHeaderRecord*>(AlignedAlloc(sizeof(SliceHeaderRecord)));
        if (!ctx->slice_header) return -1;
        ctx->slice_header->reader = reinterpret_cast<StreamReader*>(AlignedAlloc(sizeof(StreamReader)));
        if (!ctx->slice_header->reader) return -1;
        ctx->slice_kind = kSliceI;
        ctx->picture_kind = kSliceI;
        ctx->work = &workers.work_progress;
        ctx->work_index = i;
    }
    // A pointer and not a copy, so a value stored later by SetParam is seen through it.
    workers.work_progress.full_quality = &options.full_quality;

    // The tables are filled once, before any worker runs, and never change afterwards.
    FillKernelTable(&kernels, kernel_choice);
    FillEdgeFilterTable(&edge_filters, kernel_choice);
    options.fast_luma_interp.store(1, std::memory_order_relaxed);

    nal_reader = new (std::nothrow) AnnexbNALU;
    InitThreads(width, height);
    return 0;
}

int32_t H264Decoder::Uninit() {
    // Workers use the contexts and picture buffers, so they are stopped before these are freed.
    CloseThreads();
    for (PpsRecord& p : pps_table) {
        if (p.valid) {
            AlignedFree(p.slice_group_id);
            p.slice_group_id = nullptr;
        }
    }
    // Null entries are skipped, which covers both unused places and an Init that stopped partway.
    for (int32_t i = 0; i < kMaxContexts; ++i) {
        DecoderThreadContext* ctx = contexts[i];
        if (!ctx) continue;
        if (ctx->slice_header) AlignedFree(ctx->slice_header->reader);
        AlignedFree(ctx->slice_header);
        FreeContextBuffers(ctx);
        DeleteContextObjects(ctx);
        // The context was built by placement new in an aligned block, so its destructor is called
        // by hand and delete must not be used.
        ctx->~DecoderThreadContext();
        AlignedFree(ctx);
        contexts[i] = nullptr;
    }
    ReleaseDpbManager(dpb_manager);
    dpb_manager = nullptr;
    for (ref_pic_manager*& m : retired_managers) {
        ReleaseDpbManager(m);
        m = nullptr;
    }
    active_sps = nullptr;
    delete nal_reader;
    nal_reader = nullptr;
    return 0;
}

// The host's calls below may come from another thread than the decoding one: they take
// DpbLock so that the picture buffer cannot be replaced under them.
void H264Decoder::ResetFrameBuffers() {
    CriticalSectionLock lock(DpbLock);
    if (dpb_manager) dpb_manager->FlushAllEntries();
}

void H264Decoder::EndDecoding() {
    CriticalSectionLock lock(DpbLock);
    if (dpb_manager) dpb_manager->ClearAllReferences();
}

void H264Decoder::SetFlushing(uint32_t v) {
    if (v != 0) {
        output.stop_flag.store(v, std::memory_order_release);
        // Only the value 1 also marks the frames of the current and retired buffers as skipped;
        // other nonzero values just raise the flag and set the event.
        if (v == 1) {
            CriticalSectionLock lock(DpbLock);
            if (dpb_manager) dpb_manager->SetAllFrameSkip();
            for (ref_pic_manager* m : retired_managers)
                if (m) m->SetAllFrameSkip();
        }
        // A picture start waiting for a free entry sees the flag at once.
        output.FreePictureEvent->Set();
        return;
    }
    // The flag is cleared only after the drain has returned. DpbLock is not held here, since
    // draining takes FlushLock, which must not be taken under it.
    DrainWorkers();
    output.stop_flag.store(0, std::memory_order_release);
}

void H264Decoder::ReleaseFrame(int32_t index) {
    CriticalSectionLock lock(DpbLock);
    if (!dpb_manager) return;
    // Each buffer takes back only the indices it handed out.
    dpb_manager->MarkOutputDone(index);
    for (ref_pic_manager* m : retired_managers)
        if (m) m->MarkOutputDone(index);
    // Pictures in the front end's held_pictures are not looked up here; they come back through
    // H264DEC_ReleaseHeldPicture.
    if (own_held_pictures) own_held_pictures->Release(index);
    output.FreePictureEvent->Set();
}

void H264Decoder::SetParam(uint32_t id, const void* value, int32_t* out) {
    const uint32_t* w = static_cast<const uint32_t*>(value);
    switch (id) {
    case 0x2000001:
        if (w) options.first_field_only.store(*w, std::memory_order_relaxed);
        if (out) *out = -1;
        break;
    case 0x2000002:
        options.skip_control.store(0, std::memory_order_relaxed);
        stream.escalation_count = 0;
        break;
    case 0x2000003:
        if (w) options.full_quality.store(*w, std::memory_order_relaxed);
        break;
    case 0x2000004:
        if (w) options.deblock_large_pictures.store(*w, std::memory_order_relaxed);
        break;
    case 0x2000009: {
        if (!value) break;
        // Allocated at the first path set, reused by later ones and freed by the destructor.
        if (!options.debug_path) {
            options.debug_path = reinterpret_cast<char16_t*>(AlignedAlloc(kDebugPathChars * sizeof(char16_t)));
            if (!options.debug_path) break;
        }
        // Copied with the bound of the buffer: a longer path is cut, never overrun.
        const char16_t* src = static_cast<const char16_t*>(value);
        uint32_t i = 0;
        // The bound keeps one place for the terminator: with a 300-character path, i stops at 259,
        // so characters 0 to 258 are copied and the zero goes to index 259.
        for (; i + 1 < kDebugPathChars && src[i]; ++i) options.debug_path[i] = src[i];
        options.debug_path[i] = 0;
        break;
    }
    case 0x200000A:
        if (w) options.skip_nonref_bottom_field.store(*w, std::memory_order_relaxed);
        if (out) *out = -1;
        break;
    case 0x200000C:
        if (w) options.mvc_mode.store(*w, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

void H264Decoder::SetDecodeMode(uint32_t mode) {
    options.decode_mode.store(mode, std::memory_order_relaxed);
    CriticalSectionLock lock(DpbLock);
    if (dpb_manager) dpb_manager->decode_mode = mode;
}

void H264Decoder::Notify(uint32_t event, int32_t value) {
    if (!options.callback_fn) return;
    // The callback gets the address of a local copy, valid only during the call; what it writes
    // there is dropped.
    int32_t v = value;
    options.callback_fn(options.callback_context, event, &v);
}
