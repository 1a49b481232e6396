#include "dpb/mbaff_field_lists.h"

#include <algorithm>
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/ref_pic_manager.h"

void BuildMbaffFieldLists(DecoderThreadContext* ctx) {
    // Clause 8.4.2.1: each frame of lists 0 and 1 gives two fields, the parity of the
    // macroblock first (lists 2 and 3 for top-field macroblocks, 4 and 5 for bottom).
    for (int k = 2; k < 6; ++k) {
        if (ctx->ref_lists[k])
            std::memset(ctx->ref_lists[k], 0, (kMaxRefIdxActive + 1) * sizeof(PictureRecord*));
        ctx->ref_list_counts[k] = 0;
        std::memset(ctx->ref_long_term[k], 0, kRefListCapacity);
    }
    for (int l = 0; l < 2; ++l) {
        PictureRecord** frames = ctx->ref_lists[l];
        PictureRecord** top = ctx->ref_lists[2 + l];
        PictureRecord** bottom = ctx->ref_lists[4 + l];
        if (!frames || !top || !bottom) continue;
        const int32_t n = std::clamp(ctx->ref_list_counts[l], 0, kRefListCapacity / 2);
        for (int32_t k = 0; k < n; ++k) {
            PictureRecord* r = frames[k];
            if (!r) continue;
            top[2 * k] = r->top_link;
            top[2 * k + 1] = r->bottom_link;
            bottom[2 * k] = r->bottom_link;
            bottom[2 * k + 1] = r->top_link;
            // A frame's fields share its long-term state as the slice was queued with it.
            const uint8_t lt = ctx->ref_long_term[l][k];
            ctx->ref_long_term[2 + l][2 * k] = ctx->ref_long_term[2 + l][2 * k + 1] = lt;
            ctx->ref_long_term[4 + l][2 * k] = ctx->ref_long_term[4 + l][2 * k + 1] = lt;
        }
        ctx->ref_list_counts[2 + l] = 2 * n;
        ctx->ref_list_counts[4 + l] = 2 * n;
    }
}
