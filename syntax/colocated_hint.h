// Cache hints for the co-located picture's motion, asked for by the B macroblocks
// whatever their kind: that picture was decoded a while ago, so its rows come from
// memory, and direct macroblocks (about every other one) are too far apart for their
// own hints to keep the rows coming.
#pragma once

#include <cstddef>

#include "common/cache_hint.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_cache.h"

// Macroblock columns between the macroblock and the data hinted from memory: one line
// of vectors, so hints from every fourth column cover every line.
constexpr int kColocatedAhead = 4;

// The first list-1 picture's data that direct prediction reads for the macroblock
// `ahead` columns to the right: its field-map and kind-map bytes, the references of its
// 8x8 rows and the vectors of its first and last 4x4 rows (of list 1 the top ones). Rows
// of the current macroblock's position, which every list-1 picture of a B slice has
// (direct prediction reads them at the same place).
[[gnu::always_inline]] inline void HintColocatedAt(const PictureRecord* col, const MbCache* cache, int ahead) {
    const int x = cache->mb_x + ahead, r8 = cache->mb_y4 / 2;
    HintRead(col->field_mb_map[cache->mb_y] + x);
    HintRead(col->mb_kind_map, ptrdiff_t(cache->mb_addr) + ahead);
    HintRead(col->ref_idx_rows[0][r8] + 2 * x);
    HintRead(col->ref_idx_rows[0][r8 + 1] + 2 * x);
    HintRead(col->ref_idx_rows[1][r8] + 2 * x);
    HintRead(col->mv_rows[0][cache->mb_y4] + 4 * x);
    HintRead(col->mv_rows[0][cache->mb_y4 + 3] + 4 * x);
    HintRead(col->mv_rows[1][cache->mb_y4] + 4 * x);
}

// From every fourth column, for the columns ahead.
[[gnu::always_inline]] inline void HintColocated(const DecoderThreadContext* ctx) {
    const MbCache* cache = ctx->mb_cache[0];
    const PictureRecord* col = ctx->ref_lists[1][0];
    if (cache->mb_x % kColocatedAhead == 0) HintColocatedAt(col, cache, kColocatedAhead);
}
