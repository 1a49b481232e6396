// Slot order and portable fill of the KernelTable and the ResidualKernelTable.
#include "recon/kernel_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "deblock/loop_filter.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "mb/residual_kernels.h"
#include "recon/avx2/chroma_interp_avx2.h"
#include "recon/avx2/luma_interp_avx2.h"
#include "recon/intra_pred.h"
#include "recon/luma_interp.h"
#include "recon/sse2/chroma_interp_sse2.h"
#include "recon/sse2/luma_interp_sse2.h"

namespace {

struct SlotCase {
    size_t offset;
    int slot;
};

#define QB_SLOT(member, n) \
    SlotCase { offsetof(KernelTable, member), n }

TEST(KernelTable, SlotsLieInTheirOrder) {
    // clang-format off
  const SlotCase cases[] = {
      QB_SLOT(InvHadamard4x4, 0),   QB_SLOT(InvTransform4x4Add, 1), QB_SLOT(InvTransform8x8Add, 2),
      QB_SLOT(InvTransformDc4x4Add, 3), QB_SLOT(ChromaInterp8, 4), QB_SLOT(ChromaInterp4, 5),
      QB_SLOT(ChromaInterp2, 6),    QB_SLOT(LumaInterp16, 7),       QB_SLOT(LumaInterp8, 8),
      QB_SLOT(LumaInterp4, 9),      QB_SLOT(AvgPred16, 10),         QB_SLOT(AvgPred8Packed, 11),
      QB_SLOT(AvgPred8ToPic, 12),   QB_SLOT(WeightPred16, 13),      QB_SLOT(WeightPred8, 14),
      QB_SLOT(WeightPred4, 15),     QB_SLOT(BiWeightPred16, 16),    QB_SLOT(BiWeightPred8, 17),
      QB_SLOT(BiWeightPred4, 18),   QB_SLOT(intra4x4, 19),          QB_SLOT(intra8x8, 28),
      QB_SLOT(chroma_pred, 37),     QB_SLOT(chroma_dc, 40),         QB_SLOT(Intra16x16_Predict, 48),
      QB_SLOT(LumaInterp16_Bilinear, 49), QB_SLOT(LumaInterp8_Bilinear, 50),
      QB_SLOT(InvTransform4x4PairAdd, 51), QB_SLOT(InvTransformDc4x4PairAdd, 52),
      QB_SLOT(LumaPositions16, 53), QB_SLOT(LumaPositions16_Bilinear, 54), QB_SLOT(ChromaKinds8, 55),
  };
    // clang-format on
    for (const SlotCase& c : cases) EXPECT_EQ(c.offset, c.slot * sizeof(void*)) << "slot " << c.slot;
}

#undef QB_SLOT

TEST(KernelTable, PortableFillWritesEverySlot) {
    KernelTable t;
    std::memset(&t, 0, sizeof(t));
    FillKernelTable(&t, KernelChoice::kPortable);
    void* const* slots = reinterpret_cast<void* const*>(&t);
    for (size_t i = 0; i < kKernelTableSlots; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // Predictors are reached by mode and availability code.
    EXPECT_EQ(t.intra4x4[0], &Intra4x4_Vertical);
    EXPECT_EQ(t.intra4x4[8], &Intra4x4_HorizontalUp_C);
    EXPECT_EQ(t.intra8x8[4], &Intra8x8_DiagonalDownRight_C);
    EXPECT_EQ(t.chroma_pred[3 - 1], &IntraChroma_Plane_C);
    EXPECT_EQ(t.chroma_dc[0], &IntraChroma_DC_None_C);
    EXPECT_EQ(t.chroma_dc[7], &IntraChroma_DC_All_C);
}

// Code 4T + 2U + L from bit 15 of the top mask and bits 15 and 7 of the left mask.
TEST(KernelTable, ChromaDcCodeSelectsItsSlot) {
    struct Case {
        uint32_t top, left;
        int code;
    };
    const Case cases[] = {
        {0x8000, 0x0080, 5},  // row above and the lower half of the left column
        {0, 0, 0},
        {0xffff, 0xffff, 7},
        {0x7fff, 0x8000, 2},
        {0x8000, 0x7f7f, 4},
        {0, 0x0080, 1},
        {0x18000, 0x18080, 7},  // bits above 15 do not count
    };
    KernelTable t;
    FillKernelTable(&t, KernelChoice::kPortable);
    for (const Case& c : cases) EXPECT_EQ(ChromaDcCode(c.top, c.left), c.code) << c.top << " " << c.left;
    EXPECT_EQ(t.chroma_dc[ChromaDcCode(0x8000, 0x0080)], &IntraChroma_DC_TopLeftBottom_C);
}

// The decoders' fill installs a vectorised kernel in every slot but four plain fills
// (the twin checks would otherwise compare a portable kernel with itself), the
// slots beyond the 48 included: a decoder on portable kernels runs no SSE2 routine.
TEST(KernelTable, Sse2FillReplacesEveryPortableSlotButThePlainFills) {
    KernelTable portable, sse2;
    FillKernelTable(&portable, KernelChoice::kPortable);
    FillKernelTable(&sse2, KernelChoice::kSse2);
    void* const* p = reinterpret_cast<void* const*>(&portable);
    void* const* v = reinterpret_cast<void* const*>(&sse2);
    for (size_t i = 0; i < kKernelTableSlots; ++i) {
        // Intra4x4_Vertical, _Horizontal and _DC, IntraChroma_Horizontal.
        const bool kept = (i >= 19 && i <= 21) || i == 37;
        EXPECT_EQ(p[i] == v[i], kept) << "slot " << i;
    }
    ResidualKernelTable rp{}, rv{};
    FillResidualKernelTable(&rp, 1, KernelChoice::kPortable);
    FillResidualKernelTable(&rv, 1, KernelChoice::kSse2);
    EXPECT_NE(rv.InvTransform4x4ToS16, rp.InvTransform4x4ToS16);
    EXPECT_NE(rv.InvTransform8x8ToS16, rp.InvTransform8x8ToS16);
    EXPECT_EQ(rv.ZeroBlock8x8S16, &NopRoutine);
}

// The SSSE3 kernels (chroma 8- and 4-wide, luma 16- and 8-wide: slots 4, 5, 7, 8, the
// positions 53 and the chroma kinds 55) are installed only where the processor has SSSE3,
// and never with kSse2Only; the AVX2 kernels (chroma 8-wide, luma: slots 4, 7, 8, 49, the
// positions 53, 54 and the kinds 55) only where it has AVX2 too, and never with kSsse3;
// every other slot is the same in the fills. An entry and the tables of its slot are of
// one form.
TEST(KernelTable, Ssse3FormsOnlyWhereTheProcessorHasThem) {
    KernelTable sse2, only;
    FillKernelTable(&sse2, KernelChoice::kSse2);
    FillKernelTable(&only, KernelChoice::kSse2Only);
    EXPECT_EQ(only.ChromaInterp8, &ChromaInterp8);
    EXPECT_EQ(only.ChromaInterp4, &ChromaInterp4);
    EXPECT_EQ(only.LumaInterp16, &LumaInterp16);
    EXPECT_EQ(only.LumaInterp8, &LumaInterp8);
    const bool ssse3 = __builtin_cpu_supports("ssse3");
    const bool avx2 = ssse3 && __builtin_cpu_supports("avx2");
    EXPECT_EQ(sse2.ChromaInterp8, avx2 ? &ChromaInterp8_Avx2 : ssse3 ? &ChromaInterp8_Ssse3
                                                                     : &ChromaInterp8);
    EXPECT_EQ(sse2.ChromaInterp4, ssse3 ? &ChromaInterp4_Ssse3 : &ChromaInterp4);
    EXPECT_EQ(sse2.LumaInterp16, avx2 ? &LumaInterp16_Avx2 : ssse3 ? &LumaInterp16_Ssse3
                                                                   : &LumaInterp16);
    EXPECT_EQ(sse2.LumaInterp8, avx2 ? &LumaInterp8_Avx2 : ssse3 ? &LumaInterp8_Ssse3
                                                                 : &LumaInterp8);
    // Without the AVX2 tier, the SSSE3 forms where the processor has them.
    KernelTable no_avx2;
    FillKernelTable(&no_avx2, KernelChoice::kSsse3);
    EXPECT_EQ(no_avx2.LumaInterp16, ssse3 ? &LumaInterp16_Ssse3 : &LumaInterp16);
    EXPECT_EQ(no_avx2.LumaInterp8, ssse3 ? &LumaInterp8_Ssse3 : &LumaInterp8);
    EXPECT_EQ(no_avx2.ChromaInterp8, ssse3 ? &ChromaInterp8_Ssse3 : &ChromaInterp8);
    EXPECT_EQ(sse2.LumaInterp16_Bilinear, avx2 ? &LumaInterp16_Bilinear_Avx2 : &LumaInterp16_Bilinear);
    EXPECT_EQ(no_avx2.LumaInterp16_Bilinear, &LumaInterp16_Bilinear);
    EXPECT_EQ(only.LumaPositions16, LumaPositions16);
    EXPECT_EQ(sse2.LumaPositions16, avx2 ? LumaPositions16_Avx2 : ssse3 ? LumaPositions16_Ssse3
                                                                        : LumaPositions16);
    EXPECT_EQ(no_avx2.LumaPositions16, ssse3 ? LumaPositions16_Ssse3 : LumaPositions16);
    EXPECT_EQ(sse2.LumaPositions16_Bilinear, avx2 ? LumaPositions16_Bilinear_Avx2 : LumaPositions16_Bilinear);
    EXPECT_EQ(no_avx2.LumaPositions16_Bilinear, LumaPositions16_Bilinear);
    EXPECT_EQ(only.ChromaKinds8, ChromaKinds8);
    EXPECT_EQ(sse2.ChromaKinds8, avx2 ? ChromaKinds8_Avx2 : ssse3 ? ChromaKinds8_Ssse3
                                                                  : ChromaKinds8);
    EXPECT_EQ(no_avx2.ChromaKinds8, ssse3 ? ChromaKinds8_Ssse3 : ChromaKinds8);
    void* const* a = reinterpret_cast<void* const*>(&no_avx2);
    void* const* b = reinterpret_cast<void* const*>(&only);
    void* const* c = reinterpret_cast<void* const*>(&sse2);
    for (size_t i = 0; i < kKernelTableSlots; ++i) {
        if (i != 4 && i != 5 && i != 7 && i != 8 && i != 53 && i != 55) { EXPECT_EQ(a[i], b[i]) << "slot " << i; }
        if (i != 4 && i != 7 && i != 8 && i != 49 && i != 53 && i != 54 && i != 55) {
            EXPECT_EQ(c[i], a[i]) << "slot " << i;
        }
    }
}

TEST(ResidualKernelTable, DxvaOneGetsTheNopRoutine) {
    ResidualKernelTable t{};
    FillResidualKernelTable(&t, 2, KernelChoice::kPortable);
    EXPECT_EQ(t.InvTransform4x4ToS16, &InvTransform4x4ToS16_C);
    EXPECT_EQ(t.InvTransform8x8ToS16, &InvTransform8x8ToS16_C);
    EXPECT_EQ(t.ZeroBlock8x8S16, &ZeroBlock8x8S16);
    FillResidualKernelTable(&t, 1, KernelChoice::kPortable);
    EXPECT_EQ(t.ZeroBlock8x8S16, &NopRoutine);
}

// Two decoders of one process, one on the portable kernels and one on SSE2: each holds
// the tables of its own choice, and every filter object of its contexts filters with
// its own decoder's edge routines.
TEST(KernelChoice, DecodersSideBySideKeepTheirOwnKernels) {
    auto portable = std::make_unique<H264Decoder>();
    auto sse2 = std::make_unique<H264Decoder>();
    portable->kernel_choice = KernelChoice::kPortable;
    ASSERT_EQ(portable->Init(176, 144), 0);
    ASSERT_EQ(sse2->Init(176, 144), 0);
    for (H264Decoder* d : {portable.get(), sse2.get()}) {
        SCOPED_TRACE(d == portable.get() ? "portable decoder" : "SSE2 decoder");
        KernelTable want;
        FillKernelTable(&want, d->kernel_choice);
        EXPECT_EQ(std::memcmp(&d->kernels, &want, sizeof(want)), 0);
        EdgeFilterTable want_edges;
        FillEdgeFilterTable(&want_edges, d->kernel_choice);
        EXPECT_EQ(std::memcmp(&d->edge_filters, &want_edges, sizeof(want_edges)), 0);
        for (int32_t i = 0; i <= d->workers.thread_count; ++i) {
            EXPECT_EQ(d->contexts[i]->filter_nonMbaff->edge_filters, &d->edge_filters);
            EXPECT_EQ(d->contexts[i]->filter_Mbaff->edge_filters, &d->edge_filters);
        }
    }
    EXPECT_EQ(portable->kernels.LumaInterp16, &LumaInterp16_C);
    EXPECT_EQ(portable->kernels.LumaPositions16, LumaPositions16_C);
    EXPECT_EQ(portable->kernels.Intra16x16_Predict, &Intra16x16_Predict_C);
    EXPECT_NE(sse2->kernels.LumaInterp16, &LumaInterp16_C);
    EXPECT_NE(sse2->edge_filters.luma_vertical, portable->edge_filters.luma_vertical);
    portable->Uninit();
    sse2->Uninit();
}

}  // namespace
