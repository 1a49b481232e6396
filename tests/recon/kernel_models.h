// Reference models of the reconstruction kernels, written from H.264's equations
// (clauses 8.3 intra, 8.4.2.2 interpolation, 8.4.2.3 weighting, 8.5 transforms) in
// plain 32-bit arithmetic, one sample at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace model {

inline int Clip1(int v) { return v < 0 ? 0 : v > 255 ? 255
                                                     : v; }

// Clause 8.5.12 (N = 4) and 8.5.13 (N = 8): residual r[N * y + x] of the column-major
// coefficients (value N * x + y). Returns false when an intermediate value leaves the
// signed 16-bit range that a conforming stream keeps to.
bool Residual4x4(const int16_t* coef, int r[16]);
bool Residual8x8(const int16_t* coef, int r[64]);

// Clause 8.5.10 transform f = H c H (no scaling) of the transposed DC input, raster out.
void Hadamard4x4(const int16_t* c, int f[16]);

// Neighbours of an intra block: p[x, -1] = top[x], p[-1, y] = left[y], p[-1, -1] = corner.
struct IntraNeighbours {
    int top[16];
    int left[16];
    int corner;
    bool top_avail, left_avail, top_left_avail, top_right_avail;
};

// Clause 8.3.1.2: Intra_4x4 mode 0..8 into pred[4 * y + x].
void Intra4x4(int mode, const IntraNeighbours& n, int pred[16]);
// Clause 8.3.2.2 (with the filtering of 8.3.2.2.1): Intra_8x8 mode 0..8.
void Intra8x8(int mode, const IntraNeighbours& n, int pred[64]);
// Clause 8.3.3: Intra_16x16 mode 0..3.
void Intra16x16(int mode, const IntraNeighbours& n, int pred[256]);
// Clause 8.3.4 for 4:2:0, one component; mode is intra_chroma_pred_mode (0 DC,
// 1 horizontal, 2 vertical, 3 plane); the DC uses the top row when top_avail, the upper
// half of the left column when upper, its lower half when lower.
void IntraChroma(int mode, const IntraNeighbours& n, bool upper, bool lower, int pred[64]);

// Reference sample reader for the interpolation models: sample at (x, y) relative to G
// of the block's top-left output sample.
using SampleAt = std::function<int(int x, int y)>;

// Clause 8.4.2.2.1: luma prediction sample at (x, y) of the block for the fraction.
int LumaSample(const SampleAt& ref, int x, int y, int xFrac, int yFrac);
// The reduced-precision interpolation's definition (two-tap half samples).
int LumaBilinearSample(const SampleAt& ref, int x, int y, int xFrac, int yFrac);
// Clause 8.4.2.2.2: chroma prediction sample at (x, y) for the eighth fractions.
int ChromaSample(const SampleAt& ref, int x, int y, int xFrac, int yFrac);

// Clause 8.4.2.3.2: explicit one-list weighting and two-list weighting (o0, o1 the two
// offsets before combining).
int WeightOne(int x, int w, int logWD, int o);
int WeightTwo(int a, int b, int w0, int w1, int logWD, int o0, int o1);

}  // namespace model
