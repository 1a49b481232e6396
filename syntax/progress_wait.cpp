#include "syntax/progress_wait.h"

#include <atomic>

#include "dpb/picture_record.h"
#include "dpb/progress_word.h"

int32_t WaitForProgress(const PictureRecord* ref, int32_t above, int32_t current_doc) {
    if (ref->decoded_mb_rows.load(std::memory_order_acquire) > above) return 0;
    ProgressWaiter waiter(ref);
    int32_t rows = waiter.First();
    if (rows > above) return 0;
    for (int32_t polls = 1;; ++polls) {
        waiter.Sleep(rows);
        rows = ref->decoded_mb_rows.load(std::memory_order_acquire);
        if (rows > kPictureComplete) return 0;
        if (current_doc < ref->DOC) return -1;
        if (polls > kProgressWaitPolls) return -1;
        if (rows > above) return 0;
    }
}
