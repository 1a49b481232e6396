// SSE2 twins of the chroma interpolation kernels (recon/chroma_interp.h): the same
// arguments and samples. With a non-zero fraction the 8- and 4-wide kernels read the 9
// and 8 samples of rows + 1 source rows, the 2-wide one 4 samples.
#pragma once

#include <cstdint>

void ChromaInterp8_SSE2(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                        int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows,
                        int average);
void ChromaInterp4_SSE2(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                        int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows);
void ChromaInterp2_SSE2(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                        int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows);
