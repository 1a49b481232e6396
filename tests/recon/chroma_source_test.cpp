// Position split, clamp and row choice of the chroma interpolation, alone and together
// with the chroma kernels over padded frame and field planes.
#include "recon/chroma_source.h"

#include <algorithm>
#include <vector>

#include "kernel_check.h"
#include "kernel_models.h"

namespace {

constexpr int kWidth = 16, kHeight = 16;  // chroma samples of the frame
constexpr int kPadX = 16, kPadY = 24;     // margins of a frame chroma plane
constexpr int kStride = kWidth + 2 * kPadX;

// A padded plane with its row table: row k at rows()[k], k from -kPadY.
struct Plane {
    int rows_count;
    std::vector<uint8_t> samples;
    std::vector<uint8_t*> table;
    explicit Plane(int rows) : rows_count(rows), samples(static_cast<size_t>(rows + 2 * kPadY) * kStride), table(rows + 2 * kPadY) {
        for (int k = 0; k < rows + 2 * kPadY; ++k) table[k] = samples.data() + k * kStride + kPadX;
    }
    uint8_t* const* rows() const { return table.data() + kPadY; }
    uint8_t* row(int k) { return table[kPadY + k]; }
    // Margins replicate the nearest picture sample.
    void Pad() {
        for (int y = 0; y < rows_count; ++y)
            for (int x = -kPadX; x < kWidth + kPadX; ++x) row(y)[x] = row(y)[std::clamp(x, 0, kWidth - 1)];
        for (int y = -kPadY; y < 0; ++y) std::copy(row(0) - kPadX, row(0) + kWidth + kPadX, row(y) - kPadX);
        for (int y = rows_count; y < rows_count + kPadY; ++y)
            std::copy(row(rows_count - 1) - kPadX, row(rows_count - 1) + kWidth + kPadX, row(y) - kPadX);
    }
};

// A frame's Cb and Cr planes, the row tables of its two fields (field row i at frame
// row 2i + parity) and each field's edge planes at the frame stride.
struct Reference {
    Plane cb{kHeight}, cr{kHeight};
    Plane edge[2][2] = {{Plane(8), Plane(8)}, {Plane(8), Plane(8)}};  // [parity][plane]
    std::vector<uint8_t*> field_rows[2][2];
    explicit Reference(std::mt19937& rng) {
        for (Plane* p : {&cb, &cr}) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) p->row(y)[x] = static_cast<uint8_t>(rng());
            p->Pad();
        }
        const int fh = kHeight / 2;
        for (int parity = 0; parity < 2; ++parity)
            for (int c = 0; c < 2; ++c) {
                Plane& frame = c ? cr : cb;
                auto& rows = field_rows[parity][c];
                rows.resize(fh + 2 * 12);
                for (int i = -12; i < fh + 12; ++i) rows[i + 12] = frame.row(2 * i + parity);
                // Bottom field: rows 0..7 its first rows, -8..-1 copies of its row 0. Top field:
                // indexed from its bottom edge, -8..-1 its last rows, 0..7 copies of the last.
                Plane& e = edge[parity][c];
                for (int k = -8; k < 8; ++k) {
                    const int field_row = parity ? std::max(k, 0) : std::min(fh + k, fh - 1);
                    std::copy(frame.row(2 * field_row + parity) - kPadX,
                              frame.row(2 * field_row + parity) + kWidth + kPadX, e.row(k) - kPadX);
                }
            }
    }
    ChromaRefRows Frame() const { return {0, cb.rows(), cr.rows(), nullptr, nullptr}; }
    ChromaRefRows Field(int parity) const {
        return {static_cast<uint32_t>(1 + parity), field_rows[parity][0].data() + 12,
                field_rows[parity][1].data() + 12, edge[parity][0].rows(), edge[parity][1].rows()};
    }
    // The picture sample with its coordinates clipped to the frame or one field.
    int Sample(int plane, int structure, int x, int y) const {
        const Plane& p = plane ? cr : cb;
        x = std::clamp(x, 0, kWidth - 1);
        if (structure == 0) return p.rows()[std::clamp(y, 0, kHeight - 1)][x];
        return p.rows()[2 * std::clamp(y, 0, kHeight / 2 - 1) + structure - 1][x];
    }
};

TEST(ChromaSource, GeometryOfFrameAndFieldMacroblocks) {
    struct Case {
        bool field_mb, mbaff;
        int stride, y_max;
    };
    // clang-format off
  const Case cases[] = {{false, false, 48, 15}, {false, true, 48, 15}, {true, true, 96, 7},
                        {true, false, 96, 15}};
    // clang-format on
    for (const Case& c : cases) {
        const ChromaReadGeometry g = ChromaGeometry(48, 16, 16, c.field_mb, c.mbaff);
        EXPECT_EQ(g.stride, c.stride);
        EXPECT_EQ(g.x_max, 15);
        EXPECT_EQ(g.y_max, c.y_max);
    }
}

TEST(ChromaSource, SplitClampAndRowChoice) {
    std::mt19937 rng(71);
    const Reference ref(rng);
    const ChromaReadGeometry frame_g = ChromaGeometry(kStride, kWidth, kHeight, false, false);
    const ChromaReadGeometry field_g = ChromaGeometry(kStride, kWidth, kHeight / 2, true, false);
    struct Case {
        const char* what;
        int structure, x8, y8, rows;
        int x, y, xFrac, yFrac;
        bool edge_plane;
        int edge_row;
    };
    const Case cases[] = {
        {"x8 -1 splits towards minus infinity", 0, -1, 0, 4, -1, 0, 7, 0, false, 0},
        {"far left clamps to -8, fraction kept", 0, -100 * 8 + 3, 5, 4, -8, 0, 3, 5, false, 0},
        {"far right clamps to the last column", 0, 8 * 40 + 2, 8 * 3, 4, 15, 3, 2, 0, false, 0},
        {"far below clamps to the last row", 0, 0, 8 * 100 + 1, 4, 0, 15, 0, 1, false, 0},
        {"far above clamps to -8", 0, 0, -8 * 100, 4, 0, -8, 0, 0, false, 0},
        {"bottom field above its first row", 2, 0, -3 * 8, 4, 0, -3, 0, 0, true, -3},
        {"bottom field below its last row", 2, 0, 6 * 8, 4, 0, 6, 0, 0, false, 0},
        {"top field reaching its last row", 1, 8, 4 * 8 + 7, 4, 1, 4, 0, 7, true, -4},
        {"top field above its first row", 1, 0, -2 * 8, 2, 0, -2, 0, 0, false, 0},
        {"top field inside", 1, 0, 3 * 8, 4, 0, 3, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        const ChromaRefRows rows = c.structure ? ref.Field(c.structure - 1) : ref.Frame();
        const ChromaReadGeometry& g = c.structure ? field_g : frame_g;
        const ChromaSource s = SelectChromaSource(rows, c.x8, c.y8, g, c.rows);
        EXPECT_EQ(s.xFrac, c.xFrac) << c.what;
        EXPECT_EQ(s.yFrac, c.yFrac) << c.what;
        if (c.edge_plane) {
            EXPECT_EQ(s.cb, rows.edge_cb_rows[c.edge_row] + c.x) << c.what;
            EXPECT_EQ(s.cr, rows.edge_cr_rows[c.edge_row] + c.x) << c.what;
            EXPECT_EQ(s.stride, g.stride / 2) << c.what;
        } else {
            EXPECT_EQ(s.cb, rows.cb_rows[c.y] + c.x) << c.what;
            EXPECT_EQ(s.cr, rows.cr_rows[c.y] + c.x) << c.what;
            EXPECT_EQ(s.stride, g.stride) << c.what;
        }
    }
}

QB_KERNEL_SUITE(ChromaSourceCheck);

// Reads through the clamp and the row choice give the samples of the clause's
// per-sample clipping of the reference coordinates, for frames and both fields.
TEST_P(ChromaSourceCheck, ClampedReadsEqualClippedCoordinates) {
    std::mt19937 rng(72);
    const Reference ref(rng);
    struct Width {
        int w;
        std::vector<int> rows;
    };
    const Width widths[] = {{8, {8, 4}}, {4, {8, 4, 2}}, {2, {4, 2}}};
    for (int structure = 0; structure < 3; ++structure) {
        const ChromaRefRows rows = structure ? ref.Field(structure - 1) : ref.Frame();
        const int height = structure ? kHeight / 2 : kHeight;
        const ChromaReadGeometry g = ChromaGeometry(kStride, kWidth, height, structure != 0, false);
        for (int n = 0; n < 3000; ++n) {
            const Width& wd = widths[n % 3];
            const int r = wd.rows[rng() % wd.rows.size()];
            const int x8 = static_cast<int>(rng() % (8 * (kWidth + 40))) - 8 * 20;
            const int y8 = static_cast<int>(rng() % (8 * (height + 40))) - 8 * 20;
            // Frames go through the frame form, which inter prediction takes for them.
            const ChromaSource s = structure ? SelectChromaSource(rows, x8, y8, g, r)
                                             : SelectFrameChromaSource(rows.cb_rows[0], rows.cr_rows[0], kStride, x8, y8, g);
            uint8_t cb[8 * 8], cr[8 * 8];
            if (wd.w == 8) T().ChromaInterp8(s.cb, s.cr, s.stride, s.xFrac, s.yFrac, cb, cr, 8, r, 0);
            else (wd.w == 4 ? T().ChromaInterp4 : T().ChromaInterp2)(s.cb, s.cr, s.stride, s.xFrac, s.yFrac, cb, cr, 8, r);
            for (int plane = 0; plane < 2; ++plane) {
                const model::SampleAt at = [&](int x, int y) {
                    return ref.Sample(plane, structure, (x8 >> 3) + x, (y8 >> 3) + y);
                };
                for (int y = 0; y < r; ++y)
                    for (int x = 0; x < wd.w; ++x)
                        ASSERT_EQ((plane ? cr : cb)[8 * y + x], model::ChromaSample(at, x, y, x8 & 7, y8 & 7))
                            << "structure " << structure << " width " << wd.w << " x8 " << x8 << " y8 " << y8;
            }
        }
    }
}

}  // namespace
