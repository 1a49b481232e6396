// A slice-parallel decoder made through the accelerated handle interface, with the
// small streams its intake tests feed it: parameter sets and slices whose headers
// carry what picture detection and the workers read.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "dxva/hwdec_api.h"
#include "dxva/slice_para_decoder.h"
#include "platform/dxva2_config.h"
#include "support/annexb.h"
#include "support/param_set_writer.h"

struct SliceSpec {
    uint32_t first_mb = 0;
    uint32_t slice_type = 7;  // I, all slices of the picture I
    uint32_t frame_num = 0;
    bool idr = false;
    uint32_t nal_ref_idc = 3;
    uint32_t idr_pic_id = 0;
    int32_t poc_lsb = -1;            // written when >= 0 (pic_order_cnt_type 0, 6 bits)
    int32_t redundant_pic_cnt = -1;  // written when >= 0 (the PPS must announce it)
    int32_t field = -1;              // -1 frame, 0 top, 1 bottom (field streams only)
    uint32_t pps_id = 0;
    uint32_t log2_max_frame_num = 4;
    // The rest of the header (CAVLC, no weights): an override of the active references,
    // list modifications (idc, value; idc 3 ends them), marking operations (operation,
    // first value, second value; 0 ends them; none: the sliding window).
    int32_t num_ref_idx_active[2] = {-1, -1};
    std::vector<std::pair<uint32_t, uint32_t>> modification[2];
    struct Mmco {
        uint32_t op, a, b;
    };
    std::vector<Mmco> mmco;
    bool weights = false;  // pred_weight_table() with every flag set
    uint32_t luma_log2_weight_denom = 0;
    bool deblocking_present = true;  // the PPS's deblocking_filter_control_present_flag
    uint32_t payload_bytes = 8;      // slice data stand-in
    // When >= 0, slice data of that many macroblocks that decode on the host instead of
    // the stand-in: I slices I_16x16 with DC prediction and no residual, P and B slices
    // one skip run (CAVLC).
    int32_t macroblocks = -1;
};

std::vector<uint8_t> SliceNal(const SliceSpec& s);
// One NAL unit (start code included) through the handle, with no time; then the end of
// the stream (request 3).
void FeedUnit(HwDecoderHandle* handle, std::vector<uint8_t> unit, int32_t skip_level = 0);
void EndStream(HwDecoderHandle* handle);
// A caption SEI (registered user data, "GA94") carrying n bytes after the identifier.
std::vector<uint8_t> CaptionSei(uint32_t n, uint8_t fill);

// Sequence parameter sets both accelerated classes store or refuse alike, made from a
// stored one: ids 31 and 32, monochrome, High 10, a reserved constraint bit, profile 110.
struct SpsCase {
    const char* name;
    SpsSyntax sps;
    bool stored;
};
std::vector<SpsCase> SpsStoringCases(const SpsSyntax& base);

struct SliceParaHarness {
    DXVA2_ConfigPictureDecode config{};
    AcceleratorInitParams params{};
    HwDecoderHandle* handle = nullptr;
    std::mutex lock;
    std::vector<CH264DXVASliceParaDecoder::EndedPicture> ended;
    std::vector<uint32_t> events;

    explicit SliceParaHarness(uint32_t config_bitstream_raw = 1, uint32_t surfaces = 8);
    ~SliceParaHarness();
    CH264DXVASliceParaDecoder& decoder() { return *static_cast<CH264DXVASliceParaDecoder*>(handle->object); }

    void Feed(std::vector<uint8_t> unit, int32_t skip_level = 0, int64_t time = -1);
    void FeedSps(const SpsSyntax& s, uint8_t nal_unit_type = 7);
    void FeedPps(const PpsSyntax& p);
    // Request 3: the last picture ends.
    void End();
    // Request 1 (2 with drain): the record as the decoder filled it.
    HwDecodeRecord Out(bool drain, uint8_t* captions = nullptr);
    // The decoded pictures as they ended; AllPictures also the dropped ones.
    std::vector<CH264DXVASliceParaDecoder::EndedPicture> Ended();
    std::vector<CH264DXVASliceParaDecoder::EndedPicture> AllPictures();
};

// The stream fed unit by unit through either accelerated class's harness, every picture
// given back as soon as it is handed out, then ended.
template <typename Harness>
void DecodeStream(Harness& h, const std::vector<uint8_t>& stream) {
    for (const std::vector<uint8_t>& unit : StartCodeUnits(stream)) {
        h.Feed(unit);
        for (;;) {
            HwDecodeRecord out = h.Out(false);
            if (!out.picture_returned) break;
            HwDec_EndOutputFrame(h.handle, uint32_t(out.surface_index));
        }
    }
    h.End();
}
