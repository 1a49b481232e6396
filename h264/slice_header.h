// slice_header() (clause 7.3.3) read into a plain record, once for every road.
//
// The first fields and the new-picture test are h264/slice_start's; this reads the rest:
// reference counts, ref_pic_list_modification() (and its two-view form, whose idc 4 and
// 5 carry abs_diff_view_idx_minus1), pred_weight_table(), dec_ref_pic_marking(),
// cabac_init_idc, the QP deltas, the deblocking fields and slice_group_change_cycle.
//
// What a road refuses, and with which result, is its SliceHeaderPolicy: the reader stops
// at the first check that refuses, names it in SliceHeaderSyntax::refusal and answers the
// policy's result. Log lines are the road's (they carry its picture numbers), chosen by
// the refusal the record names. Nothing here allocates: the record holds every list.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"
#include "h264/slice_start.h"

// Entries of one list in the record: 32 reference indices, so 32 modification
// operations; 32 marking operations. The ending idc 3 or operation 0 is read but not kept.
constexpr uint32_t kMaxSliceListOps = 32;
// Reference indices per list.
constexpr uint32_t kMaxSliceRefIdx = 32;

// slice_type % 5.
enum SliceTypeKind : uint8_t {
    kSliceTypeP = 0,
    kSliceTypeB = 1,
    kSliceTypeI = 2,
    kSliceTypeSP = 3,
    kSliceTypeSI = 4,
};

// What the rest of the header reads of its SPS and PPS. SliceHeaderSetsOf fills it from
// the records; a road that keeps copies of some words per picture puts them in instead.
struct SliceHeaderSets {
    SpsSliceKeys sps;
    PpsSliceKeys pps;
    uint8_t chroma_array_type;  // 0: pred_weight_table() has no chroma syntax
    uint8_t entropy_coding_mode_flag;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t redundant_pic_cnt_present_flag;
    // Bits of slice_group_change_cycle, Ceil(Log2(PicSizeInMapUnits ÷ SliceGroupChangeRate
    // + 1)); 0 when the PPS's map type carries none.
    uint8_t slice_group_change_cycle_bits;
    uint32_t num_ref_idx_l0_default_active_minus1;
    uint32_t num_ref_idx_l1_default_active_minus1;
    int32_t pic_init_qp_minus26;
    int32_t pic_init_qs_minus26;
};

SliceHeaderSets SliceHeaderSetsOf(const SpsRecord& sps, const PpsRecord& pps);
// The same without the words a re-sent PPS may rewrite in place (reference-count defaults,
// initial QP and QS): for workers, which take them from their picture's own copy.
SliceHeaderSets SliceHeaderSetsWithoutPictureWords(const SpsRecord& sps, const PpsRecord& pps);

// The checks a road may refuse a header on, in the order they are met.
enum SliceHeaderRefusal : uint8_t {
    kSliceHeaderAccepted = 0,
    kRefusedCut,              // the header ends inside it, or a code is too long
    kRefusedSliceType,        // slice_type above 9 (ReadSliceHeader)
    kRefusedParameterSets,    // pic_parameter_set_id names no stored set (ReadSliceHeader)
    kRefusedRefIdxActive,     // num_ref_idx_lX_active above the policy's limit
    kRefusedModificationIdc,  // modification_of_pic_nums_idc above the policy's limit
    kRefusedLongList,         // more than kMaxSliceListOps operations in one list
    kRefusedWeightDenom,      // a log2 weight denominator above 7
    kRefusedWeightRange,      // a weight or offset outside -128..127
    kRefusedMarkingOp,        // memory_management_control_operation above 6
    kRefusedCabacInitIdc,     // cabac_init_idc above 2
    kRefusedQp,               // SliceQP_Y or QS_Y outside 0..51
    kRefusedFilterOffset,     // slice_alpha_c0_offset_div2 or slice_beta_offset_div2 outside -6..6
};

// A road's limits and results. A result of 0 accepts what its check finds, as its
// comment says; any other value refuses the header with that result.
struct SliceHeaderPolicy {
    // The calling thread's analysis needs the syntax only as far as the marking.
    bool through_marking;
    // num_ref_idx_lX_active (default or override) above these refuse with ref_idx_result
    // (never 0): frame slices, field slices.
    uint32_t max_ref_idx_active_frame;
    uint32_t max_ref_idx_active_field;
    int32_t ref_idx_result;
    // modification_of_pic_nums_idc above max_modification_idc (3, or 5 for the two-view
    // operations): 0 ends the list there, as idc 3 does.
    uint32_t max_modification_idc;
    int32_t modification_idc_result;
    // A list that does not end within kMaxSliceListOps operations (never 0).
    int32_t long_list_result;
    // Denominators above 7 (never 0: they are shift counts).
    int32_t weight_denom_result;
    // 0: weights and offsets are not range checked.
    int32_t weight_range_result;
    // memory_management_control_operation above 6: 0 ends the list there, as 0 does.
    int32_t marking_op_result;
    // 0: not checked.
    int32_t cabac_init_idc_result;
    int32_t qp_result;
    int32_t filter_offset_result;
    // The header ends early (never 0).
    int32_t cut_result;
    // ReadSliceHeader only (never 0).
    int32_t slice_type_result;
    int32_t parameter_set_result;
};

struct RefPicListModificationOp {
    uint32_t modification_of_pic_nums_idc;  // 0, 1, 2, 4 or 5
    uint32_t abs_diff_pic_num_minus1;       // idc 0 and 1
    uint32_t long_term_pic_num;             // idc 2
    uint32_t abs_diff_view_idx_minus1;      // idc 4 and 5
};

struct RefPicListModification {
    uint32_t ref_pic_list_modification_flag;
    uint32_t count;  // operations kept, before the ending idc
    RefPicListModificationOp ops[kMaxSliceListOps];
};

struct MemoryManagementOp {
    uint32_t memory_management_control_operation;  // 1 to 6
    uint32_t difference_of_pic_nums_minus1;        // operations 1 and 3
    uint32_t long_term_pic_num;                    // 2
    uint32_t long_term_frame_idx;                  // 3 and 6
    uint32_t max_long_term_frame_idx_plus1;        // 4
};

struct DecRefPicMarking {
    uint32_t no_output_of_prior_pics_flag;  // IDR pictures
    uint32_t long_term_reference_flag;      // IDR pictures
    uint32_t adaptive_ref_pic_marking_mode_flag;
    uint32_t count;  // operations kept, before the ending 0
    MemoryManagementOp ops[kMaxSliceListOps];
};

// Explicit weights and offsets per list and reference index; entries whose flag was 0
// hold the defaults (1 << denominator, 0). Chroma index 0 is Cb, 1 Cr.
struct PredWeightTable {
    uint32_t luma_log2_weight_denom;
    uint32_t chroma_log2_weight_denom;
    int32_t luma_weight[2][kMaxSliceRefIdx];
    int32_t luma_offset[2][kMaxSliceRefIdx];
    int32_t chroma_weight[2][kMaxSliceRefIdx][2];
    int32_t chroma_offset[2][kMaxSliceRefIdx][2];
};

// One slice header. The reader writes every field the slice's syntax holds and sets
// those it leaves out to 0, except the weights and the list entries past their counts,
// which keep what they held. After a refusal the fields from the refusing check on are
// undefined.
struct SliceHeaderSyntax {
    SliceStartKeys start;     // first_mb_in_slice to delta_pic_order_cnt
    uint8_t slice_type_kind;  // SliceTypeKind of start.slice_type
    uint8_t refusal;          // SliceHeaderRefusal
    uint8_t pred_weight_table_present;
    uint32_t redundant_pic_cnt;
    uint32_t direct_spatial_mv_pred_flag;
    uint32_t num_ref_idx_active_override_flag;
    // num_ref_idx_lX_active_minus1 + 1 as the slice uses it: the default or the override;
    // list 1 only in B slices (0 otherwise); I and SI slices keep list 0's default.
    uint32_t num_ref_idx_active[2];
    RefPicListModification modification[2];
    PredWeightTable weights;
    DecRefPicMarking marking;  // reference slices (nal_ref_idc not 0)
    uint32_t cabac_init_idc;
    int32_t slice_qp_delta;
    int32_t slice_qp;  // SliceQP_Y = 26 + pic_init_qp_minus26 + slice_qp_delta
    uint32_t sp_for_switch_flag;
    int32_t slice_qs_delta;
    uint32_t disable_deblocking_filter_idc;
    int32_t slice_alpha_c0_offset_div2;
    int32_t slice_beta_offset_div2;
    uint32_t slice_group_change_cycle_present;
    uint32_t slice_group_change_cycle;
};

// redundant_pic_cnt, which follows the start fields (a road may drop redundant slices
// before it reads on); false when the header ends inside it.
bool ReadRedundantPicCnt(StreamReader* r, const SliceHeaderSets& sets, SliceHeaderSyntax* h);
// The same from the PPS's flag alone, for a reader of a header's start only.
bool ReadRedundantPicCnt(StreamReader* r, uint32_t redundant_pic_cnt_present_flag, uint32_t* redundant_pic_cnt);

// The header after redundant_pic_cnt, h->start read (ReadSliceHeaderIds,
// ReadSliceStartFields with sets.sps and sets.pps, then ReadRedundantPicCnt). 0, or the
// policy's result of the check that refused (h->refusal names it).
int32_t ReadSliceHeaderRest(StreamReader* r, const SliceHeaderSets& sets, const SliceHeaderPolicy& policy,
                            SliceHeaderSyntax* h);

// The whole header of a slice unit's RBSP from an initialised reader, with the
// parameter-set tables: h->start.idr and nal_ref_idc are the caller's (from the NAL
// unit), everything else is read. 0, or the policy's result of the check that refused.
int32_t ReadSliceHeader(StreamReader* r, const SpsRecord* sps_table, const PpsRecord* pps_table,
                        const SliceHeaderPolicy& policy, SliceHeaderSyntax* h);
