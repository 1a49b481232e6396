// Recording fakes of the software decoder's H264DEC_* functions and the accelerated
// decoders' HwDec_* functions, linked in their place behind the front end. Every call
// is recorded as one line ("H264DEC_SetParam 0x2000003 1"); results and faults can be
// scripted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/h264dec_api.h"
#include "dxva/hwdec_api.h"
#include "support/sample_feeder.h"

// One H264DEC_Decode or HwDec_DecodeNalu call as the decoder saw it: the unit's bytes
// (empty for a request without data) and the record's input words.
struct SeamUnit {
    bool accelerated = false;
    uint32_t request = 0;
    std::vector<uint8_t> bytes;
    int64_t time = 0;
    int32_t skip_level = 0;
    uint8_t prefix_flag = 0;
    uint8_t prefix_bytes[3] = {};
    // nal_unit_type of the unit (after its start code), -1 when it has none.
    int type() const;
};

struct DecoderFakes {
    std::vector<std::string> calls;
    int32_t sw_create_result = 0;  // H264DEC_Create's answer (non-zero: no object)
    int32_t hw_create_result = 0;  // HwDec_Create's answer
    SwDecoderCreateParams last_sw_params{};
    AcceleratorInitParams last_hw_params{};
    std::vector<uint32_t> free_surfaces;  // handed out by HwDec_GetFreeSurface
    // Run inside the named function (after recording); may throw to test the guards.
    std::function<void(const std::string& function)> hook;
    int live_sw = 0;
    int live_hw = 0;
    // Every decode call, in order.
    std::vector<SeamUnit> units;
    // Run after a decode call was recorded; may fill the record's output fields. Their
    // answer is the call's result.
    std::function<int32_t(SwDecodeRecord&)> on_sw_decode;
    std::function<int32_t(HwDecodeRecord&)> on_hw_decode;

    // Calls whose line starts with prefix.
    int Count(const std::string& prefix) const;
    void Clear();
};

DecoderFakes& Fakes();  // reset with Fakes() = DecoderFakes()

// A fake decoder object of each kind, as the front end would hold it.
H264Decoder* MakeFakeSwDecoder();
HwDecoderHandle* MakeFakeHwDecoder();

// (unit type, bytes) of every decoder call that carried bytes, in order.
std::vector<UnitBytes> SeamOf(const std::vector<SeamUnit>& units);
