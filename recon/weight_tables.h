// Weighted-prediction tables of a slice: the two-list weights of explicit mode paired
// by reference indices, and the implicit weights of clause 8.4.2.3.1 (with the field
// lists of MBAFF frames), in DecoderThreadContext::pred_weights, pred_offsets and
// bipred_weights.
#pragma once

#include <cstdint>

#include "mb/implicit_weights.h"

struct DecoderThreadContext;
struct PictureRecord;

// Reference indices per list that the tables hold.
constexpr int kWeightTableRefs = 32;
// Implicit weights of (pic0, pic1) for a current picture order count cur
// (ImplicitWeightsOfCounts); a missing picture or a long-term one (as the slice's lists
// say) gives the default pair (32, 32).
WeightPair ImplicitWeights(const PictureRecord* pic0, bool long_term0, const PictureRecord* pic1, bool long_term1,
                           int32_t cur);

// Once per slice, after its header, pred_weight_table and reference lists: nothing
// unless the slice is B. Indices past kWeightTableRefs are never written.
void SetupPredWeights(DecoderThreadContext* ctx);
