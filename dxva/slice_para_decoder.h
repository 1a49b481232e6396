// CH264DXVASliceParaDecoder: the accelerated decoder that takes one picture at a time
// and shares its slices between two worker threads. The host's thread hands it NAL
// units (HwDec_DecodeNalu); it parses parameter sets, decides per slice whether a new
// picture begins and whether it is decoded or dropped, queues the slices for the
// workers, which parse their headers and obtain the picture's surface, and ends the
// picture when the next one begins. Surfaces go back to the host in display order.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "common/stream_reader.h"
#include "dxva/accel_mode.h"
#include "dxva/accel_parameter_sets.h"
#include "dxva/accel_ref_view.h"
#include "dxva/accel_slice_header.h"
#include "dxva/accel_slice_lists.h"
#include "dxva/frame_manager.h"
#include "dxva/hwdec_api.h"
#include "dxva/pic_params.h"
#include "dxva/picture_submission.h"
#include "dxva/rbsp_buffer.h"
#include "dxva/slice_header_record.h"
#include "dxva/slice_prefix.h"
#include "dxva/slice_queue.h"
#include "dxva/surface_calls.h"
#include "h264/parameter_sets.h"
#include "h264/poc.h"
#include "h264/scaling_matrices.h"
#include "platform/critical_section.h"
#include "platform/dxva_h264.h"
#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/thread.h"

// Picture states of the intake.
enum PictureState : uint32_t {
    kPicDropped = 4,   // dropped at this slice
    kPicDropping = 5,  // a further slice of a dropped picture
    kPicDecode = 6,
};

// How long a wait may go without progress before it gives up (a level-3 line, and the
// picture is dropped without a surface, as when flushing).
constexpr uint32_t kDefaultStallMs = 10000;

// One slice worker's state.
struct SliceContext {
    StreamReader reader;    // over the taken slot
    uint32_t slice_number;  // in its picture
    uint32_t mbs_done;
    uint32_t nal_unit_type;
    uint32_t nal_ref_idc;
    // Of the last slice this context parsed, as the picture end reads them.
    uint32_t idr;
    uint32_t slice_flags;  // kSliceFlag*
    uint32_t num_ref_idx_active[2];
    AccelSliceLists lists;
    // B slices with temporal direct prediction in the macroblock configuration.
    int32_t dist_scale_factor[kDistScaleEntries];
    SliceHeaderSyntax header;  // of the slice being parsed
};

// SliceContext::slice_flags.
constexpr uint32_t kSliceFlagSliceGroups = 0x20;
constexpr uint32_t kSliceFlagMbaff = 0x40;
constexpr uint32_t kSliceFlagWeighted = 0x80;

// The decoder-level state of the picture being decoded.
struct PictureInProgress {
    SurfaceRecord* current = nullptr;
    uint32_t structure = 0;
    uint32_t nal_ref_idc = 0;
    uint32_t view = 0;
    uint32_t inter_view_refs[2] = {};  // of a second view's picture, as queued
    int32_t doc = 0;
    int64_t time = -1;
    uint32_t frame_num = 0;
    PictureMarking marking{};  // of its first slice
};

// The host macroblock layer of macroblock configurations (dxva_mb/host_mb_layer.h).
struct HostMbLayer;
struct HostMbLayerDeleter {
    void operator()(HostMbLayer* layer) const;
};
class MbLayerObserver;
// DXVA1 macroblock records of the workers (dxva_mb/slice_para_dxva1.h).
struct SliceParaDxva1Mb;
struct SliceParaDxva1MbDeleter {
    void operator()(SliceParaDxva1Mb* d) const;
};

// The eight weight lists (column by column) as the accelerator's matrix buffer takes
// them: raster order (AMD adapters) or zig-zag order.
void StageQmatrix(const uint8_t* const w[8], uint32_t raster, DXVA_Qmatrix_H264* q);

class CH264DXVASliceParaDecoder {
public:
    CH264DXVASliceParaDecoder();
    virtual ~CH264DXVASliceParaDecoder();
    CH264DXVASliceParaDecoder(const CH264DXVASliceParaDecoder&) = delete;
    CH264DXVASliceParaDecoder& operator=(const CH264DXVASliceParaDecoder&) = delete;

    int32_t Init(const AcceleratorInitParams* params);
    int32_t DecodeNalu(HwDecodeRecord* record);
    // The host's surface calls and the decode mode (dxva/surface_calls.h).
    SurfaceCallsOf surface_calls() { return {&m_FrmMgr, &fm_lock_, true, 2, 1, 5}; }
    int32_t SetHostCallbacks(const HostCallbackTable* table);
    int32_t SetFlushing(uint32_t on);
    int32_t SetSkipFlag();
    int32_t ResetFrameManager();
    void SetCallbackBypass(uint32_t v) { callback_bypass_.store(v); }
    // The macroblock configurations decode the base view only (the host macroblock layer
    // keeps no second view), so there two-view output is not taken up.
    void SetMvcOutput(uint32_t v) { mvc_output_.store(ConfigBitstreamRaw == 0 ? 0 : v); }
    void SetIntelPrivateGuid(uint32_t v) { private_guid_.store(v); }

    // What tests look at.
    FrameManager& frame_manager() { return m_FrmMgr; }
    uint32_t config_bitstream_raw() const { return ConfigBitstreamRaw; }
    uint32_t amd_adapter() const { return amd_adapter_; }
    int32_t doc() const { return DOC; }
    uint32_t picture_state() const { return picture_state_; }
    const SpsRecord& sps(uint32_t id) const { return sps_[id]; }
    const PpsRecord& pps(uint32_t id) const { return pps_[id]; }
    const SpsRecord* active_sps() const { return active_sps_; }
    const DXVA_Qmatrix_H264& staged_qmatrix() const { return staged_qmatrix_; }
    const ScalingMatrixTables& dequant_tables() const { return dequant_; }
    uint32_t error_in_bitstream() const { return m_ErrorInBitstreamDecoding; }
    uint32_t private_guid() const { return private_guid_.load(); }
    uint32_t mvc_output() const { return mvc_output_.load(); }
    uint32_t callback_bypass() const { return callback_bypass_.load(); }
    const uint8_t* host_accel_words() const { return reinterpret_cast<const uint8_t*>(host_accel_); }
    // Every picture as it ends (dropped ones at their first slice): what the picture end saw.
    struct EndedPicture {
        int32_t doc;
        uint32_t slices;  // 0: dropped at its first slice
        uint32_t bitstream_bytes;
        uint32_t surface;  // ~0u: none
        int32_t poc;       // the order count of the picture's structure
    };
    void SetPictureEndObserver(std::function<void(const EndedPicture&)> f) { picture_end_observer_ = std::move(f); }
    // Every slice as its lists were built (dxva/accel_slice_lists.h).
    using SeenRef = ::SeenRef;
    using SliceSeen = ::SliceSeen;
    void SetSliceObserver(std::function<void(const SliceSeen&)> f) { slice_observer_ = std::move(f); }
    void SetStallTimeout(uint32_t ms) { stall_ms_ = ms; }
    // Macroblock configurations: every macroblock the host layer finishes; the start-up
    // drop of B slices with short lists (on by default).
    void SetMbLayerObserver(MbLayerObserver* o) { mb_observer_ = o; }
    void SetMbStartupDrop(bool on) { mb_startup_drop_ = on; }

private:
    friend uint32_t SliceWorkerEntry(void* arg);

    // Macroblock configurations (dxva_mb/slice_para_mb.cpp): the picture's start in the
    // host layer, and the slice data of the slice a worker has taken.
    int32_t StartHostMbPicture();
    int32_t StartDxva1MbPicture();
    void DecodeHostMacroblocks(uint32_t worker);
    // Macroblocks the picture's slices decoded, by both workers.
    uint32_t HostMacroblocksDone() const;
    // DXVA1 at the picture's end: records for the macroblocks no slice decoded (when
    // some were decoded); the first failure of the picture's submissions, or 0.
    HRESULT SendUndecodedDxva1Macroblocks();

    // Threads and the queue.
    void StartThreads();
    void StopThreads();
    void WorkerLoop(uint32_t worker);
    int32_t TakeSlice(uint32_t worker, int32_t finished, int32_t* taken);
    int32_t QueueSlice(const uint8_t* rbsp, uint32_t length, uint32_t nal_unit_type, uint32_t nal_ref_idc,
                       uint32_t idr, uint32_t view, int64_t time);
    bool IdleTest();
    void WaitUntilIdle();
    void EmptyQueueLocked();
    void PostPicEnd();

    // Intake.
    void DecodeSliceUnit(HwDecodeRecord* record, uint32_t offset, uint32_t nal_ref_idc, uint32_t nal_unit_type);
    void HandOutPicture(HwDecodeRecord* record);
    bool ConvertUnit(const uint8_t* unit, uint32_t size, uint32_t max_escaped, uint32_t* nal_ref_idc,
                     uint32_t* nal_unit_type);
    int32_t CheckNewSlice(const SlicePrefix& prefix, uint32_t nal_unit_type, uint32_t view, uint32_t view_changed,
                          int64_t time);
    void DropPicture(const SlicePrefix& prefix, uint32_t view, int64_t time);
    bool WaitForSurface(SurfaceRecord** out, uint8_t structure, int32_t doc, uint32_t view, bool from_worker);

    // Parameter sets.
    int32_t StoreSps(StreamReader* rbsp);
    int32_t StorePps(StreamReader* rbsp);
    int32_t ActivateParameterSets(uint32_t pps_id, uint32_t slice_number);
    void InitDequantTables();

    // Slice header on a worker: the part before the picture's surface, then the rest.
    int32_t DecodeSliceHeader(uint32_t worker, uint32_t slot, bool* needs_surface);
    // The record of a picture (or its second field) takes the picture's order counts.
    void SetRecordPoc(SurfaceRecord* r, uint32_t structure) const;
    int32_t FinishPictureStart(uint32_t worker);
    // The lists of the slice the worker parsed, over the frame manager's references.
    int32_t BuildSliceLists(uint32_t worker);
    void ObserveSlice(const SliceContext& ctx, const AccelSliceHeaderRecord& record, const AccelRefView& v,
                      bool dist_scale_filled);
    // The header record of a slice of the open picture (made as the picture grows).
    AccelSliceHeaderRecord& SliceRecord(uint32_t slice_number);

    // The picture's start and end at the accelerator (submission and the picture end).
    HRESULT BeginPicture_DXVA1(uint32_t context);
    void SubmitDxva1Bitstream();
    void SubmitDxva1Macroblocks();
    void SubmitDxva2Bitstream();
    // DXVA2 host macroblocks: the picture's buffers filled and handed to the execute
    // thread, which executes and ends the frame; the host's thread waits for that thread
    // before the next picture end and before it hands a picture out, and reports a
    // failed Execute then.
    bool Dxva2Macroblocks() const;
    void SubmitDxva2Macroblocks();
    void ExecuteDxva2Macroblocks();  // on the execute thread
    void AwaitDxva2Execute();        // takes the execute thread's token
    IDirect3DSurface9* RenderTarget(const SurfaceRecord* r) const;
    void SubmitPicture_HostAccel();
    void CommonPictureEnd();
    void MarkEndedPicture();
    void DropEndingPicture();
    void EndFlushedPicture();
    bool ErrorProtection() const;
    // A picture the accelerator did not take: dropped, its line logged, and for a
    // reference picture every reference hidden from display.
    void FailedExecute(HRESULT r, const char* line, const char* crash_line);
    void FailedExecuteOf(SurfaceRecord* record, int32_t doc, bool reference, HRESULT r, const char* line,
                         const char* crash_line);
    void ReportFailedExecute();
    PicParamsInput PictureParameters() const;
    HRESULT FillPicParams(DXVA_PicParams_H264* out);
    // The picture's slice control into a buffer of capacity bytes: false (nothing written)
    // when it does not fit.
    bool FillSliceControl(void* buffer, uint64_t capacity);

    AcceleratorInitParams params_{};
    SpsRecord sps_[kMaxSpsCount];
    PpsRecord pps_[kMaxPpsCount];
    const SpsRecord* active_sps_ = nullptr;
    const PpsRecord* active_pps_ = nullptr;
    uint32_t sps_refresh_ = 0;
    MvcViewInfo mvc_{};
    uint32_t PicWidthInMbs = 0;
    uint32_t FrameHeightInMbs = 0;
    uint32_t MaxFrameNum = 0;
    ScalingMatrixTables dequant_{};
    DXVA_Qmatrix_H264 staged_qmatrix_{};

    SliceContext contexts_[2]{};
    FrameManager m_FrmMgr;
    PictureInProgress picture_;
    // Picture order count: the state carried from picture to picture, the state before
    // the open picture (its later slices must derive the same counts) and the counts.
    PocState poc_state_;
    PocState poc_before_picture_;
    PicOrderCounts poc_counts_{};

    uint32_t ConfigBitstreamRaw = 0;
    uint32_t amd_adapter_ = 0;
    std::atomic<uint32_t> skip_control{0};  // set by the intake, read at picture starts
    uintptr_t host_callbacks_[5] = {};
    uintptr_t host_accel_[11] = {};

    std::atomic<uint32_t> m_bFlushing{0};
    std::atomic<uint32_t> stop_{0};
    std::atomic<uint32_t> picture_open_{0};
    std::atomic<uint32_t> m_decoding_error{0};
    std::atomic<uint32_t> m_gop_error{0};
    std::atomic<uint32_t> m_bInEndOfStream{0};
    std::atomic<uint32_t> abort_waits_{0};
    std::atomic<uint32_t> skip_until_intra_{0};
    std::atomic<uint32_t> callback_bypass_{0};
    std::atomic<uint32_t> mvc_output_{0};
    std::atomic<uint32_t> private_guid_{1};
    uint32_t stall_ms_ = kDefaultStallMs;

    // Queue (under queue_lock_).
    SliceQueue queue_;
    uint32_t busy_[2] = {};
    bool header_in_progress_ = false;  // a worker waits for the picture's surface
    BitstreamPictureSet sets_[2];
    uint32_t set_index_ = 1;

    // Intake state (host thread).
    int32_t prev_frame_num_ = -1000;
    uint32_t prev_structure_ = 0;
    uint32_t complete_frame_ = 1;
    int32_t DOC = -1;
    uint32_t picture_state_ = kPicDecode;
    uint32_t prev_dropped_ = 0;
    std::atomic<uint32_t> started_at_idr_{0};  // read by output requests of other host threads
    std::atomic<int32_t> output_counter_{0};
    int32_t prev_new_frame_num_ = 0;
    uint32_t m_ErrorInBitstreamDecoding = 0;
    uint32_t error_protection_ = 0;
    int32_t current_view_ = -1;
    // Of the last slice the intake looked at. The workers' list steps take the counts
    // queued with their picture's slices instead (SliceQueue::inter_view_refs).
    std::atomic<uint32_t> inter_view_{0};
    std::atomic<uint32_t> anchor_{0};
    uint32_t ps_time_flag_ = 0;
    int64_t saved_time_ = -1;
    uint8_t gathered_captions_[256] = {};
    uint32_t gathered_count_ = 0;
    SlicePrefix prev_prefix_{};
    bool new_picture_ = false;  // the last slice looked at began a picture
    bool view1_logged_ = false;
    RbspBuffer intake_rbsp_;  // the unit being looked at
    StreamReader intake_reader_{};

    // Threads and their objects.
    std::unique_ptr<Semaphore> slice_semaphore_;
    std::unique_ptr<Event> slice_done_;
    std::unique_ptr<Event> execute_done_;
    std::unique_ptr<Event> execute_request_;
    std::unique_ptr<Thread> workers_[2];
    std::unique_ptr<Thread> execute_thread_;
    struct WorkerArg {
        CH264DXVASliceParaDecoder* decoder;
        uint32_t worker;
    } worker_args_[2]{};
    CriticalSection queue_lock_;
    CriticalSection fm_lock_;
    CriticalSection mb_lock_;
    CriticalSection dxva1_lock_;
    CriticalSection idle_lock_;

    std::function<void(const EndedPicture&)> picture_end_observer_;
    std::function<void(const SliceSeen&)> slice_observer_;
    AccelRefView ref_view_;  // the lists' work view (under the queue lock)

    std::deque<AccelSliceHeaderRecord> slice_records_;
    PictureSubmission submit_;
    std::unique_ptr<HostMbLayer, HostMbLayerDeleter> host_mb_;
    std::unique_ptr<SliceParaDxva1Mb, SliceParaDxva1MbDeleter> dxva1_mb_;
    MbLayerObserver* mb_observer_ = nullptr;
    bool mb_startup_drop_ = true;
};
