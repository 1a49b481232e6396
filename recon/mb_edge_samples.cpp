/*
 * Writes raw 8-bit samples into the picture and copies the edges of finished macroblocks into side
 * buffers, from which later neighbours are predicted. The bottom-row buffers hold one entry per
 * macroblock column and are overwritten in place, so an entry serves first as the row above and
 * then as the row for the macroblock below. A save must therefore come after the current
 * macroblock's prediction has read its entry, and the old corner samples must be moved out before
 * the new row goes in.
 */
#include "recon/mb_edge_samples.h"

#include <cstring>

void WritePcmSamples(uint8_t* luma, uint8_t* cb, uint8_t* cr, int16_t* samples, int stride) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) luma[y * stride + x] = uint8_t(samples[16 * y + x]);
    const int cs = stride >> 1;
    const int16_t* c = samples + 256;
    // Chroma row 3 takes Cb from samples[304..311] and Cr from samples[312..319]. With cb null the
    // loop never runs, so cr is not touched either, but the clearing below still covers all 384
    // values.
    for (int y = 0; cb && y < 8; ++y, c += 16)
        for (int x = 0; x < 8; ++x) {
            cb[y * cs + x] = uint8_t(c[x]);
            cr[y * cs + x] = uint8_t(c[8 + x]);
        }
    std::memset(samples, 0, 384 * sizeof(int16_t));
}

namespace {

// The six saved rows of one macroblock column.
struct SavedRows {
    uint8_t *luma_a, *luma_b, *cb_a, *cb_b, *cr_a, *cr_b;
};

// For 120 macroblock columns luma_row_length is 1920 and q is 960, so Cr row B starts 2880 bytes
// after Cb row A.
SavedRows RowsOf(uint8_t* luma_row_entry, uint8_t* chroma_row_entry, int luma_row_length) {
    const int q = luma_row_length >> 1;  // 8 x W
    return {luma_row_entry, luma_row_entry + luma_row_length, chroma_row_entry,
            chroma_row_entry + q, chroma_row_entry + 2 * q, chroma_row_entry + 3 * q};
}

// The right column of luma_rows luma rows (and half as many chroma rows).
void SaveRightColumns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* saved,
                      int stride, int luma_rows) {
    const intptr_t s = stride, cs = stride >> 1;
    // Straight-line copies: this runs once per macroblock.
#pragma GCC unroll 16
    for (int y = 0; y < luma_rows; ++y) saved[kSavedLumaColumn + y] = luma[y * s + 15];
#pragma GCC unroll 8
    // With 32 luma rows this fills Cb bytes 36 to 51 and stops just short of the Cr corners at 52
    // and 53.
    for (int y = 0; y < luma_rows / 2; ++y) {
        saved[kSavedCbColumn + y] = cb[y * cs + 7];
        saved[kSavedCrColumn + y] = cr[y * cs + 7];
    }
}

}  // namespace

void SaveMbEdgeSamples(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                       uint8_t* luma_row_entry, uint8_t* chroma_row_entry, uint8_t* saved,
                       int stride, int luma_row_length) {
    const int cs = stride >> 1;
    const SavedRows r = RowsOf(luma_row_entry, chroma_row_entry, luma_row_length);
    // Corners of the next macroblock: the old row-B samples, before they are replaced.
    saved[kSavedLumaCorner] = r.luma_b[15];
    saved[kSavedCbCorner] = r.cb_b[7];
    saved[kSavedCrCorner] = r.cr_b[7];
    std::memcpy(r.luma_b, luma + 15 * stride, 16);
    std::memcpy(r.cb_b, cb + 7 * cs, 8);
    std::memcpy(r.cr_b, cr + 7 * cs, 8);
}

void SaveMbRightColumns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* saved,
                        int stride) {
    SaveRightColumns(luma, cb, cr, saved, stride, 16);
}

void SaveMbEdgeSamples_Mbaff(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                             uint8_t* luma_row_entry, uint8_t* chroma_row_entry, uint8_t* saved,
                             int frame_stride, int luma_row_length) {
    const int cs = frame_stride >> 1;
    const SavedRows r = RowsOf(luma_row_entry, chroma_row_entry, luma_row_length);
    // Row A is the second to last row of the pair above, hence the top field's last row; row B is
    // the bottom field's. Both must be read before the copies below replace them.
    saved[kSavedLumaTopFieldCorner] = r.luma_a[15];
    saved[kSavedLumaCorner] = r.luma_b[15];
    saved[kSavedCbTopFieldCorner] = r.cb_a[7];
    saved[kSavedCbCorner] = r.cb_b[7];
    saved[kSavedCrTopFieldCorner] = r.cr_a[7];
    saved[kSavedCrCorner] = r.cr_b[7];
    SaveRightColumns(luma, cb, cr, saved, frame_stride, 32);
    std::memcpy(r.luma_a, luma + 30 * frame_stride, 16);
    std::memcpy(r.luma_b, luma + 31 * frame_stride, 16);
    std::memcpy(r.cb_a, cb + 14 * cs, 8);
    std::memcpy(r.cb_b, cb + 15 * cs, 8);
    std::memcpy(r.cr_a, cr + 14 * cs, 8);
    std::memcpy(r.cr_b, cr + 15 * cs, 8);
}

void StageChromaEdges(const uint8_t* cb, const uint8_t* cr, int chroma_stride, uint8_t* staged) {
    const intptr_t cs = chroma_stride;
    std::memcpy(staged + kStagedCbTop, cb - cs, 8);
    std::memcpy(staged + kStagedCbTop + 2 * kStagedTopPlaneStep, cr - cs, 8);
#pragma GCC unroll 9
    // Starting at -1 puts each corner just before its column: Cb at byte 32, Cr at byte 50.
    for (int y = -1; y < 8; ++y) {
        staged[kStagedCbColumn + y] = cb[y * cs - 1];
        staged[kStagedCrColumn + y] = cr[y * cs - 1];
    }
}
