// Initial reference picture lists of frame pictures (both variants), picture numbers,
// and the inter-view reference of the second view.
#include <algorithm>
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/ref_list_sort.h"
#include "dpb/ref_pic_manager.h"

void ref_pic_manager::ComputePicNums(DecoderThreadContext* ctx) {
    const uint32_t view = ctx->view_index ? 1 : 0;
    const int32_t max_frame_num = int32_t(MaxFrameNum());
    const bool field = ctx->structure != kFramePicture;
    const uint32_t same = ctx->structure == kTopField ? kTopFieldBit : kBottomFieldBit;
    for (uint32_t k = 0; k < short_term_count[view]; ++k) {
        DpbEntry* e = short_term_list[view][k];
        if (!e->ref_mask) continue;
        e->FrameNumWrap = e->frame_num > ctx->frame_num ? int32_t(e->frame_num) - max_frame_num
                                                        : int32_t(e->frame_num);
        if (!field) {
            if (!e->long_term_mask) e->frame->PicNum = e->FrameNumWrap;
            continue;
        }
        if (e->ref_mask & kTopFieldBit)
            e->top_field->PicNum = 2 * e->FrameNumWrap + (same == kTopFieldBit ? 1 : 0);
        if (e->ref_mask & kBottomFieldBit)
            e->bottom_field->PicNum = 2 * e->FrameNumWrap + (same == kBottomFieldBit ? 1 : 0);
    }
    for (uint32_t k = 0; k < long_term_count[view]; ++k) {
        DpbEntry* e = long_term_list[view][k];
        if (!field) {
            e->frame->LongTermPicNum = int32_t(e->frame->LongTermFrameIdx);
            continue;
        }
        if (e->long_term_mask & kTopFieldBit)
            e->top_field->LongTermPicNum =
                2 * int32_t(e->top_field->LongTermFrameIdx) + (same == kTopFieldBit ? 1 : 0);
        if (e->long_term_mask & kBottomFieldBit)
            e->bottom_field->LongTermPicNum =
                2 * int32_t(e->bottom_field->LongTermFrameIdx) + (same == kBottomFieldBit ? 1 : 0);
    }
}

bool ref_pic_manager::PrepareListBuild(DecoderThreadContext* ctx, int32_t counts[2],
                                       uint32_t slice_kind) {
    // An IDR picture keeps the picture numbers it has.
    if (!ctx->idr_pic_flag) ComputePicNums(ctx);
    if (RefListsOfSliceKind(slice_kind) != 0) return true;
    counts[0] = counts[1] = 0;
    return false;
}

void ref_pic_manager::StoreLists(PictureRecord** const built[2], const uint32_t built_counts[2],
                                 uint32_t nlists, PictureRecord** lists[2], int32_t counts[2]) {
    uint32_t n[2] = {nlists > 0 ? built_counts[0] : 0, nlists > 1 ? built_counts[1] : 0};
    // Two B lists that came out the same, with more than one entry, differ in their
    // first two entries.
    bool swap = nlists == 2 && n[0] == n[1] && n[0] > 1 &&
                std::equal(built[0], built[0] + n[0], built[1]);
    for (int l = 0; l < 2; ++l) {
        counts[l] = 0;
        if (!lists[l]) continue;
        uint32_t kept = std::min<uint32_t>(n[l], kMaxRefIdxActive);
        for (uint32_t k = 0; k < kept; ++k) lists[l][k] = built[l][k];
        // Stale pointers past the list would otherwise be taken as references.
        for (uint32_t k = kept; k < uint32_t(kMaxRefIdxActive) + 1; ++k) lists[l][k] = nullptr;
        counts[l] = int32_t(kept);
    }
    if (swap && lists[1]) std::swap(lists[1][0], lists[1][1]);
}

void ref_pic_manager::BuildFrameLists(DecoderThreadContext* ctx, PictureRecord** lists[2],
                                      int32_t counts[2], uint32_t slice_kind) {
    const uint32_t view = ctx->view_index ? 1 : 0;
    PictureRecord* short_term[kMaxListCandidates];
    PictureRecord* long_term[kMaxListCandidates];
    uint32_t ns = 0, nl = 0;
    // A frame picture refers to frames and field pairs whose two fields are both
    // references (a single reference field is left out).
    for (uint32_t k = 0; k < short_term_count[view] && ns < kMaxListCandidates; ++k) {
        DpbEntry* e = short_term_list[view][k];
        if (e->ref_mask == kBothFields && !e->long_term_mask && e->DOC < ctx->DOC)
            short_term[ns++] = e->frame;
    }
    for (uint32_t k = 0; k < long_term_count[view] && nl < kMaxListCandidates; ++k) {
        DpbEntry* e = long_term_list[view][k];
        if (e->ref_mask != kBothFields || !e->frame->is_long_term || e->DOC >= ctx->DOC) continue;
        e->frame->LongTermPicNum = int32_t(e->LongTermFrameIdx);
        long_term[nl++] = e->frame;
    }
    std::stable_sort(long_term, long_term + nl, SortByLongTermPicNumAsc);

    PictureRecord* l0[2 * kMaxListCandidates];
    PictureRecord* l1[2 * kMaxListCandidates];
    uint32_t n0 = 0, n1 = 0;
    const bool b_slice = RefListsOfSliceKind(slice_kind) == 2;
    if (!b_slice) {
        std::stable_sort(short_term, short_term + ns, SortByPicNumDesc);
        for (uint32_t k = 0; k < ns; ++k) l0[n0++] = short_term[k];
    } else {
        const int32_t poc = ctx->frame_poc;
        PictureRecord* before[kMaxListCandidates];
        PictureRecord* after[kMaxListCandidates];
        uint32_t nb = 0, na = 0;
        for (uint32_t k = 0; k < ns; ++k) {
            if (short_term[k]->poc < poc) before[nb++] = short_term[k];
            else if (short_term[k]->poc > poc) after[na++] = short_term[k];
        }
        std::stable_sort(before, before + nb, SortByPocDesc);
        std::stable_sort(after, after + na, SortByPocAsc);
        for (uint32_t k = 0; k < nb; ++k) l0[n0++] = before[k];
        for (uint32_t k = 0; k < na; ++k) l0[n0++] = after[k];
        for (uint32_t k = 0; k < na; ++k) l1[n1++] = after[k];
        for (uint32_t k = 0; k < nb; ++k) l1[n1++] = before[k];
        for (uint32_t k = 0; k < nl; ++k) l1[n1++] = long_term[k];
    }
    for (uint32_t k = 0; k < nl; ++k) l0[n0++] = long_term[k];
    PictureRecord** const built[2] = {l0, l1};
    const uint32_t built_counts[2] = {n0, n1};
    StoreLists(built, built_counts, b_slice ? 2 : 1, lists, counts);
}

PictureRecord* ref_pic_manager::InterViewPicture(DecoderThreadContext* ctx) {
    DpbEntry* base = ctx->current_entry ? ctx->current_entry->other_view : nullptr;
    if (!base) return nullptr;
    if (frame_mbs_only_flag || ctx->structure == kFramePicture) return base->frame;
    return ctx->structure == kTopField ? base->top_field : base->bottom_field;
}

int32_t ref_pic_manager::InsertInterViewRef(DecoderThreadContext* ctx, PictureRecord** lists[2],
                                            int32_t counts[2]) {
    const uint32_t nlists = RefListsOfSliceKind(uint32_t(ctx->slice_kind));
    PictureRecord* base = nlists ? InterViewPicture(ctx) : nullptr;
    if (!base) return 0;
    for (uint32_t l = 0; l < nlists; ++l) {
        uint32_t refs = ctx->anchor_pic_flag
                            ? (l == 0 ? decoder->stream.num_anchor_refs_l0 : decoder->stream.num_anchor_refs_l1)
                            : (l == 0 ? decoder->stream.num_non_anchor_refs_l0
                                      : decoder->stream.num_non_anchor_refs_l1);
        if (refs < 1 || !lists[l]) continue;
        int32_t pos = std::max(0, std::min(counts[l], ctx->num_ref_idx_active[l]));
        if (pos >= kMaxRefIdxActive + 1) continue;
        lists[l][pos] = base;
        counts[l] = std::min(counts[l] + 1, kMaxRefIdxActive + 1);
    }
    return 0;
}
