// The DC values of a chroma macroblock's four 4x4 blocks from the sums of their
// neighbours; the portable and the SSE2 predictors differ only in how they sum and store.
#pragma once

// kCode is the availability code 4T + 2U + L (T: the row above, U and L: the upper and
// lower halves of the left column); st0/st1 sum the left and right halves of the row
// above, sl0/sl1 the upper and lower halves of the left column (0 where unavailable).
// Block 0 (top left) and 3 (bottom right) prefer both sides; block 1 (top right) prefers
// the top, block 2 (bottom left) the left.
template <int kCode>
inline void ChromaDcValues(int st0, int st1, int sl0, int sl1, int v[4]) {
    constexpr bool T = kCode & 4, U = kCode & 2, L = kCode & 1;
    v[0] = (T && U) ? (st0 + sl0 + 4) >> 3 : U ? (sl0 + 2) >> 2
                                         : T   ? (st0 + 2) >> 2
                                               : 128;
    v[1] = T ? (st1 + 2) >> 2 : U ? (sl0 + 2) >> 2
                                  : 128;
    v[2] = L ? (sl1 + 2) >> 2 : T ? (st0 + 2) >> 2
                                  : 128;
    v[3] = (T && L) ? (st1 + sl1 + 4) >> 3 : L ? (sl1 + 2) >> 2
                                         : T   ? (st1 + 2) >> 2
                                               : 128;
}
