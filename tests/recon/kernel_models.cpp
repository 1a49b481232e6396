/*
 * Evaluates residual transforms, intra prediction, motion interpolation and weighted prediction by
 * direct formula, sample by sample. The functions share no changing state and need no call order:
 * input comes through the arguments, and the result is either a raster array filled for the caller
 * or one returned sample. Transforms run over rows and then columns, carrying along a flag that
 * tells whether the intermediates stayed within 16 bits. Intra prediction reads its neighbours
 * through a local P(x, y), where -1 selects the row above or the column to the left, so one
 * formula can run across the corner. Interpolation pulls samples through the ref callback and
 * rounds with shifts.
 */
#include "kernel_models.h"

namespace model {

namespace {

// Takes a long so that the test sees the full value; after narrowing to 16 bits an overflow would
// already have wrapped and pass unnoticed.
bool Fits16(long v) { return v >= -32768 && v <= 32767; }

// One-dimensional transforms with range checks of every intermediate.
bool Inverse4(const long d[4], long out[4]) {
    // The halvings are arithmetic shifts that round towards minus infinity, so -3 >> 1 gives -2; a
    // division by 2 would give -1 and a different result.
    const long e[4] = {d[0] + d[2], d[0] - d[2], (d[1] >> 1) - d[3], d[1] + (d[3] >> 1)};
    out[0] = e[0] + e[3];
    out[1] = e[1] + e[2];
    out[2] = e[1] - e[2];
    out[3] = e[0] - e[3];
    // All stages are computed before the check, so out is complete even when the function returns
    // false.
    bool ok = true;
    for (int i = 0; i < 4; ++i) ok = ok && Fits16(e[i]) && Fits16(out[i]);
    return ok;
}

// Eight-point counterpart of Inverse4 in three stages: a from the input, b from a, out from b. The
// even inputs feed the even entries of a and b, the odd inputs the odd entries, and the two halves
// meet only in the last butterflies. Each stage is range checked.
bool Inverse8(const long d[8], long out[8]) {
    long a[8], b[8];
    a[0] = d[0] + d[4];
    a[1] = -d[3] + d[5] - d[7] - (d[7] >> 1);
    a[2] = d[0] - d[4];
    a[3] = d[1] + d[7] - d[3] - (d[3] >> 1);
    a[4] = (d[2] >> 1) - d[6];
    a[5] = -d[1] + d[7] + d[5] + (d[5] >> 1);
    a[6] = d[2] + (d[6] >> 1);
    a[7] = d[3] + d[5] + d[1] + (d[1] >> 1);
    b[0] = a[0] + a[6];
    b[1] = a[1] + (a[7] >> 2);
    b[2] = a[2] + a[4];
    b[3] = a[3] + (a[5] >> 2);
    b[4] = a[2] - a[4];
    b[5] = (a[3] >> 2) - a[5];
    b[6] = a[0] - a[6];
    b[7] = a[7] - (a[1] >> 2);
    out[0] = b[0] + b[7];
    out[1] = b[2] + b[5];
    out[2] = b[4] + b[3];
    out[3] = b[6] + b[1];
    out[4] = b[6] - b[1];
    out[5] = b[4] - b[3];
    out[6] = b[2] - b[5];
    out[7] = b[0] - b[7];
    bool ok = true;
    for (int i = 0; i < 8; ++i) ok = ok && Fits16(a[i]) && Fits16(b[i]) && Fits16(out[i]);
    return ok;
}

// Transforms the rows into f, then the columns of f, and rounds once at the end. A lone first
// coefficient of 64 stays 64 through both passes, and (64 + 32) >> 6 adds 1 to each sample. Both
// branches of the N tests are compiled for either size, but only the one matching N runs.
template <int N>
bool Residual(const int16_t* coef, int* r) {
    long f[N][N];  // [row][column]
    bool ok = true;
    for (int i = 0; i < N; ++i) {
        long d[N];
        for (int j = 0; j < N; ++j) d[j] = coef[N * j + i];  // row i, column j
        // The transform stands left of && so that it runs even after an earlier row failed; the
        // other order would skip it and leave f[i] uninitialised for the column pass.
        ok = (N == 4 ? Inverse4(d, f[i]) : Inverse8(d, f[i])) && ok;
    }
    for (int j = 0; j < N; ++j) {
        long col[N], h[N];
        for (int i = 0; i < N; ++i) col[i] = f[i][j];
        ok = (N == 4 ? Inverse4(col, h) : Inverse8(col, h)) && ok;
        // The rounding belongs here alone: rounding after the row pass too would lose fraction
        // bits that the column pass still needs.
        for (int i = 0; i < N; ++i) r[N * i + j] = static_cast<int>((h[i] + 32) >> 6);
    }
    return ok;
}

// Halves round up: Avg(1, 2) is 2.
int Avg(int a, int b) { return (a + b + 1) >> 1; }
// Weights 1, 2, 1 with rounding: Tap3(10, 20, 40) is (10 + 40 + 40 + 2) >> 2 = 23.
int Tap3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

}  // namespace

bool Residual4x4(const int16_t* coef, int r[16]) { return Residual<4>(coef, r); }
bool Residual8x8(const int16_t* coef, int r[64]) { return Residual<8>(coef, r); }

void Hadamard4x4(const int16_t* c, int f[16]) {
    // H is symmetric, so the same table serves as left and right factor without a transpose.
    static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    int C[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) C[i][j] = c[4 * j + i];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int s = 0;
            // Plain triple product with no shift, so a lone c[0] of 5 gives 5 in all 16 outputs.
            // The largest magnitude is 16 * 32768, which fits an int.
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 4; ++l) s += H[i][k] * C[k][l] * H[l][j];
            f[4 * i + j] = s;
        }
}

// Predicts each sample on its own from the unfiltered neighbours. Except in DC mode the left, top
// and corner flags are not consulted, so the caller must pick a mode whose neighbours exist. A
// mode outside 0..8 gives zeros.
void Intra4x4(int mode, const IntraNeighbours& n, int pred[16]) {
    int top[8];
    // Without the top-right block, the last sample above the block stands in for positions 4 to 7,
    // which the down-left modes 3 and 7 read.
    for (int x = 0; x < 8; ++x) top[x] = (x >= 4 && !n.top_right_avail) ? n.top[3] : n.top[x];
    // p[x, -1] for x = -1..7 and p[-1, y] for y = -1..3.
    auto P = [&](int x, int y) -> int {
        if (y == -1) return x == -1 ? n.corner : top[x];
        // x is ignored here, so callers must pass -1 for it whenever y is not -1.
        return n.left[y];
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int v = 0;
            switch (mode) {
            case 0: v = P(x, -1); break;
            case 1: v = P(-1, y); break;
            case 2: {
                int st = 0, sl = 0;
                // Both sums are formed before availability is looked at, so top[0..3] and
                // left[0..3] must be initialised even when flagged absent.
                for (int i = 0; i < 4; ++i) st += P(i, -1), sl += P(-1, i);
                if (n.top_avail && n.left_avail) v = (st + sl + 4) >> 3;
                else if (n.left_avail) v = (sl + 2) >> 2;
                else if (n.top_avail) v = (st + 2) >> 2;
                else v = 128;
                break;
            }
            case 3:
                // The last sample would need P(8, -1), past the end of top, so P(7, -1) takes that
                // weight as well and counts three times.
                v = (x == 3 && y == 3) ? (P(6, -1) + 3 * P(7, -1) + 2) >> 2
                                       : Tap3(P(x + y, -1), P(x + y + 1, -1), P(x + y + 2, -1));
                break;
            case 4:
                // One step off the diagonal the outermost tap lands on the corner: x - y = 1 reads
                // P(-1, -1), P(0, -1) and P(1, -1).
                if (x > y) v = Tap3(P(x - y - 2, -1), P(x - y - 1, -1), P(x - y, -1));
                else if (x < y) v = Tap3(P(-1, y - x - 2), P(-1, y - x - 1), P(-1, y - x));
                else v = Tap3(P(0, -1), P(-1, -1), P(-1, 0));
                break;
            case 5: {
                // z tells where the steep diagonal through the sample meets the border: even
                // values fall between two top samples, odd ones on a top sample, -1 on the corner,
                // and lower ones on the left column. Below -1 x is 0 in a 4x4 block, so the last
                // branch needs y only.
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1)) v = Avg(P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                else if (z >= 0) v = Tap3(P(x - (y >> 1) - 2, -1), P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                else if (z == -1) v = Tap3(P(-1, 0), P(-1, -1), P(0, -1));
                else v = Tap3(P(-1, y - 1), P(-1, y - 2), P(-1, y - 3));
                break;
            }
            case 6: {
                // Mode 5 with the roles of x and y, and of top and left, exchanged.
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1)) v = Avg(P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                else if (z >= 0) v = Tap3(P(-1, y - (x >> 1) - 2), P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                else if (z == -1) v = Tap3(P(-1, 0), P(-1, -1), P(0, -1));
                else v = Tap3(P(x - 1, -1), P(x - 2, -1), P(x - 3, -1));
                break;
            }
            case 7:
                if (y == 0 || y == 2) v = Avg(P(x + (y >> 1), -1), P(x + (y >> 1) + 1, -1));
                else v = Tap3(P(x + (y >> 1), -1), P(x + (y >> 1) + 1, -1), P(x + (y >> 1) + 2, -1));
                break;
            case 8: {
                // z counts half steps down the left column. At 5 the third tap would pass left[3],
                // so that sample counts three times; beyond 5 nothing but left[3] remains. For x =
                // 1, y = 1, z is 3 and the taps are left[1], left[2] and left[3].
                const int z = x + 2 * y;
                if (z == 0 || z == 2 || z == 4) v = Avg(P(-1, y + (x >> 1)), P(-1, y + (x >> 1) + 1));
                else if (z == 1 || z == 3) v = Tap3(P(-1, y + (x >> 1)), P(-1, y + (x >> 1) + 1), P(-1, y + (x >> 1) + 2));
                else if (z == 5) v = (P(-1, 2) + 3 * P(-1, 3) + 2) >> 2;
                else v = P(-1, 3);
                break;
            }
            }
            pred[4 * y + x] = v;
        }
}

// Smooths the neighbours into ft, fl and fc first, then predicts from those alone. The filters
// read the raw samples, not ones already smoothed, so their order does not matter.
void Intra8x8(int mode, const IntraNeighbours& n, int pred[64]) {
    // Clause 8.3.2.2.1: p[x, -1] for x = 8..15 copy p[7, -1] without the top-right.
    int p_top[16];
    for (int x = 0; x < 16; ++x) p_top[x] = (x >= 8 && !n.top_right_avail) ? n.top[7] : n.top[x];
    // Absent edges stay zero, while fc starts as the raw corner and keeps that value when neither
    // the top nor the left is available to filter it with.
    int ft[16] = {}, fl[8] = {}, fc = n.corner;
    if (n.top_avail) {
        // With no corner to the left of it, the first sample takes the missing tap's weight
        // itself, giving 3 to 1; the far ends of both edges do the same.
        ft[0] = n.top_left_avail ? Tap3(n.corner, p_top[0], p_top[1])
                                 : (3 * p_top[0] + p_top[1] + 2) >> 2;
        for (int x = 1; x < 15; ++x) ft[x] = Tap3(p_top[x - 1], p_top[x], p_top[x + 1]);
        ft[15] = (p_top[14] + 3 * p_top[15] + 2) >> 2;
    }
    if (n.top_left_avail) {
        if (!n.top_avail || !n.left_avail) {
            if (n.top_avail) fc = (3 * n.corner + p_top[0] + 2) >> 2;
            else if (n.left_avail) fc = (3 * n.corner + n.left[0] + 2) >> 2;
        } else {
            fc = Tap3(p_top[0], n.corner, n.left[0]);
        }
    }
    if (n.left_avail) {
        fl[0] = n.top_left_avail ? Tap3(n.corner, n.left[0], n.left[1])
                                 : (3 * n.left[0] + n.left[1] + 2) >> 2;
        for (int y = 1; y < 7; ++y) fl[y] = Tap3(n.left[y - 1], n.left[y], n.left[y + 1]);
        fl[7] = (n.left[6] + 3 * n.left[7] + 2) >> 2;
    }
    auto P = [&](int x, int y) -> int {
        if (y == -1) return x == -1 ? fc : ft[x];
        return fl[y];
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            switch (mode) {
            case 0: v = P(x, -1); break;
            case 1: v = P(-1, y); break;
            case 2: {
                int st = 0, sl = 0;
                if (n.top_avail)
                    for (int i = 0; i < 8; ++i) st += P(i, -1);
                if (n.left_avail)
                    for (int i = 0; i < 8; ++i) sl += P(-1, i);
                if (n.top_avail && n.left_avail) v = (st + sl + 8) >> 4;
                else if (n.left_avail) v = (sl + 4) >> 3;
                else if (n.top_avail) v = (st + 4) >> 3;
                else v = 128;
                break;
            }
            case 3:
                v = (x == 7 && y == 7) ? (P(14, -1) + 3 * P(15, -1) + 2) >> 2
                                       : Tap3(P(x + y, -1), P(x + y + 1, -1), P(x + y + 2, -1));
                break;
            case 4:
                if (x > y) v = Tap3(P(x - y - 2, -1), P(x - y - 1, -1), P(x - y, -1));
                else if (x < y) v = Tap3(P(-1, y - x - 2), P(-1, y - x - 1), P(-1, y - x));
                else v = Tap3(P(0, -1), P(-1, -1), P(-1, 0));
                break;
            case 5: {
                // Same split as in the 4x4 case, but here samples with z below -1 may have x above
                // 0, hence the 2 * x in the last branch: x = 1, y = 5 reads left[2], left[1] and
                // left[0].
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1)) v = Avg(P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                else if (z >= 0) v = Tap3(P(x - (y >> 1) - 2, -1), P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                else if (z == -1) v = Tap3(P(-1, 0), P(-1, -1), P(0, -1));
                else v = Tap3(P(-1, y - 2 * x - 1), P(-1, y - 2 * x - 2), P(-1, y - 2 * x - 3));
                break;
            }
            case 6: {
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1)) v = Avg(P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                else if (z >= 0) v = Tap3(P(-1, y - (x >> 1) - 2), P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                else if (z == -1) v = Tap3(P(-1, 0), P(-1, -1), P(0, -1));
                else v = Tap3(P(x - 2 * y - 1, -1), P(x - 2 * y - 2, -1), P(x - 2 * y - 3, -1));
                break;
            }
            case 7:
                if (!(y & 1)) v = Avg(P(x + (y >> 1), -1), P(x + (y >> 1) + 1, -1));
                else v = Tap3(P(x + (y >> 1), -1), P(x + (y >> 1) + 1, -1), P(x + (y >> 1) + 2, -1));
                break;
            case 8: {
                // The same walk down the left column as for 4x4, with the end at left[7]: z = 13
                // is the last filtered position and larger values repeat left[7].
                const int z = x + 2 * y;
                if (z < 13 && !(z & 1)) v = Avg(P(-1, y + (x >> 1)), P(-1, y + (x >> 1) + 1));
                else if (z < 13) v = Tap3(P(-1, y + (x >> 1)), P(-1, y + (x >> 1) + 1), P(-1, y + (x >> 1) + 2));
                else if (z == 13) v = (P(-1, 6) + 3 * P(-1, 7) + 2) >> 2;
                else v = P(-1, 7);
                break;
            }
            }
            pred[8 * y + x] = v;
        }
}

void Intra16x16(int mode, const IntraNeighbours& n, int pred[256]) {
    auto P = [&](int x, int y) -> int {
        if (y == -1) return x == -1 ? n.corner : n.top[x];
        return n.left[y];
    };
    // Gradients along the top row and left column, as differences mirrored about position 7 and
    // weighted by distance. At i = 7 the index 6 - i is -1, so both sums use the corner. They are
    // computed whatever the mode, so all neighbours must be initialised.
    int H = 0, V = 0;
    for (int i = 0; i <= 7; ++i) {
        H += (i + 1) * (P(8 + i, -1) - P(6 - i, -1));
        V += (i + 1) * (P(-1, 8 + i) - P(-1, 6 - i));
    }
    int st = 0, sl = 0;
    for (int i = 0; i < 16; ++i) st += P(i, -1), sl += P(-1, i);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int v = 0;
            switch (mode) {
            case 0: v = P(x, -1); break;
            case 1: v = P(-1, y); break;
            case 2:
                if (n.top_avail && n.left_avail) v = (st + sl + 16) >> 5;
                else if (n.left_avail) v = (sl + 8) >> 4;
                else if (n.top_avail) v = (st + 8) >> 4;
                else v = 128;
                break;
            case 3: {
                const int a = 16 * (P(-1, 15) + P(15, -1));
                // Slopes in 1/32 of a sample step. With top[x] = x + 1 and a corner of 0, H is 408
                // and b is (2040 + 32) >> 6 = 32, which is exactly one level per column.
                const int b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
                v = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
                break;
            }
            }
            pred[16 * y + x] = v;
        }
}

void IntraChroma(int mode, const IntraNeighbours& n, bool upper, bool lower, int pred[64]) {
    auto P = [&](int x, int y) -> int {
        if (y == -1) return x == -1 ? n.corner : n.top[x];
        return n.left[y];
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            switch (mode) {
            case 0: {  // clause 8.3.4.1 to 8.3.4.3, per 4x4 chroma block
                const int xO = x & 4, yO = y & 4;
                // The left column's availability is given per half, so the upper and lower blocks
                // may take different branches below.
                const bool left = yO ? lower : upper;
                int st = 0, sl = 0;
                for (int i = 0; i < 4; ++i) st += P(i + xO, -1), sl += P(-1, i + yO);
                // Blocks on the main diagonal average both edges. With 100 above and 50 to the
                // left they get (400 + 200 + 4) >> 3 = 75, while the top-right block gets 100 and
                // the bottom-left 50.
                if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
                    if (n.top_avail && left) v = (st + sl + 4) >> 3;
                    else if (left) v = (sl + 2) >> 2;
                    else if (n.top_avail) v = (st + 2) >> 2;
                    else v = 128;
                } else if (xO > 0) {
                    // The top-right block touches only the row above, so it prefers that and falls
                    // back to the left column.
                    if (n.top_avail) v = (st + 2) >> 2;
                    else if (left) v = (sl + 2) >> 2;
                    else v = 128;
                } else {
                    // The bottom-left block has the opposite preference, left before top.
                    if (left) v = (sl + 2) >> 2;
                    else if (n.top_avail) v = (st + 2) >> 2;
                    else v = 128;
                }
                break;
            }
            case 1: v = P(-1, y); break;
            case 2: v = P(x, -1); break;
            case 3: {
                int H = 0, V = 0;
                for (int i = 0; i <= 3; ++i) {
                    H += (i + 1) * (P(4 + i, -1) - P(2 - i, -1));
                    V += (i + 1) * (P(-1, 4 + i) - P(-1, 2 - i));
                }
                const int a = 16 * (P(-1, 7) + P(7, -1));
                // The factor is 34 because only four differences are summed: for the ramp top[x] =
                // x + 1 with corner 0, H is 60 and b again 32, one level per column.
                const int b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
                v = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
                break;
            }
            }
            pred[8 * y + x] = v;
        }
}

// Computes all the half samples before choosing, so ref must answer for x - 2 to x + 3 and y - 2
// to y + 3 even at a whole-sample position.
int LumaSample(const SampleAt& ref, int x, int y, int xFrac, int yFrac) {
    auto tapH = [&](int cx, int cy) {  // horizontal 6-tap centred between cx and cx + 1
        return ref(cx - 2, cy) - 5 * ref(cx - 1, cy) + 20 * ref(cx, cy) + 20 * ref(cx + 1, cy) -
               5 * ref(cx + 2, cy) + ref(cx + 3, cy);
    };
    auto tapV = [&](int cx, int cy) {
        return ref(cx, cy - 2) - 5 * ref(cx, cy - 1) + 20 * ref(cx, cy) + 20 * ref(cx, cy + 1) -
               5 * ref(cx, cy + 2) + ref(cx, cy + 3);
    };
    const int G = ref(x, y), H = ref(x + 1, y), M = ref(x, y + 1);
    // Kept unrounded and unclipped because j1 is built from h1 and m1. The taps sum to 32, hence
    // the shift by 5 for a single pass and by 10 for two.
    const int b1 = tapH(x, y), h1 = tapV(x, y), s1 = tapH(x, y + 1), m1 = tapV(x + 1, y);
    const int b = Clip1((b1 + 16) >> 5), h = Clip1((h1 + 16) >> 5);
    const int s = Clip1((s1 + 16) >> 5), m = Clip1((m1 + 16) >> 5);
    // j1 from the vertical intermediates aa..hh of the columns around.
    const int j1 = tapV(x - 2, y) - 5 * tapV(x - 1, y) + 20 * h1 + 20 * m1 -
                   5 * tapV(x + 2, y) + tapV(x + 3, y);
    const int j = Clip1((j1 + 512) >> 10);
    // Quarter positions average the two nearest whole or half samples. Both fractions must lie in
    // 0..3; the default stands for 15, three quarters both ways.
    switch (xFrac + 4 * yFrac) {
    case 0: return G;
    case 1: return Avg(G, b);
    case 2: return b;
    case 3: return Avg(H, b);
    case 4: return Avg(G, h);
    case 5: return Avg(b, h);
    case 6: return Avg(b, j);
    case 7: return Avg(b, m);
    case 8: return h;
    case 9: return Avg(h, j);
    case 10: return j;
    case 11: return Avg(j, m);
    case 12: return Avg(M, h);
    case 13: return Avg(h, s);
    case 14: return Avg(j, s);
    default: return Avg(m, s);
    }
}

int LumaBilinearSample(const SampleAt& ref, int x, int y, int xFrac, int yFrac) {
    const int G = ref(x, y), H = ref(x + 1, y), M = ref(x, y + 1), N = ref(x + 1, y + 1);
    const int b = Avg(G, H), h = Avg(G, M), m = Avg(H, N), s = Avg(M, N);
    // The centre depends on which direction is averaged first, because each step rounds up. With
    // G, H, M, N = 0, 1, 2, 1, b and s are 1 and 2, so jb is 2, but h and m are both 1, so jh is
    // 1. The table uses jb in the column of xFrac 2 and jh beside it in the row of yFrac 2.
    const int jb = Avg(b, s), jh = Avg(h, m);
    const int table[16] = {G, Avg(G, b), b, Avg(b, H), Avg(G, h), Avg(b, h),
                           Avg(b, jb), Avg(b, m), h, Avg(h, jh), jb, Avg(jh, m),
                           Avg(h, M), Avg(h, s), Avg(jb, s), Avg(m, s)};
    return table[xFrac + 4 * yFrac];
}

// The four weights add up to 64 for fractions 0..7, so no clip is needed. All four samples are
// read even when their weight is 0.
int ChromaSample(const SampleAt& ref, int x, int y, int xFrac, int yFrac) {
    return ((8 - xFrac) * (8 - yFrac) * ref(x, y) + xFrac * (8 - yFrac) * ref(x + 1, y) +
            (8 - xFrac) * yFrac * ref(x, y + 1) + xFrac * yFrac * ref(x + 1, y + 1) + 32) >>
           6;
}

int WeightOne(int x, int w, int logWD, int o) {
    // The offset is added after the shift and is not scaled: x = 100, w = 48, logWD = 5, o = 3
    // gives (4800 + 16) >> 5 = 150, then 153. logWD 0 is handled apart since its rounding term
    // would shift by -1.
    if (logWD >= 1) return Clip1(((x * w + (1 << (logWD - 1))) >> logWD) + o);
    return Clip1(x * w + o);
}

int WeightTwo(int a, int b, int w0, int w1, int logWD, int o0, int o1) {
    // The shift is one larger than logWD because two products are summed, which also keeps logWD 0
    // valid. With a = 100, b = 103, both weights 32, logWD 5 and offsets 3 and 0, the result is
    // 102 + 2 = 104.
    return Clip1(((a * w0 + b * w1 + (1 << logWD)) >> (logWD + 1)) + ((o0 + o1 + 1) >> 1));
}

}  // namespace model
