// The in-loop deblocking filter objects (clause 8.7): the abstract loop_filter, the
// filter of frames and field pictures (loop_filter_nonMbaff) and the filter of MBAFF
// frames (loop_filter_Mbaff).
//
// Each decoding context owns one object of each class; the slice-data loop makes one of
// them the context's active filter per slice, and reconstruction calls FilterMb for each
// macroblock of a row once the row is reconstructed (recon/row_deblocking.h; MBAFF: right
// after a whole pair, top then bottom), when the picture is to be deblocked at all. A picture whose macroblocks are not decoded in
// address order (slice groups, slices out of order) is instead filtered once it is
// complete: BeginPictureDeblocking switches FilterMb off for it and
// FinishPictureDeblocking runs FilterPicture.
//
// The objects keep nothing from one macroblock to the next but the per-picture mode;
// they never allocate or lock. The edge routines come from the EdgeFilterTable of the
// owning decoder (deblock/edge_filter_table.h), given at construction.
#pragma once

#include <cstdint>

#include "deblock/edge_indices.h"

class H264Decoder;
struct DecoderOptions;
struct DecoderThreadContext;
struct EdgeFilterTable;
struct PictureRecord;
struct PictureQueueSlot;

class loop_filter {
public:
    loop_filter(H264Decoder* owner, const EdgeFilterTable* edges)
        : decoder(owner), edge_filters(edges) {}
    virtual ~loop_filter() = default;
    loop_filter(const loop_filter&) = delete;
    loop_filter& operator=(const loop_filter&) = delete;

    // The whole picture in macroblock address order, without the skip_control test.
    virtual void FilterPicture(DecoderThreadContext* ctx, PictureRecord* pic) = 0;
    // One macroblock of the picture being decoded, after the skip_control test.
    virtual void FilterMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mbAddr) = 0;
    // Before the first slice of a picture (BeginPictureDeblocking): the picture's mode.
    virtual void BeginPicture(uint32_t whole) { whole_picture = whole; }

    H264Decoder* decoder;
    // The owning decoder's edge routines (filled before the first macroblock is filtered).
    const EdgeFilterTable* edge_filters;
    // Scratch of the macroblock being filtered (loop_filter_nonMbaff only).
    uint32_t mb_x = 0;
    uint32_t mb_y = 0;
    // bS[0..3]: vertical edges (0 the left macroblock edge, 1-3 at x = 4, 8, 12);
    // bS[4..7]: horizontal edges (4 the top macroblock edge, 5-7 at y = 4, 8, 12).
    // Byte k of an edge covers luma samples 4k..4k+3 along it. Values 0 to 4.
    alignas(4) uint8_t bS[8][4] = {};
    // 1: chroma is filtered on every edge; 0 (large pictures without full quality): only
    // on the outer edges of P_Skip macroblocks. Set per slice by FilterMb and per
    // picture by FilterPicture (frames and field pictures; MBAFF frames filter chroma
    // on every edge).
    uint32_t chroma_edges = 1;
    // 1 while the picture being decoded is filtered once complete: FilterMb does nothing.
    uint32_t whole_picture = 0;
};

class loop_filter_nonMbaff : public loop_filter {
public:
    loop_filter_nonMbaff(H264Decoder* owner, const EdgeFilterTable* edges);
    void FilterPicture(DecoderThreadContext* ctx, PictureRecord* pic) override;
    // FilterMb decides what the host's options and the picture ask of a slice once, at
    // its first macroblock (a new slice_number or picture), so a change of the options
    // takes effect at the next slice.
    void FilterMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mbAddr) override;
    void BeginPicture(uint32_t whole) override {
        whole_picture = whole;
        slice_pic = nullptr;
    }

    // Steps of FilterMb after the skip test: position, pitch and the strengths of the
    // picture's kind, then the edges.
    void DeblockMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mbAddr);

    // The strengths and edges of one macroblock of a picture of ctx->picture_kind.
    using MbStep = void (*)(loop_filter_nonMbaff*, DecoderThreadContext*, PictureRecord*, uint32_t);
    // Of the slice FilterMb last began: its picture and slice_number, and its step
    // (nullptr: skip_control leaves its macroblocks unfiltered).
    const PictureRecord* slice_pic = nullptr;
    int32_t slice_number = 0;
    MbStep slice_step = nullptr;
    // The address after the macroblock FilterMb last placed in that slice (mb_x, mb_y),
    // kNoMbAddr at a slice's start and after DeblockMb.
    static constexpr uint32_t kNoMbAddr = UINT32_MAX;
    uint32_t next_mb_addr = kNoMbAddr;

    // Byte distance between vertically adjacent luma samples of the picture (the frame
    // stride, doubled for a field); chroma uses half of it.
    int32_t luma_pitch = 0;

    // Threshold indices of edges between two macroblocks of one QP (0 to 51), per QP,
    // for the offsets in same_qp_key (filter_offset_a, filter_offset_b, then the Cb and
    // Cr chroma_qp_index_offset); refilled when a macroblock brings other offsets. No
    // offset is INT32_MIN: the first macroblock fills the table.
    static constexpr uint32_t kSameQpTableSize = 52;
    int32_t same_qp_indices[kSameQpTableSize][kEdgeIndexCount] = {};
    int32_t same_qp_key[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    // QPc of Cb and Cr per QP for the chroma offsets of same_qp_key.
    int32_t same_qp_chroma[kSameQpTableSize][2] = {};
    // Per average chroma QP of an edge's two sides (0 to 51), a chroma plane's indexA,
    // indexB and thresholds (alpha | beta << 16, 0 where either is 0) for the filter
    // offsets of same_qp_key: edges between macroblocks of different QPs take their
    // indices from these and same_qp_indices (TableEdgeIndices).
    int32_t chroma_edge_indices[kSameQpTableSize][3] = {};
};

// Fills the per-QP tables of filter for the offsets key: filter_offset_a,
// filter_offset_b, then the Cb and Cr chroma_qp_index_offset.
void FillSameQpTables(loop_filter_nonMbaff* filter, const int32_t key[4]);

// The indices (kEdgeIndexCount values) of an edge between macroblocks of QPs qp_p and qp_q,
// both below kSameQpTableSize, with the offsets of the filter's tables, into index: what
// SetEdgeIndices gives, from the tables.
inline const int32_t* TableEdgeIndices(const loop_filter_nonMbaff* f, int32_t* index,
                                       uint32_t qp_p, uint32_t qp_q) {
    const int32_t* luma = f->same_qp_indices[(qp_p + qp_q + 1) >> 1];
    const int32_t(*chroma)[2] = f->same_qp_chroma;
    const int32_t* cb = f->chroma_edge_indices[(chroma[qp_p][0] + chroma[qp_q][0] + 1) >> 1];
    const int32_t* cr = f->chroma_edge_indices[(chroma[qp_p][1] + chroma[qp_q][1] + 1) >> 1];
    index[kEdgeIndexA] = luma[kEdgeIndexA];
    index[kEdgeIndexB] = luma[kEdgeIndexB];
    index[kEdgeCbIndexA] = cb[0];
    index[kEdgeCbIndexB] = cb[1];
    index[kEdgeCrIndexA] = cr[0];
    index[kEdgeCrIndexB] = cr[1];
    index[kEdgeLumaThresholds] = luma[kEdgeLumaThresholds];
    index[kEdgeChromaThresholds] = int32_t(uint32_t(cb[2]) | uint32_t(cr[2]) << 8);
    return index;
}

class loop_filter_Mbaff : public loop_filter {
public:
    loop_filter_Mbaff(H264Decoder* owner, const EdgeFilterTable* edges);
    void FilterPicture(DecoderThreadContext* ctx, PictureRecord* pic) override;
    void FilterMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mbAddr) override;
};

// --- frames and field pictures (deblock/loop_filter_non_mbaff.cpp)

// Filters the edges of macroblock mbAddr from filter->bS: the left and top macroblock
// edges only where filterLeft / filterTop is 1, edges whose four strengths are 0 not at
// all, luma edges 1 and 3 not with the 8x8 transform, chroma on edges 0 and 2 of each
// direction (when filter->chroma_edges). Cb and Cr take their own chroma QP.
void FilterMbEdges(loop_filter_nonMbaff* filter, uint32_t mbAddr, uint32_t filterLeft,
                   uint32_t filterTop, PictureRecord* pic, DecoderThreadContext* ctx);
// The left and top macroblock edges alone (P_Skip), chroma included whatever the
// picture size.
void FilterMbOuterEdges(loop_filter_nonMbaff* filter, uint32_t mbAddr, uint32_t filterLeft,
                        uint32_t filterTop, PictureRecord* pic, DecoderThreadContext* ctx);

// The strengths clause 8.7.2.1 gives an intra macroblock outside MBAFF frames: 4 on the
// left edge, 4 on the top edge of a frame and 3 of a field, 3 inside.
void SetIntraMbStrengths(loop_filter* filter, bool field_picture);

// --- MBAFF frames (deblock/loop_filter_mbaff.cpp)

// The work of loop_filter_Mbaff::FilterMb for one macroblock at (mb_x, mb_y) of the
// MBAFF frame pic.
void DeblockMb_Mbaff(loop_filter_Mbaff* filter, DecoderThreadContext* ctx, PictureRecord* pic,
                     uint32_t mb_x, uint32_t mb_y, uint32_t mbAddr);

// --- whole-picture deblocking (deblock/picture_deblocking.cpp)

// Whether a picture is deblocked once complete instead of macroblock by macroblock:
// with slice groups, or when a slice does not start after the one decoded before it
// (first_mb_in_slice of each slice, in decoding order). Clause 8.7 filters in address
// order, which the per-macroblock road gives only when decoding follows it.
bool DeblockAfterPicture(uint32_t num_slice_groups_minus1, const uint32_t* first_mb_in_slice,
                         int32_t slice_count);
// The same from a queued picture: reads first_mb_in_slice from each slice payload.
bool DeblockAfterPicture(uint32_t num_slice_groups_minus1, const PictureQueueSlot* slot);

// The host's skip bits of skip_control: bit 1 leaves reference pictures unfiltered,
// bit 0 the others.
inline bool SkipControlOmitsDeblocking(int32_t skip_control, bool reference) {
    return reference ? (skip_control & 2) != 0 : (skip_control & 1) != 0;
}

// Before the first slice of a picture: sets the mode of both filter objects of the
// context (1: filter once complete).
void BeginPictureDeblocking(DecoderThreadContext* ctx, uint32_t whole_picture);
// After the last slice of a picture begun in whole-picture mode: filters it in address
// order when reconstruction's rule would have deblocked its macroblocks
// (DeblocksPicture) and skip_control allows it; then leaves the mode. Nothing happens
// for a picture begun per macroblock.
void FinishPictureDeblocking(const DecoderOptions& options, DecoderThreadContext* ctx);
