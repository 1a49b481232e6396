// Context initialisation (clause 9.3.1.1) into the parser's own state layout.
#include "entropy/cabac_engine.h"
#include "entropy/cabac_init_tables.h"

namespace {

// ctxIdx of every state, -1 for states no element uses.
struct CabacStateLayout {
    // Indexed by state number and signed so that -1 can mark a gap; the largest ctxIdx laid out
    // below is 459.
    int16_t ctx[kCabacStateCount];
    constexpr void Run(int state, int first_ctx, int count) {
        for (int i = 0; i < count; ++i) ctx[state + i] = int16_t(first_ctx + i);
    }
    constexpr CabacStateLayout() : ctx() {
        // Zero will not do as the unused mark, since it is itself a valid ctxIdx.
        for (auto& c : ctx) c = -1;
        Run(kCtxMbTypeI, 3, 3);
        Run(kCtxMbTypeIBins, 6, 5);
        Run(kCtxMbSkipP, 11, 3);
        Run(kCtxMbTypeP, 14, 3);
        Run(kCtxMbTypePSuffix, 17, 4);  // 18..20 also serve 33..35 of B (same values)
        Run(kCtxMbTypeB, 27, 3);
        Run(kCtxMbTypeBBins, 30, 3);
        Run(kCtxMbSkipB, 24, 3);
        Run(kCtxSubMbTypeP, 21, 1);
        Run(kCtxSubMbTypeP + 2, 22, 2);
        Run(kCtxSubMbTypeB, 36, 4);
        Run(kCtxMvdX, 40, 1);
        // State kCtxMvdX + 1 stays a gap: kMvdBin0State picks offsets 0, 2 and 3 for the three
        // increments.
        Run(kCtxMvdX + 2, 41, 2);
        Run(kCtxMvdY, 47, 1);
        Run(kCtxMvdY + 2, 48, 2);
        Run(kCtxMvdXPrefix, 43, 4);
        Run(kCtxMvdYPrefix, 50, 4);
        Run(kCtxRefIdx, 54, 6);
        Run(kCtxMbQpDelta, 60, 4);
        Run(kCtxMbFieldFlag, 70, 3);
        Run(kCtxTransform8x8, 399, 3);
        Run(kCtxPrevIntraMode, 68, 1);
        Run(kCtxRemIntraMode, 69, 1);
        Run(kCtxChromaPredMode, 64, 4);
        Run(kCtxCbpLuma, 73, 12);
        Run(kCtxCodedBlockFlag, 85, 20);
        // Per ctxBlockCat 0..4: each category gets 32 significance states, the last-coefficient
        // ones from + 16. For c = 3, ctxIdx 149..151 go to kCtxSigFrame + 96 and 210..212 to +
        // 112.
        constexpr int kSigOffset[5] = {0, 15, 29, 44, 47};
        constexpr int kSigCount[5] = {15, 14, 15, 3, 14};
        constexpr int kLevelOffset[5] = {0, 10, 20, 30, 39};
        constexpr int kLevelCount[5] = {10, 10, 10, 9, 10};
        for (int c = 0; c < 5; ++c) {
            Run(kCtxSigFrame + 32 * c, 105 + kSigOffset[c], kSigCount[c]);
            Run(kCtxSigFrame + 32 * c + 16, 166 + kSigOffset[c], kSigCount[c]);
            Run(kCtxSigField + 32 * c, 277 + kSigOffset[c], kSigCount[c]);
            Run(kCtxSigField + 32 * c + 16, 338 + kSigOffset[c], kSigCount[c]);
            Run(kCtxLevel + 16 * c, 227 + kLevelOffset[c], kLevelCount[c]);
        }
        Run(kCtxSig8x8Frame, 402, 15);
        Run(kCtxLast8x8Frame, 417, 9);
        Run(kCtxLevel8x8, 426, 10);
        Run(kCtxSig8x8Field, 436, 15);
        Run(kCtxLast8x8Field, 451, 9);
    }
};

// Built at compile time, so a Run past the end of ctx fails to compile; overlapping runs would
// not, the later one simply wins.
constexpr CabacStateLayout kLayout;

}  // namespace

int32_t CABAC_Parser::InitContexts(int32_t SliceQP, uint32_t cabac_init_idc,
                                   int32_t slice_kind) {
    int32_t result = 0;
    uint32_t column = 0;
    if (slice_kind != 2) {
        // A bad index is reported, yet the states are still all set, as for index 0.
        if (cabac_init_idc > 2) {
            result = -1;
            stream_error = 1;
            cabac_init_idc = 0;
        }
        column = 1 + cabac_init_idc;
    }
    int32_t qp = SliceQP < 0 ? 0 : SliceQP > 51 ? 51
                                                : SliceQP;
    const CabacInitPair* pairs = CabacInitTable.pair[column];
    for (int s = 0; s < kCabacStateCount; ++s) {
        // States no element uses get the neutral pair (0, 64).
        int ctx = kLayout.ctx[s];
        CabacInitPair mn = ctx < 0 ? CabacInitPair{0, 64} : pairs[ctx];
        // The shift rounds a negative product down: m = -3 at qp 26 gives -78 >> 4 = -5.
        int32_t pre = ((int32_t(mn.m) * qp) >> 4) + mn.n;
        pre = pre < 1 ? 1 : pre > 126 ? 126
                                      : pre;
        // Probability index in bits 7..2, valMPS in bit 1; Decide masks bit 0 off. With pair (20,
        // -15) at qp 26, pre is 17 and the state 46 << 2 = 184; the neutral pair gives 3.
        ctx_state[s] = pre <= 63 ? ContextState((63 - pre) << 2)
                                 : ContextState(((pre - 64) << 2) | 3);
    }
    return result;
}
