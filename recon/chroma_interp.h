// Chroma eighth-sample interpolation, clause 8.4.2.2.2, of Cb and Cr from ready source
// pointers (recon/chroma_source.h finds them). Blocks are 8, 4 or 2 samples wide; every
// width gives the same samples for the same position. With a non-zero fraction the
// kernels read W + 1 samples of rows + 1 source rows.
#pragma once

#include <cstdint>

void ChromaInterp8(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                   int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows,
                   int average);
void ChromaInterp4(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                   int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows);
void ChromaInterp2(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                   int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows);
