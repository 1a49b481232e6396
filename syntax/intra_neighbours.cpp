/*
 * Turns the neighbours' kinds into sample-availability masks and seeds the mode cache's border
 * from eight-byte records, one per macroblock address. The store step fills a macroblock's record
 * from its finished cache, so it must run before the right or lower neighbour loads.
 */
#include "syntax/intra_neighbours.h"

#include "decoder/decoder_thread_context.h"
#include "syntax/mb_record.h"

namespace {

inline bool UsableForIntra(int32_t kind, bool constrained) {
    return kind >= 0 && (IsIntraKind(kind) || !constrained);
}

}  // namespace

void LoadIntraNeighbours(DecoderThreadContext* ctx, int32_t kind, int32_t kind_a, int32_t kind_b,
                         int32_t kind_c, int32_t kind_d) {
    MbCache* cache = ctx->mb_cache[0];
    const bool constrained = ctx->active_pps->constrained_intra_pred_flag != 0;
    const bool a = UsableForIntra(kind_a, constrained);
    const bool b = UsableForIntra(kind_b, constrained);
    FrameIntraAvailMasks(a, b, UsableForIntra(kind_c, constrained), UsableForIntra(kind_d, constrained),
                         cache->intra_avail);

    if (kind != kMbIntra4x4) return;
    // Modes of I_NxN neighbours; -1 where no mode may be taken, DC (2) for the other
    // usable neighbours.
    int8_t* modes = cache->intra_mode_cache;
    const int8_t* records = reinterpret_cast<const int8_t*>(ctx->intra_mode_records);
    const uint32_t addr = cache->mb_addr;
    if (kind_b == kMbIntra4x4 || kind_b == kMbIntra8x8) {
        // Reached just when the upper neighbour has a kind, so the subtraction isn't made for an
        // unavailable one.
        const int8_t* r = records + 8 * (addr - ctx->pic_width_in_mbs);
        modes[4] = r[4];
        modes[5] = r[5];
        modes[6] = r[6];
        modes[7] = r[3];
    } else {
        // The difference matters in IntraModeFromCoded: with left mode 1, an upper 2 predicts 1,
        // while an upper -1 becomes the minimum and forces 2.
        modes[4] = modes[5] = modes[6] = modes[7] = b ? 2 : -1;
    }
    if (kind_a == kMbIntra4x4 || kind_a == kMbIntra8x8) {
        const int8_t* r = records + 8 * (addr - 1);
        modes[11] = r[0];
        modes[19] = r[1];
        modes[27] = r[2];
        modes[35] = r[3];
    } else {
        modes[11] = modes[19] = modes[27] = modes[35] = a ? 2 : -1;
    }
}

void StoreIntraModeRecord(DecoderThreadContext* ctx) {
    const MbCache* cache = ctx->mb_cache[0];
    const int8_t* modes = cache->intra_mode_cache;
    int8_t* rec = reinterpret_cast<int8_t*>(ctx->intra_mode_records) + 8 * cache->mb_addr;
    rec[0] = modes[15];
    rec[1] = modes[23];
    rec[2] = modes[31];
    // The corner block belongs to both edges and is kept once: loading reads it as modes[7] from
    // above and modes[35] from the left.
    rec[3] = modes[39];
    rec[4] = modes[36];
    rec[5] = modes[37];
    rec[6] = modes[38];
}
