#include "recon/reference_wait.h"

#include <atomic>

#include "common/trace_log.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/progress_word.h"
#include "dpb/work_progress.h"
#include "platform/thread.h"

namespace {

// The record's DOC is rewritten when its buffer is given to a new picture while this
// worker reads it.
inline bool HoldsLaterPicture(const DecoderThreadContext* ctx, PictureRecord* ref) {
    return ctx->DOC < std::atomic_ref<int32_t>(ref->DOC).load(std::memory_order_relaxed);
}

inline bool Covers(const PictureRecord* ref, int32_t need) {
    return need < 16 * ref->decoded_mb_rows.load(std::memory_order_acquire);
}

bool Fail(DecoderThreadContext* ctx) {
    PictureRecord* cur = ctx->current_picture;
    if (cur && cur->entry) cur->entry->error_decoding.store(1, std::memory_order_relaxed);
    return false;
}

}  // namespace

uint32_t ReferenceStallMs(const DecoderThreadContext* ctx) {
    return ctx->work ? ctx->work->ReferenceStallMs() : kReferenceStallLimitMs;
}

bool WaitForReferenceRows(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need) {
    // The progress is read before the DOC: a buffer given to a later picture has its DOC
    // set before its progress starts again, so a passing progress of that picture is
    // caught by the DOC test that follows.
    if (Covers(ref, need)) return HoldsLaterPicture(ctx, ref) ? Fail(ctx) : true;
    ProgressWaiter waiter(ref);
    int32_t seen = waiter.First();
    if (need < 16 * seen) return HoldsLaterPicture(ctx, ref) ? Fail(ctx) : true;
    StallWatch watch(ctx->work, ReferenceStallMs(ctx));
    for (;;) {
        waiter.Sleep(seen, need / 16 + 1);
        if (HoldsLaterPicture(ctx, ref)) return Fail(ctx);
        if (watch.Stalled(seen)) {
            TraceLog(3, "wait for ref-frame time out, mb_nr = %d,thr_id=0x%x",
                     int32_t(ctx->mb_cache[1]->mb_addr), CurrentThreadId());
            return Fail(ctx);
        }
        seen = ref->decoded_mb_rows.load(std::memory_order_acquire);
        if (need < 16 * seen) return HoldsLaterPicture(ctx, ref) ? Fail(ctx) : true;
    }
}
