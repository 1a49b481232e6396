// The plain view the accelerator-buffer writers read (dxva_mb/host_mb_picture.h), made
// from the host macroblock layer's tables once a picture's slices are decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/host_mb_picture.h"

// The view of the layer's current picture. mbaff: the picture is an MBAFF frame;
// slice_has_list0: per slice number, the slice has a list 0; slice_numbers: the slice of
// each macroblock address, which the layer keeps in another order (kept by the caller
// from picture to picture, it only grows). Without tables (a second view's picture)
// every macroblock reads as undecoded. False when memory is exhausted.
bool MakeHostMbPicture(const HostMbLayer& layer, bool mbaff, const uint8_t* slice_has_list0, uint32_t slice_count,
                       std::vector<int32_t>* slice_numbers, HostMbPicture* out);

// The DXVA1 record writer's view of the layer's picture for macroblock address a, with
// the slice of each address in slice_number: a field picture's rows are every other row
// of the frame's tables, so its motion tables are seen from a's own macroblock row (the
// records read no other row). The layer's picture has its tables.
HostMbPicture HostMbRowView(const HostMbLayer& layer, const int32_t* slice_number, bool mbaff, uint32_t a);
