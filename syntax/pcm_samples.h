// The raw samples of an I_PCM macroblock (pcm_alignment_zero_bit, pcm_sample_luma,
// pcm_sample_chroma of clause 7.3.5), shared by both syntax readers.
#pragma once

#include <cstdint>

struct MbCache;
struct StreamReader;

// Byte-aligns the reader and reads the 256 luma samples (and, unless
// chroma_format_idc is 0, 64 Cb and 64 Cr samples) into MbCache::coeffs row by row:
// luma (x, y) at 16y + x, Cb at 16(16 + y) + x, Cr at 16(16 + y) + 8 + x.
void ReadPcmSampleBytes(StreamReader* rd, MbCache* cache, uint32_t chroma_format_idc);
