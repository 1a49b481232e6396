// Reference lists of ref_pic_manager_non_frame_only: field lists (clauses 8.2.4.2.2,
// 8.2.4.2.4, 8.2.4.2.5), field picture numbers in list modification, and the field lists
// of MBAFF frames.
#include <algorithm>
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/mbaff_field_lists.h"
#include "dpb/ref_list_sort.h"
#include "dpb/ref_pic_manager.h"

void ref_pic_manager_non_frame_only::BuildInitialRefLists(DecoderThreadContext* ctx,
                                                          PictureRecord** lists[2],
                                                          int32_t counts[2],
                                                          uint32_t slice_kind,
                                                          uint32_t structure) {
    CriticalSectionLock lock(decoder->DpbLock);
    if (!PrepareListBuild(ctx, counts, slice_kind)) return;
    if (structure == kFramePicture)
        BuildFrameLists(ctx, lists, counts, slice_kind);
    else
        BuildFieldLists(ctx, lists, counts, slice_kind, structure);
}

void ref_pic_manager_non_frame_only::BuildFieldLists(DecoderThreadContext* ctx,
                                                     PictureRecord** lists[2],
                                                     int32_t counts[2], uint32_t slice_kind,
                                                     uint32_t structure) {
    const uint32_t view = ctx->view_index ? 1 : 0;
    const uint32_t same = structure == kTopField ? kTopFieldBit : kBottomFieldBit;
    const bool b_slice = RefListsOfSliceKind(slice_kind) == 2;

    DpbEntry* long_term[kMaxListCandidates];
    uint32_t nl = 0;
    for (uint32_t k = 0; k < long_term_count[view] && nl < kMaxListCandidates; ++k)
        long_term[nl++] = long_term_list[view][k];
    std::stable_sort(long_term, long_term + nl, SortByLongTermIdxAsc);

    PictureRecord* l0[2 * kMaxListCandidates];
    PictureRecord* l1[2 * kMaxListCandidates];
    uint32_t n0 = 0, n1 = 0;
    const uint32_t cap = 2 * kMaxListCandidates;
    if (!b_slice) {
        // Every short-term frame, the first field of the current frame included.
        DpbEntry* frames[kMaxListCandidates];
        uint32_t nf = 0;
        for (uint32_t k = 0; k < short_term_count[view] && nf < kMaxListCandidates; ++k)
            if (short_term_list[view][k]->ref_mask) frames[nf++] = short_term_list[view][k];
        std::stable_sort(frames, frames + nf, SortByFrameNumWrapDesc);
        AlternateFields(frames, nf, same, IsShortTermField, l0, &n0, cap);
        AlternateFields(long_term, nl, same, IsLongTermField, l0, &n0, cap);
    } else {
        const int32_t poc = ctx->this_poc;
        DpbEntry* before[kMaxListCandidates];
        DpbEntry* after[kMaxListCandidates];
        uint32_t nb = 0, na = 0;
        for (uint32_t k = 0; k < short_term_count[view]; ++k) {
            DpbEntry* e = short_term_list[view][k];
            if (!e->ref_mask || e->DOC >= ctx->DOC) continue;
            if (e->poc <= poc) before[nb++] = e;
            else after[na++] = e;
        }
        std::stable_sort(before, before + nb, SortByEntryPocDesc);
        std::stable_sort(after, after + na, SortByEntryPocAsc);
        DpbEntry* f0[kMaxListCandidates];
        DpbEntry* f1[kMaxListCandidates];
        uint32_t nf = 0;
        for (uint32_t k = 0; k < nb; ++k) f0[nf++] = before[k];
        for (uint32_t k = 0; k < na; ++k) f0[nf++] = after[k];
        nf = 0;
        for (uint32_t k = 0; k < na; ++k) f1[nf++] = after[k];
        for (uint32_t k = 0; k < nb; ++k) f1[nf++] = before[k];
        AlternateFields(f0, nf, same, IsShortTermField, l0, &n0, cap);
        AlternateFields(f1, nf, same, IsShortTermField, l1, &n1, cap);
        AlternateFields(long_term, nl, same, IsLongTermField, l0, &n0, cap);
        AlternateFields(long_term, nl, same, IsLongTermField, l1, &n1, cap);
    }
    PictureRecord** const built[2] = {l0, l1};
    const uint32_t built_counts[2] = {n0, n1};
    StoreLists(built, built_counts, b_slice ? 2 : 1, lists, counts);
}

PictureRecord* ref_pic_manager_non_frame_only::FindShortTermPic(DecoderThreadContext* ctx,
                                                                int32_t picNum) {
    const uint32_t view = ctx->view_index ? 1 : 0;
    for (uint32_t k = 0; k < short_term_count[view]; ++k) {
        DpbEntry* e = short_term_list[view][k];
        if (ctx->structure == kFramePicture) {
            if (e->ref_mask == kBothFields && !e->long_term_mask && e->frame->PicNum == picNum)
                return e->frame;
            continue;
        }
        if ((e->ref_mask & kTopFieldBit) && !e->top_field->is_long_term &&
            e->top_field->PicNum == picNum)
            return e->top_field;
        if ((e->ref_mask & kBottomFieldBit) && !e->bottom_field->is_long_term &&
            e->bottom_field->PicNum == picNum)
            return e->bottom_field;
    }
    return nullptr;
}

PictureRecord* ref_pic_manager_non_frame_only::FindLongTermPic(DecoderThreadContext* ctx,
                                                               int32_t LongTermPicNum,
                                                               uint32_t view) {
    view = view ? 1 : 0;
    for (uint32_t k = 0; k < long_term_count[view]; ++k) {
        DpbEntry* e = long_term_list[view][k];
        if (ctx->structure == kFramePicture) {
            if (e->ref_mask == kBothFields && e->frame->is_long_term &&
                e->frame->LongTermPicNum == LongTermPicNum)
                return e->frame;
            continue;
        }
        if ((e->ref_mask & kTopFieldBit) && e->top_field->is_long_term &&
            e->top_field->LongTermPicNum == LongTermPicNum)
            return e->top_field;
        if ((e->ref_mask & kBottomFieldBit) && e->bottom_field->is_long_term &&
            e->bottom_field->LongTermPicNum == LongTermPicNum)
            return e->bottom_field;
    }
    return nullptr;
}

int32_t ref_pic_manager_non_frame_only::ModifyRefPicList(DecoderThreadContext* ctx,
                                                         PictureRecord** list, int32_t* count,
                                                         int32_t num_ref_idx_active_minus1,
                                                         const uint32_t* idc,
                                                         const uint32_t* abs_diff_args,
                                                         const uint32_t*) {
    const bool field = ctx->structure != kFramePicture;
    const int32_t curr = field ? 2 * int32_t(ctx->frame_num) + 1 : int32_t(ctx->frame_num);
    const int32_t max_pic_num = int32_t(MaxFrameNum()) * (field ? 2 : 1);
    return ModifyListCommon(ctx, list, count, num_ref_idx_active_minus1, idc, abs_diff_args,
                            curr, max_pic_num);
}

void ref_pic_manager_non_frame_only::BuildMbaffFieldLists(DecoderThreadContext* ctx) {
    ::BuildMbaffFieldLists(ctx);
}
