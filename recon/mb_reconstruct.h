// Reconstruction of one parsed macroblock into the context's current picture: intra or
// inter prediction, the residual, in-loop deblocking (DeblocksPicture), the margins of
// pictures others predict from (PadsPicture) and the picture's progress word, which
// other workers read. sps is the active SPS. A reference that does not progress, or lies
// after the current picture, puts the current picture in error. 1.
#pragma once

#include <cstdint>

struct DecoderOptions;
struct DecoderThreadContext;
struct KernelTable;
struct SpsRecord;

// The macroblock at MbCache::mb_addr of a picture without MBAFF (frames and fields).
int32_t ReconstructMb(const KernelTable& kernels, const DecoderOptions& options, const SpsRecord* sps,
                      DecoderThreadContext* ctx);
// A macroblock of an MBAFF frame: after the bottom macroblock of a pair, the pair (top,
// then bottom) is reconstructed and deblocked, its field or frame coding recorded in
// the picture's field_mb_map.
int32_t ReconstructMb_Mbaff(const KernelTable& kernels, const DecoderOptions& options,
                            const SpsRecord* sps, DecoderThreadContext* ctx);
