// The sequence and picture parameter-set values that a picture's accelerator buffers
// carry, both ways: a test-side filler that writes them from decoded parameter sets, as
// the accelerated decoders do, and the rebuild an accelerator makes of them before it
// decodes slices.
//
// The inverse-quantisation matrices carry the eight effective weight lists (after the
// fall-back rules), in zig-zag scan order, or in raster order for AMD's adapters. The
// rebuilt SPS carries them as eight present lists and the rebuilt PPS none, so the
// weight lists derived from the rebuilt records are the ones sent. Values the buffers
// do not carry stay 0: profile, level, cropping, VUI, the picture order count cycle of
// type 1 and the slice-group layout beyond its map type and change rate;
// mb_adaptive_frame_field_flag is 1 when the picture is an MBAFF frame.
#pragma once

#include "h264/parameter_sets.h"
#include "platform/dxva_h264.h"

enum class MatrixOrder { kZigZag,
                         kRaster };

// The sequence fields of the picture parameters (the bitstream configurations' set:
// every field the SPS and PPS give) and the matrices.
void FillSequenceBuffers(const SpsRecord& sps, const PpsRecord& pps, MatrixOrder order,
                         DXVA_PicParams_H264* pp, DXVA_Qmatrix_H264* qm);

// The parameter sets the buffers carry, into zeroed records. qm may be null (flat lists).
void RebuildParameterSets(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, MatrixOrder order,
                          SpsRecord* sps, PpsRecord* pps);
