// The bounded wait of a worker on another worker's picture: polls the picture's progress
// word (decoded_mb_rows) with 1 ms sleeps and no lock.
#pragma once

#include <cstdint>

struct PictureRecord;

// Polls allowed before a wait gives up.
constexpr int32_t kProgressWaitPolls = 2000;

// 0 once ref's progress is above `above` (a complete picture always is); -1 when more
// than kProgressWaitPolls polls pass, or at the first poll that finds ref's buffer
// holding a picture decoded after current_doc (the reference is gone).
int32_t WaitForProgress(const PictureRecord* ref, int32_t above, int32_t current_doc);
