/*
 * Slow path of the wait for reference rows, entered when the inline test in the header does not
 * pass. It tests the progress again, then alternates sleeping with checks until the rows are
 * there, the record has gone to a later picture, or the wait stalls. Both failures end in the same
 * error marking and a result of 0.
 */
#include "recon/reference_wait.h"

#include <atomic>

#include "common/trace_log.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/progress_word.h"
#include "dpb/work_progress.h"
#include "platform/thread.h"

namespace {

// Returns 0, the "must not be read" limit, so callers can return it directly. Without a current
// picture or entry nothing is marked.
int32_t Fail(DecoderThreadContext* ctx) {
    PictureRecord* cur = ctx->current_picture;
    if (cur && cur->entry) cur->entry->error_decoding.store(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace

uint32_t ReferenceStallMs(const DecoderThreadContext* ctx) {
    return ctx->work ? ctx->work->ReferenceStallMs() : kReferenceStallLimitMs;
}

int32_t WaitForReferenceRowsSlow(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need) {
    // Progress before DOC, as in WaitForReferenceLimit.
    int32_t seen = ref->decoded_mb_rows.load(std::memory_order_acquire);
    if (need < 16 * seen) return HoldsLaterPicture(ctx, ref) ? Fail(ctx) : 16 * seen;
    ProgressWaiter waiter(ref);
    seen = waiter.First();
    if (need < 16 * seen) return HoldsLaterPicture(ctx, ref) ? Fail(ctx) : 16 * seen;
    StallWatch watch(ctx->work, ReferenceStallMs(ctx));
    for (;;) {
        // The second argument is the smallest progress that satisfies need: for need 40 it is 3,
        // as 48 > 40; for need 48 it is 4.
        waiter.Sleep(seen, need / 16 + 1);
        if (HoldsLaterPicture(ctx, ref)) return Fail(ctx);
        if (watch.Stalled(seen)) {
            TraceLog(3, "wait for ref-frame time out, mb_nr = %d,thr_id=0x%x",
                     int32_t(ctx->mb_cache[1]->mb_addr), CurrentThreadId());
            return Fail(ctx);
        }
        seen = ref->decoded_mb_rows.load(std::memory_order_acquire);
        // The DOC is tested again after this load, because the record may have changed hands since
        // the test above.
        if (need < 16 * seen) return HoldsLaterPicture(ctx, ref) ? Fail(ctx) : 16 * seen;
    }
}

bool WaitForReferenceRows(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need) {
    return WaitForReferenceLimit(ctx, ref, need) != 0;
}
