// Reference picture list modification (clause 8.2.4.3, with the inter-view operations
// of the second view) and bringing each list to its active length.
#include <algorithm>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/ref_pic_manager.h"

namespace {

// Positions refIdx .. n - 1 move up by one (position n receives n - 1) and pic goes to
// refIdx.
void InsertAt(PictureRecord** list, int32_t ref_idx, int32_t n, PictureRecord* pic) {
    for (int32_t c = n; c > ref_idx; --c) list[c] = list[c - 1];
    list[ref_idx] = pic;
}

}  // namespace

int32_t ref_pic_manager::ModifyListCommon(DecoderThreadContext* ctx, PictureRecord** list,
                                          int32_t* count, int32_t num_ref_idx_active_minus1,
                                          const uint32_t* idc, const uint32_t* args,
                                          int32_t curr_pic_num, int32_t max_pic_num) {
    const int32_t n = num_ref_idx_active_minus1 + 1;
    if (n < 1 || n > kMaxRefIdxActive) return -1;
    const uint32_t view = ctx->view_index ? 1 : 0;
    int64_t pred = curr_pic_num;
    int32_t ref_idx = 0;
    for (uint32_t i = 0; i < kRefPicOpsPerList && idc[i] != 3; ++i) {
        if (idc[i] > 6) return -1;
        if (ref_idx > n) break;
        if (idc[i] == 0 || idc[i] == 1) {
            const int64_t a = args[i];
            int64_t no_wrap;
            if (idc[i] == 0)
                no_wrap = pred - a > 0 ? pred - a - 1 : pred + max_pic_num - a - 1;
            else
                no_wrap = pred + a + 1 < max_pic_num ? pred + a + 1 : pred + a + 1 - max_pic_num;
            pred = no_wrap;
            const int64_t pic_num = no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap;
            if (pic_num < INT32_MIN || pic_num > INT32_MAX) continue;
            PictureRecord* pic = FindShortTermPic(ctx, int32_t(pic_num));
            if (!pic) continue;
            InsertAt(list, ref_idx, n, pic);
            int32_t kept = ++ref_idx;
            for (int32_t c = ref_idx; c <= n; ++c) {
                PictureRecord* p = list[c];
                if (p && (p->is_long_term || p->PicNum != pic_num || p->entry->view != view))
                    list[kept++] = p;
            }
        } else if (idc[i] == 2) {
            PictureRecord* pic = FindLongTermPic(ctx, int32_t(args[i]), view);
            if (!pic) continue;
            InsertAt(list, ref_idx, n, pic);
            int32_t kept = ++ref_idx;
            for (int32_t c = ref_idx; c <= n; ++c) {
                PictureRecord* p = list[c];
                if (!p) return -1;
                if (!p->is_long_term || p->LongTermPicNum != int32_t(args[i])) list[kept++] = p;
            }
        } else if (view == 1) {
            // Operations 4 to 6 name the base view's picture of the same access unit.
            PictureRecord* pic = InterViewPicture(ctx);
            if (!pic) continue;
            InsertAt(list, ref_idx, n, pic);
            int32_t kept = ++ref_idx;
            for (int32_t c = ref_idx; c <= n; ++c) {
                PictureRecord* p = list[c];
                if (p && (p->entry->view != 0 || p->poc != ctx->this_poc)) list[kept++] = p;
            }
        }
    }
    *count = n;
    return 0;
}

int32_t ref_pic_manager::ApplyRefPicListModification(
    DecoderThreadContext* ctx, PictureRecord** lists[2], int32_t counts[2], uint32_t slice_kind,
    const uint32_t idc[2][kRefPicOpsPerList], const uint32_t args[2][kRefPicOpsPerList]) {
    const uint32_t nlists = RefListsOfSliceKind(slice_kind);
    const bool second_field = (ctx->DOC & 2) != 0;
    for (uint32_t l = 0; l < nlists; ++l) {
        const int32_t active = ctx->num_ref_idx_active[l];
        if (active < 1 || active > kMaxRefIdxActive || !lists[l]) return -1;
        PictureRecord** list = lists[l];
        counts[l] = std::clamp(counts[l], 0, kMaxRefIdxActive + 1);
        // Positions left empty by a short list repeat the entry before them.
        const int32_t filled = std::min(std::max(active, counts[l]), kMaxRefIdxActive + 1);
        for (int32_t p = 1; p < filled; ++p)
            if (!list[p]) list[p] = list[p - 1];
        if (idc[l][0] != 3) {
            int32_t r = ModifyRefPicList(ctx, list, &counts[l], active - 1, idc[l], args[l],
                                         args[l]);
            if (r < 0) return r;
        } else if (!second_field) {
            if (counts[l] == 0) return -1;
            continue;
        }
        // Operations that named no picture may leave a list without any.
        if (counts[l] == 0 || !list[0]) return -1;
        // A list shorter than its active length (a second field with fewer fields to
        // refer to than num_ref_idx_active) is complete as it is: the positions past it
        // repeat its last entry and a conforming slice never names them.
        counts[l] = active;
        for (int32_t p = 1; p < active; ++p)
            if (!list[p]) list[p] = list[p - 1];
    }
    return 0;
}
