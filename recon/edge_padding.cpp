#include "recon/edge_padding.h"

#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"

namespace {

// Copies the row at src (count rows, each step bytes further, get the same bytes).
inline void CopyRowTo(uint8_t* src, int step, int count, int bytes) {
    for (int k = 1; k <= count; ++k) std::memcpy(src + k * step, src, size_t(bytes));
}

// One plane's rows above (step < 0) or below (step > 0) the row at row, copied from
// pad samples left of column 0 on.
inline void CopyPlaneRow(uint8_t* row, int pad, int width, int step, int count) {
    CopyRowTo(row - pad, step, count, width + 2 * pad);
}

bool HasFieldRecords(const PictureRecord* pic) {
    return pic->entry && pic->entry->top_field && pic->entry->bottom_field;
}

// Edge-plane row := picture row, whole (side margins included).
inline void CopyWholeRow(uint8_t* dst_row, const uint8_t* src_row, int pad, int stride) {
    std::memcpy(dst_row - pad, src_row - pad, size_t(stride));
}

void PadSides(PictureRecord* pic, int luma_stride, int chroma_stride) {
    const int w = int(pic->width), cw = int(pic->chroma_width);
    ReplicateLeft(pic->plane_y[0], luma_stride, int(pic->height), kLumaSideFill);
    ReplicateRight(pic->plane_y[0] + w - 1, luma_stride, int(pic->height), kLumaSideFill);
    uint8_t* chroma[2] = {pic->plane_cb[0], pic->plane_cr[0]};
    for (uint8_t* c : chroma) {
        ReplicateLeft(c, chroma_stride, int(pic->chroma_height), kChromaSideFill);
        ReplicateRight(c + cw - 1, chroma_stride, int(pic->chroma_height), kChromaSideFill);
    }
}

// Rows above the picture (unless a bottom field) and the bottom field's edge planes
// (unless a top field, and only where the entry has fields).
void PadTopStep(PictureRecord* pic) {
    if (pic->structure != kBottomField) PadRowsAbove(pic);
    if (pic->structure != kTopField && HasFieldRecords(pic))
        FillBottomFieldEdgePlanes(pic->entry->bottom_field);
}

void PadBottomStep(PictureRecord* pic) {
    if (pic->structure != kTopField) PadRowsBelow(pic);
    if (pic->structure != kBottomField && HasFieldRecords(pic))
        FillTopFieldEdgePlanes(pic->entry->top_field);
}

}  // namespace

void ReplicateLeft(uint8_t* first, int stride, int rows, int count) {
    for (int r = 0; r < rows; ++r, first += stride) std::memset(first - count, first[0], size_t(count));
}

void ReplicateRight(uint8_t* last, int stride, int rows, int count) {
    for (int r = 0; r < rows; ++r, last += stride) std::memset(last + 1, last[0], size_t(count));
}

void PadRowsAbove(PictureRecord* pic) {
    const int s = int(pic->stride), cs = int(pic->chroma_stride);
    CopyPlaneRow(pic->plane_y[0], kLumaSideFill, int(pic->width), -s, kLumaRowsFilled);
    CopyPlaneRow(pic->plane_cb[0], kChromaSideFill, int(pic->chroma_width), -cs, kChromaRowsAboveFilled);
    CopyPlaneRow(pic->plane_cr[0], kChromaSideFill, int(pic->chroma_width), -cs, kChromaRowsAboveFilled);
}

void PadRowsBelow(PictureRecord* pic) {
    const int s = int(pic->stride), cs = int(pic->chroma_stride);
    const int last = int(pic->height) - 1, clast = int(pic->chroma_height) - 1;
    CopyPlaneRow(pic->plane_y[last], kLumaSideFill, int(pic->width), s, kLumaRowsFilled);
    CopyPlaneRow(pic->plane_cb[clast], kChromaSideFill, int(pic->chroma_width), cs, kChromaRowsBelowFilled);
    CopyPlaneRow(pic->plane_cr[clast], kChromaSideFill, int(pic->chroma_width), cs, kChromaRowsBelowFilled);
}

void FillBottomFieldEdgePlanes(PictureRecord* bottom) {
    const int s = int(bottom->stride), cs = int(bottom->chroma_stride);
    for (int i = 0; i < kEdgeLumaRows; ++i)
        CopyWholeRow(bottom->border_y[i], bottom->plane_y[i], int(kLumaPad), s);
    for (int i = 1; i <= kEdgeLumaRows; ++i)
        CopyWholeRow(bottom->border_y[-i], bottom->border_y[0], int(kLumaPad), s);
    uint8_t** edges[2] = {bottom->border_cb, bottom->border_cr};
    uint8_t** rows[2] = {bottom->plane_cb, bottom->plane_cr};
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i <= 8; ++i) CopyWholeRow(edges[c][i], rows[c][i], int(kChromaPad), cs);
        for (int i = 1; i <= 8; ++i) CopyWholeRow(edges[c][-i], edges[c][0], int(kChromaPad), cs);
    }
}

void FillTopFieldEdgePlanes(PictureRecord* top) {
    const int s = int(top->stride), cs = int(top->chroma_stride);
    const int h = int(top->height), ch = int(top->chroma_height);
    for (int i = 1; i <= kEdgeLumaRows; ++i)
        CopyWholeRow(top->border_y[-i], top->plane_y[h - i], int(kLumaPad), s);
    for (int i = 0; i < kEdgeLumaRows; ++i)
        CopyWholeRow(top->border_y[i], top->border_y[-1], int(kLumaPad), s);
    uint8_t** edges[2] = {top->border_cb, top->border_cr};
    uint8_t** rows[2] = {top->plane_cb, top->plane_cr};
    for (int c = 0; c < 2; ++c) {
        for (int i = 1; i <= 9; ++i) CopyWholeRow(edges[c][-i], rows[c][ch - i], int(kChromaPad), cs);
        for (int i = 0; i < 8; ++i) CopyWholeRow(edges[c][i], edges[c][-1], int(kChromaPad), cs);
    }
}

uint32_t PadMbMargins(PictureRecord* pic, uint8_t* luma, uint8_t* cb, uint8_t* cr, int stride,
                      uint32_t mb_x, uint32_t mb_y, uint32_t W, uint32_t H, uint32_t top_done) {
    const int cs = stride / 2;
    // The deblocking of this macroblock's top edge has just changed the last three luma
    // rows and the last chroma row of the macroblock above: their sides are filled again.
    const int above = mb_y > 0 ? 3 : 0, chroma_above = mb_y > 0 ? 1 : 0;
    if (mb_x == 0) {
        ReplicateLeft(luma - above * stride, stride, 16 + above, kLumaSideFill);
        ReplicateLeft(cb - chroma_above * cs, cs, 8 + chroma_above, kChromaSideFill);
        ReplicateLeft(cr - chroma_above * cs, cs, 8 + chroma_above, kChromaSideFill);
    }
    if (mb_x + 1 == W) {
        ReplicateRight(luma + 15 - above * stride, stride, 16 + above, kLumaSideFill);
        ReplicateRight(cb + 7 - chroma_above * cs, cs, 8 + chroma_above, kChromaSideFill);
        ReplicateRight(cr + 7 - chroma_above * cs, cs, 8 + chroma_above, kChromaSideFill);
    }
    const uint32_t top_row = pic->structure == kFramePicture ? 4 : 2;
    if (!top_done && mb_x == 0 && mb_y == top_row) {
        PadTopStep(pic);
        top_done = 1;
    }
    if (mb_x + 1 == W && mb_y + 1 == H) {
        if (!top_done) {
            // Too small for the top step: the rows above and below first, since a small
            // field's edge rows reach into them.
            if (pic->structure != kBottomField) PadRowsAbove(pic);
            if (pic->structure != kTopField) PadRowsBelow(pic);
            if (HasFieldRecords(pic)) {
                if (pic->structure != kTopField) FillBottomFieldEdgePlanes(pic->entry->bottom_field);
                if (pic->structure != kBottomField) FillTopFieldEdgePlanes(pic->entry->top_field);
            }
            top_done = 1;
        } else {
            PadBottomStep(pic);
        }
    }
    return top_done;
}

void PadPictureBorders(DecoderThreadContext* ctx) {
    PictureRecord* pic = ctx->current_picture;
    if (!pic) return;
    if (pic->structure == kFramePicture) {
        PadSides(pic, int(pic->stride), int(pic->chroma_stride));
        PadRowsAbove(pic);
        PadRowsBelow(pic);
        // A frame that later pictures may reference as two fields.
        if (HasFieldRecords(pic)) {
            FillBottomFieldEdgePlanes(pic->entry->bottom_field);
            FillTopFieldEdgePlanes(pic->entry->top_field);
        }
        return;
    }
    // A field, at its own row distance, then the rows the macroblock path pads for it:
    // a top field the frame's rows above and its own edge planes, a bottom field the
    // frame's rows below and its edge planes. The other field of the pair may be decoded
    // at the same time and owns the other margin.
    PadSides(pic, 2 * int(pic->stride), 2 * int(pic->chroma_stride));
    if (pic->structure == kBottomField) {
        PadRowsBelow(pic);
        FillBottomFieldEdgePlanes(pic);
    } else {
        PadRowsAbove(pic);
        FillTopFieldEdgePlanes(pic);
    }
}
