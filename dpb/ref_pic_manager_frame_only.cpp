// ref_pic_manager_frame_only: streams with frame_mbs_only_flag 1 (frames only).
#include <algorithm>
#include <climits>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "dpb/ref_pic_manager.h"

// Handles streams in which each picture is a whole frame, so reference and decoded marks cover
// both fields at once and no MBAFF field lists are built. The constructor works out the output
// limit and entry count from the active SPS, then allocates the pool. RefPicMarking later calls
// StoreMarkedPicture to copy the picture's order count, numbers and marks to its entry, and the
// short-term and long-term tests read those marks when the index lists are rebuilt.
ref_pic_manager_frame_only::ref_pic_manager_frame_only(H264Decoder* owner)
    : ref_pic_manager(owner) {
    frame_mbs_only_flag = 1;
    num_ref_frames = decoder->active_sps ? decoder->active_sps->num_ref_frames : 0;
    const uint32_t dpb_frames = GetDpbSizeFromLevel();
    SetOutputLimit(dpb_frames);
    // CreatePool needs the final count. With 1 reference frame and a 4-frame DPB the sum is 19,
    // raised to 24 unless mvc_mode is set.
    entry_count = num_ref_frames + dpb_frames + 14;
    if (!decoder->options.mvc_mode) entry_count = std::max(entry_count, 24u);
    CreatePool();
}

ref_pic_manager_frame_only::~ref_pic_manager_frame_only() = default;

void ref_pic_manager_frame_only::ClearReference(DpbEntry* entry) { entry->ref_mask = 0; }

void ref_pic_manager_frame_only::ClearLongTermReference(DpbEntry* entry) {
    ClearLongTermFlag(entry->frame);
    entry->ref_mask = 0;
    entry->long_term_mask = 0;
}

uint32_t ref_pic_manager_frame_only::IsEntryInUse(DpbEntry* entry) { return EntryInUse(entry); }

uint32_t ref_pic_manager_frame_only::IsShortTermRef(DpbEntry* entry) {
    return entry->ref_mask && !entry->long_term_mask;
}

// Reads the frame record's flag where IsShortTermRef reads long_term_mask, so the two must change
// together or an entry lands in both lists or neither.
uint32_t ref_pic_manager_frame_only::IsLongTermRef(DpbEntry* entry) {
    return entry->ref_mask && entry->frame->is_long_term;
}

void ref_pic_manager_frame_only::FillEntryFromPicture(DpbEntry*, PictureRecord*) {}

void ref_pic_manager_frame_only::StoreMarkedPicture(DecoderThreadContext* ctx, DpbEntry* entry,
                                                    PictureRecord* picture) {
    entry->poc = entry->output_poc = picture->poc;
    if (ctx->nal_ref_idc) {
        entry->ref_mask = kBothFields;
        if (picture->is_long_term) entry->long_term_mask = kBothFields;
    }
    // PicNum is the source because operation 5 resets it in MmcoRefMarking before this runs.
    entry->frame_num = uint32_t(picture->PicNum);
    entry->FrameNumWrap = picture->PicNum;
    entry->LongTermFrameIdx = picture->LongTermFrameIdx;
}

void ref_pic_manager_frame_only::MarkEntryDecoded(DecoderThreadContext*, DpbEntry* entry,
                                                  PictureRecord*) {
    entry->used_mask = kBothFields;
}

void ref_pic_manager_frame_only::BuildMbaffFieldLists(DecoderThreadContext*) {}

void ref_pic_manager_frame_only::FillOutputInfo(DpbEntry* entry, SwDecodeRecord* record) {
    CommonFillOutputInfo(entry, record);
    record->field_order = 3;
}
