// A picture buffer on a decoder object that has no threads: one worker context and the
// calling thread's context, an active SPS, and the steps of picture start, end and
// marking that the calling thread and the workers perform around the manager.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "dpb/ref_pic_manager.h"

struct DpbSetup {
    bool frames_only = true;
    uint32_t num_ref_frames = 4;
    uint32_t level_idc = 51;
    uint32_t width_mbs = 2;
    uint32_t height_map_units = 2;  // frame height in MBs, halved for field streams
    uint32_t log2_max_frame_num = 4;
    uint32_t decode_mode = 0;
    bool two_views = false;
};

// A stream that may carry fields.
DpbSetup FieldSetup(uint32_t num_ref_frames = 8);

// One picture to start: its structure, frame_num, order counts and kind.
struct PicParams {
    uint32_t structure = kFramePicture;
    uint32_t frame_num = 0;
    int32_t top_poc = 0;
    int32_t bottom_poc = 0;
    uint32_t nal_ref_idc = 1;
    bool idr = false;
    // Second field of the frame started before (DOC + 2), or a new picture (next
    // multiple of 4).
    bool second_field = false;
    bool second_view = false;  // DOC + 1 of the base view's picture
};

class DpbFixture {
public:
    explicit DpbFixture(const DpbSetup& setup = DpbSetup());
    ~DpbFixture();

    ref_pic_manager* mgr() { return mgr_.get(); }
    H264Decoder& dec() { return *dec_; }
    DecoderThreadContext* ctx() { return caller_; }
    DecoderThreadContext* worker() { return worker_; }

    // Picture start as the calling thread performs it; null when no entry is free.
    PictureRecord* Start(const PicParams& pp);
    // Shorthands: a frame (POC = 2 x poc_units for both fields) or a field.
    PictureRecord* Frame(uint32_t frame_num, int32_t poc, uint32_t nal_ref_idc = 1,
                         bool idr = false);
    PictureRecord* Field(uint32_t structure, uint32_t frame_num, int32_t poc,
                         bool second_field, uint32_t nal_ref_idc = 1, bool idr = false);
    // The worker's end of the current picture: progress complete, marked decoded.
    void Decode();
    // Reference marking of the current picture, with these memory_management_control
    // operations ({op, arg}; an empty list is the sliding window).
    void Mark(const std::vector<std::pair<uint32_t, uint32_t>>& mmco = {});
    // Start, decode and mark.
    PictureRecord* AddFrame(uint32_t frame_num, int32_t poc, uint32_t nal_ref_idc = 1,
                            bool idr = false);
    PictureRecord* AddField(uint32_t structure, uint32_t frame_num, int32_t poc,
                            bool second_field, uint32_t nal_ref_idc = 1, bool idr = false);

    // Initial lists of a slice of the current picture into the fixture's storage.
    void BuildLists(uint32_t slice_kind, int32_t active0 = 32, int32_t active1 = 32);
    std::vector<PictureRecord*> List(int l) const;
    PictureRecord** lists[2];
    int32_t counts[2] = {0, 0};

    // Frame numbers / POCs of the entries that are short-term and long-term references.
    std::vector<uint32_t> ShortTermFrameNums();
    std::vector<uint32_t> LongTermFrameNums();

    // Output request (wait = true) or drain (wait = false); 0 when none was handed out.
    uint32_t Output(bool wait = true);
    SwDecodeRecord out{};
    uint8_t captions[771] = {};

    // Queues the entry to a worker (it is then being decoded) or frees the slot.
    void SetDecoding(DpbEntry* entry, bool decoding);

    SpsRecord sps{};

private:
    std::unique_ptr<H264Decoder> dec_;
    std::unique_ptr<ref_pic_manager> mgr_;
    DecoderThreadContext* worker_ = nullptr;
    DecoderThreadContext* caller_ = nullptr;
    std::vector<PictureRecord*> storage_[2];
};

// Entry index in the view-0 array.
int32_t EntryIndex(ref_pic_manager* mgr, const DpbEntry* entry);
