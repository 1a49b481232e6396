// ref_pic_manager_frame_only: streams with frame_mbs_only_flag 1 (frames only).
#include <algorithm>
#include <climits>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "dpb/ref_pic_manager.h"

ref_pic_manager_frame_only::ref_pic_manager_frame_only(H264Decoder* owner)
    : ref_pic_manager(owner) {
    frame_mbs_only_flag = 1;
    num_ref_frames = decoder->active_sps ? decoder->active_sps->num_ref_frames : 0;
    const uint32_t dpb_frames = GetDpbSizeFromLevel();
    SetOutputLimit(dpb_frames);
    entry_count = num_ref_frames + dpb_frames + 14;
    if (!decoder->options.mvc_mode) entry_count = std::max(entry_count, 24u);
    CreatePool();
}

ref_pic_manager_frame_only::~ref_pic_manager_frame_only() = default;

int32_t ref_pic_manager_frame_only::ComputePicNumX(PictureRecord* picture,
                                                   int32_t difference_of_pic_nums_minus1) {
    int64_t x = int64_t(picture->frame_num) - (int64_t(difference_of_pic_nums_minus1) + 1);
    return int32_t(std::max<int64_t>(x, INT32_MIN));
}

void ref_pic_manager_frame_only::ClearReference(DpbEntry* entry) { entry->ref_mask = 0; }

void ref_pic_manager_frame_only::ClearLongTermReference(DpbEntry* entry) {
    ClearLongTermFlag(entry->frame);
    entry->ref_mask = 0;
    entry->long_term_mask = 0;
}

void ref_pic_manager_frame_only::MakeLongTerm(PictureRecord* current,
                                              uint32_t LongTermFrameIdx, int32_t picNumX) {
    const uint32_t view = current->entry->view;
    for (uint32_t k = 0; k < short_term_count[view]; ++k) {
        DpbEntry* e = short_term_list[view][k];
        PictureRecord* f = e->frame;
        if (e->ref_mask != kBothFields || f->is_long_term || f->PicNum != picNumX) continue;
        f->LongTermFrameIdx = LongTermFrameIdx;
        f->LongTermPicNum = int32_t(LongTermFrameIdx);
        f->is_long_term = 1;
        e->LongTermFrameIdx = LongTermFrameIdx;
        e->long_term_mask = kBothFields;
        return;
    }
}

void ref_pic_manager_frame_only::Mmco1UnmarkShortTerm(PictureRecord* current,
                                                      int32_t difference_of_pic_nums_minus1) {
    const int32_t pic_num_x = ComputePicNumX(current, difference_of_pic_nums_minus1);
    const uint32_t view = current->entry->view;
    for (uint32_t k = 0; k < short_term_count[view]; ++k) {
        DpbEntry* e = short_term_list[view][k];
        if (e->ref_mask == kBothFields && !e->long_term_mask && e->frame->PicNum == pic_num_x) {
            ClearReference(e);
            return;
        }
    }
}

void ref_pic_manager_frame_only::Mmco2UnmarkLongTerm(PictureRecord* current,
                                                     int32_t long_term_pic_num) {
    const uint32_t view = current->entry->view;
    for (uint32_t k = 0; k < long_term_count[view]; ++k) {
        DpbEntry* e = long_term_list[view][k];
        if (e->ref_mask == kBothFields && e->long_term_mask == kBothFields &&
            e->frame->LongTermPicNum == long_term_pic_num)
            ClearLongTermReference(e);
    }
}

void ref_pic_manager_frame_only::Mmco3AssignLongTermIdx(DecoderThreadContext*,
                                                        PictureRecord* current,
                                                        int32_t difference_of_pic_nums_minus1,
                                                        uint32_t long_term_frame_idx) {
    const int32_t pic_num_x = ComputePicNumX(current, difference_of_pic_nums_minus1);
    const uint32_t view = current->entry->view;
    for (uint32_t k = 0; k < long_term_count[view]; ++k) {
        DpbEntry* e = long_term_list[view][k];
        if (e->LongTermFrameIdx == long_term_frame_idx) ClearLongTermReference(e);
    }
    MakeLongTerm(current, long_term_frame_idx, pic_num_x);
}

void ref_pic_manager_frame_only::Mmco6MarkCurrentLongTerm(DecoderThreadContext*,
                                                          PictureRecord* current,
                                                          uint32_t long_term_frame_idx) {
    const uint32_t view = current->entry->view;
    for (uint32_t k = 0; k < long_term_count[view]; ++k) {
        DpbEntry* e = long_term_list[view][k];
        if (e != current->entry && e->LongTermFrameIdx == long_term_frame_idx)
            ClearLongTermReference(e);
    }
    current->is_long_term = 1;
    current->LongTermFrameIdx = long_term_frame_idx;
    current->LongTermPicNum = int32_t(long_term_frame_idx);
}

uint32_t ref_pic_manager_frame_only::IsEntryInUse(DpbEntry* entry) { return EntryInUse(entry); }

uint32_t ref_pic_manager_frame_only::IsShortTermRef(DpbEntry* entry) {
    return entry->ref_mask && !entry->long_term_mask;
}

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
