// ref_pic_manager_non_frame_only: streams that may carry field pictures or MBAFF frames.
// Every entry has a frame record and two field records over the same memory; picture
// numbers, marking and output distinguish frames and fields.
#include <algorithm>
#include <climits>

#include "common/aligned_memory.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "dpb/ref_pic_manager.h"

namespace {

uint32_t ParityBit(const PictureRecord* p) {
    return p->structure == kTopField ? kTopFieldBit : kBottomFieldBit;
}

}  // namespace

ref_pic_manager_non_frame_only::ref_pic_manager_non_frame_only(H264Decoder* owner)
    : ref_pic_manager(owner) {
    frame_mbs_only_flag = 0;
    num_ref_frames = decoder->active_sps ? decoder->active_sps->num_ref_frames : 0;
    const uint32_t dpb_frames = GetDpbSizeFromLevel();
    SetOutputLimit(dpb_frames);
    entry_count = decoder->options.mvc_mode ? num_ref_frames + dpb_frames + 12
                                            : std::max(num_ref_frames + dpb_frames + 11, 30u);
    CreatePool();
}

ref_pic_manager_non_frame_only::~ref_pic_manager_non_frame_only() = default;

void ref_pic_manager_non_frame_only::ClearReference(DpbEntry* entry) { entry->ref_mask = 0; }

void ref_pic_manager_non_frame_only::ClearLongTermReference(DpbEntry* entry) {
    const uint32_t used = entry->used_mask;
    if (used & kTopFieldBit) ClearLongTermFlag(entry->top_field);
    if (used & kBottomFieldBit) ClearLongTermFlag(entry->bottom_field);
    if (used == kBothFields) ClearLongTermFlag(entry->frame);
    // A field of the pair that is a short-term reference stays one.
    entry->ref_mask &= ~entry->long_term_mask;
    entry->long_term_mask = 0;
}

uint32_t ref_pic_manager_non_frame_only::IsEntryInUse(DpbEntry* entry) { return EntryInUse(entry); }

uint32_t ref_pic_manager_non_frame_only::IsShortTermRef(DpbEntry* entry) {
    // A pair with one long-term and one short-term field is in both lists, as the
    // standard counts it.
    return (entry->ref_mask & ~entry->long_term_mask) != 0;
}

uint32_t ref_pic_manager_non_frame_only::IsLongTermRef(DpbEntry* entry) {
    if (entry->ref_mask && entry->frame->is_long_term) return 1;
    if ((entry->ref_mask & kTopFieldBit) && entry->top_field->is_long_term) return 1;
    return (entry->ref_mask & kBottomFieldBit) && entry->bottom_field->is_long_term;
}

void ref_pic_manager_non_frame_only::FillEntryFromPicture(DpbEntry*, PictureRecord*) {}

void ref_pic_manager_non_frame_only::StoreMarkedPicture(DecoderThreadContext* ctx,
                                                        DpbEntry* entry, PictureRecord* picture) {
    PictureRecord* f = entry->frame;
    PictureRecord* top = entry->top_field;
    PictureRecord* bottom = entry->bottom_field;
    if (picture->structure == kFramePicture) {
        entry->poc = entry->output_poc = f->poc;
        if (ctx->nal_ref_idc) {
            entry->ref_mask = kBothFields;
            if (f->is_long_term) entry->long_term_mask = kBothFields;
        }
        f->id_key = top->id_key = 2 * std::min(top->poc, bottom->poc);
        bottom->id_key = f->id_key + 1;
        for (PictureRecord* field : {top, bottom}) {
            field->is_long_term = f->is_long_term;
            field->LongTermFrameIdx = f->LongTermFrameIdx;
        }
        entry->is_frame_coded = 1;
        entry->LongTermFrameIdx = f->LongTermFrameIdx;
        // The links between the frame and its fields are set when the entry is made.
    } else {
        const uint32_t bit = ParityBit(picture);
        if (ctx->nal_ref_idc) {
            entry->ref_mask |= bit;
            if (picture->is_long_term) {
                entry->long_term_mask |= bit;
                entry->LongTermFrameIdx = picture->LongTermFrameIdx;
            }
        }
        if (!(ctx->DOC & 2)) {
            entry->poc = entry->output_poc = picture->poc;
            // The pair's macroblocks are field macroblocks; while a worker still decodes
            // the field its reconstruction writes them itself.
            if (!IsBeingDecoded(entry))
                FillArray2D(f->field_mb_map, f->height / 16, f->width / 16, 1);
        } else {
            f->poc = std::min(top->poc, bottom->poc);
            entry->poc = entry->output_poc = f->poc;
            f->id_key = top->id_key = 2 * f->poc;
            bottom->id_key = f->id_key + 1;
            f->is_long_term = top->is_long_term && bottom->is_long_term;
            if (f->is_long_term) f->LongTermFrameIdx = entry->LongTermFrameIdx;
            entry->is_frame_coded = 0;
        }
    }
    entry->frame_num = uint32_t(picture->PicNum);
    entry->FrameNumWrap = picture->PicNum;
}

void ref_pic_manager_non_frame_only::MarkEntryDecoded(DecoderThreadContext*, DpbEntry* entry,
                                                      PictureRecord* picture) {
    if (picture->structure == kFramePicture)
        entry->used_mask = kBothFields;
    else
        entry->used_mask |= ParityBit(picture);
}

void ref_pic_manager_non_frame_only::FillOutputInfo(DpbEntry* entry, SwDecodeRecord* record) {
    CommonFillOutputInfo(entry, record);
    if (decoder->options.first_field_only) {
        // One field is described: the first decoded.
        record->cropped_height /= 2;
        record->pitch *= 2;
        if (entry->top_field->DOC & 2) {
            const uint32_t stride = entry->frame->stride;
            record->planes[0] += stride;
            record->planes[1] += stride / 2;
            record->planes[2] += stride / 2;
        }
    }
    record->field_order = entry->bottom_poc == entry->top_poc  ? 1
                          : entry->bottom_poc > entry->top_poc ? 4
                                                               : 0;
}
