#include "syntax/progress_wait.h"

#include <atomic>

#include "dpb/picture_record.h"
#include "platform/sleep.h"

int32_t WaitForProgress(const PictureRecord* ref, int32_t above, int32_t current_doc) {
    if (ref->decoded_mb_rows.load(std::memory_order_acquire) > above) return 0;
    for (int32_t polls = 1;; ++polls) {
        Sleep(1);
        const int32_t rows = ref->decoded_mb_rows.load(std::memory_order_acquire);
        if (rows > kPictureComplete) return 0;
        if (current_doc < ref->DOC) return -1;
        if (polls > kProgressWaitPolls) return -1;
        if (rows > above) return 0;
    }
}
