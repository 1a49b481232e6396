#include "mb/host_residual.h"

#include "mb/residual_kernels.h"
#include "mb/scan_tables.h"

namespace {

// A 4x4 block: the whole transform when it carries coefficients beyond its DC value,
// the flat DC block when it has only that, zeros otherwise.
inline void Block4x4(const ResidualKernelTable& t, int16_t* dst, int stride, int16_t* c, bool coded) {
    if (coded) {
        t.InvTransform4x4ToS16(dst, stride, c);
    } else if (c[0] != 0) {
        InvTransformDc4x4ToS16(dst, stride, c[0]);
        c[0] = 0;
    } else {
        ZeroBlock4x4S16(dst, stride);
    }
}

// Offset of 4x4 block i (0-3, raster) in an 8x8 block of the given stride.
inline int SubBlockOffset(int i, int stride) { return 4 * stride * (i >> 1) + 4 * (i & 1); }

}  // namespace

uint32_t WriteHostResidual(const ResidualKernelTable& t, const HostResidualInput& in, int16_t* out) {
    int16_t(*c)[16] = in.coeffs;
    const uint32_t mask = in.coded_mask;
    uint32_t luma = 0;

    // Luma: the intra raster (stride 16), or the coded inter quadrants packed (stride 8).
    for (int q = 0; q < 4; ++q) {
        int16_t* dst;
        int stride;
        if (in.intra) {
            dst = out + 128 * (q >> 1) + 8 * (q & 1);
            stride = 16;
        } else {
            if (!(in.cbp & (1u << q))) continue;
            dst = out + luma;
            stride = 8;
            luma += 64;
        }
        if (in.transform_8x8) {
            if (in.cbp & (1u << q))
                t.InvTransform8x8ToS16(dst, stride, c[4 * q]);
            else
                ZeroBlock8x8S16(dst, stride);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const int k = 4 * q + i;
            Block4x4(t, dst + SubBlockOffset(i, stride), stride, c[k], (mask >> BlockRasterIndex[k]) & 1);
        }
    }
    if (in.intra) luma = 256;

    // Chroma: planar Cb then Cr at value 256; intra macroblocks interleave (Cb, Cr).
    int16_t* chroma = out + 256;
    if ((in.cbp & 0x30) == 0) {
        if (in.intra) {
            ZeroBlock8x8S16(chroma, 16);
            ZeroBlock8x8S16(chroma + 8, 16);
        }
        return luma;
    }
    alignas(16) int16_t staging[2][64];
    for (int comp = 0; comp < 2; ++comp) {
        int16_t* dst = in.intra ? staging[comp] : chroma + 64 * comp;
        for (int i = 0; i < 4; ++i) {
            const int k = 16 + 4 * comp + i;
            Block4x4(t, dst + SubBlockOffset(i, 8), 8, c[k], (mask >> k) & 1);
        }
    }
    if (in.intra) {
        for (int i = 0; i < 64; ++i) {
            chroma[2 * i] = staging[0][i];
            chroma[2 * i + 1] = staging[1][i];
        }
    }
    return luma;
}
