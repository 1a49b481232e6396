#include "recon/reference_prefetch.h"

#include "common/cache_hint.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "recon/chroma_source.h"
#include "recon/inter_pred_slice.h"
#include "recon/luma_source.h"
#include "syntax/mb_record.h"

namespace {

// How far ahead along the row, in quarter samples (64 samples, four macroblocks): a
// line of 64 luma samples serves four macroblocks and the macroblock that first reads
// one finds it in the cache only if a hint came before it; skipped macroblocks have
// no residual parse to hide their own misses behind.
constexpr int kAheadQ = 4 * 64;

// Rows 0 to n - 1 of a column from p, stride apart: a fixed count of hints (no loop
// exit to predict).
template <int n>
[[gnu::always_inline]] inline void HintRows(const uint8_t* p, ptrdiff_t stride) {
#pragma GCC unroll 24
    for (int i = 0; i < n; ++i) HintRead(p + i * stride);
}

// One list's motion of the macroblock's first block, carried kAheadQ to the right:
// every row of the right edge of the 16x16 6-tap window there (rows -2 to 18, column
// 18) and of its chroma (rows 0 to 8, column 8). Along a row of alike-moving
// macroblocks every line is then asked for about four macroblocks before the first
// one that reads it. (A quarter of the rows each, spread over four macroblocks, left
// a line unasked wherever the motion changed within four: the kernels kept a third
// more of their time.) Addresses come from the clamped positions, as the kernels'
// reads do, inside the padded planes.
// kFrame: the macroblock predicts from frames only (no edge planes, no parity offset).
template <bool kFrame>
[[gnu::always_inline]] inline void HintAhead(const DecoderThreadContext* ctx, const PictureRecord* cur,
                                             const InterMbPlace& at, int list) {
    const int ref_idx = cur->ref_idx_rows[list][at.row4 >> 1][at.col4 >> 1];
    if (ref_idx < 0) return;
    const PictureRecord* ref = ctx->ref_lists[at.g->list_base + list][ref_idx];
    if (!ref) return;
    const int32_t mv = cur->mv_rows[list][at.row4][at.col4];
    const int xq = 16 * at.col4 + int16_t(mv & 0xFFFF) + kAheadQ;
    const int yq = at.y0q + int16_t(mv >> 16);
    const int height = at.g->height;
    const LumaPosition lp = ClampLumaPosition(xq, yq, ctx->inter_slice.width, height);
    if (kFrame) {
        // A frame's rows lie one stride apart from its first: no row-table loads. Chroma
        // from half the luma clamp (within 9 samples of the picture, 8 more reached):
        // inside the chroma margins, which is all a hint needs, for one clamp less.
        const ptrdiff_t ls = ptrdiff_t(ref->stride), cs = ptrdiff_t(ref->chroma_stride);
        HintRows<21>(ref->plane_y[0] + (lp.y - 2) * ls + lp.x + 18, ls);
        const ptrdiff_t co = (lp.y >> 1) * cs + (lp.x >> 1) + 8;
        HintRows<9>(ref->plane_cb[0] + co, cs);
        HintRows<9>(ref->plane_cr[0] + co, cs);
        return;
    }
    const LumaSource l = SelectLumaSource<kFrame>(ref, lp, 16, at.g->stride, height);
    HintRows<21>(l.src - 2 * l.stride + 18, l.stride);
    const ChromaRefRows rr{ref->structure, ref->plane_cb, ref->plane_cr, ref->border_cb, ref->border_cr};
    // A field predicting from the field of the other parity reads a quarter chroma row
    // higher or lower.
    const ChromaSource c =
        SelectChromaSource(rr, xq, yq + 2 * (at.g->parity - int(ref->structure)), at.g->chroma, 8);
    HintRows<9>(c.cb + 8, c.stride);
    HintRows<9>(c.cr + 8, c.stride);
}

}  // namespace

void PrefetchInterMb(const DecoderThreadContext* ctx, const MbRecord* mb) {
    const MbCache* mc = ctx->mb_cache[0];
    const InterSliceSetup& s = ctx->inter_slice;
    // Only where the slice's set-up is there for the picture being parsed.
    if (!s.picture || s.picture != ctx->current_picture) return;
    const bool field_mbaff = ctx->mbaff_frame_flag && mb->mb_field_decoding_flag;
    const InterMbPlace at = PlaceOfMb(s, mc->mb_x, mc->mb_y, int(mc->mb_addr & 1), field_mbaff);
    const int flags = mb->pred_flags[0];
    if (s.frame_refs && !field_mbaff) {
        if (flags & kPredL0) HintAhead<true>(ctx, s.picture, at, 0);
        if (flags & kPredL1) HintAhead<true>(ctx, s.picture, at, 1);
    } else {
        if (flags & kPredL0) HintAhead<false>(ctx, s.picture, at, 0);
        if (flags & kPredL1) HintAhead<false>(ctx, s.picture, at, 1);
    }
}
