// Constant tables of the parameter-set and scaling-matrix layer, transcribed from H.264.
// Block tables are indexed by column-major position (4x + y, 8x + y); scans map a scan
// index to such a position.
#pragma once

#include <array>
#include <cstdint>

namespace scaling_tables_detail {

// Frame zig-zag scans in raster order (index 4y + x / 8y + x), clause 8.5.6, Table 8-13.
inline constexpr uint8_t kZigzag4x4Raster[16] = {0, 1, 4, 8, 5, 2, 3, 6,
                                                 9, 12, 13, 10, 7, 11, 14, 15};
inline constexpr uint8_t kZigzag8x8Raster[64] = {
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Table 7-3: Default_4x4_Intra and Default_4x4_Inter by zig-zag index idx.
inline constexpr uint8_t kDefault4x4IntraByIdx[16] = {6, 13, 13, 20, 20, 20, 28, 28,
                                                      28, 28, 32, 32, 32, 37, 37, 42};
inline constexpr uint8_t kDefault4x4InterByIdx[16] = {10, 14, 14, 20, 20, 20, 24, 24,
                                                      24, 24, 27, 27, 27, 30, 30, 34};

// Table 7-4: Default_8x8_Intra and Default_8x8_Inter by zig-zag index idx.
inline constexpr uint8_t kDefault8x8IntraByIdx[64] = {
    6, 10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
    23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
    27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
    31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
inline constexpr uint8_t kDefault8x8InterByIdx[64] = {
    9, 13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
    21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
    24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
    27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Clause 8.5.9, v for the 4x4 transform: {both coordinates even, both odd, other}.
// clang-format off
inline constexpr uint8_t kV4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                        {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Clause 8.5.9, v for the 8x8 transform, by its six classes of positions.
inline constexpr uint8_t kV8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                        {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                        {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// clang-format on

template <int N>
constexpr std::array<uint8_t, N * N> ScanToColumnMajor(const uint8_t (&raster)[N * N]) {
    std::array<uint8_t, N * N> out{};
    for (int i = 0; i < N * N; ++i) out[i] = uint8_t(N * (raster[i] % N) + raster[i] / N);
    return out;
}

template <int N>
constexpr std::array<uint8_t, N * N> ByPosition(const uint8_t (&by_idx)[N * N]) {
    std::array<uint8_t, N * N> scan{};
    if constexpr (N == 4)
        scan = ScanToColumnMajor<4>(kZigzag4x4Raster);
    else
        scan = ScanToColumnMajor<8>(kZigzag8x8Raster);
    std::array<uint8_t, N * N> out{};
    for (int i = 0; i < N * N; ++i) out[scan[i]] = by_idx[i];
    return out;
}

template <int N>
constexpr std::array<uint8_t, N * N> Filled(uint8_t v) {
    std::array<uint8_t, N * N> out{};
    for (auto& e : out) e = v;
    return out;
}

constexpr std::array<std::array<uint8_t, 16>, 6> NormAdjust4x4() {
    std::array<std::array<uint8_t, 16>, 6> out{};
    for (int m = 0; m < 6; ++m)
        for (int pos = 0; pos < 16; ++pos) {
            int x = pos / 4, y = pos % 4;
            int c = (x % 2 == 0 && y % 2 == 0) ? 0 : (x % 2 == 1 && y % 2 == 1) ? 1
                                                                                : 2;
            out[m][pos] = kV4x4[m][c];
        }
    return out;
}

constexpr std::array<std::array<uint8_t, 64>, 6> NormAdjust8x8() {
    std::array<std::array<uint8_t, 64>, 6> out{};
    for (int m = 0; m < 6; ++m)
        for (int pos = 0; pos < 64; ++pos) {
            int i = pos / 8, j = pos % 8;  // the classes are symmetric in i and j
            int c;
            if (i % 4 == 0 && j % 4 == 0) c = 0;
            else if (i % 2 == 1 && j % 2 == 1) c = 1;
            else if (i % 4 == 2 && j % 4 == 2) c = 2;
            else if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) c = 3;
            else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) c = 4;
            else c = 5;
            out[m][pos] = kV8x8[m][c];
        }
    return out;
}

}  // namespace scaling_tables_detail

// Frame zig-zag scans as column-major positions.
inline constexpr auto kZigzag4x4ColumnMajor =
    scaling_tables_detail::ScanToColumnMajor<4>(scaling_tables_detail::kZigzag4x4Raster);
inline constexpr auto kZigzag8x8ColumnMajor =
    scaling_tables_detail::ScanToColumnMajor<8>(scaling_tables_detail::kZigzag8x8Raster);

// Default scaling lists by position (symmetric, so raster and column-major agree).
inline constexpr auto Default_4x4_Intra =
    scaling_tables_detail::ByPosition<4>(scaling_tables_detail::kDefault4x4IntraByIdx);
inline constexpr auto Default_4x4_Inter =
    scaling_tables_detail::ByPosition<4>(scaling_tables_detail::kDefault4x4InterByIdx);
inline constexpr auto Default_8x8_Intra =
    scaling_tables_detail::ByPosition<8>(scaling_tables_detail::kDefault8x8IntraByIdx);
inline constexpr auto Default_8x8_Inter =
    scaling_tables_detail::ByPosition<8>(scaling_tables_detail::kDefault8x8InterByIdx);
inline constexpr auto Flat_4x4_16 = scaling_tables_detail::Filled<4>(16);
inline constexpr auto Flat_8x8_16 = scaling_tables_detail::Filled<8>(16);

// normAdjust4x4(m, pos) and normAdjust8x8(m, pos), m = qP % 6.
inline constexpr auto kNormAdjust4x4 = scaling_tables_detail::NormAdjust4x4();
inline constexpr auto kNormAdjust8x8 = scaling_tables_detail::NormAdjust8x8();
