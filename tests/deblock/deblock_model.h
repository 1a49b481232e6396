// A plain model of the whole deblocking process of clause 8.7, for comparison with the
// filter objects on random pictures: macroblock by macroblock in address order, edge by
// edge and line by line, every sample position, the macroblock holding p0, the boundary
// strength (clause 8.7.2.1) and the thresholds (clause 8.7.2.2) worked out from the
// picture's records and motion rows alone, with slice availability taken from the
// world's slice numbers. The line filters are those of edge_filter_model.h.
//
// Where clause 8.7 leaves a choice to the decoder's convention, the model follows the
// decoder: the chroma rows of a frame macroblock's left edge beside a field pair take
// the strength of the luma row of the same parity in their group of four.
#pragma once

#include "deblock_world.h"

// Deblocks the world's planes in place.
void ModelDeblockPicture(DeblockWorld& w);

// The strength clause 8.7.2.1 gives the luma line `line` (0-15) of edge `edge` (0 the
// macroblock edge, 1-3 inner) of macroblock addr, vertical or horizontal; for the top
// edge of a frame macroblock below a field pair, `pass` picks the field (0 top).
int ModelLumaStrength(DeblockWorld& w, uint32_t addr, bool vertical, int edge, int line, int pass = 0);
