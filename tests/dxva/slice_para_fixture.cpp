/*
 * Builds H.264 units bit by bit from small structs and drives a decoder handle with them. SliceNal
 * and CaptionSei only make bytes; the feed methods pass one unit per HwDec_DecodeNalu call, where
 * the record's request field tells input (left at 0) from output (1, or 2 to drain) and the end of
 * the stream (3). What the decoder reports arrives through two callbacks set in the harness
 * constructor, which append to events and ended under one mutex. Tests feed parameter sets, then
 * slices, then call End so that the last picture is in the list they read.
 */
#include "slice_para_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/bit_writer.h"
#include "support/parameter_set_units.h"

// The fields follow slice header syntax order, and the optional ones must agree with the parameter
// sets in force, or the reader loses its place from there on. No cabac_init_idc is written, so P
// and B slices need a PPS with entropy_coding_mode_flag 0.
std::vector<uint8_t> SliceNal(const SliceSpec& s) {
    BitWriter w;
    w.Ue(s.first_mb).Ue(s.slice_type).Ue(s.pps_id).U(s.log2_max_frame_num, s.frame_num);
    if (s.field >= 0) w.Bit(1).Bit(uint32_t(s.field));
    if (s.idr) w.Ue(s.idr_pic_id);
    if (s.poc_lsb >= 0) w.U(6, uint32_t(s.poc_lsb));
    if (s.redundant_pic_cnt >= 0) w.Ue(uint32_t(s.redundant_pic_cnt));
    const uint32_t kind = s.slice_type % 5;
    if (kind == 1) w.Bit(1);  // direct_spatial_mv_pred_flag
    uint32_t active[2] = {1, 1};
    if (kind == 0 || kind == 1 || kind == 3) {
        // Setting either count turns the override on, and a count left at -1 then becomes 1: {-1,
        // 3} in a B slice gives active counts 1 and 3, coded as 0 and 2.
        const bool override = s.num_ref_idx_active[0] >= 0 || s.num_ref_idx_active[1] >= 0;
        w.Bit(override);
        if (override) {
            active[0] = uint32_t(std::max(s.num_ref_idx_active[0], 1));
            w.Ue(active[0] - 1);
            if (kind == 1) {
                active[1] = uint32_t(std::max(s.num_ref_idx_active[1], 1));
                w.Ue(active[1] - 1);
            }
        }
        for (uint32_t x = 0; x < (kind == 1 ? 2u : 1u); ++x) {
            w.Bit(!s.modification[x].empty());
            for (const auto& [idc, value] : s.modification[x]) w.Ue(idc).Ue(value);
            if (!s.modification[x].empty()) w.Ue(3);
        }
    }
    // One entry goes out per active list 0 reference, so the count must be the one settled above.
    // B slices get no table even when weights is set.
    if (s.weights && (kind == 0 || kind == 3)) {
        w.Ue(s.luma_log2_weight_denom).Ue(0);
        for (uint32_t j = 0; j < active[0]; ++j) w.Bit(1).Se(-3).Se(20).Bit(1).Se(1).Se(-2).Se(2).Se(-1);
    }
    if (s.nal_ref_idc) {
        if (s.idr) {
            w.Bit(0).Bit(0);  // no_output_of_prior_pics_flag, long_term_reference_flag
        } else {
            w.Bit(!s.mmco.empty());
            for (const SliceSpec::Mmco& m : s.mmco) {
                w.Ue(m.op);
                // Operation 5 carries no operand, and operation 3 is the one that takes two.
                if (m.op == 1 || m.op == 2 || m.op == 3 || m.op == 4 || m.op == 6) w.Ue(m.a);
                if (m.op == 3) w.Ue(m.b);
            }
            if (!s.mmco.empty()) w.Ue(0);
        }
    }
    w.Se(0);                            // slice_qp_delta
    if (s.deblocking_present) w.Ue(1);  // disable_deblocking_filter_idc
    // The byte 0x27 splits into 00100 (mb_type 3), then 1, 1 and 1 for the three zero values that
    // follow.
    if (s.macroblocks >= 0 && kind == 2) {
        // I_16x16 with DC prediction, no coded block, intra chroma DC, mb_qp_delta 0 and
        // an empty luma DC block: the same eight bits for every macroblock.
        for (int32_t i = 0; i < s.macroblocks; ++i) w.U(8, 0x27);
    } else if (s.macroblocks >= 0) {
        w.Ue(uint32_t(s.macroblocks));  // one skip run
    } else {
        for (uint32_t i = 0; i < s.payload_bytes; ++i) w.U(8, 0xA5);
    }
    w.Trailing();
    const uint8_t header = uint8_t((s.nal_ref_idc << 5) | (s.idr ? 5 : 1));
    return AnnexBNal(header, w.bytes());
}

std::vector<uint8_t> CaptionSei(uint32_t n, uint8_t fill) {
    std::vector<uint8_t> payload = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4'};
    // The n bytes are counted after the three identifier bytes and include "GA94", so n below 4
    // cuts that tag short.
    payload.resize(3 + n, fill);
    BitWriter w;
    w.U(8, 4);  // user_data_registered_itu_t_t35
    uint32_t size = uint32_t(payload.size());
    // An SEI size is a run of 255 bytes closed by one smaller byte: n = 300 makes a payload of
    // 303, written as 255 and 48. A size of exactly 255 still needs the closing 0.
    while (size >= 255) {
        w.U(8, 255);
        size -= 255;
    }
    w.U(8, size);
    w.Bytes(payload);
    w.Trailing();
    return AnnexBNal(0x06, w.bytes());
}

std::vector<SpsCase> SpsStoringCases(const SpsSyntax& base) {
    // Each case starts as a copy of base marked not stored, so the one difference set below
    // decides the outcome.
    std::vector<SpsCase> v(6, SpsCase{"", base, false});
    v[0].name = "SPS id 31";
    v[0].sps.seq_parameter_set_id = 31;
    v[0].stored = true;
    v[1].name = "SPS id 32";
    v[1].sps.seq_parameter_set_id = 32;
    v[2].name = "monochrome";
    v[2].sps.profile_idc = 100;
    // Chroma format and bit depth exist in the SPS syntax only for the high profiles, hence
    // profile 100 here and in the next case.
    v[2].sps.chroma_format_idc = 0;
    v[3].name = "High 10";
    v[3].sps.profile_idc = 100;
    v[3].sps.bit_depth_luma_minus8 = 2;
    v[4].name = "a reserved constraint bit";
    v[4].sps.constraint_flags = 0x02;  // constraint_set4_flag
    v[5].name = "profile 110";
    v[5].sps.profile_idc = 110;
    return v;
}

SliceParaHarness::SliceParaHarness(uint32_t config_bitstream_raw, uint32_t surfaces) {
    config.ConfigBitstreamRaw = config_bitstream_raw;
    params.kind = 0;
    params.mode = 2;  // DXVA2
    params.dxva2_config = &config;
    params.surface_count = surfaces;
    params.callback = [](void* context, uint32_t event, void*) {
        auto* h = static_cast<SliceParaHarness*>(context);
        std::lock_guard<std::mutex> g(h->lock);
        h->events.push_back(event);
    };
    // The decoder keeps pointers into this object, so a harness has to stay where it was built.
    params.callback_context = this;
    EXPECT_EQ(HwDec_Create(&params, &handle), 0);
    decoder().SetPictureEndObserver([this](const CH264DXVASliceParaDecoder::EndedPicture& e) {
        std::lock_guard<std::mutex> g(lock);
        ended.push_back(e);
    });
}

// Deleting in the destructor body keeps the mutex and both lists alive for callbacks that arrive
// while the decoder shuts down.
SliceParaHarness::~SliceParaHarness() { HwDec_Delete(handle); }

void FeedUnit(HwDecoderHandle* handle, std::vector<uint8_t> unit, int32_t skip_level) {
    HwDecodeRecord r{};
    r.data = unit.data();
    r.size = uint32_t(unit.size());
    r.time = -1;
    r.skip_level = skip_level;
    HwDec_DecodeNalu(handle, &r);
}

void EndStream(HwDecoderHandle* handle) {
    HwDecodeRecord r{};
    r.request = 3;
    HwDec_DecodeNalu(handle, &r);
}

void SliceParaHarness::Feed(std::vector<uint8_t> unit, int32_t skip_level, int64_t time) {
    HwDecodeRecord r{};
    r.data = unit.data();
    r.size = uint32_t(unit.size());
    r.time = time;
    r.skip_level = skip_level;
    HwDec_DecodeNalu(handle, &r);
}

void SliceParaHarness::FeedSps(const SpsSyntax& s, uint8_t nal_unit_type) { Feed(AnnexBSps(s, nal_unit_type)); }

void SliceParaHarness::FeedPps(const PpsSyntax& p) { Feed(AnnexBPps(p)); }

void SliceParaHarness::End() {
    HwDecodeRecord r{};
    r.request = 3;
    HwDec_DecodeNalu(handle, &r);
}

HwDecodeRecord SliceParaHarness::Out(bool drain, uint8_t* captions) {
    HwDecodeRecord r{};
    r.request = drain ? 2 : 1;
    r.caption_buffer = captions;
    HwDec_DecodeNalu(handle, &r);
    return r;
}

// A dropped picture is reported with zero slices, which is what the filter goes by. The copy is
// made under the lock because the observer may still append.
std::vector<CH264DXVASliceParaDecoder::EndedPicture> SliceParaHarness::Ended() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<CH264DXVASliceParaDecoder::EndedPicture> decoded;
    for (const auto& e : ended)
        if (e.slices) decoded.push_back(e);
    return decoded;
}

std::vector<CH264DXVASliceParaDecoder::EndedPicture> SliceParaHarness::AllPictures() {
    std::lock_guard<std::mutex> g(lock);
    return ended;
}
