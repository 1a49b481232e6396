// CH264DXVAPictureParaDecoder: the accelerated decoder that decodes up to three
// pictures at once, one per worker, for accelerators that take macroblocks parsed on
// the host. The host's thread queues whole pictures; a group of one to three pictures
// ends at a reference picture (so that every picture of a group refers only to earlier
// groups), before an IDR picture, at a new sequence and at the end; its pictures are
// parsed at once on the workers, sent to the accelerator (DXVA1 by each worker at its
// picture's end, one picture at a time; DXVA2 by the submit thread once the group is
// parsed) and then completed (marked and made ready for output) in decode order on the
// host's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dxva/accel_mode.h"
#include "dxva/accel_parameter_sets.h"
#include "dxva/accel_slice_header.h"
#include "dxva/accel_slice_lists.h"
#include "dxva/dxva1_access.h"
#include "dxva/frame_manager.h"
#include "dxva/hwdec_api.h"
#include "dxva/rbsp_buffer.h"
#include "dxva/reference_collection.h"
#include "dxva/slice_header_record.h"
#include "dxva/slice_prefix.h"
#include "dxva/surface_calls.h"
#include "dxva_mb/mb_buffers_dxva1.h"
#include "h264/parameter_sets.h"
#include "h264/poc.h"
#include "h264/scaling_matrices.h"
#include "platform/critical_section.h"
#include "platform/dxva2_decoder.h"
#include "platform/dxva_h264.h"
#include "platform/event.h"
#include "platform/thread.h"

struct HostMbLayer;
struct HostMbPicture;
class MbLayerObserver;

// One slice of a queued picture: its RBSP behind the NAL header byte.
struct QueuedPictureSlice {
    std::vector<uint8_t> rbsp;  // keeps its capacity from picture to picture
    uint32_t size = 0;
    uint32_t nal_unit_type = 0;
    uint32_t nal_ref_idc = 0;
    int64_t time = -1;
};

// A whole picture waiting for, or being parsed by, a worker.
struct QueuedPicture {
    uint32_t slice_count = 0;  // 0: free
    std::vector<QueuedPictureSlice> slices;
    // Derived on the host's thread when the picture's first slice was read.
    PicOrderCounts poc{};
    uint32_t frame_num = 0;
    uint32_t structure = 0;
    uint32_t idr = 0;
    uint32_t nal_ref_idc = 0;
    uint32_t first_slice_type = 0;
    int32_t DOC = 0;
    // Of its PPS when the first slice was queued: a replaced set does not change them.
    int32_t pic_init_qp_minus26 = 0;
    int32_t pic_init_qs_minus26 = 0;
    uint32_t num_ref_idx_default_active_minus1[2] = {};
    uint32_t weighted_pred_flag = 0;
    uint32_t weighted_bipred_idc = 0;
};

// One worker's picture.
struct PictureContext {
    const PpsRecord* active_pps = nullptr;
    SurfaceRecord* current = nullptr;  // null: no surface (the picture is not completed)
    uint32_t structure = 0;
    uint32_t slice_type_mask = 0;
    uint32_t slices_parsed = 0;
    uint32_t slices_refused = 0;
    int32_t DOC = 0;
    SliceHeaderSyntax header;  // of the slice being parsed
    PictureMarking marking{};  // of the picture's first slice
    // Of the slice being parsed: its lists, over this worker's view of the references,
    // and for temporal direct prediction the DistScaleFactor table.
    AccelRefView ref_view;
    AccelSliceLists lists;
    int32_t dist_scale_factor[kDistScaleEntries];
    // The slice's RBSP at slice_data(), once its header was read.
    StreamReader slice_data{};
    // The host macroblock layer's dequantisation factors for the picture's sets.
    ScalingMatrixTables dequant{};
    bool mb_picture_started = false;  // the layer took the picture (its first header)
    uint32_t mbs_done = 0;            // macroblocks the layer decoded in the picture
    uint32_t frame_num = 0;
    // What the accelerator is told of the picture: its references as the group began
    // (RefFrameList and the positions slice control names them by), one header record
    // per slice (a slice whose header failed keeps what was read of it), and, made on the
    // submit thread, the slices' list-0 flags, the slice of each macroblock, the picture
    // parameters and the slice control.
    ReferenceCollection refs;
    uint32_t slice_count = 0;
    std::vector<AccelSliceHeaderRecord> slice_records;
    std::vector<uint8_t> slice_has_list0;
    std::vector<int32_t> slice_numbers;
    std::vector<DXVA_Slice_H264_Long> slice_control;
    DXVA_PicParams_H264 pic_params{};
    DXVA2_DecodeBufferDesc dxva2_buffers[5] = {};
    DXVA2_DecodeExecuteParams dxva2_execute = {};
    // DXVA1: the picture's record sets and its slices' header records by slice number.
    Dxva1MbSets dxva1_sets;
    std::vector<const AccelSliceHeaderRecord*> dxva1_slices;
    // The submission's outcome, acted on by the host's thread before the picture is
    // completed.
    enum class Submission { kNone,
                            kSent,
                            kHidden,
                            kFailed } submission = Submission::kNone;
    HRESULT submit_hr = S_OK;
};

class CH264DXVAPictureParaDecoder {
public:
    CH264DXVAPictureParaDecoder();
    virtual ~CH264DXVAPictureParaDecoder();
    CH264DXVAPictureParaDecoder(const CH264DXVAPictureParaDecoder&) = delete;
    CH264DXVAPictureParaDecoder& operator=(const CH264DXVAPictureParaDecoder&) = delete;

    int32_t Init(const AcceleratorInitParams* params);
    int32_t DecodeNalu(HwDecodeRecord* record);
    // The host's surface calls and the decode mode (dxva/surface_calls.h).
    SurfaceCallsOf surface_calls() { return {&m_FrmMgr, &fm_lock_, false, 8, 2, 8}; }
    int32_t SetHostCallbacks(const HostCallbackTable* table);
    int32_t SetFlushing(uint32_t on);

    // What tests look at.
    FrameManager& frame_manager() { return m_FrmMgr; }
    const SpsRecord& sps(uint32_t id) const { return sps_[id]; }
    const PpsRecord& pps(uint32_t id) const { return pps_[id]; }
    const SpsRecord* active_sps() const { return active_sps_; }
    // Every picture as it is completed (dropped ones at their first slice), in decode order.
    struct CompletedPicture {
        int32_t doc;
        uint32_t slices;   // 0: dropped at the intake
        uint32_t group;    // the dispatch that decoded it (0 for dropped pictures)
        uint32_t surface;  // ~0u: none
        int32_t poc;       // the order count of the picture's structure
    };
    void SetCompletionObserver(std::function<void(const CompletedPicture&)> f) { observer_ = std::move(f); }
    // Every slice as its lists were built, on the worker that parsed it.
    void SetSliceObserver(std::function<void(const SliceSeen&)> f) { slice_observer_ = std::move(f); }
    void SetStallTimeout(uint32_t ms) { stall_ms_ = ms; }
    // Every macroblock the workers decode (set before the first unit), and the B
    // start-up drop of the host macroblock layer switched off.
    void SetMbLayerObserver(MbLayerObserver* o) { mb_observer_ = o; }
    void SetMbStartupDrop(bool on) { mb_startup_drop_ = on; }

private:
    static constexpr uint32_t kWorkers = 3;
    friend uint32_t PictureWorkerEntry(void* arg);
    friend uint32_t PictureSubmitEntry(void* arg);

    // Intake (host's thread).
    void DecodeSliceUnit(const HwDecodeRecord* record, uint32_t nal_ref_idc, uint32_t nal_unit_type);
    void HandOutPicture(HwDecodeRecord* record);
    int32_t StoreSps(StreamReader* rbsp);
    int32_t StorePps(StreamReader* rbsp);
    void ActivateSequence(const SpsRecord& sps);
    void StartPicture(const SlicePrefix& prefix, uint32_t nal_ref_idc, uint32_t nal_unit_type, int64_t time,
                      int32_t skip_level);
    void DropPicture(const SlicePrefix& prefix, int64_t time);
    void AppendSlice(QueuedPicture& q, uint32_t nal_unit_type, uint32_t nal_ref_idc, int64_t time);
    bool WaitForSurface(SurfaceRecord** out, uint8_t structure, int32_t doc);

    // Groups and workers.
    void DispatchPictures();
    void FlushPictures();
    void WorkerLoop(uint32_t worker);
    void SubmitLoop();
    // DXVA2 (dxva/picture_para_submit.cpp): context k's picture to the accelerator on the
    // submit thread, and what its outcome does to the picture, on the host's thread.
    bool Dxva2Macroblocks() const;
    void SubmitDxva2Picture(uint32_t k);
    void ActOnSubmission(uint32_t k);
    // Both versions: the slices' list-0 flags and the slice of each macroblock (the view
    // over the worker's layer); false when memory is exhausted.
    bool SliceNumbers(uint32_t k, bool mbaff, HostMbPicture* view);
    // DXVA1 (dxva/picture_para_dxva1.cpp): context k's picture to the accelerator at its
    // end, on its worker, one picture at a time.
    void SubmitDxva1Picture(uint32_t k);
    void DecodePicture(uint32_t worker, const QueuedPicture& q);
    int32_t DecodeSliceHeader(uint32_t worker, const QueuedPicture& q, uint32_t slice);
    int32_t BuildSliceLists(uint32_t worker, const QueuedPicture& q, uint32_t slice);
    void CompletePicture(uint32_t worker, const QueuedPicture& q);
    // The host macroblock layer (dxva_mb/picture_para_mb.cpp): the tables of the group's
    // records made on the host's thread, the worker's picture start at its first slice
    // header, each slice's data, and the picture's end.
    bool PrepareHostMbTables(SurfaceRecord* record);
    int32_t StartHostMbPicture(uint32_t worker, const QueuedPicture& q);
    void DecodeHostMacroblocks(uint32_t worker, const QueuedPicture& q, uint32_t slice);
    void EndHostMbPicture(uint32_t worker);

    AcceleratorInitParams params_{};
    SpsRecord sps_[kMaxSpsCount];
    PpsRecord pps_[kMaxPpsCount];
    const SpsRecord* active_sps_ = nullptr;
    uint32_t PicWidthInMbs = 0;
    uint32_t FrameHeightInMbs = 0;
    uint32_t MaxFrameNum = 0;
    FrameManager m_FrmMgr{8, FrameManagerRules::kPictureParallel};
    uintptr_t host_callbacks_[4] = {};

    // Intake state.
    RbspBuffer intake_rbsp_;
    StreamReader intake_reader_{};
    PocState poc_state_;
    PicOrderCounts poc_counts_{};
    SlicePrefix prev_prefix_{};
    int32_t DOC = 0;
    uint32_t prev_structure_ = 0;
    uint32_t prev_frame_num_ = 0;
    uint32_t skip_control_ = 0;
    uint32_t dropping_ = 0;  // the picture started last was dropped or ignored
    bool sps_refused_logged_ = false;

    // Queued pictures (host's thread; the workers read their own during a dispatch).
    QueuedPicture queued_[kWorkers];
    int32_t current_queued_ = -1;
    uint32_t queued_count_ = 0;
    uint32_t reference_queued_ = 0;
    uint32_t error_countdown_ = 0;
    uint32_t groups_ = 0;
    PictureContext contexts_[kWorkers];
    uint32_t assignment_[kWorkers] = {};
    uint32_t handed_over_ = 0;
    uint32_t status_number_ = 0;  // StatusReportFeedbackNumber of the last picture sent (submit thread)

    std::atomic<uint32_t> flushing_{0};
    std::atomic<uint32_t> stop_{0};
    std::atomic<uint32_t> m_decoding_error{0};
    uint32_t stall_ms_ = 10000;

    CriticalSection fm_lock_;
    CriticalSection dispatch_lock_;
    CriticalSection dxva1_lock_;
    // Its buffer waits end when the decoder is deleted (the stop flag).
    Dxva1Access dxva1_;
    std::unique_ptr<Event> start_events_[kWorkers];
    std::unique_ptr<Event> done_events_[kWorkers];
    std::unique_ptr<Event> go_;
    std::unique_ptr<Event> idle_;
    std::unique_ptr<Thread> workers_[kWorkers];
    std::unique_ptr<Thread> submit_thread_;
    struct WorkerArg {
        CH264DXVAPictureParaDecoder* decoder;
        uint32_t worker;
    } worker_args_[kWorkers]{};

    // One host macroblock layer per worker (its picture and side arrays); the first
    // holds the record tables all three share.
    std::unique_ptr<HostMbLayer> host_mb_[kWorkers];
    MbLayerObserver* mb_observer_ = nullptr;
    bool mb_startup_drop_ = true;

    std::function<void(const CompletedPicture&)> observer_;
    std::function<void(const SliceSeen&)> slice_observer_;
};
