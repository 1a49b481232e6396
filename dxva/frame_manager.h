// The accelerated decoders' pool of surface records: which record a new picture takes,
// which picture goes to the host next (in POC order or in decode order behind an output
// delay), the surfaces the host borrows and returns, and the reference state that
// marking changes. Every operation runs under the owning decoder's frame-manager lock.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "dxva/accel_ref_view.h"
#include "dxva/surface_record.h"
#include "h264/poc.h"
#include "h264/slice_header.h"

// Results.
constexpr int32_t kFmNoRecord = 8;   // no record for the picture yet: wait and retry
constexpr int32_t kFmNoOutput = 10;  // no picture due for output yet
constexpr int32_t kFmNoFreeSurface = 11;
constexpr int32_t kFmOutOfMemory = 12;

// The output delay with two-view output: what a view's records per view leave beside
// num_ref_frames references, from 3 to 5.
int32_t TwoViewOutputDelay(int32_t records_per_view, int32_t num_ref_frames);

// What the manager reads of its decoder: the two-view output option and the stream's
// view count (null: one view, no two-view output).
struct FrameManagerOwner {
    const std::atomic<uint32_t>* mvc_output = nullptr;
    const uint32_t* num_views = nullptr;
};

// Where the picture-parallel decoder's manager differs: one view; a picture's DOC counts
// 2 per frame and 1 for a second field; a record is free only with no bit set, is never
// taken over from another picture, and carries "being decoded" until its marking; the
// output sets an unpaired field aside once it lies two frames behind; references are
// collected only from pictures decoded before the one that starts.
enum class FrameManagerRules { kSliceParallel,
                               kPictureParallel };

// The order counts of a picture (a frame, a first or a second field) on its record: a
// second field completes the frame, which is then ordered by the smaller of its two;
// and the field-order word the host gets with it.
void SetPictureOrderCounts(SurfaceRecord* r, uint32_t structure, const PicOrderCounts& counts,
                           uint32_t frame_mbs_only_flag);

// The reference marking syntax of a picture, as the marking takes it.
constexpr uint32_t kMaxMarkingOps = 32;
struct PictureMarking {
    uint32_t idr;
    uint32_t nal_ref_idc;
    uint32_t no_output_of_prior_pics_flag;
    uint32_t long_term_reference_flag;
    uint32_t adaptive_ref_pic_marking_mode_flag;
    uint32_t op_count;
    MemoryManagementOp ops[kMaxMarkingOps];
};

class FrameManager {
public:
    explicit FrameManager(int32_t output_delay = 5, FrameManagerRules rules = FrameManagerRules::kSliceParallel);
    ~FrameManager();
    FrameManager(const FrameManager&) = delete;
    FrameManager& operator=(const FrameManager&) = delete;

    void SetOwner(const FrameManagerOwner& owner) { owner_ = owner; }
    int32_t SetSurfaceCount(int32_t count, int32_t first);
    void SetOutputDelay(int32_t delay) { output_delay_ = delay; }
    int32_t output_delay() const { return output_delay_; }

    // Sets the records up for a sequence (W x H macroblocks). The same size keeps
    // every record. Another size sets up every record that holds nothing for the
    // host; pictures still to be shown, and surfaces the host holds, keep their
    // records until they come back (they are given out first). 0, or 12.
    int32_t ResetManager(uint32_t width_mbs, uint32_t height_mbs, uint32_t max_frame_num,
                         int32_t num_ref_frames, uint32_t config_bitstream_raw);
    int32_t FreeRecords();

    int32_t GetFreeSurface(uint32_t* surface);
    int32_t ReleaseSurface(uint32_t surface);
    int32_t GetDecPicture(SurfaceRecord** out, uint8_t structure, uint32_t frame_mbs_only_flag,
                          int32_t doc, uint32_t view);
    uint32_t CountSurfaces(uint32_t* total, uint32_t* ready) const;
    int32_t GetOutputFrame(SurfaceRecord** out, uint32_t drain, int32_t* remaining);
    int32_t EndOutputFrame(uint32_t surface);
    int32_t Reset();
    int32_t UnmarkAllReferences();
    int32_t DisableDisplayBuffer();
    // Records of the view with a reference mark (and a DOC below below_doc), in slot order.
    void CollectRefPictures(SurfaceRecord** list, uint32_t* count, uint32_t view,
                            int32_t below_doc = INT32_MAX) const;
    void SetOutputOrderMode(uint32_t on) { decode_order_output_ = on; }
    // Before an IDR picture (and after a jump in frame_num): with no_output_of_prior_pics
    // every record of the view is emptied (a surface the host holds stays held);
    // otherwise every earlier picture is moved ahead of the new one in POC order.
    int32_t PrepareIdrOutput(uint32_t no_output_of_prior_pics_flag, uint32_t view);
    int32_t MarkAllUnusedForReference(uint32_t view);
    // The picture (a frame or one field) on r is decoded: no longer "being decoded".
    void MarkDecoded(SurfaceRecord* r, uint32_t structure);
    // Reference marking of the decoded picture (a frame or one field) on r; true when
    // its memory_management_control_operation 5 made it frame_num 0 with its order
    // counts lowered (the caller's order-count state follows).
    bool UpdateDPB(SurfaceRecord* r, uint32_t structure, const PictureMarking& marking, uint32_t view);
    // With gaps in frame_num allowed: the frames a picture with this frame_num infers
    // after the last reference picture, as records without a surface (doc: below the
    // picture's, so that they count as decoded before it).
    void InsertGapFrames(uint32_t frame_num, uint32_t view, int32_t doc);
    // frame_num follows neither the previous reference picture's frame_num nor the next.
    bool IsFrameNumGap(uint32_t frame_num) const {
        const uint32_t max = uint32_t(max_frame_num_ > 0 ? max_frame_num_ : 1);
        return frame_num != prev_ref_frame_num_ && frame_num != (prev_ref_frame_num_ + 1) % max;
    }
    uint32_t gap_record_count() const { return kGapRecords; }
    SurfaceRecord* gap_record(uint32_t i) const { return const_cast<SurfaceRecord*>(&gap_records_[i]); }

    // Marking's view of the records.
    int32_t records_per_view() const { return records_per_view_; }
    SurfaceRecord* record(uint32_t view, int32_t slot) const {
        return (view ? view1_ : view0_)[slot];
    }
    int32_t max_frame_num() const { return max_frame_num_; }
    int32_t max_ref_frames() const { return max_ref_frames_; }
    int32_t last_decode_slot() const { return last_decode_slot_; }
    int32_t surface_count() const { return surface_count_; }
    uint32_t views_allocated() const { return views_allocated_; }

private:
    bool TwoViewOutput() const;
    uint32_t NumViews() const;
    void SetUpRecord(SurfaceRecord* r, uint32_t surface, uint32_t view);
    void TakeRecord(SurfaceRecord* r, int32_t doc);
    SurfaceRecord* FindFreeFrom(int32_t start);
    int32_t StepBack();
    bool IsOutputCandidate(int32_t slot, bool decode_order) const;
    bool PictureParallel() const { return rules_ == FrameManagerRules::kPictureParallel; }
    int32_t GetDecPicturePictureParallel(SurfaceRecord** out, uint8_t structure, int32_t doc);
    void SetAsideOldUnpairedFields();
    uint32_t FillMarkingView(SurfaceRecord* current, uint32_t view, AccelRefView* v);
    void LowerEarlierPocs(uint32_t view, const SurfaceRecord* except);

    int32_t output_delay_;
    FrameManagerRules rules_;
    int32_t surface_count_ = 0;
    int32_t max_frame_num_ = 0;
    int32_t max_ref_frames_ = 0;
    SurfaceRecord** view0_ = nullptr;
    SurfaceRecord** view1_ = nullptr;
    SurfaceRecord* block_ = nullptr;
    int32_t last_decode_slot_ = -1;
    int32_t round_robin_ = -1;
    uint32_t decode_order_output_ = 0;
    int32_t last_output_index_ = -1;
    FrameManagerOwner owner_;
    int32_t records_per_view_ = 0;
    uint32_t views_allocated_ = 0;
    // Marking's state, its work view, and the frames a gap inferred.
    static constexpr uint32_t kGapRecords = 17;
    int32_t MaxLongTermFrameIdx_ = -1;  // marking's state
    uint32_t prev_ref_frame_num_ = 0;
    AccelRefView marking_view_;
    RefPicFrame marking_before_[kMaxRefViewFrames];
    SurfaceRecord gap_records_[kGapRecords] = {};
    // Size of the sequence the records are set up for.
    int16_t width_ = 0;
    int16_t height_ = 0;
};
