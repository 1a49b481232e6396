#include "recon/chroma_source.h"

#include <algorithm>

ChromaReadGeometry ChromaGeometry(int chroma_stride, int chroma_width, int chroma_height,
                                  bool field_mb, bool mbaff_frame) {
  ChromaReadGeometry g{chroma_stride, chroma_width - 1, chroma_height - 1};
  if (field_mb) {
    g.stride *= 2;
    if (mbaff_frame) g.y_max = chroma_height / 2 - 1;
  }
  return g;
}

ChromaSource SelectChromaSource(const ChromaRefRows& ref, int x8, int y8,
                                const ChromaReadGeometry& g, int rows) {
  const int xInt = x8 >> 3, yInt = y8 >> 3;
  // Clamping the integer part only: the margins (16 columns, 12 or more rows) hold
  // copies of the edge samples, so a block moved onto them reads what per-sample
  // clipping of the coordinates would.
  const int x = xInt < -8 ? -8 : std::min(xInt, g.x_max);
  const int y = yInt < -8 ? -8 : std::min(yInt, g.y_max);
  ChromaSource s{ref.cb_rows[y] + x, ref.cr_rows[y] + x, g.stride, x8 & 7, y8 & 7};
  // Next to the one picture edge where a field's interleaved margin rows belong to the
  // other field, its own replicated rows come from its edge plane.
  if (ref.structure == 2 && y < 0) {
    s.cb = ref.edge_cb_rows[y] + x;
    s.cr = ref.edge_cr_rows[y] + x;
    s.stride = g.stride >> 1;
  } else if (ref.structure == 1 && y + rows > g.y_max) {
    s.cb = ref.edge_cb_rows[y - (g.y_max + 1)] + x;
    s.cr = ref.edge_cr_rows[y - (g.y_max + 1)] + x;
    s.stride = g.stride >> 1;
  }
  return s;
}
