// CH264Mgr: the decoder object behind IVideoDecoder, one per stream. It owns at most
// one decoder (the software decoder through H264DEC_*, or an accelerated one through
// HwDec_*), made lazily at the stream's start point and destroyed on reset, flush, a
// failed decode call and Delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "decoder/h264dec_api.h"
#include "dxva/hwdec_api.h"
#include "frontend/call_gate.h"
#include "frontend/parameter_set_store.h"
#include "frontend/start_code.h"
#include "include/qbh264vid.h"
#include "platform/dxva1_accelerator.h"

struct SequenceSummary;

constexpr uint32_t kNalAssemblyCapacity = 2100000;
constexpr uint32_t kMaxCompBufferTypes = 21;
constexpr uint32_t kDebugPathChars = 260;  // terminator included
constexpr int64_t kNoTime = -1;            // all ones
constexpr int64_t kDefaultDuration = 330000;

class CH264Mgr : public IVideoDecoder {
public:
    CH264Mgr();
    // False when the assembly buffer or the parameter-set store could not be made; the
    // object must then not be used.
    bool Valid() const { return m_NalBuffer && m_ParameterSets; }

    // IVideoDecoder.
    int32_t InitDecoder(const DecoderConfig* config) override;
    int32_t DecodeSample(InputSample* in, SampleOutput* out) override;
    int32_t LockFreeSurface(uint32_t* surface) override;
    int32_t UnlockSurface(uint32_t surface) override;
    int32_t EndDisplaySurface(uint32_t id) override;
    int32_t ReSetDecoder(uint32_t keep) override;
    int32_t Close() override;
    int32_t SetOutputInfo(const HostCallbackTable* words) override;
    int32_t Delete() override;
    void ResetTimestamps(uint32_t keep) override;
    int32_t FlushDecoder(uint32_t bBegin) override;
    int32_t SetDecodeMode(uint32_t mode) override;
    int32_t SetParameter(uint32_t id, void* in, void* out) override;

    // The call gate.
    bool EnterCall() { return m_Gate.EnterCall(); }
    void LeaveCall() { m_Gate.LeaveCall(); }
    bool EnterExclusive() { return m_Gate.EnterExclusive(); }
    void LeaveExclusive() { m_Gate.LeaveExclusive(); }
    CallGate& Gate() { return m_Gate; }

    // The sample roads (software and accelerated).
    int32_t DecodeSampleFraction(InputSample* in, SampleOutput* out);
    int32_t VADecodeSampleFraction(InputSample* in, SampleOutput* out);

    // Stream control (sample assembly): the decoder made at a start point, the end of
    // its stream, and the two parameter-set units kept by the front end. Each works on
    // the complete unit in the assembly buffer.
    // 1 when a decoder exists afterwards, 0 (software) or -1 (accelerated) when not.
    int32_t CreateDecoder();
    // 0, or HwDec_DecodeNalu's result in the accelerated modes.
    int32_t EndDecoding();
    // 0 stored; 1 refused before or at the store; -1 field coding refused in profile 66.
    int32_t CheckSequenceChange();
    // 0 stored, 1 refused.
    int32_t StorePPS();

    // Copy a picture that a request call brought back into the host's record.
    void CopySwPicture(const SwDecodeRecord& rec, SampleOutput* out);
    void CopyHwPicture(const HwDecodeRecord& rec, SampleOutput* out);

    bool IsAccelerated() const { return (m_config.mode_flags & kModeAccelerated) != 0; }
    // Words that calls without the gate write while a data call reads them.
    static uint32_t Shared(const uint32_t& word) {
        return std::atomic_ref<const uint32_t>(word).load(std::memory_order_relaxed);
    }
    static void SetShared(uint32_t& word, uint32_t v) {
        std::atomic_ref<uint32_t>(word).store(v, std::memory_order_relaxed);
    }
    H264Decoder* SwDecoder() const { return static_cast<H264Decoder*>(m_pDecoder); }
    HwDecoderHandle* HwDecoder() const { return static_cast<HwDecoderHandle*>(m_pDecoder); }

    // --- fields, in the object's order ---
    HostCallbackTable m_HostCallbacks{};
    DecoderConfig m_config{};
    AMVACompBufferInfo m_CompBufferInfo[kMaxCompBufferTypes]{};
    AcceleratorInitParams m_AccelInit{};
    DecoderCallbackFn m_pfnCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    void* m_pDecoder = nullptr;  // H264Decoder* (software) or HwDecoderHandle*
    uint32_t m_InitMode = 0;
    uint32_t m_bLastSkipLevel5 = 0;
    int32_t m_HwSkipLevel = 0;
    uint32_t m_FirstFieldOnly = 0;
    uint32_t m_SkipNonRefBottomField = 0;
    uint32_t m_FullQuality = 0;
    uint32_t m_DeblockLargePictures = 0;
    uint32_t m_AllowIntraStart = 0;
    uint32_t m_CallbackBypass = 0;
    char16_t* m_pDebugPath = nullptr;  // kDebugPathChars, from AlignedAlloc
    uint32_t m_DecodeMode = 0;
    uint32_t m_KeepFifthHostWord = 0;
    uint32_t m_MvcMode = 0;
    uint32_t m_IntelPrivateGuid = 1;
    // NAL assembly.
    uint32_t m_bResync = 1;
    uint8_t* m_NalBuffer = nullptr;  // NalAssemblyBuffer
    uint32_t m_NalCapacity = kNalAssemblyCapacity;
    uint32_t m_NalFill = 0;
    int32_t m_NalType = -1;
    int64_t m_NalTime = kNoTime;
    int32_t m_NalSkipLevel = 0;  // skip level of the sample in which the unit began
    uint32_t m_bNewSpsSinceReset = 0;
    ParameterSetStore* m_ParameterSets = nullptr;
    uint8_t m_PrefixValid = 0;
    uint8_t m_PrefixBytes[3] = {};
    uint32_t m_MvcSecondViewSeen = 0;
    uint32_t m_MvcEndPending = 0;
    // Output.
    int64_t m_LastOutputTime = kNoTime;
    uint32_t m_bFirstOutput = 1;
    // State.
    uint32_t m_bConfigured = 0;
    uint32_t m_DisplayDesc[5] = {};  // width, height, sar_width, sar_height, interlaced
    // The start-point search: the keys of the last slice seen (clause 7.4.1.2.4).
    SliceStartKeys m_PrevSlice{};
    // Where an SEI unit is scanned, so that the unit handed on keeps its bytes.
    uint8_t* m_SeiCopy = nullptr;
    uint32_t m_SeiCopyCapacity = 0;
    // Pictures the host holds of software decoders already deleted (null: none are
    // kept, memory being exhausted).
    HeldPictures* m_HeldPictures = nullptr;

    // Host threads. The calls that do not take the gate (SetParameter, SetDecodeMode,
    // SetOutputInfo, LockFreeSurface, UnlockSurface), and the shared callers that run
    // beside a data call (picture requests, EndDisplaySurface, the start of a flush),
    // reach the decoder and the kept settings under m_DecoderLock; whoever makes or
    // ends a decoder publishes it, or takes it away, under the lock, and deletes it
    // after. Data calls, the other requests and ResetTimestamps own the assembly state
    // and the decoder's stream: one at a time under m_StreamLock (recursive: the host
    // may call in again from a callback of the call it made).
    std::recursive_mutex m_DecoderLock;
    std::recursive_mutex m_StreamLock;
    std::mutex m_OutputLock;  // the last output time and first-output flag

private:
    struct SampleCall;
    enum class UnitStep { kGoOn,
                          kEndCall };
    void RunDataCall(InputSample* in, SampleOutput* out);
    UnitStep RunUnits(SampleCall& call, SampleOutput* out);
    void RunRequestCall(InputSample* in, SampleOutput* out);
    bool AppendToUnit(const uint8_t* data, int32_t n);
    void KeepStartCodePrefix(const uint8_t* data, int32_t n);
    int32_t RelabelForMvc(int32_t type, SampleCall& call);
    void StartUnit(uint8_t header, int32_t type, bool take_any_time, const SampleCall& call);
    UnitStep ActOnUnit(SampleCall& call, SampleOutput* out);
    UnitStep TryStartPoint(bool first_slice, SampleCall& call, SampleOutput* out);
    UnitStep HandOn(SampleCall& call, SampleOutput* out);
    bool SeiGoesOn();
    bool IsStartSlice(const SliceStartKeys& keys) const;
    void ReplayParameterSets();
    void StoreSequence(const SequenceSummary& s);
    void ChooseAcceleratedKind(uint32_t gaps_flag, uint32_t width_in_mbs_minus1);

    ~CH264Mgr() override;
    // Takes the decoder away from the other host threads (null afterwards) and
    // deletes it; a software decoder leaves the pictures the host holds behind in
    // m_HeldPictures.
    void DeleteDecoderOfMode(bool accelerated);
    // The decoder under m_DecoderLock, null afterwards; the caller deletes it.
    void* TakeDecoder();
    static void DeleteTakenDecoder(void* decoder, bool accelerated);
    void ClearAssembly();  // m_NalFill, m_NalType, m_bResync, m_NalTime
    int32_t InitAccelerated(const DecoderConfig* config);
    void RaiseEvent(uint32_t event, void* data);
    int64_t OutputTime(int64_t time, bool remember);

    CallGate m_Gate;
};

// The function table's entries.
int32_t H264Api_ReSetDecoder(IVideoDecoder* handle, uint32_t keep);
int32_t H264Api_DecodeSample(IVideoDecoder* handle, InputSample* in, SampleOutput* out);
int32_t H264Api_Delete(IVideoDecoder* handle);
int32_t H264Api_InitDecoder(IVideoDecoder* handle, const DecoderConfig* config);
int32_t H264Api_EndDisplaySurface(IVideoDecoder* handle, uint32_t id);
int32_t H264Api_GetInfo(IVideoDecoder* handle, int32_t* a, int32_t* b);
int32_t H264Api_FlushDecoder(IVideoDecoder* handle, uint32_t bBegin);
int32_t H264Api_SetParameter(IVideoDecoder* handle, uint32_t id, void* in, void* out);
