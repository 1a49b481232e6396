// Threshold indices of one edge (clause 8.7.2.2), laid out as the edge routines read
// them. Cb and Cr each have their own chroma QP (chroma_qp_index_offset and
// second_chroma_qp_index_offset), so each plane has its own index pair.
#pragma once

#include <cstdint>

#include "deblock/deblock_tables.h"
#include "mb/chroma_qp.h"

// Index array of EdgeFilterTable entries 0 to 3, 8 and 9: the luma routines read the first
// two values, the chroma routines the Cb and Cr pairs. The last two slots hold the alpha
// and beta of those pairs, found once where the indices are set (SetEdgeThresholds), so
// that an edge routine need not look them up again.
enum EdgeIndexSlot : int {
    kEdgeIndexA = 0,
    kEdgeIndexB = 1,
    kEdgeCbIndexA = 2,
    kEdgeCbIndexB = 3,
    kEdgeCrIndexA = 4,
    kEdgeCrIndexB = 5,
    kEdgeIndexSlots = 6,        // the indices; the thresholds follow
    kEdgeLumaThresholds = 6,    // alpha | beta << 8
    kEdgeChromaThresholds = 7,  // alpha Cb | alpha Cr << 8 | beta Cb << 16 | beta Cr << 24
    kEdgeIndexCount = 8,
};

// Index arrays of the mixed left-edge routines (entries 4 to 7): {indexA, indexB} of the
// first p-side macroblock, then of the second. The luma routines take one such block of
// luma indices; the chroma routines take the Cb block followed by the Cr block.
enum MixedEdgeIndexSlot : int {
    kMixedIndexA1 = 0,
    kMixedIndexB1 = 1,
    kMixedIndexA2 = 2,
    kMixedIndexB2 = 3,
    kMixedLumaIndexCount = 4,
    kMixedCrBase = 4,
    kMixedChromaIndexCount = 8,
};

inline int32_t DeblockClip3(int32_t lo, int32_t hi, int32_t v) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The quantisers of one macroblock that enter its edges' thresholds: QPY (0 for I_PCM)
// and QPc of each chroma plane.
struct DeblockQp {
    int32_t luma;
    int32_t cb;
    int32_t cr;
};

inline DeblockQp MbDeblockQp(int32_t qp, int32_t cb_qp_offset, int32_t cr_qp_offset) {
    return {qp, ChromaQp(qp, cb_qp_offset), ChromaQp(qp, cr_qp_offset)};
}

// indexA or indexB: the rounded average of both sides' QP plus the filter offset of the
// q-side macroblock's slice. An internal edge passes the same QP twice.
inline int32_t EdgeThresholdIndex(int32_t qp_p, int32_t qp_q, int32_t filter_offset) {
    return DeblockClip3(0, 51, ((qp_p + qp_q + 1) >> 1) + filter_offset);
}

// The threshold slots of an index array from its six indices. A plane whose alpha or
// beta is 0 (none of its lines is filtered) holds 0 for both. Every array an edge
// routine reads is completed so (SetEdgeIndices does it).
inline void SetEdgeThresholds(int32_t* index) {
    auto pair = [](int32_t a, int32_t b) -> uint32_t {
        const uint32_t alpha = AlphaTable[a], beta = BetaTable[b];
        return alpha != 0 && beta != 0 ? alpha | beta << 8 : 0;
    };
    const uint32_t cb = pair(index[kEdgeCbIndexA], index[kEdgeCbIndexB]);
    const uint32_t cr = pair(index[kEdgeCrIndexA], index[kEdgeCrIndexB]);
    index[kEdgeLumaThresholds] = int32_t(pair(index[kEdgeIndexA], index[kEdgeIndexB]));
    index[kEdgeChromaThresholds] =
        int32_t((cb & 0xFF) | (cr & 0xFF) << 8 | (cb >> 8) << 16 | (cr >> 8) << 24);
}

// Fills the kEdgeIndexCount values of an edge between macroblocks p and q.
inline void SetEdgeIndices(int32_t* index, const DeblockQp& p, const DeblockQp& q,
                           int32_t filter_offset_a, int32_t filter_offset_b) {
    index[kEdgeIndexA] = EdgeThresholdIndex(p.luma, q.luma, filter_offset_a);
    index[kEdgeIndexB] = EdgeThresholdIndex(p.luma, q.luma, filter_offset_b);
    index[kEdgeCbIndexA] = EdgeThresholdIndex(p.cb, q.cb, filter_offset_a);
    index[kEdgeCbIndexB] = EdgeThresholdIndex(p.cb, q.cb, filter_offset_b);
    index[kEdgeCrIndexA] = EdgeThresholdIndex(p.cr, q.cr, filter_offset_a);
    index[kEdgeCrIndexB] = EdgeThresholdIndex(p.cr, q.cr, filter_offset_b);
    SetEdgeThresholds(index);
}

// Fills the luma (kMixedLumaIndexCount) and chroma (kMixedChromaIndexCount) arrays of a
// mixed left edge whose rows face p-side macroblocks p1 and p2.
inline void SetMixedEdgeIndices(int32_t* luma, int32_t* chroma, const DeblockQp& p1,
                                const DeblockQp& p2, const DeblockQp& q,
                                int32_t filter_offset_a, int32_t filter_offset_b) {
    luma[kMixedIndexA1] = EdgeThresholdIndex(p1.luma, q.luma, filter_offset_a);
    luma[kMixedIndexB1] = EdgeThresholdIndex(p1.luma, q.luma, filter_offset_b);
    luma[kMixedIndexA2] = EdgeThresholdIndex(p2.luma, q.luma, filter_offset_a);
    luma[kMixedIndexB2] = EdgeThresholdIndex(p2.luma, q.luma, filter_offset_b);
    int32_t* cr = chroma + kMixedCrBase;
    chroma[kMixedIndexA1] = EdgeThresholdIndex(p1.cb, q.cb, filter_offset_a);
    chroma[kMixedIndexB1] = EdgeThresholdIndex(p1.cb, q.cb, filter_offset_b);
    chroma[kMixedIndexA2] = EdgeThresholdIndex(p2.cb, q.cb, filter_offset_a);
    chroma[kMixedIndexB2] = EdgeThresholdIndex(p2.cb, q.cb, filter_offset_b);
    cr[kMixedIndexA1] = EdgeThresholdIndex(p1.cr, q.cr, filter_offset_a);
    cr[kMixedIndexB1] = EdgeThresholdIndex(p1.cr, q.cr, filter_offset_b);
    cr[kMixedIndexA2] = EdgeThresholdIndex(p2.cr, q.cr, filter_offset_a);
    cr[kMixedIndexB2] = EdgeThresholdIndex(p2.cr, q.cr, filter_offset_b);
}
