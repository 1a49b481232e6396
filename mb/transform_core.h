// Residual computation shared by the picture-adding transforms and the accelerated
// decoders' 16-bit residual transforms.
//
// The butterflies run on signed 16-bit values that wrap (as vector lanes do); for every
// block a conforming stream can carry (all intermediates of clauses 8.5.12.2 and
// 8.5.13.2 within 16 bits) this is the clause's arithmetic. The final rounding
// (x + 32) >> 6 is taken without wrapping, so values near 32767 round up to 512 as the
// standard does (a vector twin forms it as ((x >> 1) + 16) >> 5).
#pragma once

#include <cstdint>

namespace transform_detail {

inline int16_t Wrap(int v) { return static_cast<int16_t>(v); }

inline int RoundResidual(int16_t x) { return (static_cast<int>(x) + 32) >> 6; }

// One-dimensional 4-point inverse transform of clause 8.5.12.2.
inline void Inverse4(const int16_t d[4], int16_t f[4]) {
    const int16_t e0 = Wrap(d[0] + d[2]);
    const int16_t e1 = Wrap(d[0] - d[2]);
    const int16_t e2 = Wrap((d[1] >> 1) - d[3]);
    const int16_t e3 = Wrap(d[1] + (d[3] >> 1));
    f[0] = Wrap(e0 + e3);
    f[1] = Wrap(e1 + e2);
    f[2] = Wrap(e1 - e2);
    f[3] = Wrap(e0 - e3);
}

// One-dimensional 8-point inverse transform of clause 8.5.13.2.
inline void Inverse8(const int16_t d[8], int16_t g[8]) {
    const int16_t e0 = Wrap(d[0] + d[4]);
    const int16_t e1 = Wrap(-d[3] + d[5] - d[7] - (d[7] >> 1));
    const int16_t e2 = Wrap(d[0] - d[4]);
    const int16_t e3 = Wrap(d[1] + d[7] - d[3] - (d[3] >> 1));
    const int16_t e4 = Wrap((d[2] >> 1) - d[6]);
    const int16_t e5 = Wrap(-d[1] + d[7] + d[5] + (d[5] >> 1));
    const int16_t e6 = Wrap(d[2] + (d[6] >> 1));
    const int16_t e7 = Wrap(d[3] + d[5] + d[1] + (d[1] >> 1));
    const int16_t f0 = Wrap(e0 + e6);
    const int16_t f1 = Wrap(e1 + (e7 >> 2));
    const int16_t f2 = Wrap(e2 + e4);
    const int16_t f3 = Wrap(e3 + (e5 >> 2));
    const int16_t f4 = Wrap(e2 - e4);
    const int16_t f5 = Wrap((e3 >> 2) - e5);
    const int16_t f6 = Wrap(e0 - e6);
    const int16_t f7 = Wrap(e7 - (e1 >> 2));
    g[0] = Wrap(f0 + f7);
    g[1] = Wrap(f2 + f5);
    g[2] = Wrap(f4 + f3);
    g[3] = Wrap(f6 + f1);
    g[4] = Wrap(f6 - f1);
    g[5] = Wrap(f4 - f3);
    g[6] = Wrap(f2 - f5);
    g[7] = Wrap(f0 - f7);
}

// Residual r[N * y + x] (raster) of an N x N column-major coefficient block
// (value N * x + y); the coefficients are cleared.
template <int N>
inline void InverseResidual(int16_t* coef, int r[N * N]) {
    int16_t rows[N][N];
    for (int y = 0; y < N; ++y) {
        int16_t d[N];
        for (int x = 0; x < N; ++x) d[x] = coef[N * x + y];
        if constexpr (N == 4) Inverse4(d, rows[y]);
        else Inverse8(d, rows[y]);
    }
    for (int i = 0; i < N * N; ++i) coef[i] = 0;
    for (int x = 0; x < N; ++x) {
        int16_t col[N];
        int16_t h[N];
        for (int y = 0; y < N; ++y) col[y] = rows[y][x];
        if constexpr (N == 4) Inverse4(col, h);
        else Inverse8(col, h);
        for (int y = 0; y < N; ++y) r[N * y + x] = RoundResidual(h[y]);
    }
}

}  // namespace transform_detail
