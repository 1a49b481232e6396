// Reference picture list modification of the software decoder over the shared rule
// (with the inter-view operations of the second view), and bringing each list to its
// active length.
#include <algorithm>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/ref_pic_manager.h"
#include "h264/ref_pic_lists.h"

namespace {

// The software decoder's list rules: the shared defaults, and a list that is empty
// where a long-term operation shifts it is unusable.
constexpr RefListPolicy kListPolicy = [] {
    RefListPolicy p;
    p.long_term_into_gap_fails = true;
    return p;
}();

}  // namespace

int32_t ref_pic_manager::ModifyList(DecoderThreadContext* ctx, PictureRecord** list, uint32_t reach,
                                    uint32_t active, const uint32_t* idc, const uint32_t* args) {
    const uint32_t view_index = ctx->view_index ? 1 : 0;
    RefPicFrame frames[kMaxRefViewFrames];
    DpbEntry* owners[kMaxRefViewFrames];
    const RefPicView view = {frames, FillRefView(view_index, nullptr, frames, owners)};
    PictureRecord* inter_view = view_index ? InterViewPicture(ctx) : nullptr;
    // The positions the steps reach, as positions of the view; the base view's picture
    // is the inter-view entry.
    RefListEntry shared[kRefListLength];
    for (uint32_t p = 0; p < reach; ++p) {
        shared[p] = kEmptyRefEntry;
        PictureRecord* r = list[p];
        if (!r) continue;
        if (r->entry->view != view_index) {
            shared[p] = {kInterViewRef, uint8_t(r->structure), 0};
            continue;
        }
        for (uint32_t k = 0; k < view.count; ++k) {
            if (owners[k] != r->entry) continue;
            shared[p] = {uint16_t(k), uint8_t(frame_mbs_only_flag ? 0 : r->structure), 0};
            break;
        }
    }
    const int32_t r = ModifyRefPicList(view, ListPicture(ctx, ctx->structure), kListPolicy, shared, active, idc,
                                       args, inter_view != nullptr);
    for (uint32_t p = 0; p < reach; ++p) {
        const RefListEntry e = shared[p];
        list[p] = e.frame == kNoRefFrame     ? nullptr
                  : e.frame == kInterViewRef ? inter_view
                                             : RecordOf(owners[e.frame], e.structure);
    }
    return r;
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
        RepeatLastRefEntry(list, uint32_t(filled));
        if (idc[l][0] != 3) {
            const uint32_t reach = uint32_t(std::max(filled, active + 1));
            const int32_t r = ModifyList(ctx, list, reach, uint32_t(active), idc[l], args[l]);
            if (r < 0) return r;
            counts[l] = active;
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
        RepeatLastRefEntry(list, uint32_t(active));
    }
    return 0;
}
