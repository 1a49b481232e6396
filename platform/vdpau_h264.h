// The picture description and bitstream descriptor handed to a host-callback
// accelerator: the layouts of the published VDPAU H.264 records (natural alignment,
// so the bitstream descriptor is 24 bytes on x86-64 and 12 in 32-bit builds).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qbh264vid.h"

// One reference frame entry. No member needs more than 4-byte alignment and the last ends at byte
// 26, so two bytes of tail padding bring an entry to 28 in 32-bit and 64-bit builds alike; the
// array in VdpPictureInfoH264 steps by that size.
struct VdpReferenceFrameH264 {
    uint32_t surface;  // the host's surface handle, 0xFFFFFFFF for an unused entry
    uint32_t is_long_term;
    uint32_t top_is_reference;
    uint32_t bottom_is_reference;
    // Top field first, then bottom; signed because H.264 order counts can be negative.
    int32_t field_order_cnt[2];
    uint16_t frame_idx;
};

// Holds its lists and reference entries by value, so one block of 716 bytes is the whole
// description and nothing in it points elsewhere.
struct VdpPictureInfoH264 {
    uint32_t slice_count;
    int32_t field_order_cnt[2];
    uint32_t is_reference;
    // Counts modulo 2^(log2_max_frame_num_minus4 + 4): with 0 there it runs from 0 to 15, with the
    // standard's maximum of 12 up to 65535, which just fits 16 bits.
    uint16_t frame_num;
    uint8_t field_pic_flag;
    // Has a meaning only when field_pic_flag is set, since a frame covers both fields.
    uint8_t bottom_field_flag;
    uint8_t num_ref_frames;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t weighted_pred_flag;
    // A mode from 0 to 2, not a flag: default, explicit or implicit weights for bi-prediction.
    uint8_t weighted_bipred_idc;
    uint8_t frame_mbs_only_flag;
    uint8_t transform_8x8_mode_flag;
    // This and the next two are signed, since H.264 lets them go below zero. The layout checks
    // would not notice a change to uint8_t, which would turn -2 into 254.
    int8_t chroma_qp_index_offset;
    int8_t second_chroma_qp_index_offset;
    // Relative to 26: an initial quantiser of 24 is held as -2.
    int8_t pic_init_qp_minus26;
    // One below the count: 0 means one active reference, 31 means thirty-two.
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    uint8_t log2_max_frame_num_minus4;
    // Selects how order counts are derived, 0 to 2: log2_max_pic_order_cnt_lsb_minus4 matters for
    // type 0, delta_pic_order_always_zero_flag for type 1.
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t entropy_coding_mode_flag;
    uint8_t pic_order_present_flag;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t redundant_pic_cnt_present_flag;
    // Byte arrays need no alignment, so the lists start right after the last flag, at an odd
    // offset.
    uint8_t scaling_lists_4x4[6][16];
    uint8_t scaling_lists_8x8[2][64];
    VdpReferenceFrameH264 referenceFrames[16];
};

// Describes one run of bitstream bytes by address and length. Only the address is held, so the
// bytes must stay in place while the descriptor is in use. The pointer makes this the one record
// here whose size depends on the build.
struct VdpBitstreamBuffer {
    uint32_t struct_version;  // 0
    const void* bitstream;
    uint32_t bitstream_bytes;
};

// Sizes and offsets of the published layouts.
static_assert(offsetof(VdpPictureInfoH264, slice_count) == 0 && sizeof(VdpPictureInfoH264::slice_count) == 4);
// Offsets are checked by name: swapping two neighbouring one-byte fields would keep the total size
// but fail to compile here.
static_assert(offsetof(VdpPictureInfoH264, field_order_cnt) == 4 && sizeof(VdpPictureInfoH264::field_order_cnt) == 8);
static_assert(offsetof(VdpPictureInfoH264, is_reference) == 12 && sizeof(VdpPictureInfoH264::is_reference) == 4);
static_assert(offsetof(VdpPictureInfoH264, frame_num) == 16 && sizeof(VdpPictureInfoH264::frame_num) == 2);
// From here to offset 40 lie 23 single bytes without a gap, so a field inserted or widened among
// them shifts those after it.
static_assert(offsetof(VdpPictureInfoH264, field_pic_flag) == 18 && sizeof(VdpPictureInfoH264::field_pic_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, bottom_field_flag) == 19 && sizeof(VdpPictureInfoH264::bottom_field_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, num_ref_frames) == 20 && sizeof(VdpPictureInfoH264::num_ref_frames) == 1);
static_assert(offsetof(VdpPictureInfoH264, mb_adaptive_frame_field_flag) == 21 && sizeof(VdpPictureInfoH264::mb_adaptive_frame_field_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, constrained_intra_pred_flag) == 22 && sizeof(VdpPictureInfoH264::constrained_intra_pred_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, weighted_pred_flag) == 23 && sizeof(VdpPictureInfoH264::weighted_pred_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, weighted_bipred_idc) == 24 && sizeof(VdpPictureInfoH264::weighted_bipred_idc) == 1);
static_assert(offsetof(VdpPictureInfoH264, frame_mbs_only_flag) == 25 && sizeof(VdpPictureInfoH264::frame_mbs_only_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, transform_8x8_mode_flag) == 26 && sizeof(VdpPictureInfoH264::transform_8x8_mode_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, chroma_qp_index_offset) == 27 && sizeof(VdpPictureInfoH264::chroma_qp_index_offset) == 1);
static_assert(offsetof(VdpPictureInfoH264, second_chroma_qp_index_offset) == 28 && sizeof(VdpPictureInfoH264::second_chroma_qp_index_offset) == 1);
static_assert(offsetof(VdpPictureInfoH264, pic_init_qp_minus26) == 29 && sizeof(VdpPictureInfoH264::pic_init_qp_minus26) == 1);
static_assert(offsetof(VdpPictureInfoH264, num_ref_idx_l0_active_minus1) == 30 && sizeof(VdpPictureInfoH264::num_ref_idx_l0_active_minus1) == 1);
static_assert(offsetof(VdpPictureInfoH264, num_ref_idx_l1_active_minus1) == 31 && sizeof(VdpPictureInfoH264::num_ref_idx_l1_active_minus1) == 1);
static_assert(offsetof(VdpPictureInfoH264, log2_max_frame_num_minus4) == 32 && sizeof(VdpPictureInfoH264::log2_max_frame_num_minus4) == 1);
static_assert(offsetof(VdpPictureInfoH264, pic_order_cnt_type) == 33 && sizeof(VdpPictureInfoH264::pic_order_cnt_type) == 1);
static_assert(offsetof(VdpPictureInfoH264, log2_max_pic_order_cnt_lsb_minus4) == 34 && sizeof(VdpPictureInfoH264::log2_max_pic_order_cnt_lsb_minus4) == 1);
static_assert(offsetof(VdpPictureInfoH264, delta_pic_order_always_zero_flag) == 35 && sizeof(VdpPictureInfoH264::delta_pic_order_always_zero_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, direct_8x8_inference_flag) == 36 && sizeof(VdpPictureInfoH264::direct_8x8_inference_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, entropy_coding_mode_flag) == 37 && sizeof(VdpPictureInfoH264::entropy_coding_mode_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, pic_order_present_flag) == 38 && sizeof(VdpPictureInfoH264::pic_order_present_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, deblocking_filter_control_present_flag) == 39 && sizeof(VdpPictureInfoH264::deblocking_filter_control_present_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, redundant_pic_cnt_present_flag) == 40 && sizeof(VdpPictureInfoH264::redundant_pic_cnt_present_flag) == 1);
static_assert(offsetof(VdpPictureInfoH264, scaling_lists_4x4) == 41 && sizeof(VdpPictureInfoH264::scaling_lists_4x4) == 96);
static_assert(offsetof(VdpPictureInfoH264, scaling_lists_8x8) == 137 && sizeof(VdpPictureInfoH264::scaling_lists_8x8) == 128);
// The 8x8 lists end at 137 + 128 = 265. The entries need 4-byte alignment, so three padding bytes
// follow and the array starts at 268, taking 16 * 28 = 448 bytes.
static_assert(offsetof(VdpPictureInfoH264, referenceFrames) == 268 && sizeof(VdpPictureInfoH264::referenceFrames) == 448);
static_assert(offsetof(VdpReferenceFrameH264, surface) == 0 && sizeof(VdpReferenceFrameH264::surface) == 4);
static_assert(offsetof(VdpReferenceFrameH264, is_long_term) == 4 && sizeof(VdpReferenceFrameH264::is_long_term) == 4);
static_assert(offsetof(VdpReferenceFrameH264, top_is_reference) == 8 && sizeof(VdpReferenceFrameH264::top_is_reference) == 4);
static_assert(offsetof(VdpReferenceFrameH264, bottom_is_reference) == 12 && sizeof(VdpReferenceFrameH264::bottom_is_reference) == 4);
static_assert(offsetof(VdpReferenceFrameH264, field_order_cnt) == 16 && sizeof(VdpReferenceFrameH264::field_order_cnt) == 8);
// The size half matters here: a 4-byte frame_idx would fill the tail padding and leave every
// offset and the total of 28 unchanged.
static_assert(offsetof(VdpReferenceFrameH264, frame_idx) == 24 && sizeof(VdpReferenceFrameH264::frame_idx) == 2);
static_assert(sizeof(VdpReferenceFrameH264) == 28);
// 268 + 448 = 716, already a multiple of 4, so no tail padding follows.
static_assert(sizeof(VdpPictureInfoH264) == 716);
static_assert(offsetof(VdpBitstreamBuffer, struct_version) == 0);
#if defined(__i386__)
// A 4-byte pointer follows struct_version without a gap: 4 + 4 + 4 = 12.
static_assert(offsetof(VdpBitstreamBuffer, bitstream) == 4);
static_assert(offsetof(VdpBitstreamBuffer, bitstream_bytes) == 8);
static_assert(sizeof(VdpBitstreamBuffer) == 12);
#elif defined(__x86_64__)
// An 8-byte pointer must start at a multiple of 8, so four padding bytes follow struct_version.
static_assert(offsetof(VdpBitstreamBuffer, bitstream) == 8);
static_assert(offsetof(VdpBitstreamBuffer, bitstream_bytes) == 16);
// The members end at byte 20; the pointer's alignment rounds the size up to 24.
static_assert(sizeof(VdpBitstreamBuffer) == 24);
#endif
