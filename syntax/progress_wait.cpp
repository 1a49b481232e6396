/*
 * Slow path of the wait: sleeps and re-reads the row count until it passes the target, the buffer
 * holds a later picture or the stall watch gives up.
 */
#include "syntax/progress_wait.h"

#include <atomic>

#include "common/trace_log.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/progress_word.h"
#include "dpb/work_progress.h"
#include "recon/reference_wait.h"

int32_t WaitForProgressRows(const DecoderThreadContext* ctx, const PictureRecord* ref, int32_t above) {
    ProgressWaiter waiter(ref);
    int32_t rows = waiter.First();
    if (rows > above) return 0;
    StallWatch watch(ctx->work, ReferenceStallMs(ctx));
    for (;;) {
        waiter.Sleep(rows, above + 1);
        rows = ref->decoded_mb_rows.load(std::memory_order_acquire);
        if (rows > kPictureComplete) return 0;
        // Comes before the comparison with above, because rows of a later picture in this buffer
        // say nothing about the awaited one.
        if (ctx->DOC < ref->DOC) return -1;
        if (rows > above) return 0;
        if (watch.Stalled(rows)) {
            TraceLog(3, "[SW] DOC=%d: the wait for rows of DOC=%d stalled, given up", ctx->DOC, ref->DOC);
            return -1;
        }
    }
}
