// ref_pic_manager: the software decoder's decoded picture buffer. It owns every
// DpbEntry (allocated once, with full planes, when the manager is made), gives each new
// picture an entry, counts the list positions of queued pictures that name an entry,
// builds and modifies the reference lists, marks reference pictures, chooses the next
// output picture and describes it to the host.
//
// Two variants: ref_pic_manager_frame_only (frame_mbs_only_flag 1: frames only) and
// ref_pic_manager_non_frame_only (field pictures or MBAFF frames possible: every entry
// also carries a top-field and a bottom-field record).
//
// Locking contract (H264Decoder::DpbLock unless noted):
// - Held by the caller: GetFreeDpbEntry, MarkCurrentDecoded, RefPicMarking (and its
//   parts), ResetRefsOnGap, FillFrameNumGap, EmitOneFrame, CountFramesNotOutput,
//   RefreshFromSps, ReleaseAbandonedPicture.
// - Taken inside: BuildInitialRefLists.
// - Without it, on the calling thread: CountFramesWaitingOutput, SetModeFlag,
//   InsertInterViewRef, ApplyRefPicListModification, AddRefCount; on a worker:
//   ReleaseRefCount, BuildMbaffFieldLists; from other host threads: MarkOutputDone,
//   SetAllFrameSkip (single atomic stores).
// - AddRefCount and ReleaseRefCount take ref_count_lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "dpb/picture_record.h"
#include "h264/ref_pic_marking.h"
#include "h264/ref_pic_view.h"

class H264Decoder;
struct DecoderThreadContext;
struct SpsRecord;
struct SwDecodeRecord;

// Positions of a list-modification or marking operation list.
constexpr uint32_t kRefPicOpsPerList = 32;
// Entries a built list keeps (the largest num_ref_idx_active); list buffers hold
// kRefListCapacity (decoder/picture_queue.h) positions, of which list building clears
// the first kMaxRefIdxActive + 1 and modification uses as many.
constexpr int32_t kMaxRefIdxActive = 32;
// Reference lists a slice kind uses (slice_type mod 5: 0 P, 1 B, 2 I, 3 SP, 4 SI):
// SP slices predict from list 0 like P slices.
inline uint32_t RefListsOfSliceKind(uint32_t slice_kind) {
    return slice_kind == 1 ? 2 : (slice_kind == 0 || slice_kind == 3) ? 1
                                                                      : 0;
}
// Candidates of one list build: every field of every entry of a view.
constexpr uint32_t kMaxListCandidates = 128;

class ref_pic_manager {
public:
    explicit ref_pic_manager(H264Decoder* decoder);
    ref_pic_manager(const ref_pic_manager&) = delete;
    ref_pic_manager& operator=(const ref_pic_manager&) = delete;

    // ---- virtual operations, in this order
    virtual ~ref_pic_manager();
    // Initial RefPicList0/1 of a P or B slice (clause 8.2.4.2) into lists[0..1] (each
    // with kRefListCapacity positions; at most 32 entries are kept), counts into
    // counts[0..1]. Takes DpbLock.
    virtual void BuildInitialRefLists(DecoderThreadContext* ctx, PictureRecord** lists[2],
                                      int32_t counts[2], uint32_t slice_kind,
                                      uint32_t structure);
    virtual void FreeDpbEntry(DpbEntry* entry);
    // A zero-filled record; a field's heights are halved. Planes and arrays are left
    // empty (AllocDpbEntry fills them).
    virtual PictureRecord* AllocPicture(uint32_t structure, uint32_t width, uint32_t height,
                                        uint32_t chroma_width, uint32_t chroma_height);
    virtual void FreePicture(PictureRecord* picture);  // null allowed
    virtual void ClearReference(DpbEntry* entry) = 0;
    virtual void ClearLongTermReference(DpbEntry* entry) = 0;
    virtual uint32_t IsEntryInUse(DpbEntry* entry) = 0;
    virtual uint32_t IsShortTermRef(DpbEntry* entry) = 0;
    virtual uint32_t IsLongTermRef(DpbEntry* entry) = 0;
    virtual void FillEntryFromPicture(DpbEntry* entry, PictureRecord* picture) = 0;  // unused
    virtual void StoreMarkedPicture(DecoderThreadContext* ctx, DpbEntry* entry,
                                    PictureRecord* picture) = 0;
    virtual void MarkEntryDecoded(DecoderThreadContext* ctx, DpbEntry* entry,
                                  PictureRecord* picture) = 0;
    // Field lists 2 to 5 of the context from its frame lists 0 and 1 (MBAFF frames).
    virtual void BuildMbaffFieldLists(DecoderThreadContext* ctx) = 0;
    virtual void FillOutputInfo(DpbEntry* entry, SwDecodeRecord* record) = 0;

    // ---- pool (dpb_pool.cpp)
    // The entry for the picture whose DOC ctx holds, or null (the caller waits for
    // FreePictureEvent and calls again).
    DpbEntry* GetFreeDpbEntry(DecoderThreadContext* ctx);
    uint32_t CountFramesNotOutput();  // view-0 entries waiting, complete
    void SetModeFlag(uint32_t decode_order);
    // thread_refs + 1 (AddRefCount) or - 1 (ReleaseRefCount) for every non-null position
    // below the counts. Called for every slice of a picture. ReleaseRefCount sets *error
    // to 1 when a named entry has error_decoding and lies less than 200 DOC below doc.
    void AddRefCount(PictureRecord** lists[2], int32_t counts[2]);
    void ReleaseRefCount(PictureRecord** lists[2], int32_t counts[2], int32_t doc,
                         uint32_t* error);
    void MarkCurrentDecoded(DecoderThreadContext* ctx);
    // The host gave back the picture it was handed with this index (anything else is
    // ignored).
    void MarkOutputDone(int32_t index);
    void FlushAllEntries();
    void ClearAllReferences();
    void SetAllFrameSkip();
    DpbEntry* AllocDpbEntry(DecoderThreadContext* ctx);
    // Frames of the decoded picture buffer for the active SPS (level table), at most 16.
    uint32_t GetDpbSizeFromLevel();
    // The SPS switch that keeps this manager: num_ref_frames, the output limit, the list
    // capacity and the cropping are taken from the now active SPS.
    void RefreshFromSps();
    // The calling thread gives up the picture it has just started (ctx's current entry
    // and picture): a frame or first field frees its entry; a second field leaves the
    // first field as a lone field (shown as skipped once decoded).
    void ReleaseAbandonedPicture(DecoderThreadContext* ctx);
    // Entries the host holds (handed out, not yet returned).
    uint32_t CountFramesHeldByHost();
    // The decoder goes away while the host holds pictures of this buffer (workers
    // stopped): the lists given to its contexts are freed, and only the entries the
    // host holds stay (with their second views). Afterwards only MarkOutputDone,
    // CountFramesHeldByHost and the destructor may be called.
    void Detach();

    // ---- output (output_order.cpp)
    uint32_t EmitOneFrame(SwDecodeRecord* record);  // 1 when a picture was handed out
    // The waiting picture that goes out next (index -1: none may go yet). Draining, the
    // picture awaiting marking holds nothing back: no later picture will mark it.
    void FindMinPocEntry(int32_t* min_output_poc, int32_t* index, bool draining = false);
    uint32_t CountFramesWaitingOutput(bool draining = false);

    // ---- lists (ref_list_init.cpp, ref_list_modification.cpp)
    int32_t InsertInterViewRef(DecoderThreadContext* ctx, PictureRecord** lists[2],
                               int32_t counts[2]);
    // 0 lists ready; -1 a list is unusable (the caller gives the picture up). A list
    // shorter than its active length is padded by repeating its last entry.
    int32_t ApplyRefPicListModification(DecoderThreadContext* ctx, PictureRecord** lists[2],
                                        int32_t counts[2], uint32_t slice_kind,
                                        const uint32_t idc[2][kRefPicOpsPerList],
                                        const uint32_t args[2][kRefPicOpsPerList]);

    // ---- marking (ref_pic_marking.cpp)
    void RefPicMarking(DecoderThreadContext* ctx);
    void IdrRefMarking(DecoderThreadContext* ctx, PictureRecord* picture);
    void MmcoRefMarking(DecoderThreadContext* ctx, PictureRecord* picture);
    // A frame_num gap in a stream whose SPS does not allow gaps: every reference but the
    // picture started last is dropped and every waiting picture is moved ahead.
    void ResetRefsOnGap(DecoderThreadContext* ctx);
    // A frame_num gap that the SPS allows (clause 8.2.5.2): "non-existing" frames for the
    // frame_num values after prev_ref_frame_num and before frame_num enter the sliding
    // window (no samples, never output). Called after the previous picture was marked.
    void FillFrameNumGap(DecoderThreadContext* ctx, uint32_t prev_ref_frame_num,
                         uint32_t frame_num);
    // short_term_list / long_term_list of a view from its entries.
    void RebuildShortTermList(uint32_t view);
    void RebuildLongTermList(uint32_t view);
    void RebuildIndexLists(uint32_t view);

    // ---- fields, in order
    uint32_t decode_order_mode = 0;      // 1: output in decode order (skip level 5)
    DpbEntry** entries[2] = {};          // per view, entry_count entries (view 1 or null)
    DpbEntry** short_term_list[2] = {};  // per view, rebuilt after every marking step
    DpbEntry** long_term_list[2] = {};
    uint32_t list_capacity = 0;  // index lists are cleared up to this length
    uint32_t entry_count = 0;    // entries per view
    uint32_t output_limit = 0;   // DPB size in frames + 6
    uint32_t short_term_count[2] = {};
    uint32_t long_term_count[2] = {};
    int32_t max_long_term_frame_idx = -1;  // MaxLongTermFrameIdx, -1 none
    uint32_t num_ref_frames = 0;
    H264Decoder* decoder;
    uint32_t decode_mode = 0;  // copy of H264Decoder::decode_mode
    // The entry of the picture the calling thread started last, until it is marked (null
    // once marked, or when the next picture start finds it was given up): the one picture
    // whose marking is sure to come, so its place in output order is kept meanwhile.
    DpbEntry* awaiting_marking = nullptr;
    std::mutex ref_count_lock;  // guards DpbEntry::thread_refs updates and DpbEntry::DOC changes

    // Added to the entry index handed to the host and taken off again in MarkOutputDone,
    // so that pictures of a manager being retired and of its successor stay apart.
    int32_t output_index_base = 0;
    // Cropping of the SPS active when the manager was made or refreshed.
    uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    uint32_t frame_mbs_only_flag = 1;

protected:
    // The six list buffers this manager gave each worker context (freed by the
    // destructor; a context that a successor has served keeps the successor's).
    PictureRecord** context_lists[32][6] = {};

    // Frees the list buffers this manager gave the decoder's contexts.
    void ReleaseContextLists();
    // Creation steps shared by both constructors (entry_count already set).
    void CreatePool();
    void SetOutputLimit(uint32_t dpb_frames);
    uint32_t MaxFrameNum() const;
    uint32_t IsBeingDecoded(DpbEntry* entry) const;
    // IsEntryInUse of both variants.
    uint32_t EntryInUse(DpbEntry* entry) const;
    uint32_t IsIdle(DpbEntry* entry) const;
    // The first free view-0 entry that nothing refers to, reset for a new picture.
    DpbEntry* TakeFreeEntry();
    // Moves every waiting entry of the view (but except) ahead of any later picture in
    // output order, keeping their order among themselves.
    void MoveWaitingAhead(uint32_t view, DpbEntry* except);
    void RebuildIndexList(uint32_t view, bool long_term);
    // The reference entries of a view (and also, when given) as the shared rules see
    // them, in entry order, owners[k] the entry of frames[k]; the count.
    uint32_t FillRefView(uint32_t view, const DpbEntry* also, RefPicFrame* frames, DpbEntry** owners);
    RefCurrentPicture ListPicture(DecoderThreadContext* ctx, uint32_t structure) const;
    // One list's modification operations over positions [0, reach) of list.
    int32_t ModifyList(DecoderThreadContext* ctx, PictureRecord** list, uint32_t reach, uint32_t active,
                       const uint32_t* idc, const uint32_t* args);
    // The record of an entry for a list position's structure.
    PictureRecord* RecordOf(DpbEntry* e, uint32_t structure) const;
    // The picture numbers derived for the current picture, kept on the entries' records
    // (memory management reads them).
    void KeepPicNums(const RefPicFrame* frames, DpbEntry* const* owners, uint32_t n, uint32_t structure);
    // The base view's record of the current picture, by structure.
    PictureRecord* InterViewPicture(DecoderThreadContext* ctx);
    void OutputEntry(int32_t index, SwDecodeRecord* record);
    // Two views: the view-1 entry at index holds the second view of the base picture
    // there.
    bool HoldsSecondView(uint32_t index) const;
    // ... or never will: the stream has gone on to a later access unit (or is being
    // drained) without it, and the base picture goes out alone.
    bool SecondViewGivenUp(uint32_t index, bool draining) const;
    void CommonFillOutputInfo(DpbEntry* entry, SwDecodeRecord* record);
    void IdrMarking(DecoderThreadContext* ctx, PictureRecord* picture,
                    uint32_t no_output_of_prior_pics, uint32_t long_term_reference);
    // The sliding window of the view for a picture of curr_frame_num (current: its entry,
    // or null).
    void SlidingWindow(uint32_t view, uint32_t curr_frame_num, DpbEntry* current);
    // The view's marks after a marking step, written to its entries and their records.
    void KeepMarks(const RefPicFrame* frames, DpbEntry* const* owners, uint32_t n, uint32_t structure);
    RefMarkingPicture MarkingPicture(const DpbEntry* current, uint32_t structure, uint32_t frame_num,
                                     DpbEntry* const* owners, uint32_t n) const;
};

class ref_pic_manager_frame_only : public ref_pic_manager {
public:
    explicit ref_pic_manager_frame_only(H264Decoder* decoder);
    ~ref_pic_manager_frame_only() override;
    void ClearReference(DpbEntry* entry) override;
    void ClearLongTermReference(DpbEntry* entry) override;
    uint32_t IsEntryInUse(DpbEntry* entry) override;
    uint32_t IsShortTermRef(DpbEntry* entry) override;
    uint32_t IsLongTermRef(DpbEntry* entry) override;
    void FillEntryFromPicture(DpbEntry* entry, PictureRecord* picture) override;
    void StoreMarkedPicture(DecoderThreadContext* ctx, DpbEntry* entry,
                            PictureRecord* picture) override;
    void MarkEntryDecoded(DecoderThreadContext* ctx, DpbEntry* entry,
                          PictureRecord* picture) override;
    void BuildMbaffFieldLists(DecoderThreadContext* ctx) override;
    void FillOutputInfo(DpbEntry* entry, SwDecodeRecord* record) override;
};

class ref_pic_manager_non_frame_only : public ref_pic_manager {
public:
    explicit ref_pic_manager_non_frame_only(H264Decoder* decoder);
    ~ref_pic_manager_non_frame_only() override;
    void ClearReference(DpbEntry* entry) override;
    void ClearLongTermReference(DpbEntry* entry) override;
    uint32_t IsEntryInUse(DpbEntry* entry) override;
    uint32_t IsShortTermRef(DpbEntry* entry) override;
    uint32_t IsLongTermRef(DpbEntry* entry) override;
    void FillEntryFromPicture(DpbEntry* entry, PictureRecord* picture) override;
    void StoreMarkedPicture(DecoderThreadContext* ctx, DpbEntry* entry,
                            PictureRecord* picture) override;
    void MarkEntryDecoded(DecoderThreadContext* ctx, DpbEntry* entry,
                          PictureRecord* picture) override;
    void BuildMbaffFieldLists(DecoderThreadContext* ctx) override;
    void FillOutputInfo(DpbEntry* entry, SwDecodeRecord* record) override;
};
