/*
 * Checks deblocking edge routines against a plain model on random sample planes. A seeded source
 * lays the same background under each run and writes lines around the filter's thresholds; the
 * model filters one copy, the routine under test the other, and the whole planes must match. The
 * parameterised tests sweep index pairs and strength patterns through these checks and stop at the
 * first mismatch. A second path, for tables of worked edge cases, fills an edge with identical
 * lines, runs one routine and hands the filtered lines back to the caller without consulting the
 * model.
 */
#include "deblock/edge_filter_harness.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "deblock/deblock_tables.h"
#include "deblock/edge_filter_model.h"
#include "deblock/edge_indices.h"

namespace {

// A plane of 48 rows of 128 samples; the edge's q0 sits at row 16, column 32, which
// leaves room for 16 lines at twice the row distance (a field) in either direction.
constexpr int kStride = 128;
// At the doubled pitch, 16 lines down a vertical edge start at row 16 and end at row 16 + 15 * 2 =
// 46. Across a horizontal edge p3 lies at row 16 - 4 * 2 = 8. A larger pitch or a lower edge needs
// more rows here.
constexpr int kRows = 48;
constexpr int kEdgeRow = 16;
constexpr int kEdgeCol = 32;

// q0 sits 16 * 128 + 32 = 2080 bytes in, a multiple of 16, so with this alignment q0 and the rows
// below it start on 16-byte boundaries at either pitch. Moving kEdgeCol off a multiple of 16 would
// change that for every run.
struct Plane {
    alignas(16) uint8_t s[kStride * kRows];
    uint8_t* q0() { return s + kEdgeRow * kStride + kEdgeCol; }
};

// One generator feeds strengths, indices, pitches and samples, so an added or removed draw shifts
// all later cases of a test. The standard leaves the distribution's algorithm to the library, so
// one seed may give other cases with another standard library.
class SampleSource {
public:
    explicit SampleSource(uint32_t seed) : rng_(seed) {
        // Drawn once, before any line, and kept for the life of the source; Reset only copies it
        // and takes no draws.
        for (uint8_t& v : background_.s) v = uint8_t(rng_());
    }

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // 0 to 51 is the whole range of H.264's indexA and indexB, so the result can be used directly
    // as a subscript of the threshold tables.
    int Index() { return Uniform(0, 51); }
    // One or two rows: the doubled distance is that of a field inside a frame buffer. A routine
    // that touches the skipped rows is caught by the whole-plane comparison.
    int Pitch() { return Uniform(0, 1) ? kStride : 2 * kStride; }

    // A fresh plane: the same random background for every run, so that a write outside
    // the edge's reach shows as a difference from the model's copy.
    void Reset(Plane& p) const { std::memcpy(p.s, background_.s, sizeof p.s); }

    // Writes one line p3..q3 at q0 whose differences sit around alpha, beta and the
    // strong filter's (alpha >> 2) + 2, some of them saturated at 0 or 255.
    void Line(uint8_t* q0, ptrdiff_t across, int alpha, int beta) {
        int p[4], q[4];
        // One line in ten is pure noise, one in ten uses only values at the ends of the range, and
        // the other eight are built around the thresholds. Noise alone would seldom pass the
        // filter's tests at small alpha and beta.
        const int mode = Uniform(0, 9);
        if (mode == 0) {
            for (int i = 0; i < 4; ++i) p[i] = Uniform(0, 255), q[i] = Uniform(0, 255);
        } else if (mode == 1) {
            static const int kExtremes[] = {0, 1, 2, 3, 252, 253, 254, 255};
            for (int i = 0; i < 4; ++i)
                p[i] = kExtremes[Uniform(0, 7)], q[i] = kExtremes[Uniform(0, 7)];
        } else {
            // A quarter of these lines start p0 near 0 and a quarter near 255, where filtered
            // values run into the clip; the rest start anywhere.
            const int where = Uniform(0, 3);
            p[0] = where == 0 ? Uniform(0, 4) : where == 1 ? Uniform(251, 255)
                                                           : Uniform(0, 255);
            // The step over the edge aims either at alpha, which decides whether the line is
            // filtered at all, or at the strong filter's narrower limit. For alpha 40 that limit
            // is (40 >> 2) + 2 = 12.
            q[0] = p[0] + Near(Uniform(0, 1) ? alpha : (alpha >> 2) + 2);
            // p1, q1, p2 and q2 are each placed about beta away from their side's edge sample,
            // since those differences are what the filter compares with beta. p3 and q3 enter no
            // comparison and only need to vary.
            p[1] = p[0] + Near(beta);
            q[1] = q[0] + Near(beta);
            p[2] = p[0] + Near(beta);
            q[2] = q[0] + Near(beta);
            p[3] = p[2] + Uniform(-24, 24);
            q[3] = q[2] + Uniform(-24, 24);
        }
        for (int i = 0; i < 4; ++i) {
            // Clamping comes last, so it can shrink a chosen difference: p0 = 2 with a step of -7
            // gives p1 = -5, stored as 0, a difference of 2. p[i] goes i + 1 steps before the
            // edge, q[i] i steps after it.
            q0[-(i + 1) * across] = uint8_t(std::clamp(p[i], 0, 255));
            q0[i * across] = uint8_t(std::clamp(q[i], 0, 255));
        }
    }

    void StrengthPattern(uint8_t* bS, int n) {
        // A quarter of the patterns have their first strength forced to 4, on top of those that
        // draw it anyway, so bS[0] is 4 in about 40 percent of cases. The other entries stay
        // independent, so strong and normal strengths also meet within one edge.
        const bool strong_first = Uniform(0, 3) == 0;
        for (int i = 0; i < n; ++i) bS[i] = uint8_t(Uniform(0, 4));
        if (strong_first) bS[0] = 4;
    }

private:
    // A difference at, just inside or just outside the threshold t, or anywhere near it.
    int Near(int t) {
        // H.264 compares with "less than", so t - 1 passes a test and t fails it. Half of the
        // draws hit t or a neighbour of it exactly; the other half spread over -(t + 1) to t + 1.
        // A threshold of 0 is allowed and gives -1 to 1.
        const int sign = Uniform(0, 1) ? 1 : -1;
        switch (Uniform(0, 5)) {
        case 0: return sign * t;
        case 1: return sign * (t - 1);
        case 2: return sign * (t + 1);
        default: return Uniform(-(t + 1), t + 1);
        }
    }

    std::mt19937 rng_;
    Plane background_;
};

std::string Bytes(const uint8_t* v, int n) {
    std::ostringstream s;
    s << "{";
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << int(v[i]);
    s << "}";
    return s.str();
}

std::string Ints(const int32_t* v, int n) {
    std::ostringstream s;
    s << "{";
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << v[i];
    s << "}";
    return s.str();
}

// Compares a plane with the model's, naming the first differing sample relative to q0.
::testing::AssertionResult SamePlane(const char* plane, Plane& want, Plane& got,
                                     const std::string& what) {
    // Walks the whole plane, not just the edge, so stray writes count as failures. Reported rows
    // are buffer rows: at the doubled pitch, p0 of a horizontal edge appears as row -2, while p0
    // of a vertical edge is column -1.
    for (int i = 0; i < kStride * kRows; ++i) {
        if (want.s[i] != got.s[i]) {
            return ::testing::AssertionFailure()
                   << what << ": " << plane << " sample at row " << i / kStride - kEdgeRow
                   << ", column " << i % kStride - kEdgeCol << " from q0 is "
                   << int(got.s[i]) << ", the model gives " << int(want.s[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckLuma(const LumaEdgeCase& c, SampleSource& src, const uint8_t* bS,
                                     int32_t indexA, int32_t indexB) {
    const int pitch = src.Pitch();
    // Across leads from p to q, along from one line to the next. A vertical edge steps one sample
    // across and one pitch along; a horizontal edge swaps the two.
    const ptrdiff_t across = c.vertical ? 1 : pitch;
    const ptrdiff_t along = c.vertical ? pitch : 1;
    Plane got, want;
    src.Reset(got);
    for (int line = 0; line < 16; ++line)
        src.Line(got.q0() + line * along, across, AlphaTable[indexA], BetaTable[indexB]);
    // Copied only after all lines are written, so model and routine start from identical planes.
    want = got;
    // The chroma slots hold other valid indices: reading them would change the result.
    int32_t index[kEdgeIndexCount] = {indexA, indexB};
    for (int i = 2; i < kEdgeIndexSlots; ++i) index[i] = src.Index();
    SetEdgeThresholds(index);
    // The model receives just the two luma indices, never the array, so a routine that picks up a
    // wrong slot cannot agree with it by sharing the mistake.
    ModelLumaEdge(want.q0(), across, along, bS, indexA, indexB);
    c.get()(got.q0(), bS, pitch, index);
    std::ostringstream what;
    what << c.name << " bS " << Bytes(bS, 4) << " index " << Ints(index, 2) << " pitch " << pitch;
    return SamePlane("luma", want, got, what.str());
}

::testing::AssertionResult CheckChroma(const ChromaEdgeCase& c, SampleSource& src,
                                       const uint8_t* bS, const int32_t* index) {
    const int pitch = src.Pitch();
    const ptrdiff_t across = c.vertical ? 1 : pitch;
    const ptrdiff_t along = c.vertical ? pitch : 1;
    Plane got_cb, got_cr, want_cb, want_cr;
    src.Reset(got_cb);
    src.Reset(got_cr);
    // The planes have their own index pairs, and their lines are generated around their own
    // thresholds, so a routine that applies Cb's pair to Cr gives a visible difference.
    const int cbA = index[kEdgeCbIndexA], cbB = index[kEdgeCbIndexB];
    const int crA = index[kEdgeCrIndexA], crB = index[kEdgeCrIndexB];
    for (int line = 0; line < 8; ++line) {
        src.Line(got_cb.q0() + line * along, across, AlphaTable[cbA], BetaTable[cbB]);
        src.Line(got_cr.q0() + line * along, across, AlphaTable[crA], BetaTable[crB]);
    }
    want_cb = got_cb;
    want_cr = got_cr;
    ModelChromaEdge(want_cb.q0(), across, along, bS, cbA, cbB);
    ModelChromaEdge(want_cr.q0(), across, along, bS, crA, crB);
    // The routine filters both planes in one call, where the model takes them one by one. The
    // temporary made by WithThresholds lives until the end of this statement, so its pointer is
    // valid for the call but must not be kept.
    c.get()(got_cb.q0(), got_cr.q0(), bS, pitch, WithThresholds(index).data());
    std::ostringstream what;
    what << c.name << " bS " << Bytes(bS, 4) << " index " << Ints(index, kEdgeIndexSlots)
         << " pitch " << pitch;
    ::testing::AssertionResult cb = SamePlane("Cb", want_cb, got_cb, what.str());
    // Cr is compared only when Cb matches, so a failure message names a Cb sample first even if
    // both planes are wrong.
    return cb ? SamePlane("Cr", want_cr, got_cr, what.str()) : cb;
}

// Rows of a mixed edge are generated around the thresholds of the pair they use.
::testing::AssertionResult CheckMixedLuma(const MixedLumaCase& c, SampleSource& src,
                                          const uint8_t* bS, const int32_t* index) {
    const int pitch = src.Pitch();
    Plane got, want;
    src.Reset(got);
    for (int r = 0; r < 16; ++r) {
        // A field macroblock uses the first index pair for rows 0 to 7 and the second for rows 8
        // to 15; a frame macroblock alternates them row by row. Row 3 thus takes pair 0 in the
        // field case and pair 1 in the frame case.
        const int pair = c.field_mb ? r / 8 : r % 2;
        src.Line(got.q0() + r * pitch, 1, AlphaTable[index[2 * pair]],
                 BetaTable[index[2 * pair + 1]]);
    }
    want = got;
    ModelMixedLumaEdge(c.field_mb, want.q0(), pitch, bS, index);
    c.get()(got.q0(), bS, pitch, index);
    std::ostringstream what;
    what << c.name << " bS " << Bytes(bS, 16) << " index " << Ints(index, kMixedLumaIndexCount)
         << " pitch " << pitch;
    return SamePlane("luma", want, got, what.str());
}

::testing::AssertionResult CheckMixedChroma(const MixedChromaCase& c, SampleSource& src,
                                            const uint8_t* bS, const int32_t* index) {
    const int pitch = src.Pitch();
    Plane got_cb, got_cr, want_cb, want_cr;
    src.Reset(got_cb);
    src.Reset(got_cr);
    for (int r = 0; r < 8; ++r) {
        const int pair = c.field_mb ? r / 4 : r % 2;
        // Pairs lie as A, B, A, B for one plane, and Cr repeats that layout kMixedCrBase entries
        // further on. Row 5 of a field macroblock is in pair 5 / 4 = 1 and reads cb at index + 2.
        const int32_t* cb = index + 2 * pair;
        const int32_t* cr = cb + kMixedCrBase;
        src.Line(got_cb.q0() + r * pitch, 1, AlphaTable[cb[0]], BetaTable[cb[1]]);
        src.Line(got_cr.q0() + r * pitch, 1, AlphaTable[cr[0]], BetaTable[cr[1]]);
    }
    want_cb = got_cb;
    want_cr = got_cr;
    ModelMixedChromaEdge(c.field_mb, want_cb.q0(), want_cr.q0(), pitch, bS, index);
    c.get()(got_cb.q0(), got_cr.q0(), bS, pitch, index);
    std::ostringstream what;
    what << c.name << " bS " << Bytes(bS, 16) << " index "
         << Ints(index, kMixedChromaIndexCount) << " pitch " << pitch;
    ::testing::AssertionResult cb = SamePlane("Cb", want_cb, got_cb, what.str());
    return cb ? SamePlane("Cr", want_cr, got_cr, what.str()) : cb;
}

// A few index pairs across the table (tC0 0 and above, alpha small and saturated) for
// the exhaustive strength patterns.
// clang-format off
const int32_t kIndexPairs[][2] = {{51, 51}, {45, 40}, {36, 30}, {28, 24},
                                  {23, 23}, {17, 17}, {16, 51}, {51, 16}};
// clang-format on

// Runs `check` and stops the test at the first failure, which names the case.
#define CHECK_OR_STOP(check)                     \
    do {                                         \
        ::testing::AssertionResult r_ = (check); \
        if (!r_) {                               \
            ADD_FAILURE() << r_.message();       \
            return;                              \
        }                                        \
    } while (0)

// Uniform-edge runs for the edge-case tables: a plain background, every line the same.
void PutLine(uint8_t* q0, ptrdiff_t across, const EdgeLineSamples& line) {
    // Entries 0 to 3 are p3 to p0 and entries 4 to 7 are q0 to q3, so entry 4 lands on q0. The
    // cast does not clamp as SampleSource::Line does; callers have to give values from 0 to 255.
    for (int i = 0; i < 8; ++i) q0[(i - 4) * across] = uint8_t(line[i]);
}

EdgeLineSamples GetLine(const uint8_t* q0, ptrdiff_t across) {
    EdgeLineSamples line;
    for (int i = 0; i < 8; ++i) line[i] = q0[(i - 4) * across];
    return line;
}

// `lines` lines of one luma plane, each holding `line`, `along` apart.
std::vector<EdgeLineSamples> RunUniformLuma(LumaEdgeFilter* f, bool vertical, int lines,
                                            const uint8_t* bS, const int32_t* index,
                                            const EdgeLineSamples& line) {
    // The pitch is always kStride here, and only the edge's own lines are read back. A write
    // elsewhere in the plane goes unnoticed on this path; the model comparisons cover that.
    Plane p;
    std::memset(p.s, 0x5A, sizeof p.s);
    const ptrdiff_t across = vertical ? 1 : kStride;
    const ptrdiff_t along = vertical ? kStride : 1;
    for (int l = 0; l < lines; ++l) PutLine(p.q0() + l * along, across, line);
    f(p.q0(), bS, kStride, index);
    std::vector<EdgeLineSamples> out;
    for (int l = 0; l < lines; ++l) out.push_back(GetLine(p.q0() + l * along, across));
    return out;
}

// 8 lines of each chroma plane; the Cb lines come first in the result.
std::vector<EdgeLineSamples> RunUniformChroma(ChromaEdgeFilter* f, bool vertical,
                                              const uint8_t* bS, const int32_t* index,
                                              const EdgeLineSamples& cb,
                                              const EdgeLineSamples& cr) {
    Plane pb, pr;
    std::memset(pb.s, 0x5A, sizeof pb.s);
    std::memset(pr.s, 0x5A, sizeof pr.s);
    const ptrdiff_t across = vertical ? 1 : kStride;
    const ptrdiff_t along = vertical ? kStride : 1;
    for (int l = 0; l < 8; ++l) {
        PutLine(pb.q0() + l * along, across, cb);
        PutLine(pr.q0() + l * along, across, cr);
    }
    f(pb.q0(), pr.q0(), bS, kStride, index);
    std::vector<EdgeLineSamples> out;
    // The result has 16 entries: 0 to 7 are Cb and 8 to 15 are Cr.
    for (int l = 0; l < 8; ++l) out.push_back(GetLine(pb.q0() + l * along, across));
    for (int l = 0; l < 8; ++l) out.push_back(GetLine(pr.q0() + l * along, across));
    return out;
}

}  // namespace

std::vector<EdgeLineSamples> RunUniformEdge(const LumaEdgeCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& line) {
    // Callers pass plain indices; the thresholds are added here, as the uniform routines expect
    // them in the array.
    return RunUniformLuma(c.get(), c.vertical, 16, bS, WithThresholds(index).data(), line);
}

std::vector<EdgeLineSamples> RunUniformEdge(const ChromaEdgeCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& cb,
                                            const EdgeLineSamples& cr) {
    return RunUniformChroma(c.get(), c.vertical, bS, WithThresholds(index).data(), cb, cr);
}

// Mixed edges are vertical edges of 16 luma rows or 8 rows of each chroma plane.
std::vector<EdgeLineSamples> RunUniformEdge(const MixedLumaCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& line) {
    // The index array goes through unchanged, as in CheckMixedLuma: mixed routines are called
    // without WithThresholds.
    return RunUniformLuma(c.get(), true, 16, bS, index, line);
}

std::vector<EdgeLineSamples> RunUniformEdge(const MixedChromaCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& cb,
                                            const EdgeLineSamples& cr) {
    return RunUniformChroma(c.get(), true, bS, index, cb, cr);
}

TEST_P(LumaEdgeRoutineTest, EveryIndexPair) {
    SampleSource src(0x1001);
    // 52 * 52 pairs with 4 random edges each make 10816 edges. In H.264 alpha and beta are 0 for
    // indices below 16, so those pairs check that the routine leaves the plane untouched.
    for (int a = 0; a < 52; ++a)
        for (int b = 0; b < 52; ++b)
            for (int trial = 0; trial < 4; ++trial) {
                uint8_t bS[4];
                src.StrengthPattern(bS, 4);
                CHECK_OR_STOP(CheckLuma(GetParam(), src, bS, a, b));
            }
}

TEST_P(LumaEdgeRoutineTest, EveryStrengthPattern) {
    SampleSource src(0x1002);
    // The 625 patterns are all 5^4 combinations of four strengths from 0 to 4, read as base-5
    // digits with the lowest first. Pattern 194 gives {4, 3, 2, 1}.
    for (int pattern = 0; pattern < 625; ++pattern) {
        const uint8_t bS[4] = {uint8_t(pattern % 5), uint8_t(pattern / 5 % 5),
                               uint8_t(pattern / 25 % 5), uint8_t(pattern / 125)};
        for (const auto& pair : kIndexPairs)
            CHECK_OR_STOP(CheckLuma(GetParam(), src, bS, pair[0], pair[1]));
        // One random pair per pattern is added to the eight fixed ones. C++ does not fix which of
        // the two arguments is drawn first, so compilers may swap them.
        CHECK_OR_STOP(CheckLuma(GetParam(), src, bS, src.Index(), src.Index()));
    }
}

TEST_P(ChromaEdgeRoutineTest, EveryIndexPairOfEachPlane) {
    SampleSource src(0x2001);
    for (int a = 0; a < 52; ++a)
        for (int b = 0; b < 52; ++b)
            for (int trial = 0; trial < 4; ++trial) {
                uint8_t bS[4];
                src.StrengthPattern(bS, 4);
                int32_t index[kEdgeIndexCount];
                for (int32_t& v : index) v = src.Index();
                // Trials 0 and 1 sweep Cb, 2 and 3 sweep Cr; the other plane is random.
                const int base = trial < 2 ? kEdgeCbIndexA : kEdgeCrIndexA;
                // Overwrites two of the random slots, relying on a plane's B index directly
                // following its A index.
                index[base] = a;
                index[base + 1] = b;
                CHECK_OR_STOP(CheckChroma(GetParam(), src, bS, index));
            }
}

TEST_P(ChromaEdgeRoutineTest, EveryStrengthPattern) {
    SampleSource src(0x2002);
    for (int pattern = 0; pattern < 625; ++pattern) {
        const uint8_t bS[4] = {uint8_t(pattern % 5), uint8_t(pattern / 5 % 5),
                               uint8_t(pattern / 25 % 5), uint8_t(pattern / 125)};
        for (const auto& pair : kIndexPairs) {
            // One chroma plane gets the pair and the other gets it reversed, so {51, 16} sets a
            // high alpha index with a low beta index in one plane and the opposite in the other.
            // The luma slots are random because a chroma routine must not depend on them.
            const int32_t index[kEdgeIndexCount] = {src.Index(), src.Index(), pair[0],
                                                    pair[1], pair[1], pair[0]};
            CHECK_OR_STOP(CheckChroma(GetParam(), src, bS, index));
        }
    }
}

TEST_P(MixedLumaRoutineTest, EveryIndexPairOfEachSide) {
    SampleSource src(0x3001);
    for (int a = 0; a < 52; ++a)
        for (int b = 0; b < 52; ++b)
            for (int trial = 0; trial < 4; ++trial) {
                uint8_t bS[16];
                src.StrengthPattern(bS, 16);
                int32_t index[kMixedLumaIndexCount];
                for (int32_t& v : index) v = src.Index();
                // Two trials sweep the first pair and two the second. The pair not swept stays
                // random, so a routine that assigns rows to the wrong pair is very likely to
                // differ from the model.
                const int base = trial < 2 ? kMixedIndexA1 : kMixedIndexA2;
                index[base] = a;
                index[base + 1] = b;
                CHECK_OR_STOP(CheckMixedLuma(GetParam(), src, bS, index));
            }
}

TEST_P(MixedChromaRoutineTest, EveryIndexPairOfEachSideAndPlane) {
    SampleSource src(0x4001);
    for (int a = 0; a < 52; ++a)
        for (int b = 0; b < 52; ++b)
            for (int slot = 0; slot < kMixedChromaIndexCount; slot += 2) {
                uint8_t bS[16];
                src.StrengthPattern(bS, 16);
                int32_t index[kMixedChromaIndexCount];
                for (int32_t& v : index) v = src.Index();
                // Each step of slot sweeps one A, B pair of one plane while all other slots keep
                // random indices, so every pair in the array meets all 2704 combinations once.
                index[slot] = a;
                index[slot + 1] = b;
                CHECK_OR_STOP(CheckMixedChroma(GetParam(), src, bS, index));
            }
}
