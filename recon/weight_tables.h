// Weighted-prediction tables of a slice: the two-list weights of explicit mode paired
// by reference indices, and the implicit weights of clause 8.4.2.3.1 (with the field
// lists of MBAFF frames), in DecoderThreadContext::pred_weights, pred_offsets and
// bipred_weights.
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct PictureRecord;

// Reference indices per list that the tables hold.
constexpr int kWeightTableRefs = 32;
// logWD and rounding word of implicit mode.
constexpr int kImplicitLogWD = 5;
constexpr int kImplicitRound = 16;
constexpr int kDefaultWeight = 1 << kImplicitLogWD;

struct WeightPair {
    int32_t w0, w1;
};

// Implicit weights of (pic0, pic1) for a current picture order count cur (clause
// 8.4.2.3.1 with the DistScaleFactor of clause 8.4.1.2.3); a missing picture or a
// long-term one (as the slice's lists say) gives the default pair (32, 32).
WeightPair ImplicitWeights(const PictureRecord* pic0, bool long_term0, const PictureRecord* pic1, bool long_term1,
                           int32_t cur);

// Once per slice, after its header, pred_weight_table and reference lists: nothing
// unless the slice is B. Indices past kWeightTableRefs are never written.
void SetupPredWeights(DecoderThreadContext* ctx);
