// The macroblock pair headers of an MBAFF frame through the host layer's slice-data loops,
// CAVLC and CABAC, with the product's routines: pairs with both macroblocks skipped (the
// inferred mb_field_decoding_flag: the left pair's, else the upper pair's, else frame),
// a skipped top macroblock over a coded bottom one (the flag decoded with the bottom
// macroblock holds for both) and a coded top macroblock over a skipped bottom one (the
// bottom takes the top's). The CABAC bits are written with the contexts that H.264's
// neighbour rules (Table 6-4) give each mb_skip_flag and mb_field_decoding_flag in the
// case: a layer that picks another neighbour or another field value decodes other bins
// (the neighbours are chosen so that the wrong choice mostly turns a term of 0 into 1 or
// back, whose mb_skip_flag contexts start with opposite most probable values).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxva/surface_record.h"
#include "dxva_mb/mb_layer.h"
#include "parse_fixture.h"
#include "support/bit_writer.h"
#include "support/cabac_encoder.h"

namespace {

constexpr uint32_t kMbaffSlice = 0x40;  // MbLayerContext::slice_flags of an MBAFF frame's slice
constexpr uint32_t kPcmMbTypeP = 30;    // I_PCM in a P slice

// A neighbouring pair: the slice that claimed it (0 the current slice), its field flag
// and which of its macroblocks are skipped (the others coded, Intra_16x16).
struct PairSetup {
    int32_t owner;
    uint32_t field;
    bool top_skipped, bottom_skipped;
};

enum class Shape { kBothSkipped,
                   kTopSkipped,
                   kBottomSkipped };

// The I_PCM samples of the coded macroblock of a case.
uint8_t Sample(uint32_t i) { return uint8_t((7 * i + 3) & 0xFF); }

}  // namespace

TEST(MbaffPairHeaders, SkippedPairsAndTheirFieldFlags) {
    // A 3 x 2 pair picture; the current pair is pair 4 (column 1, pair row 1), the first
    // of its slice: its left pair is pair 3, its upper pair pair 1.
    struct Case {
        const char* name;
        PairSetup left, up;
        Shape shape;
        uint32_t coded_field;  // the flag the coded macroblock carries (unused when both are skipped)
        uint32_t expected_field;
        // CABAC condition terms (A, B) of the top's and the bottom's mb_skip_flag and of
        // the decoded mb_field_decoding_flag.
        uint32_t top_skip[2], bottom_skip[2], field_terms[2];
    };
    // clang-format off
    const Case cases[] = {
        // Both skipped: the inferred flag; the bottom's skip flag sees the neighbours of a
        // macroblock of that kind.
        {"both skipped, from the left field pair",
         {0, 1, false, true}, {0, 0, true, false}, Shape::kBothSkipped, 0, 1,
         {1, 1}, {0, 1}, {0, 0}},
        {"both skipped, left pair elsewhere: from the upper field pair",
         {1, 1, false, false}, {0, 1, false, true}, Shape::kBothSkipped, 0, 1,
         {0, 1}, {0, 0}, {0, 0}},
        {"both skipped, the left frame pair wins over a field pair above",
         {0, 0, true, false}, {0, 1, false, false}, Shape::kBothSkipped, 0, 0,
         {0, 1}, {1, 0}, {0, 0}},
        {"both skipped, neither pair in the slice: frame",
         {1, 1, false, false}, {1, 1, false, false}, Shape::kBothSkipped, 0, 0,
         {0, 0}, {0, 0}, {0, 0}},
        // Top skipped, bottom coded: both skip flags on the inferred kind's neighbours,
        // then the bottom's flag, which the top takes.
        {"top skipped, bottom coded field though frame is inferred",
         {0, 0, false, true}, {0, 1, false, false}, Shape::kTopSkipped, 1, 1,
         {1, 1}, {0, 0}, {0, 1}},
        {"top skipped, bottom coded frame though field is inferred",
         {0, 1, true, false}, {1, 0, false, false}, Shape::kTopSkipped, 0, 0,
         {0, 0}, {1, 0}, {1, 0}},
        // Top coded, bottom skipped: the bottom's skip flag on the neighbours of the
        // top's kind (a field bottom finds B in the upper pair, a frame bottom its own
        // top; beside a pair of the other kind A is that pair's top macroblock).
        {"top coded field, bottom skipped",
         {0, 0, false, true}, {0, 0, false, true}, Shape::kBottomSkipped, 1, 1,
         {1, 0}, {1, 0}, {0, 0}},
        {"top coded frame beside field pairs, bottom skipped",
         {0, 1, true, false}, {0, 1, false, true}, Shape::kBottomSkipped, 0, 0,
         {0, 1}, {0, 1}, {1, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (uint32_t cabac = 0; cabac < 2; ++cabac) {
            SCOPED_TRACE(std::string(c.name) + (cabac ? ", CABAC" : ", CAVLC"));
            const int32_t qp = 26;
            ParseFixture f(3, 4);
            f.ctx.slice_flags = kMbaffSlice;
            f.ctx.slice_type = 0;
            f.ctx.QP_Y = qp;
            // One reference frame: list 0 of frame macroblocks, its two fields in the
            // field lists of top (set 2) and bottom (set 4) field macroblocks.
            SurfaceRecord reference{};
            SurfaceRecord* const entries[2] = {&reference, &reference};
            f.ctx.lists[0] = f.ctx.lists[2] = f.ctx.lists[4] = entries;
            f.ctx.num_ref_idx_active[0] = 1;
            f.ctx.list_length[0] = 1;
            f.ctx.list_length[2] = f.ctx.list_length[4] = 2;
            f.ctx.list_surface[0][0] = f.ctx.list_surface[2][0] = f.ctx.list_surface[2][1] = 3;
            f.ctx.list_surface[4][0] = f.ctx.list_surface[4][1] = 3;
            f.ctx.CurrMbAddr = 8;
            MbSideArrays& s = f.side;
            MbDescriptor* const* rows = f.picture.tables->desc_rows[0];
            // Pair p's map entry is at p + its pair row; its macroblocks in rows 2y, 2y + 1.
            const auto place = [&](const PairSetup& n, uint32_t pair) {
                const uint32_t x = pair % 3, y = pair / 3;
                s.slice_map_origin[pair + y].store(n.owner);
                const MbDescriptor field = n.field ? MbDescriptor(kMbField) : 0;
                rows[2 * y][x] = (n.top_skipped ? kPSkipWord : MbDescriptor(kMbIntra16x16)) | field;
                rows[2 * y + 1][x] = (n.bottom_skipped ? kPSkipWord : MbDescriptor(kMbIntra16x16)) | field;
            };
            place(c.left, 3);
            place(c.up, 1);

            std::vector<uint8_t> bytes;
            if (cabac) {
                CabacElementEncoder e(qp, 0, 0);
                const auto pcm = [&] {
                    e.MbTypeP(kPcmMbTypeP);
                    e.enc.AlignWithZeros();
                    for (uint32_t i = 0; i < 384; ++i) e.enc.PutBits(Sample(i), 8);
                    e.enc.InitEncoder();
                    e.prev_mb_qp_delta = 0;
                };
                switch (c.shape) {
                case Shape::kBothSkipped:
                    e.MbSkipFlag(1, c.top_skip[0], c.top_skip[1], false);
                    e.MbSkipFlag(1, c.bottom_skip[0], c.bottom_skip[1], false);
                    break;
                case Shape::kTopSkipped:
                    e.MbSkipFlag(1, c.top_skip[0], c.top_skip[1], false);
                    e.MbSkipFlag(0, c.bottom_skip[0], c.bottom_skip[1], false);
                    e.MbFieldFlag(c.coded_field, c.field_terms[0], c.field_terms[1]);
                    pcm();
                    break;
                case Shape::kBottomSkipped:
                    // No end_of_slice_flag follows a top macroblock.
                    e.MbSkipFlag(0, c.top_skip[0], c.top_skip[1], false);
                    e.MbFieldFlag(c.coded_field, c.field_terms[0], c.field_terms[1]);
                    pcm();
                    e.MbSkipFlag(1, c.bottom_skip[0], c.bottom_skip[1], false);
                    break;
                }
                e.EndOfSlice(1);
                e.enc.AlignWithZeros();
                bytes = e.enc.Bytes();
            } else {
                BitWriter b;
                const auto pcm = [&] {
                    b.Ue(kPcmMbTypeP);
                    b.AlignZero();
                    for (uint32_t i = 0; i < 384; ++i) b.U(8, Sample(i));
                };
                switch (c.shape) {
                case Shape::kBothSkipped: b.Ue(2); break;
                case Shape::kTopSkipped:
                    b.Ue(1);
                    b.U(1, c.coded_field);
                    pcm();
                    break;
                case Shape::kBottomSkipped:
                    b.Ue(0);
                    b.U(1, c.coded_field);
                    pcm();
                    b.Ue(1);
                    break;
                }
                b.Trailing();
                bytes = b.bytes();
            }

            EXPECT_EQ(f.Run(bytes, cabac), 0);
            EXPECT_EQ(f.error.load(), 0u);
            EXPECT_EQ(f.ctx.mbs_done, 2u);
            // The pair's macroblocks: rows 2 and 3 of column 1.
            const MbDescriptor expected_field = c.expected_field ? MbDescriptor(kMbField) : 0;
            const MbDescriptor top = rows[2][1], bottom = rows[3][1];
            const bool top_skipped = c.shape != Shape::kBottomSkipped;
            const bool bottom_skipped = c.shape != Shape::kTopSkipped;
            EXPECT_EQ(top & (kMbField | kMbSkipped | kMbIntraMask),
                      expected_field | (top_skipped ? MbDescriptor(kMbSkipped) : MbDescriptor(kMbIntraPcm)));
            EXPECT_EQ(bottom & (kMbField | kMbSkipped | kMbIntraMask),
                      expected_field | (bottom_skipped ? MbDescriptor(kMbSkipped) : MbDescriptor(kMbIntraPcm)));
            // The coded macroblock's samples, read where its bits put them.
            if (c.shape != Shape::kBothSkipped) {
                const int16_t* r = s.residual[c.shape == Shape::kTopSkipped ? 9 : 8];
                for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(r[i], Sample(i)) << i;
                for (uint32_t i = 0; i < 64; ++i) {
                    ASSERT_EQ(r[256 + 2 * i], Sample(256 + i)) << i;
                    ASSERT_EQ(r[257 + 2 * i], Sample(320 + i)) << i;
                }
            }
        }
    }
}
