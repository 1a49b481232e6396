// The chroma quantiser QPc of a macroblock (clause 8.5.8, Table 8-15), read by both
// roads' residual paths and by deblocking.
#pragma once

#include <cstdint>

// QPc by qPI (0 to 51): the identity up to 29, then the table's flattening curve.
extern const uint8_t ChromaQpTable[52];

// QPc of QP_Y with one plane's chroma_qp_index_offset: qPI = Clip3(0, 51, qp + offset).
inline int32_t ChromaQp(int32_t qp, int32_t qp_index_offset) {
    const int32_t q = qp + qp_index_offset;
    return ChromaQpTable[q < 0 ? 0 : (q > 51 ? 51 : q)];
}
