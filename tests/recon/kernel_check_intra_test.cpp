// Intra predictors (slots 19 to 47 and Intra16x16_Predict) against clause 8.3.
#include <cstring>
#include <vector>

#include "kernel_check.h"
#include "kernel_models.h"

namespace {

// Compares the intra prediction kernels with a reference model, sample by sample. The luma sweeps
// fill neighbour buffers by pattern, put availability into four masks (top-left, top, top-right,
// left), take the expected block from the model and run the kernel into a guarded destination, so
// that wrong samples and stray writes both show. Combinations that lack a neighbour the mode needs
// are skipped. The chroma sweep selects a routine by DC code instead of passing masks. A last test
// pins values worked out by hand, without the model. The random generators have fixed seeds, so a
// failure repeats.
QB_KERNEL_SUITE(IntraCheck);

constexpr int kNeedTop = 1, kNeedLeft = 2, kNeedTopLeft = 4;

// Neighbours a mode needs (the same for Intra_4x4 and Intra_8x8).
int NxNNeeds(int mode) {
    // DC (mode 2) takes the default: it can average whichever side is present, or give 128 with
    // neither. Modes 3 and 7 also use samples above and to the right, but missing ones are
    // replaced by the last sample of the top row, so the top row alone is required.
    switch (mode) {
    case 0:
    case 3:
    case 7: return kNeedTop;
    case 1:
    case 8: return kNeedLeft;
    case 4:
    case 5:
    case 6: return kNeedTop | kNeedLeft | kNeedTopLeft;
    default: return 0;
    }
}

// The neighbour buffers of one block: a top row (with the sample before it) and a left
// column at left_stride (with the sample above it), both filled by pattern.
struct Neighbourhood {
    std::vector<uint8_t> top_buf, left_buf;
    // Declared after left_buf, so it is initialised later. The constructor can still size left_buf
    // by the stride because its parameter of the same name hides this member there.
    int left_stride;
    const uint8_t* top() const { return top_buf.data() + 16; }
    // Starting two strides in leaves room for the corner at left()[-left_stride]. With stride 40
    // the corner is at index 40, the column starts at 80 and its sixteenth sample is at 680,
    // inside the 992 bytes allocated.
    const uint8_t* left() const { return left_buf.data() + 2 * left_stride; }

    Neighbourhood(int left_stride, Pattern p, std::mt19937& rng)
        : top_buf(64), left_buf(static_cast<size_t>(left_stride) * 24 + 32), left_stride(left_stride) {
        for (size_t i = 0; i < top_buf.size(); ++i) top_buf[i] = PatternSample(p, static_cast<int>(i), 0, rng);
        // The whole buffer is filled, including the bytes between column samples, so under a
        // varying pattern a kernel that steps by the wrong stride reads different values.
        for (size_t i = 0; i < left_buf.size(); ++i) left_buf[i] = PatternSample(p, 0, static_cast<int>(i), rng);
    }

    // Copies what a kernel would read for an n x n block into the model's form. The top row takes
    // 2n samples so that it includes the top-right ones, capped at 16: 8 for n = 4, and 16 for
    // both n = 8 and n = 16. Availability flags stay false until the caller sets them.
    model::IntraNeighbours Model(int n, int corner_from_top) const {
        model::IntraNeighbours m{};
        for (int x = 0; x < 2 * n && x < 16; ++x) m.top[x] = top()[x];
        for (int y = 0; y < n; ++y) m.left[y] = left()[y * left_stride];
        // The two candidate corners lie in separate buffers and can differ, so a kernel that takes
        // the corner from the wrong one is caught.
        m.corner = corner_from_top ? top()[-1] : left()[-left_stride];
        return m;
    }
};

uint32_t U32(std::mt19937& rng) { return static_cast<uint32_t>(rng()); }

void SetBit(uint32_t& mask, int k, bool on) {
    // Block 0 is the top bit of the low 16: k = 0 gives 0x8000 and k = 5 gives 0x0400. Bits above
    // the low 16 are never touched here.
    const uint32_t bit = 0x8000u >> k;
    mask = on ? (mask | bit) : (mask & ~bit);
}

// Every mode, block index, availability combination, pattern and left stride.
template <int N>
void CheckNxN(IntraNxNPredFn* const* fns, std::mt19937& rng) {
    const int blocks = N == 4 ? 16 : 4;
    for (int mode = 0; mode < 9; ++mode)
        for (int b = 0; b < blocks; ++b)
            for (int combo = 0; combo < 16; ++combo) {
                const bool tl = combo & 1, t = combo & 2, tr = combo & 4, l = combo & 8;
                const int needs = NxNNeeds(mode);
                // A mode without a neighbour it needs has no expected block to compare with.
                // Missing top-right samples never cause a skip, since they are substituted.
                if (((needs & kNeedTop) && !t) || ((needs & kNeedLeft) && !l) ||
                    ((needs & kNeedTopLeft) && !tl))
                    continue;
                // An 8x8 block goes by the index of its first 4x4 block, so b = 0 to 3 becomes 0,
                // 4, 8 and 12.
                const int blk = N == 4 ? b : 4 * b;
                for (Pattern p : kAllPatterns)
                    for (int left_stride : {1, 2, 40}) {
                        Neighbourhood nb(left_stride, p, rng);
                        // The masks start as noise and only the bits for this block are then set.
                        // A kernel that tests another block's bit, or the upper half of the word,
                        // gives results that depend on the noise.
                        uint32_t masks[4] = {U32(rng), U32(rng), U32(rng), U32(rng)};
                        SetBit(masks[0], blk, tl);
                        SetBit(masks[1], blk, t);
                        // The top-right bit of an 8x8 block is that of its second 4x4 block, the
                        // one in its upper right: for blk = 4 it is bit 5, mask 0x0400.
                        SetBit(masks[2], N == 4 ? blk : blk + 1, tr);
                        SetBit(masks[3], blk, l);
                        // Blocks whose left column lies inside the macroblock take the corner from
                        // the top row, blocks on its left edge from above the left column.
                        const bool inner = N == 4 ? (blk & 5) != 0 : (blk & 4) != 0;
                        model::IntraNeighbours m = nb.Model(N, inner);
                        m.top_left_avail = tl, m.top_avail = t, m.top_right_avail = tr, m.left_avail = l;
                        int pred[64];
                        if (N == 4) model::Intra4x4(mode, m, pred);
                        else model::Intra8x8(mode, m, pred);
                        // One of 16, 32 or 48, so the destination stride is varied independently
                        // of the left stride.
                        const int ds = 16 + 16 * static_cast<int>(rng() % 3);
                        GuardedBlock dst(N, N, ds, rng);
                        fns[mode](masks, nb.top(), nb.left(), left_stride, dst.block(), ds, blk);
                        for (int y = 0; y < N; ++y)
                            for (int x = 0; x < N; ++x)
                                ASSERT_EQ(dst.at(x, y), pred[N * y + x])
                                    << N << "x" << N << " mode " << mode << " blk " << blk << " avail tl" << tl
                                    << " t" << t << " tr" << tr << " l" << l << " " << PatternName(p)
                                    << " left stride " << left_stride << " at " << x << "," << y;
                        ASSERT_TRUE(dst.GuardUnchanged()) << "mode " << mode << " blk " << blk;
                    }
            }
}

TEST_P(IntraCheck, Intra4x4EveryModeBlockAndAvailability) {
    std::mt19937 rng(21);
    CheckNxN<4>(T().intra4x4, rng);
}

TEST_P(IntraCheck, Intra8x8EveryModeBlockAndAvailability) {
    std::mt19937 rng(22);
    CheckNxN<8>(T().intra8x8, rng);
}

TEST_P(IntraCheck, Intra16x16EveryModeAndAvailability) {
    std::mt19937 rng(23);
    for (int mode = 0; mode < 4; ++mode)
        for (int combo = 0; combo < 8; ++combo) {
            // The left column has separate flags for its upper and lower halves, which can differ.
            // The model knows only one left flag, so the left counts as present only when both
            // halves are.
            const bool t = combo & 1, upper = combo & 2, lower = combo & 4;
            // Vertical needs the top, horizontal the left, plane everything.
            if ((mode == 0 && !t) || (mode == 1 && !(upper && lower)) ||
                (mode == 3 && !(t && upper && lower)))
                continue;
            for (Pattern p : kAllPatterns)
                for (int left_stride : {1, 2, 48}) {
                    Neighbourhood nb(left_stride, p, rng);
                    uint32_t masks[4] = {U32(rng), U32(rng), U32(rng), U32(rng)};
                    SetBit(masks[1], 0, t);
                    SetBit(masks[3], 0, upper);
                    // Index 8 is the first 4x4 block of the lower half on the left edge, which
                    // makes its bit stand for left rows 8 to 15.
                    SetBit(masks[3], 8, lower);
                    // A 16x16 block always lies on the macroblock's left edge, so its corner comes
                    // from above the left column.
                    model::IntraNeighbours m = nb.Model(16, false);
                    m.top_avail = t, m.left_avail = upper && lower;
                    int pred[256];
                    model::Intra16x16(mode, m, pred);
                    GuardedBlock dst(16, 16, 32, rng);
                    T().Intra16x16_Predict(masks, nb.top(), nb.left(), left_stride, dst.block(), 32, mode);
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x)
                            ASSERT_EQ(dst.at(x, y), pred[16 * y + x])
                                << "mode " << mode << " combo " << combo << " " << PatternName(p) << " at "
                                << x << "," << y;
                    ASSERT_TRUE(dst.GuardUnchanged());
                }
        }
}

TEST_P(IntraCheck, Intra16x16UnknownModeWritesNothing) {
    std::mt19937 rng(24);
    Neighbourhood nb(1, Pattern::kRandom, rng);
    uint32_t masks[4] = {~0u, ~0u, ~0u, ~0u};
    for (int mode : {4, -1, 255}) {
        // With a block of size 0 x 0 no sample is exempt from the guard check, so a single written
        // sample fails the test.
        GuardedBlock dst(0, 0, 32, rng);
        T().Intra16x16_Predict(masks, nb.top(), nb.left(), 1, dst.block(), 32, mode);
        EXPECT_TRUE(dst.GuardUnchanged()) << mode;
    }
}

// Chroma: modes 1 to 3 and the eight DC codes, Cb and Cr from their own neighbours.
TEST_P(IntraCheck, ChromaEveryModeAndDcCode) {
    std::mt19937 rng(25);
    for (int slot = 0; slot < 11; ++slot) {
        const bool dc = slot >= 3;
        // Bit 4 of the code means the top is available, bit 2 the upper half of the left column
        // and bit 1 the lower half. The three directional modes get 7, everything present. Slot 4,
        // for example, is DC code 1: only the lower left.
        const int code = dc ? slot - 3 : 7;
        const int mode = dc ? 0 : slot + 1;
        for (Pattern p : kAllPatterns)
            for (int left_stride : {1, 2})
                for (int top_plane_step : {8, 88}) {
                    std::vector<uint8_t> top_buf(4 * top_plane_step + 64), left_buf(80);
                    for (size_t i = 0; i < top_buf.size(); ++i) top_buf[i] = PatternSample(p, static_cast<int>(i), 1, rng);
                    for (size_t i = 0; i < left_buf.size(); ++i) left_buf[i] = PatternSample(p, 1, static_cast<int>(i), rng);
                    const uint8_t* top = top_buf.data() + 8;
                    const uint8_t* left = left_buf.data() + 8;
                    GuardedBlock cb(8, 8, 40, rng), cr(8, 8, 40, rng);
                    IntraChromaPredFn* const fn = dc ? T().chroma_dc[code] : T().chroma_pred[mode - 1];
                    fn(top, left, left_stride, top_plane_step, cb.block(), cr.block(), 40);
                    for (int plane = 0; plane < 2; ++plane) {
                        // The Cr top row lies two plane steps after the Cb one, at 16 or 176
                        // samples.
                        const uint8_t* pt = top + (plane ? 2 * top_plane_step : 0);
                        // The Cr left column starts 18 bytes after the Cb one whatever the stride.
                        // At stride 2 the Cb samples end at offset 14 and the Cr corner is at 16,
                        // so the two never overlap.
                        const uint8_t* pl = left + (plane ? 18 : 0);
                        model::IntraNeighbours m{};
                        for (int i = 0; i < 8; ++i) m.top[i] = pt[i], m.left[i] = pl[i * left_stride];
                        m.corner = pl[-left_stride];
                        m.top_avail = code & 4;
                        int pred[64];
                        model::IntraChroma(mode, m, code & 2, code & 1, pred);
                        const GuardedBlock& out = plane ? cr : cb;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                ASSERT_EQ(out.at(x, y), pred[8 * y + x])
                                    << "slot " << 37 + slot << " plane " << plane << " " << PatternName(p)
                                    << " at " << x << "," << y;
                    }
                    ASSERT_TRUE(cb.GuardUnchanged());
                    ASSERT_TRUE(cr.GuardUnchanged());
                }
    }
}

// Worked cases: block 0 of a slice's first macroblock, the substitution of missing
// top-right samples, the MBAFF half-available left column, flat and steep planes.
TEST_P(IntraCheck, WorkedCases) {
    uint8_t top_buf[40], left_buf[40], dst[16 * 16];
    // Seen from top, the samples run 80, 90, 100, 110 and so on to 190 at x = 11, then start again
    // from 0.
    for (int i = 0; i < 40; ++i) top_buf[i] = static_cast<uint8_t>(10 * (i % 20)), left_buf[i] = 77;
    const uint8_t* top = top_buf + 8;
    const uint8_t* left = left_buf + 8;
    const uint32_t none[4] = {0, 0, 0, 0};
    T().intra4x4[2](none, top, left, 1, dst, 16, 0);
    EXPECT_EQ(dst[0], 128);
    EXPECT_EQ(dst[3 * 16 + 3], 128);

    // Diagonal_Down_Left of block 5 without the macroblock above-right: the bottom-right
    // sample is p[3, -1].
    T().intra4x4[3](none, top, left, 1, dst, 16, 5);
    // Samples 4 to 7 of the top row all become p[3, -1] = 110, so the filter gives (110 + 3 * 110
    // + 2) >> 2 = 110. Reading the real top-right samples would give a larger value.
    EXPECT_EQ(dst[3 * 16 + 3], top[3]);

    // Intra_8x8 Vertical without the top-left sample: the first column is
    // (3 p[0, -1] + p[1, -1] + 2) >> 2 in every row.
    const uint32_t top_only[4] = {0, 0xffff, 0xffff, 0};
    T().intra8x8[0](top_only, top, left, 1, dst, 16, 0);
    // With 80 and 90 this is (240 + 90 + 2) >> 2 = 83.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(dst[16 * y], (3 * top[0] + top[1] + 2) >> 2);

    // Intra_16x16 DC with the top row and only the upper half of the left column.
    const uint32_t upper_only[4] = {0, 0x8000, 0, 0x8000};
    T().Intra16x16_Predict(upper_only, top, left, 1, dst, 16, 2);
    int st = 0;
    for (int x = 0; x < 16; ++x) st += top[x];
    // Half a left column counts as none. The top sums to 1680, giving 1688 >> 4 = 105; including
    // the left samples of 77 would give 91.
    EXPECT_EQ(dst[0], (st + 8) >> 4);

    // Plane over a flat neighbourhood gives the flat value; a steep one clips.
    uint8_t flat[64];
    std::memset(flat, 90, sizeof(flat));
    T().Intra16x16_Predict(none, flat + 16, flat + 16, 1, dst, 16, 3);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dst[i], 90);
    uint8_t ramp_top[40], ramp_left[40];
    // From the start pointers on, eight samples are 0 and the next eight 255. The gradients are
    // then 717 each way, so the unclipped plane runs from -59 at the first sample to 614 at the
    // last.
    for (int i = 0; i < 40; ++i) ramp_top[i] = i < 24 ? 0 : 255, ramp_left[i] = i < 24 ? 0 : 255;
    T().Intra16x16_Predict(none, ramp_top + 16, ramp_left + 16, 1, dst, 16, 3);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[255], 255);

    // Chroma DC code 1: rows 0 to 3 are 128, rows 4 to 7 the lower left mean, both planes.
    uint8_t cleft[40];
    std::memset(cleft, 0, sizeof(cleft));
    // Only left rows 4 to 7 of each plane hold 100; the second store uses the fixed Cr distance of
    // 18.
    for (int y = 4; y < 8; ++y) cleft[8 + y] = 100, cleft[8 + 18 + y] = 100;
    uint8_t cb[64], cr[64];
    T().chroma_dc[1](top, cleft + 8, 1, 8, cb, cr, 8);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(cb[i], i < 32 ? 128 : 100) << i;
        EXPECT_EQ(cr[i], i < 32 ? 128 : 100) << i;
    }
    T().chroma_dc[0](top, cleft + 8, 1, 8, cb, cr, 8);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(cb[i] + cr[i], 256);
}

}  // namespace
