// Where the chroma interpolation of one block reads its reference samples: the split
// of an eighth-sample position, the clamp of its integer part to the padded reference
// plane, and the choice between the reference's row tables and a field's edge plane.
// Inter prediction runs this before it calls a chroma kernel of the KernelTable.
#pragma once

#include <cstdint>

// The reference record's chroma row tables (entry k addresses row k; negative entries
// and entries past the last row reach the margins).
struct ChromaRefRows {
  uint32_t structure;             // 0 frame, 1 top field, 2 bottom field
  uint8_t* const* cb_rows;
  uint8_t* const* cr_rows;
  uint8_t* const* edge_cb_rows;   // field records only: edge planes at the frame stride
  uint8_t* const* edge_cr_rows;
};

// Stride and clamp limits of the current macroblock's chroma reads.
struct ChromaReadGeometry {
  int stride;
  int x_max;
  int y_max;
};

// From the current picture record's chroma stride, width and height: the stride is
// doubled for a field macroblock, and a field macroblock of an MBAFF frame reads a
// field of half the frame's height.
ChromaReadGeometry ChromaGeometry(int chroma_stride, int chroma_width, int chroma_height,
                                  bool field_mb, bool mbaff_frame);

struct ChromaSource {
  const uint8_t* cb;
  const uint8_t* cr;
  int stride;
  int xFrac;
  int yFrac;
};

// x8, y8: the block's top-left chroma position in eighth samples (field parity offset
// included); rows: the block's chroma rows.
ChromaSource SelectChromaSource(const ChromaRefRows& ref, int x8, int y8,
                                const ChromaReadGeometry& geometry, int rows);
