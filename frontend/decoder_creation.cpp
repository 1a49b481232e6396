// The decoder behind the front end: made at a start point with the kept values, primed
// with the stored parameter sets, and told when its stream ends.
#include <cstring>

#include "common/guard.h"
#include "common/trace_log.h"
#include "frontend/decode_records.h"
#include "frontend/h264_mgr.h"

namespace {

// The decoders' bit readers may load a few bytes past a unit: a replayed unit is
// copied with this many zero bytes behind it.
constexpr uint32_t kReplayPadding = 16;

}  // namespace

int32_t CH264Mgr::CreateDecoder() {
    m_bResync = 1;
    if (IsAccelerated()) {
        DeleteDecoderOfMode(true);
        // The new decoder is published with the kept settings in force.
        std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
        m_AccelInit.first_surface = -1;
        HwDecoderHandle* handle = nullptr;
        const int32_t r = HwDec_Create(&m_AccelInit, &handle);
        if (r != 0 || !handle) return -1;
        m_pDecoder = handle;
        HwDec_SetHostCallbacks(handle, &m_HostCallbacks);
        HwDec_SetDecodeMode(handle, m_DecodeMode);
        HwDec_SetCallbackBypass(handle, m_CallbackBypass);
        HwDec_SetMvcOutput(handle, m_MvcMode);
        HwDec_SetIntelPrivateGuid(handle, m_IntelPrivateGuid);
        return 1;
    }
    Guarded(" Crash in CH264Mgr::CreateDecoder() POS1 ", [&] { DeleteDecoderOfMode(false); });
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    const bool ok = Guarded(" Crash in CH264Mgr::CreateDecoder() POS2 ", [&] {
        SwDecoderCreateParams params{};
        params.creation_mode = int32_t(m_InitMode);
        params.decode_mode = 1;
        params.callback = m_config.callback;
        params.callback_context = m_config.callback_context;
        params.width = int32_t(m_DisplayDesc[0]);
        params.height = int32_t(m_DisplayDesc[1]);
        H264Decoder* decoder = nullptr;
        if (H264DEC_Create(&decoder, &params) != 0) decoder = nullptr;
        m_pDecoder = decoder;
        if (!decoder) return;
        H264DEC_SetHeldPictures(decoder, m_HeldPictures);
        H264DEC_SetDecodeMode(decoder, m_DecodeMode);
        H264DEC_SetParam(decoder, kParamFirstFieldOnly, &m_FirstFieldOnly, nullptr);
        H264DEC_SetParam(decoder, kParamFullQuality, &m_FullQuality, nullptr);
        H264DEC_SetParam(decoder, kParamDeblockLargePictures, &m_DeblockLargePictures, nullptr);
        H264DEC_SetParam(decoder, kParamMvcMode, &m_MvcMode, nullptr);
        if (m_pDebugPath) H264DEC_SetParam(decoder, kParamDebugPath, m_pDebugPath, nullptr);
        H264DEC_SetParam(decoder, kParamSkipNonRefBottomField, &m_SkipNonRefBottomField, nullptr);
    });
    if (!ok) {
        m_pDecoder = nullptr;
        m_NalFill = 0;
        m_NalType = -1;
        m_bResync = 1;
    }
    return m_pDecoder ? 1 : 0;
}

// Every stored SPS by id, then every subset SPS by id, then every PPS by id, each
// copied with padding so that no read of the decoder passes its end. The decoder's
// answers are not looked at.
void CH264Mgr::ReplayParameterSets() {
    alignas(16) uint8_t unit[ParameterSetStore::kSpsBytes + kReplayPadding];
    const ParameterSetStore& store = *m_ParameterSets;
    const bool accelerated = IsAccelerated();
    auto replay = [&](const uint8_t* bytes, uint32_t size, const char* sw_crash, const char* hw_crash) {
        std::memcpy(unit, bytes, size);
        std::memset(unit + size, 0, kReplayPadding);
        if (accelerated) {
            HwDecodeRecord rec = HwRecord(unit, size, kNoTime, 0, kRequestData);
            Guarded(hw_crash, [&] { HwDec_DecodeNalu(HwDecoder(), &rec); });
        } else {
            SwDecodeRecord rec = SwRecord(unit, size, m_NalTime, 0, kSwRequestUnits);
            Guarded(sw_crash, [&] { H264DEC_Decode(SwDecoder(), &rec); });
        }
    };
    static const char* const kSwCrash = " Crash in CH264Mgr::DecodeSampleFraction() POS2 ";
    for (uint32_t id = 0; id < ParameterSetStore::kSpsSlots; ++id)
        if (store.sps_present[id])
            replay(store.sps[id], store.sps_size[id], kSwCrash, " Crash in CH264Mgr::VADecodeSampleFraction() POS1 ");
    for (uint32_t id = 0; id < ParameterSetStore::kSpsSlots; ++id)
        if (store.subset_sps_present[id])
            replay(store.subset_sps[id], store.subset_sps_size[id], kSwCrash,
                   " Crash in CH264Mgr::VADecodeSampleFraction() POS1 ");
    for (uint32_t id = 0; id < ParameterSetStore::kPpsSlots; ++id)
        if (store.pps_present[id])
            replay(store.pps[id], store.pps_size[id], kSwCrash, " Crash in CH264Mgr::VADecodeSampleFraction() POS2 ");
}

int32_t CH264Mgr::EndDecoding() {
    if (!m_pDecoder) return 0;
    TraceLog(4, " CH264Mgr::EndDecoding() ");
    if (IsAccelerated()) {
        HwDecodeRecord rec = HwRecord(nullptr, 0, kNoTime, m_HwSkipLevel, kRequestEndOfStream);
        const int32_t r = HwDec_DecodeNalu(HwDecoder(), &rec);
        HwDec_ResetFrameManager(HwDecoder());
        return r;
    }
    SwDecodeRecord rec = SwRecord(nullptr, 0, kNoTime, 0, kSwRequestEndOfStream);
    H264DEC_Decode(SwDecoder(), &rec);
    H264DEC_EndDecoding(SwDecoder());
    return 0;
}
