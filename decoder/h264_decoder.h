// H264Decoder: the software decoder, one object per stream, reached by the front end
// only through the flat H264DEC_* functions (decoder/h264dec_api.h).
//
// The object's state is in named parts: options (the host's settings), workers (the
// pool), queue (pictures between the calling thread and the workers), output and
// stream (what the calling thread keeps from picture to picture); beside them the
// picture buffer, the parameter sets, the per-thread contexts and the slice analysis.
// Parsing and reconstruction are free functions in syntax/ and recon/ over the parts
// they need, called by the slice-data loop (decoder/slice_data.h).
//
// Threads. The host's thread runs DecodeInput: NAL units, parameter sets, slice
// analysis, picture start, marking, list building and output. workers.thread_count
// workers take queued pictures (PictureQueueSlot) and decode them; exit_picture ends a
// picture on its worker. With one worker the host's thread is that worker: it decodes
// each picture as it makes it ready (workers.on_calling_thread). Locks: DpbLock guards the picture buffer (dpb_manager), list building,
// marking, picture start and end, and output; QueueLock the choice of the next queued
// picture; FlushLock serialises drains. Lock order: FlushLock is taken only by the
// calling thread, never while it holds DpbLock or QueueLock; nothing is taken under
// QueueLock. Words that other threads read or write without a lock are std::atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/stream_reader.h"
#include "deblock/edge_filter_table.h"
#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/picture_queue.h"
#include "decoder/worker_pool.h"
#include "dpb/work_progress.h"
#include "h264/parameter_sets.h"
#include "h264/poc.h"
#include "h264/slice_start.h"
#include "include/qbh264vid.h"
#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "recon/kernel_table.h"

class ref_pic_manager;
class HeldPictures;
class ParseObserver;
class AnnexbNALU;
struct NaluRecord;
struct SwDecodeRecord;
class H264Decoder;

constexpr uint32_t kCaptionBufferBytes = 256;
// The diagnostic path buffer: 260 wide characters, terminator included.
constexpr uint32_t kDebugPathChars = 260;
// DOC units the picture being analysed may run ahead of the oldest picture still being
// decoded (the output takes a picture 56 units behind the newest complete one for lost;
// a first field may lie 2 units below its second). 48 keeps 13 frames in flight.
constexpr int32_t kMaxAnalysisLead = 48;
// Picture buffers replaced at a change of picture size stay until the host has had and
// returned their pictures; their output indices are kept apart by this stride, over
// every buffer made in the process (kOutputGenerations of them before the numbers
// repeat), so that the buffers of deleted decoders kept for the host stay apart too.
constexpr int32_t kMaxRetiredManagers = 4;
constexpr int32_t kOutputIndexStride = 256;
constexpr uint32_t kOutputGenerations = 1024;

// One slice unit as the calling thread hands it on.
struct SliceInput {
    const uint8_t* payload = nullptr;  // RBSP after the NAL header (and MVC extension)
    int32_t length = 0;                // without trailing zero bytes
    uint32_t idr = 0;
    uint32_t nal_ref_idc = 0;
    int32_t slice_kind = 2;
    int32_t pps_id = 0;
    int32_t new_sps = -1;
};

// Worker count and used queue slots for a processor count (0 = unknown gives 2
// workers): n workers, at most kMaxWorkers, and min(2n, 32) slots.
void WorkerAndSlotCounts(uint32_t processors, int32_t* workers, int32_t* slots);

// The slot a worker takes next among the ready slots with slices: the smallest DOC; with
// 1 or 2 workers a reference picture right after an older non-reference picture goes
// first and sets the alternation credit, which makes the non-reference picture next.
// The slot index, or -1 when none is ready.
int32_t PickNextSlot(const PictureQueueSlot* slots, int32_t slot_count, int32_t thread_count,
                     int32_t* alternation_credit);

uint32_t DecodeThreadStart(void* arg);  // WorkerThreadArg*

// What the calling thread keeps of the stream from picture to picture, besides the
// slice analysis and POC words of the decoder: picture numbering, the skipping state,
// the time and captions waiting for the next picture, and the views of the sequence.
struct StreamState {
    int32_t doc_counter = -1;  // DOC of the picture being analysed
    int32_t view_flag = 0;
    int32_t started_with_idr = 0;
    int64_t pending_time = -1;
    int32_t dropped_first_field = 0;
    int32_t prev_dropped = 0;
    std::atomic<int32_t> escalation_count{0};  // also cleared by SetParam
    // Caption bytes of the last SEI, given to the next picture started.
    uint8_t caption_buffer[kCaptionBufferBytes] = {};
    uint32_t caption_length = 0;
    uint32_t num_views = 1;
    uint32_t view_id[2] = {0, 1};
    uint32_t num_anchor_refs_l0 = 0;
    uint32_t num_anchor_refs_l1 = 0;
    uint32_t num_non_anchor_refs_l0 = 0;
    uint32_t num_non_anchor_refs_l1 = 0;
};

// The output side: the host's picture returns, the stop and drain words, decode-order
// output and the run of pictures withheld after a damaged reference picture.
struct PictureOutput {
    Event* FreePictureEvent = nullptr;  // auto-reset; set when the host returns a picture
    std::atomic<uint32_t> stop_flag{0};
    std::atomic<uint32_t> flushing{0};
    // Output in decode order (skip level 5) as the last request set it; read by workers.
    std::atomic<uint32_t> decode_order{0};
    int32_t error_skip_count = 0;
    int32_t error_skip_doc = -1;  // DOC of the damaged reference picture that set it
};

class H264Decoder {
public:
    H264Decoder();
    virtual ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // --- object (h264_decoder.cpp)
    int32_t Init(int32_t width, int32_t height);  // 0 or -1
    int32_t Uninit();
    void ResetFrameBuffers();
    void EndDecoding();
    void SetFlushing(uint32_t v);
    void ReleaseFrame(int32_t index);
    void SetParam(uint32_t id, const void* value, int32_t* out);
    void SetDecodeMode(uint32_t mode);

    // --- workers and queue (worker_threads.cpp)
    void InitThreads(int32_t width, int32_t height);
    void CloseThreads();
    int32_t thread_decoding_pic(int32_t index);
    int32_t TakeNextQueuedPicture(int32_t index);
    // Makes every queued picture ready and returns when the workers have finished them
    // (or, when the workers stall, gives the stalled ones up). 0.
    int32_t DrainWorkers();
    // The worker's whole picture: every slice, progress, thread references, the end.
    void DecodeQueuedPicture(DecoderThreadContext* ctx, PictureQueueSlot* slot, int32_t index);
    // With one worker: decodes every ready picture here and now.
    void DecodeOnCallingThread();
    // No picture ready or taken, and no worker busy (the one being filled aside).
    bool QueueIdle() const;
    // Whether a worker looking now would find a picture to take.
    bool PictureReady() const;
    // Slots ready and not yet taken.
    int32_t ReadyPictureCount() const;
    // The drain's wait (FlushLock held, flushing set): 0, or -1 when given up.
    int32_t WaitForIdleWorkers();
    void MarkTakenPicturesInError();
    // One line per picture taken, appended to the diagnostic file.
    void AppendDebugLine(const PictureQueueSlot* slot);

    // --- calling thread (stream_analysis.cpp)
    int32_t DecodeInput(SwDecodeRecord* r);
    int32_t GetOutputFrame(SwDecodeRecord* r);  // DpbLock held
    void SwitchActiveSps(SpsRecord* sps);       // DpbLock held, workers drained
    void SliceUnit(SwDecodeRecord* r, NaluRecord* unit, DecoderThreadContext* ctx);
    void StartQueuedPicture(DecoderThreadContext* ctx, const SliceInput& in);
    void AddSliceToPicture(DecoderThreadContext* ctx, const SliceInput& in);
    // Lists of slice c of the slot (its record must exist): initial lists, inter-view
    // picture, modification, built into the slot's next list set; -1 without one.
    int32_t BuildSliceLists(DecoderThreadContext* ctx, PictureQueueSlot* slot, int32_t c, const SliceInput& in);
    // Keeps the lists just built for slice c: shared with the slice before when they are
    // the same, otherwise a set of their own whose pictures get thread references.
    void KeepSliceLists(PictureQueueSlot* slot, int32_t c);
    // Slices a picture takes: one per macroblock of the active sequence's frames.
    int32_t SliceLimit() const;
    bool IsDropped(DecoderThreadContext* ctx, const SliceInput& in, bool first) const;
    // A picture not decoded: shown as skipped, its progress complete (DpbLock held).
    void CompleteDroppedPicture(DecoderThreadContext* ctx);
    // A free slot index, or -1 when the workers stall holding every slot.
    int32_t WaitForFreeSlot();
    // Waits (once per picture, until the workers stall) while the oldest picture being
    // decoded lags more than kMaxAnalysisLead DOC units behind the one being analysed.
    void WaitForLaggingPicture();
    // Wakes idle workers for the ready pictures: one per picture that no worker woken
    // before and not yet running will take, the most recently idle first.
    void WakeIdleWorkers();
    // One step of the calling thread's waits on the workers: at most ms milliseconds,
    // ended early when a worker frees a slot after freed_seen was read.
    void SleepUntilSlotFreed(int32_t freed_seen, uint32_t ms);

    // --- parameter sets and the picture buffer (param_set_activation.cpp)
    // Replaces the picture buffer for the active SPS (DpbLock held, workers drained).
    void ReplaceDpbManager();
    void RetireDpbManager(ref_pic_manager* m);
    void DeleteIdleRetiredManagers();
    // A picture buffer leaves the decoder for good (workers stopped or drained): one
    // whose pictures the host still holds goes to held_pictures (or own_held_pictures),
    // any other is deleted.
    void ReleaseDpbManager(ref_pic_manager* m);
    int32_t HandleSpsNalu(DecoderThreadContext* ctx, const NaluRecord* unit, int subset);
    void HandlePpsNalu(DecoderThreadContext* ctx, const NaluRecord* unit);
    int32_t ApplySliceParameterSets(DecoderThreadContext* ctx, uint32_t pps_id);

    // --- slice analysis and pictures (slice_analysis.cpp, picture_start.cpp)
    int32_t AnalyzeSlice(DecoderThreadContext* ctx, StreamReader* reader, uint32_t idr,
                         uint32_t view_flag, uint32_t nal_ref_idc, int32_t* new_sps,
                         int32_t* status, int32_t* slice_kind, int32_t* pps_id);
    int32_t StartPicture(DecoderThreadContext* ctx);
    void exit_picture(DecoderThreadContext* ctx);
    // Progress words of an ended picture: complete, fields as the frame (exit_picture's
    // rule; the worker applies it itself to pictures with slice groups).
    void CompletePictureProgress(DecoderThreadContext* ctx);

    // --- worker's slice decoding (slice_header.cpp; the slice data: slice_data.cpp)
    int32_t DecodeSlice(DecoderThreadContext* ctx, int first_slice);
    int32_t ParseSliceHeaderStart(DecoderThreadContext* ctx);
    int32_t ParseSliceHeaderRest(DecoderThreadContext* ctx);

    // DecoderCallback with a pointer to value (no call without a callback).
    void Notify(uint32_t event, int32_t value);

    // ---- the parts
    DecoderOptions options;  // written from other host threads, read by the workers
    WorkerPool workers;
    PictureQueue queue;
    PictureOutput output;
    StreamState stream;  // the calling thread's

    // ---- kernels: both tables filled by Init from kernel_choice, read-only afterwards
    KernelTable kernels;
    EdgeFilterTable edge_filters;
    // SSE2 unless a test sets kPortable before Init; the host has no say.
    KernelChoice kernel_choice = KernelChoice::kSse2;

    // ---- picture buffer
    ref_pic_manager* dpb_manager = nullptr;
    // Tests only: told of every queued picture and every slice header read.
    ParseObserver* parse_observer = nullptr;
    // Buffers of earlier picture sizes whose pictures are still to be output or returned.
    ref_pic_manager* retired_managers[kMaxRetiredManagers] = {};
    int32_t manager_generation = 0;
    // The front end's keeper of pictures the host holds past this decoder, or null.
    HeldPictures* held_pictures = nullptr;
    // Without one, the decoder's own: buffers pushed out of retired_managers while the
    // host still holds pictures of them, kept until it gives them back or the decoder
    // is deleted.
    HeldPictures* own_held_pictures = nullptr;

    // ---- parameter sets
    SpsRecord sps_table[kMaxSpsCount];
    PpsRecord pps_table[kMaxPpsCount];

    // ---- contexts: 0 .. thread_count-1 the workers, thread_count the calling thread
    DecoderThreadContext* contexts[kMaxContexts] = {};

    // ---- active sequence
    SpsRecord* active_sps = nullptr;

    // ---- NAL reader
    AnnexbNALU* nal_reader = nullptr;

    // ---- slice analysis (the slice analysed last, POC state; all signed 32-bit)
    int32_t prev_ref_had_mmco5 = 0;
    int32_t prev_ref_was_bottom_field = 0;
    int32_t field_pic_flag = 0;
    int32_t frame_num = 0;
    int32_t structure = 0;
    int32_t bottom_field_flag = 0;
    int32_t mbaff_flag = 0;
    int32_t idr_pic_id = 0;
    int32_t last_frame_num = -1;
    PocState poc_state;
    int32_t top_poc = 0;
    int32_t bottom_poc = 0;
    int32_t this_poc = 0;
    int32_t frame_poc = 0;
    int32_t prev_poc = -10000;
    int32_t gap_frame_num = 0;
    // New-picture detection (clause 7.4.1.2.4): the header keys and the view of the
    // slice analysed last.
    SliceStartKeys last_slice = {};
    int32_t prev_view_flag = -1;
    // Operation 5 (clause 8.2.1): a slice of the picture being analysed carried it; the
    // POC state is reset as the operation says when the next picture begins.
    int32_t picture_has_mmco5 = 0;
    // PrevRefFrameNum: frame_num of the last reference picture (-1 before the first).
    int32_t prev_ref_frame_num = -1;

    // ---- header reading on the calling thread (its Exp-Golomb reader)
    ExpGolomb_Parser analysis_parser;

    // ---- locks
    CriticalSection DpbLock;
    CriticalSection FlushLock;
    // Held by DecodeInput for everything but a picture request, which may come from
    // another host thread while a data call runs: it then takes a picture and leaves
    // the stream's words to that call. Recursive: the host may call in again from a
    // callback of the call it made.
    std::recursive_mutex InputLock;

    // ---- slice syntax kept by the analysis for list modification and marking
    uint32_t modification_op[2][kMaxModificationOps] = {};  // ended by 3
    uint32_t modification_arg[2][kMaxModificationOps] = {};
    uint32_t mmco_op[kMaxModificationOps] = {};   // ended by 0 unless 32 are present
    uint32_t mmco_arg[kMaxModificationOps] = {};  // op 3: PackMmco3Arg
};
