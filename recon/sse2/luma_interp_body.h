// The exact luma interpolation kernels, included by luma_interp_sse2.cpp (SSE2),
// luma_interp_ssse3.cpp (QB_LUMA_MADD: the horizontal and vertical tap sums of the 16- and
// 8-wide kernels through SSSE3's byte multiply-add) and recon/avx2/luma_interp_avx2.cpp
// (QB_LUMA_MADD and QB_LUMA_AVX2: besides, the 16-wide paths two rows a turn in 256-bit
// registers). The includer defines QB_LUMA_MADD and QB_LUMA_NAME (the exported names),
// QB_LUMA_AVX2 if it compiles for AVX2, and includes the intrinsics headers first.
#ifndef QB_LUMA_AVX2
#define QB_LUMA_AVX2 0
#endif

namespace {

using namespace sse2;

// E - 5F + 20G + 20H - 5I + J of six widened rows or columns; lies in [-2550, 10710].
inline __m128i Tap6(__m128i e, __m128i f, __m128i g, __m128i h, __m128i i, __m128i j) {
    __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(g, h), 2), _mm_add_epi16(f, i));
    t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));
    return _mm_add_epi16(t, _mm_add_epi16(e, j));
}

// Clip1's argument (x + 16) >> 5 of tap sums in 16-bit lanes. With the byte
// multiply-add's processor one rounding multiply gives it: (1024 x + 2^14) >> 15.
inline __m128i Round5(__m128i x) {
#if QB_LUMA_MADD
    return _mm_mulhrs_epi16(x, _mm_set1_epi16(1024));
#else
    return _mm_srai_epi16(_mm_add_epi16(x, _mm_set1_epi16(16)), 5);
#endif
}

#if QB_LUMA_MADD
// The same sums from byte pairs (E, F), (G, H) and (I, J) of each output, interleaved,
// through the byte multiply-add with the tap pairs (1, -5), (20, 20) and (-5, 1). Each
// pair sum lies in [-1275, 10200], so nothing saturates: the integers of Tap6.
inline __m128i TapPairWeights(int first, int second) {
    return _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>((first & 0xFF) | ((second & 0xFF) << 8))));
}

inline __m128i Tap6Pairs(__m128i ef, __m128i gh, __m128i ij) {
    const __m128i outer = _mm_add_epi16(_mm_maddubs_epi16(ef, TapPairWeights(1, -5)),
                                        _mm_maddubs_epi16(ij, TapPairWeights(-5, 1)));
    return _mm_add_epi16(outer, _mm_maddubs_epi16(gh, TapPairWeights(20, 20)));
}
#endif

#if QB_LUMA_AVX2
// The 256-bit constants are written whole, which the compiler keeps as memory operands:
// built from 128-bit halves, they were rebuilt inside the loops.
inline __m256i TapPairWeights2(int first, int second) {
    return _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>((first & 0xFF) | ((second & 0xFF) << 8))));
}

// Tap6Pairs and Round5 of two rows' lanes at once: the same integers.
inline __m256i Tap6Pairs2(__m256i ef, __m256i gh, __m256i ij) {
    const __m256i outer = _mm256_add_epi16(_mm256_maddubs_epi16(ef, TapPairWeights2(1, -5)),
                                           _mm256_maddubs_epi16(ij, TapPairWeights2(-5, 1)));
    return _mm256_add_epi16(outer, _mm256_maddubs_epi16(gh, TapPairWeights2(20, 20)));
}

inline __m256i Round5x2(__m256i x) { return _mm256_mulhrs_epi16(x, _mm256_set1_epi16(1024)); }

// Two 128-bit values as the halves of one register.
inline __m256i Halves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The 8-byte rows a, b, c (in the low halves) as the interleaved row pairs (a, b) and
// (b, c), in the low and high half.
inline __m256i RowPairs8(__m128i a, __m128i b, __m128i c) { return _mm256_unpacklo_epi8(Halves(a, b), Halves(b, c)); }

// Clip1((x + 16) >> 5) of the sums of outputs 0..7 (lo) and 8..15 (hi) of two rows, the
// first row in the low halves: the two rows' half samples, packed.
inline __m256i HalfSamples2(__m256i lo, __m256i hi) {
    return _mm256_packus_epi16(Round5x2(lo), Round5x2(hi));
}
#endif

// Horizontal tap sums, from six loads one column apart (bytes E to J of each output),
// so that only the footprint, columns -2 .. W + 2, is read.
// Outputs 0..7 of the row at p.
inline __m128i HTaps8(const uint8_t* p) {
#if QB_LUMA_MADD
    auto pairs = [p](int k) { return _mm_unpacklo_epi8(Load8(p + k), Load8(p + k + 1)); };
    return Tap6Pairs(pairs(-2), pairs(0), pairs(2));
#else
    return Tap6(WidenLo(Load8(p - 2)), WidenLo(Load8(p - 1)), WidenLo(Load8(p)),
                WidenLo(Load8(p + 1)), WidenLo(Load8(p + 2)), WidenLo(Load8(p + 3)));
#endif
}

// Outputs 0..3 of two rows, the first in lanes 0..3.
inline __m128i HTaps4Pair(const uint8_t* p0, const uint8_t* p1) {
    auto at = [p0, p1](int k) { return WidenLo(_mm_unpacklo_epi32(Load4(p0 + k), Load4(p1 + k))); };
    return Tap6(at(-2), at(-1), at(0), at(1), at(2), at(3));
}

// The two 16-bit halves of one unit.
struct Unit16 {
    __m128i lo, hi;
};

#if QB_LUMA_MADD
// Bytes first, first + 1, first + 1, first + 2, ..., first + 7, first + 8 of a vector:
// the sample pairs of eight consecutive outputs.
inline __m128i PairsFrom(__m128i v, int first) {
    const char f = static_cast<char>(first);
    return _mm_shuffle_epi8(v, _mm_setr_epi8(f, f + 1, f + 1, f + 2, f + 2, f + 3, f + 3, f + 4, f + 4,
                                             f + 5, f + 5, f + 6, f + 6, f + 7, f + 7, f + 8));
}
#endif

// Outputs 0..15 of the row at p.
inline Unit16 HTaps16(const uint8_t* p) {
#if QB_LUMA_MADD
    // Two loads hold columns -2 .. 13 and 3 .. 18; byte shuffles form every pair.
    const __m128i a = Load16(p - 2), b = Load16(p + 3);
    return {Tap6Pairs(PairsFrom(a, 0), PairsFrom(a, 2), PairsFrom(a, 4)),
            Tap6Pairs(PairsFrom(b, 3), PairsFrom(b, 5), PairsFrom(b, 7))};
#else
    // Six named loads: as a loop the compiler keeps the array in memory.
    const __m128i r[6] = {Load16(p - 2), Load16(p - 1), Load16(p),
                          Load16(p + 1), Load16(p + 2), Load16(p + 3)};
    return {Tap6(WidenLo(r[0]), WidenLo(r[1]), WidenLo(r[2]), WidenLo(r[3]), WidenLo(r[4]),
                 WidenLo(r[5])),
            Tap6(WidenHi(r[0]), WidenHi(r[1]), WidenHi(r[2]), WidenHi(r[3]), WidenHi(r[4]),
                 WidenHi(r[5]))};
#endif
}

#if QB_LUMA_AVX2
// PairsFrom's byte choice in each half of a register: first_lo in the low half,
// first_hi in the high one.
inline __m256i PairsFrom2(__m256i v, int first_lo, int first_hi) {
    const char a = static_cast<char>(first_lo), b = static_cast<char>(first_hi);
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(a, a + 1, a + 1, a + 2, a + 2, a + 3, a + 3, a + 4, a + 4, a + 5,
                                                   a + 5, a + 6, a + 6, a + 7, a + 7, a + 8, b, b + 1, b + 1, b + 2,
                                                   b + 2, b + 3, b + 3, b + 4, b + 4, b + 5, b + 5, b + 6, b + 6,
                                                   b + 7, b + 7, b + 8));
}

// The half samples of outputs 0..15 of the rows at p and p + s, the first row in the
// low half (HTaps16 of both rows, rounded and packed).
inline __m256i HalfSamples16x2(const uint8_t* p, intptr_t s) {
    const __m256i a = LoadRows2(p - 2, s), b = LoadRows2(p + 3, s);
    return HalfSamples2(Tap6Pairs2(PairsFrom2(a, 0, 0), PairsFrom2(a, 2, 2), PairsFrom2(a, 4, 4)),
                        Tap6Pairs2(PairsFrom2(b, 3, 3), PairsFrom2(b, 5, 5), PairsFrom2(b, 7, 7)));
}

// The tap sums of outputs 0..15 of the row at p in raster order: columns -2 .. 13 in the
// low half, 3 .. 18 in the high one.
inline __m256i HTaps16Row(const uint8_t* p) {
    const __m256i a = LoadRows2(p - 2, 5);
    return Tap6Pairs2(PairsFrom2(a, 0, 3), PairsFrom2(a, 2, 5), PairsFrom2(a, 4, 7));
}
#endif

template <int W>
inline Unit16 HTapsUnit(const uint8_t* p, intptr_t s) {
    if constexpr (W == 16)
        return HTaps16(p);
    else if constexpr (W == 8)
        return {HTaps8(p), HTaps8(p + s)};
    else
        return {HTaps4Pair(p, p + s), HTaps4Pair(p + 2 * s, p + 3 * s)};
}

// Vertical tap sums of the four rows of a 4-wide unit, in pairs of rows.
inline Unit16 VTaps4Unit(const uint8_t* p, intptr_t s) {
    // Rows -2 .. 6, each widened beside the next one: named, not looped into an array,
    // which the compiler would keep in memory.
    const __m128i r0 = Load4(p - 2 * s), r1 = Load4(p - s), r2 = Load4(p), r3 = Load4(p + s);
    const __m128i r4 = Load4(p + 2 * s), r5 = Load4(p + 3 * s), r6 = Load4(p + 4 * s);
    const __m128i r7 = Load4(p + 5 * s), r8 = Load4(p + 6 * s);
    auto pair = [](__m128i a, __m128i b) { return WidenLo(_mm_unpacklo_epi32(a, b)); };
    const __m128i q0 = pair(r0, r1), q1 = pair(r1, r2), q2 = pair(r2, r3), q3 = pair(r3, r4);
    const __m128i q4 = pair(r4, r5), q5 = pair(r5, r6), q6 = pair(r6, r7), q7 = pair(r7, r8);
    return {Tap6(q0, q1, q2, q3, q4, q5), Tap6(q2, q3, q4, q5, q6, q7)};
}

// Clip1((x + 16) >> 5) of both halves, packed.
inline __m128i HalfSample(const Unit16& t) {
    return _mm_packus_epi16(Round5(t.lo), Round5(t.hi));
}

// What a vertical half sample is averaged with as it is written.
enum class VWith { kNothing,
                   kG,
                   kM };

// The vertical half samples h of the whole block (at src) into out; for W = 16 and 8 the
// widened source rows slide down the block, one new row per output row.
template <int W, VWith kWith, bool kAvgDst>
void VerticalBlock(const uint8_t* src, intptr_t s, int height, uint8_t* out, intptr_t os) {
    auto finish = [&](__m128i v, const uint8_t* at, uint8_t* o) {
        if constexpr (kWith == VWith::kG) v = _mm_avg_epu8(v, LoadUnit<W>(at, s));
        if constexpr (kWith == VWith::kM) v = _mm_avg_epu8(v, LoadUnit<W>(at + s, s));
        if constexpr (kAvgDst) v = _mm_avg_epu8(v, LoadUnit<W>(o, os));
        StoreUnit<W>(o, os, v);
    };
    [[maybe_unused]] auto round = [](__m128i a, __m128i b) {
        return _mm_packus_epi16(Round5(a), Round5(b));
    };
    // Named registers, rotated by assignment (an array would be moved through memory).
#if QB_LUMA_AVX2
    if constexpr (W == 16) {
        // Two output rows a turn: register X(r) holds rows r and r + 1, so that the pairs of
        // X(r) and X(r + 1) interleaved are the row pairs (r, r + 1) of output row r + 2 and
        // (r + 1, r + 2) of output row r + 3. A leading odd row goes through the 128-bit
        // lanes of the same sums.
        if (height & 1) {
            auto pair = [&](intptr_t k) { return _mm_unpacklo_epi8(Load16(src + k * s), Load16(src + (k + 1) * s)); };
            auto pair_hi = [&](intptr_t k) { return _mm_unpackhi_epi8(Load16(src + k * s), Load16(src + (k + 1) * s)); };
            finish(round(Tap6Pairs(pair(-2), pair(0), pair(2)), Tap6Pairs(pair_hi(-2), pair_hi(0), pair_hi(2))), src,
                   out);
            src += s, out += os;
        }
        struct Pairs2 {
            __m256i lo, hi;
        };
        auto pairs = [](__m256i upper, __m256i lower) -> Pairs2 {
            return {_mm256_unpacklo_epi8(upper, lower), _mm256_unpackhi_epi8(upper, lower)};
        };
        // Output rows k and k + 1 from the pairs of X(k - 2), X(k) and X(k + 2); g holds
        // X(k) (rows k, k + 1), m X(k + 1).
        auto rows2 = [&](const Pairs2& ef, const Pairs2& gh, const Pairs2& ij, __m256i g, __m256i m, int k) {
            __m256i v = HalfSamples2(Tap6Pairs2(ef.lo, gh.lo, ij.lo), Tap6Pairs2(ef.hi, gh.hi, ij.hi));
            if constexpr (kWith == VWith::kG) v = _mm256_avg_epu8(v, g);
            if constexpr (kWith == VWith::kM) v = _mm256_avg_epu8(v, m);
            if constexpr (kAvgDst) v = _mm256_avg_epu8(v, LoadRows2(out + k * os, os));
            StoreRows2(out + k * os, os, v);
        };
        Pairs2 pa = pairs(LoadRows2(src - 2 * s, s), LoadRows2(src - s, s));
        __m256i x0 = LoadRows2(src, s), x1 = LoadRows2(src + s, s);
        Pairs2 pb = pairs(x0, x1);
        // A lone turn first, then two turns at a time with the window renamed.
        if (height & 2) {
            const __m256i x2 = LoadRows2(src + 2 * s, s), x3 = LoadRows2(src + 3 * s, s);
            const Pairs2 pc = pairs(x2, x3);
            rows2(pa, pb, pc, x0, x1, 0);
            pa = pb, pb = pc, x0 = x2, x1 = x3;
            src += 2 * s, out += 2 * os;
        }
        for (int n = height >> 2; n > 0; --n, src += 4 * s, out += 4 * os) {
            const __m256i x2 = LoadRows2(src + 2 * s, s), x3 = LoadRows2(src + 3 * s, s);
            const Pairs2 pc = pairs(x2, x3);
            rows2(pa, pb, pc, x0, x1, 0);
            const __m256i x4 = LoadRows2(src + 4 * s, s), x5 = LoadRows2(src + 5 * s, s);
            const Pairs2 pd = pairs(x4, x5);
            rows2(pb, pc, pd, x2, x3, 2);
            pa = pc, pb = pd, x0 = x4, x1 = x5;
        }
        return;
    }
    if constexpr (W == 8) {
        // Four output rows a turn, in the halves of two registers: P(k) holds the row pairs
        // (k, k + 1) and (k + 1, k + 2) interleaved, so that P(k), P(k + 2) and P(k + 4)
        // give output rows k + 2 and k + 3. Packed, the halves hold rows (0, 2) and (1, 3).
        if ((height & 3) == 0) {
            auto store8_high = [](uint8_t* p, __m128i v) {
                _mm_storeh_pd(reinterpret_cast<double*>(p), _mm_castsi128_pd(v));
            };
            __m128i l0 = Load8(src - 2 * s), l1 = Load8(src - s), l2 = Load8(src), l3 = Load8(src + s);
            __m128i l4 = Load8(src + 2 * s);
            __m256i pa = RowPairs8(l0, l1, l2), pb = RowPairs8(l2, l3, l4);
            for (int n = height >> 2; n > 0; --n, src += 4 * s, out += 4 * os) {
                const __m128i l5 = Load8(src + 3 * s), l6 = Load8(src + 4 * s);
                const __m256i pc = RowPairs8(l4, l5, l6);
                const __m128i l7 = Load8(src + 5 * s), l8 = Load8(src + 6 * s);
                const __m256i pd = RowPairs8(l6, l7, l8);
                __m256i v = _mm256_packus_epi16(Round5x2(Tap6Pairs2(pa, pb, pc)), Round5x2(Tap6Pairs2(pb, pc, pd)));
                if constexpr (kWith == VWith::kG)
                    v = _mm256_avg_epu8(v, Halves(_mm_unpacklo_epi64(l2, l4), _mm_unpacklo_epi64(l3, l5)));
                if constexpr (kWith == VWith::kM)
                    v = _mm256_avg_epu8(v, Halves(_mm_unpacklo_epi64(l3, l5), _mm_unpacklo_epi64(l4, l6)));
                const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
                Store8(out, lo);
                Store8(out + os, hi);
                store8_high(out + 2 * os, lo);
                store8_high(out + 3 * os, hi);
                pa = pc, pb = pd, l2 = l6, l3 = l7, l4 = l8;
            }
            return;
        }
    }
#endif
#if QB_LUMA_MADD
    // Pairs of consecutive rows interleaved: output row y takes the pairs of rows
    // (y - 2, y - 1), (y, y + 1) and (y + 2, y + 3).
    if constexpr (W == 16) {
        // Four rows a turn, the window renamed rather than moved: rotated by assignment
        // one row at a time, the compiler spends a move per pair a row.
        struct Pairs {
            __m128i lo, hi;
        };
        auto pairs = [](__m128i upper, __m128i lower) -> Pairs {
            return {_mm_unpacklo_epi8(upper, lower), _mm_unpackhi_epi8(upper, lower)};
        };
        auto row = [&](const Pairs& ef, const Pairs& gh, const Pairs& ij, int k) {
            finish(round(Tap6Pairs(ef.lo, gh.lo, ij.lo), Tap6Pairs(ef.hi, gh.hi, ij.hi)), src + k * s,
                   out + k * os);
        };
        const __m128i a = Load16(src - 2 * s), b = Load16(src - s), c = Load16(src);
        const __m128i d = Load16(src + s);
        __m128i last = Load16(src + 2 * s);
        Pairs p0 = pairs(a, b), p1 = pairs(b, c), p2 = pairs(c, d), p3 = pairs(d, last);
        // Rows past a multiple of four first, so that no pointer is rebuilt after the turns.
        for (int n = height & 3; n > 0; --n, src += s, out += os) {
            const __m128i r = Load16(src + 3 * s);
            const Pairs p4 = pairs(last, r);
            row(p0, p2, p4, 0);
            p0 = p1, p1 = p2, p2 = p3, p3 = p4;
            last = r;
        }
        for (int n = height >> 2; n > 0; --n, src += 4 * s, out += 4 * os) {
            const __m128i r3 = Load16(src + 3 * s);
            const Pairs p4 = pairs(last, r3);
            row(p0, p2, p4, 0);
            const __m128i r4 = Load16(src + 4 * s);
            const Pairs p5 = pairs(r3, r4);
            row(p1, p3, p5, 1);
            const __m128i r5 = Load16(src + 5 * s);
            const Pairs p6 = pairs(r4, r5);
            row(p2, p4, p6, 2);
            last = Load16(src + 6 * s);
            const Pairs p7 = pairs(r5, last);
            row(p3, p5, p7, 3);
            p0 = p4, p1 = p5, p2 = p6, p3 = p7;
        }
        return;
    } else if constexpr (W == 8) {
        const __m128i a = Load8(src - 2 * s), b = Load8(src - s), c = Load8(src);
        const __m128i d = Load8(src + s);
        __m128i last = Load8(src + 2 * s);
        __m128i q0 = _mm_unpacklo_epi8(a, b), q1 = _mm_unpacklo_epi8(b, c);
        __m128i q2 = _mm_unpacklo_epi8(c, d), q3 = _mm_unpacklo_epi8(d, last);
        for (int y = 0; y < height; y += 2, src += 2 * s, out += 2 * os) {
            const __m128i r5 = Load8(src + 3 * s), r6 = Load8(src + 4 * s);
            const __m128i q4 = _mm_unpacklo_epi8(last, r5), q5 = _mm_unpacklo_epi8(r5, r6);
            finish(round(Tap6Pairs(q0, q2, q4), Tap6Pairs(q1, q3, q5)), src, out);
            q0 = q2, q1 = q3, q2 = q4, q3 = q5;
            last = r6;
        }
        return;
    }
#endif
    if constexpr (W == 16) {
        __m128i l0, l1 = WidenLo(Load16(src - 2 * s)), l2 = WidenLo(Load16(src - s));
        __m128i l3 = WidenLo(Load16(src)), l4 = WidenLo(Load16(src + s)),
                l5 = WidenLo(Load16(src + 2 * s));
        __m128i h0, h1 = WidenHi(Load16(src - 2 * s)), h2 = WidenHi(Load16(src - s));
        __m128i h3 = WidenHi(Load16(src)), h4 = WidenHi(Load16(src + s)),
                h5 = WidenHi(Load16(src + 2 * s));
        for (int y = 0; y < height; ++y, src += s, out += os) {
            const __m128i row = Load16(src + 3 * s);
            l0 = l1, l1 = l2, l2 = l3, l3 = l4, l4 = l5, l5 = WidenLo(row);
            h0 = h1, h1 = h2, h2 = h3, h3 = h4, h4 = h5, h5 = WidenHi(row);
            finish(round(Tap6(l0, l1, l2, l3, l4, l5), Tap6(h0, h1, h2, h3, h4, h5)), src, out);
        }
    } else if constexpr (W == 8) {
        __m128i r0, r1, r2 = WidenLo(Load8(src - 2 * s)), r3 = WidenLo(Load8(src - s));
        __m128i r4 = WidenLo(Load8(src)), r5 = WidenLo(Load8(src + s)),
                r6 = WidenLo(Load8(src + 2 * s));
        for (int y = 0; y < height; y += 2, src += 2 * s, out += 2 * os) {
            r0 = r2, r1 = r3, r2 = r4, r3 = r5, r4 = r6;
            r5 = WidenLo(Load8(src + 3 * s));
            r6 = WidenLo(Load8(src + 4 * s));
            finish(round(Tap6(r0, r1, r2, r3, r4, r5), Tap6(r1, r2, r3, r4, r5, r6)), src, out);
        }
    } else {
        for (int y = 0; y < height; y += 4, src += 4 * s, out += 4 * os)
            finish(HalfSample(VTaps4Unit(src, s)), src, out);
    }
}

// Centre sums of the rows -2 .. height + 2 around the block, row r at t + W * (r + 2).
// For W = 4 the rows go in pairs, the last one paired with itself (one spare row).
template <int W>
void CentreFirstPass(const uint8_t* src, intptr_t s, int height, int16_t* t) {
    const uint8_t* p = src - 2 * s;
    const int rows = height + 5;
    if constexpr (W == 16) {
#if QB_LUMA_AVX2
        for (int r = 0; r < rows; ++r, p += s, t += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t), HTaps16Row(p));
        return;
#endif
        for (int r = 0; r < rows; ++r, p += s, t += 16) {
            const Unit16 u = HTaps16(p);
            _mm_store_si128(reinterpret_cast<__m128i*>(t), u.lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(t + 8), u.hi);
        }
    } else if constexpr (W == 8) {
        for (int r = 0; r < rows; ++r, p += s, t += 8)
            _mm_store_si128(reinterpret_cast<__m128i*>(t), HTaps8(p));
    } else {
        int r = 0;
        for (; r + 1 < rows; r += 2, p += 2 * s, t += 8)
            _mm_store_si128(reinterpret_cast<__m128i*>(t), HTaps4Pair(p, p + s));
        if (r < rows) _mm_store_si128(reinterpret_cast<__m128i*>(t), HTaps4Pair(p, p));
    }
}

// j of eight lanes from the first-pass sums T0..T5 at t, t + W, ..., t + 5W (4-wide
// blocks: rows in pairs, every other one 8 bytes off the 16-byte grid).
template <int W>
inline __m128i CentreLanes(const int16_t* t) {
    auto at = [t](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + W * k)); };
    const __m128i s1 = _mm_add_epi16(at(0), at(5));
    const __m128i s2 = _mm_add_epi16(at(1), at(4));
    const __m128i s3 = _mm_add_epi16(at(2), at(3));
    // floor(j1 / 16) with j1 = s1 - 5 s2 + 20 s3: floor((floor((s1 - s2) / 4) - (s2 - s3)) / 4)
    // + s3. The inner difference may leave 16 bits; the halving average takes it exactly.
    const __m128i q = _mm_srai_epi16(_mm_sub_epi16(s1, s2), 2);
    __m128i v = _mm_srai_epi16(HalfDifference16(q, _mm_sub_epi16(s2, s3)), 1);
    v = _mm_add_epi16(v, s3);
    return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
}

#if QB_LUMA_AVX2
inline __m256i HalfDifference16x2(__m256i a, __m256i b) {
    const __m256i sign = _mm256_set1_epi16(int16_t(0x8000));
    const __m256i ua = _mm256_xor_si256(a, sign);
    const __m256i ub = _mm256_xor_si256(b, _mm256_set1_epi16(0x7FFF));
    return _mm256_xor_si256(_mm256_avg_epu16(ua, ub), sign);
}

// CentreLanes of a whole 16-wide row: j of its 16 outputs in raster order.
inline __m256i CentreRow16(const int16_t* t) {
    auto at = [t](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 16 * k)); };
    const __m256i s1 = _mm256_add_epi16(at(0), at(5));
    const __m256i s2 = _mm256_add_epi16(at(1), at(4));
    const __m256i s3 = _mm256_add_epi16(at(2), at(3));
    const __m256i q = _mm256_srai_epi16(_mm256_sub_epi16(s1, s2), 2);
    __m256i v = _mm256_srai_epi16(HalfDifference16x2(q, _mm256_sub_epi16(s2, s3)), 1);
    v = _mm256_add_epi16(v, s3);
    return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(32)), 6);
}

// Two rows of 16-bit outputs in raster order packed to bytes: the pack interleaves the
// rows' halves (row 0 lo, row 1 lo | row 0 hi, row 1 hi), RasterOrder puts them back.
inline __m256i PackRows2(__m256i row0, __m256i row1) { return _mm256_packus_epi16(row0, row1); }
inline __m256i RasterOrder(__m256i packed) { return _mm256_permute4x64_epi64(packed, 0xD8); }

// CentreRowHalf of two rows: Round5 of the first-pass row at offset 2 or 3, packed.
inline __m256i CentreRowHalf2(const int16_t* t, int row_offset) {
    auto at = [t](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 16 * k)); };
    return PackRows2(Round5x2(at(row_offset)), Round5x2(at(row_offset + 1)));
}
#endif

// First-pass sums of the G row (offset 2) or the row below (offset 3) as half samples.
template <int W>
inline __m128i CentreRowHalf(const int16_t* t, int row_offset) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + W * row_offset));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + W * row_offset + 8));
    return _mm_packus_epi16(Round5(lo), Round5(hi));
}

constexpr bool IsCentre(int pos) {
    return pos == 6 || pos == 9 || pos == 10 || pos == 11 || pos == 14;
}
// Positions that average a vertical half sample (at G or one column right) with a
// horizontal one or with j: the vertical half goes through a block buffer first.
constexpr bool UsesVerticalBuffer(int pos) {
    return pos == 5 || pos == 7 || pos == 13 || pos == 15 || pos == 9 || pos == 11;
}

// The positions that differ from another only by where a second sample comes from (one
// column right, one row below) share one body: c of b, g/p/r of e, q of f, k of i. Their
// code is then cached once.
constexpr int Canonical(int pos) {
    if (pos == 3) return 1;
    if (pos == 7 || pos == 13 || pos == 15) return 5;
    if (pos == 14) return 6;
    if (pos == 11) return 9;
    return pos;
}
constexpr bool Shared(int canon) { return canon == 1 || canon == 5 || canon == 6 || canon == 9; }

// The positions of one body (kPos the canonical one) over the whole block; kAvg averages
// into dst. right: the sample one column right of G takes G's part (c, g, r, k); below:
// the row below (p, r: the horizontal half; q: s).
template <int W, int kPos, bool kAvg>
struct Shape {
    [[gnu::always_inline]] static void Body(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                                            int src_stride, int right, int below) {
        constexpr int kUnitRows = 16 / W;
        const intptr_t s = src_stride, ds = dst_stride;
        if constexpr (kPos == 0 && W == 16) {
            Copy16<kAvg>(dst, src, height, ds, s);
            return;
        }
        if constexpr (kPos == 4 || kPos == 8 || kPos == 12) {
            constexpr VWith kWith = kPos == 4 ? VWith::kG : kPos == 12 ? VWith::kM
                                                                       : VWith::kNothing;
            VerticalBlock<W, kWith, kAvg>(src, s, height, dst, ds);
            return;
        }
        alignas(16) int16_t centre[(16 + 6) * W];
        alignas(16) uint8_t vert[16 * W];
        if constexpr (IsCentre(kPos)) CentreFirstPass<W>(src, s, height, centre);
        if constexpr (UsesVerticalBuffer(kPos)) VerticalBlock<W, VWith::kNothing, false>(src + right, s, height, vert, W);
        const Offsets o{right, below ? s : 0, 2 + below};
        const uint8_t* vrow = vert;
        int y = 0;
#if QB_LUMA_AVX2
        if constexpr (W == 16) {
            // A leading odd row as a 128-bit unit, then two rows a turn.
            if (height & 1) {
                StoreUnit<W>(dst, ds, Unit(src, s, dst, ds, centre, vrow, o));
                y = 1, src += s, dst += ds, vrow += 16;
            }
            for (; y < height; y += 2, src += 2 * s, dst += 2 * ds, vrow += 32)
                StoreRows2(dst, ds, Rows2(src, s, dst, ds, centre + 16 * y, vrow, o));
            return;
        }
#endif
        for (; y < height; y += kUnitRows, src += kUnitRows * s, dst += kUnitRows * ds, vrow += 16)
            StoreUnit<W>(dst, ds, Unit(src, s, dst, ds, centre + W * y, vrow, o));
    }

    [[gnu::noinline]] static void Run(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                                      int right, int below) {
        Body(dst, src, height, dst_stride, src_stride, right, below);
    }

    // Where the second samples come from: the column offset of b's average (c), the source
    // offset of the horizontal half (p, r) and the first-pass row of the half averaged
    // with j (f, q).
    struct Offsets {
        int right;
        intptr_t hoff;
        int centre_row;
    };

    // The unit at src: t addresses its first-pass centre sums, vrow its vertical halves.
    static __m128i Unit(const uint8_t* src, intptr_t s, const uint8_t* dst, intptr_t ds, const int16_t* t,
                        const uint8_t* vrow, const Offsets& o) {
        __m128i v;
        if constexpr (kPos == 0) {
            v = LoadUnit<W>(src, s);
        } else if constexpr (kPos == 1 || kPos == 2) {
            v = HalfSample(HTapsUnit<W>(src, s));
            if constexpr (kPos == 1) v = _mm_avg_epu8(v, LoadUnit<W>(src + o.right, s));
        } else if constexpr (kPos == 5) {
            // e, g, p, r: the vertical half at G or one column right, averaged with the
            // horizontal half at G or one row below.
            v = _mm_avg_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(vrow)),
                             HalfSample(HTapsUnit<W>(src + o.hoff, s)));
        } else {
            const __m128i j = _mm_packus_epi16(CentreLanes<W>(t), CentreLanes<W>(t + 8));
            if constexpr (kPos == 10)
                v = j;
            else if constexpr (kPos == 6)
                v = _mm_avg_epu8(j, CentreRowHalf<W>(t, o.centre_row));  // f: b, q: s
            else
                v = _mm_avg_epu8(j, _mm_load_si128(reinterpret_cast<const __m128i*>(vrow)));  // i, k
        }
        if constexpr (kAvg) v = _mm_avg_epu8(v, LoadUnit<W>(dst, ds));
        return v;
    }

#if QB_LUMA_AVX2
    // Unit's samples of the 16-wide rows at src and src + s, the first in the low half.
    static __m256i Rows2(const uint8_t* src, intptr_t s, const uint8_t* dst, intptr_t ds, const int16_t* t,
                         const uint8_t* vrow, const Offsets& o) {
        auto vert2 = [vrow] { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vrow)); };
        __m256i v;
        if constexpr (kPos == 1 || kPos == 2) {
            v = HalfSamples16x2(src, s);
            if constexpr (kPos == 1) v = _mm256_avg_epu8(v, LoadRows2(src + o.right, s));
        } else if constexpr (kPos == 5) {
            v = _mm256_avg_epu8(vert2(), HalfSamples16x2(src + o.hoff, s));
        } else {
            const __m256i j = PackRows2(CentreRow16(t), CentreRow16(t + 16));
            if constexpr (kPos == 10)
                v = RasterOrder(j);
            else if constexpr (kPos == 6)
                v = RasterOrder(_mm256_avg_epu8(j, CentreRowHalf2(t, o.centre_row)));  // f: b, q: s
            else
                v = _mm256_avg_epu8(RasterOrder(j), vert2());  // i, k
        }
        if constexpr (kAvg) v = _mm256_avg_epu8(v, LoadRows2(dst, ds));
        return v;
    }
#endif
};

// One position (xFrac + 4 * yFrac) over the whole block: its body, shared with the
// positions of the same shape.
template <int W, int kPos, bool kAvg>
struct Position {
    static void Run(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
        constexpr int kCanon = Canonical(kPos);
        constexpr int kRight = (kPos & 3) == 3, kBelow = (kPos >> 2) == 3;
        if constexpr (Shared(kCanon))
            Shape<W, kCanon, kAvg>::Run(dst, src, height, dst_stride, src_stride, kRight, kBelow);
        else
            Shape<W, kCanon, kAvg>::Body(dst, src, height, dst_stride, src_stride, 0, 0);
    }
};

template <int W, bool kAvg>
constexpr LumaPositions kPositions = PositionTable<Position, W, kAvg>(std::make_integer_sequence<int, 16>());

}  // namespace

const LumaPositions QB_LUMA_NAME(LumaPositions16)[2] = {kPositions<16, false>, kPositions<16, true>};

void QB_LUMA_NAME(LumaInterp16)(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                                int xFrac, int yFrac, int average) {
    RunPosition(QB_LUMA_NAME(LumaPositions16)[average != 0], dst, src, height, dst_stride, src_stride, xFrac,
                yFrac);
}

void QB_LUMA_NAME(LumaInterp8)(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                               int xFrac, int yFrac) {
    RunPosition(kPositions<8, false>, dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}

#if !QB_LUMA_MADD
void LumaInterp4(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                 int xFrac, int yFrac) {
    RunPosition(kPositions<4, false>, dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}
#endif
