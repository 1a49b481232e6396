// Configuration: InitDecoder, SetParameter, SetDecodeMode and SetOutputInfo.
#include <algorithm>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/trace_log.h"
#include "frontend/h264_mgr.h"
#include "platform/sleep.h"

namespace {

// Takes the host's settings and keeps them in the object, apart from any one decoder. InitDecoder
// works under the exclusive gate: it deletes a decoder of the other kind, lets InitAccelerated
// fill m_AccelInit for the accelerated modes, copies the configuration and finishes with a reset.
// SetParameter, SetDecodeMode and SetOutputInfo do not take the gate but hold m_DecoderLock, and
// the first two also pass changes on to a decoder that exists.
constexpr uint32_t kCompBufferRetries = 100;
constexpr uint32_t kCompBufferRetryMs = 10;

uint32_t Word(const void* p) { return *static_cast<const uint32_t*>(p); }
void SetWord(void* p, uint32_t v) {
    if (p) *static_cast<uint32_t*>(p) = v;
}

}  // namespace

// Steps for the accelerated flags of InitDecoder: 0, 1 (DXVA1 information refused) or
// E_FAIL (host-callback mode without its table or context).
int32_t CH264Mgr::InitAccelerated(const DecoderConfig* config) {
    const uint32_t flags = config->mode_flags;
    m_NalBuffer[0] = 0;
    m_NalBuffer[1] = 0;
    m_NalBuffer[2] = 1;
    // m_config still holds the previous configuration, which tells what kind of decoder may be
    // left. A software decoder has to go before the new flags are copied, because IsAccelerated
    // would then choose the wrong delete function for it.
    if (m_config.mode_flags & kModeSoftware) {
        DeleteDecoderOfMode(false);
        m_NalType = -1;
        m_NalFill = 0;
    }
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    if (flags & kModeDxva1) {
        IAMVideoAccelerator* acc = config->dxva1_accelerator;
        // Without an accelerator its information cannot be had.
        if (!acc) return 1;
        // Both queries below share this budget: if the first needs 30 retries, the second has 70
        // left. With 10 ms per retry the sleeping adds up to about one second, during which the
        // gate and m_DecoderLock stay held.
        uint32_t retries = 0;
        uint32_t count = 0;
        // The first query passes no array and only asks for the number of records; the second one
        // fetches them.
        int32_t hr = acc->GetInternalCompBufferInfo(&count, nullptr);
        while (hr != 0 && retries < kCompBufferRetries) {
            Sleep(kCompBufferRetryMs);
            ++retries;
            hr = acc->GetInternalCompBufferInfo(&count, nullptr);
        }
        if (hr == 0) {
            // The count also tells the accelerator how much room the array has, so an answer of 30
            // is cut to 21 before the records are asked for.
            count = std::min(count, kMaxCompBufferTypes);
            uint32_t asked = count;
            hr = acc->GetInternalCompBufferInfo(&count, m_CompBufferInfo);
            while (hr != 0 && retries < kCompBufferRetries) {
                Sleep(kCompBufferRetryMs);
                ++retries;
                // The failed call may have changed count, so the room is stated afresh for each
                // retry.
                count = asked;
                hr = acc->GetInternalCompBufferInfo(&count, m_CompBufferInfo);
            }
            // The array holds 21 records whatever the accelerator answers.
            count = std::min(count, kMaxCompBufferTypes);
        }
        // Also reached when the first query never succeeded, since the second is then skipped.
        // m_AccelInit and m_config are still unchanged at this point.
        if (hr != 0) return 1;
        m_AccelInit.mode = 1;
        m_AccelInit.dxva1_accelerator = acc;
        m_AccelInit.dxva1_config = config->dxva1_config;
        m_AccelInit.surface_count = config->surface_count;
        m_AccelInit.comp_buffer_info = m_CompBufferInfo;
        m_AccelInit.comp_buffer_count = count;
        m_AccelInit.callback = config->callback;
        m_AccelInit.callback_context = config->callback_context;
    }
    // The mode flags are tested one after another, not as alternatives: if several are set, the
    // last one decides m_AccelInit.mode, while fields filled only by an earlier branch keep their
    // values.
    if (flags & kModeDxva2) {
        m_AccelInit.mode = 2;
        m_AccelInit.dxva2_decoder = config->dxva2_decoder;
        m_AccelInit.dxva2_config = config->dxva2_config;
        std::memcpy(m_AccelInit.render_targets, config->render_targets, sizeof(config->render_targets));
        m_AccelInit.surface_count = config->surface_count;
        m_AccelInit.callback = config->callback;
        m_AccelInit.callback_context = config->callback_context;
    }
    if (flags & kModeHostAccel) {
        if (!config->host_accel || !config->callback_context) return kQbFail;
        m_AccelInit.mode = 4;
        m_AccelInit.surface_count = uint32_t(config->host_accel->surface_count);
        m_AccelInit.host_accel = config->host_accel;
        m_AccelInit.callback = config->callback;
        m_AccelInit.callback_context = config->callback_context;
    }
    return 0;
}

int32_t CH264Mgr::InitDecoder(const DecoderConfig* config) {
    // The configuration is read on every path: a null one would fault here.
    if (!config) return kQbFail;
    // Keeps DecodeSample and EndDisplaySurface, which enter the gate as shared callers, out while
    // the mode and the decoder change. Each return below has to leave the gate first.
    m_Gate.WaitEnterExclusive(kInfinite);
    // Flags of zero switch the object off without touching m_config or the decoder; DecodeSample
    // then reports its input as consumed and does nothing else.
    if (config->mode_flags == 0) {
        m_bConfigured = 0;
        m_Gate.LeaveExclusive();
        return 0;
    }
    m_InitMode = 1;
    if (config->mode_flags & kModeAccelerated) {
        int32_t r = InitAccelerated(config);
        if (r != 0) {
            m_Gate.LeaveExclusive();
            return r;
        }
    } else if ((config->mode_flags & kModeSoftware) && (m_config.mode_flags & kModeAccelerated)) {
        // The opposite change, from accelerated to software: again the old m_config decides how
        // the decoder is deleted, so this comes before the copy.
        DeleteDecoderOfMode(true);
        m_NalType = -1;
        m_NalFill = 0;
    }
    {
        // The calls without the gate read the mode.
        std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
        // A flat copy: pointers in the configuration still refer to the host's own objects.
        std::memcpy(&m_config, config, sizeof(DecoderConfig));
    }
    m_pfnCallback = config->callback;
    m_pCallbackContext = config->callback_context;
    m_bConfigured = 1;
    // ReSetDecoder enters the gate exclusively by itself, so this call leaves it first.
    m_Gate.LeaveExclusive();
    // Removes a decoder of the same kind, which the steps above left in place. The argument 1
    // keeps the unit being assembled.
    static_cast<IVideoDecoder*>(this)->ReSetDecoder(1);
    return 0;
}

int32_t CH264Mgr::SetParameter(uint32_t id, void* in, void* out) {
    // The kept value and the decoder's change together, before or after a decoder is
    // made or ended on another thread.
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    // At most one of the two pointers is set. With no decoder both are null, and a setting is only
    // kept in the object.
    H264Decoder* sw = (m_pDecoder && !IsAccelerated()) ? SwDecoder() : nullptr;
    HwDecoderHandle* hw = (m_pDecoder && IsAccelerated()) ? HwDecoder() : nullptr;
    int32_t* out_word = static_cast<int32_t*>(out);
    switch (id) {
    case kParamFirstFieldOnly:
        if (in) m_FirstFieldOnly = Word(in);
        // This answer stands when there is no software decoder; otherwise out is handed to
        // H264DEC_SetParam afterwards.
        SetWord(out, uint32_t(-1));
        if (sw) H264DEC_SetParam(sw, id, in, out_word);
        break;
    case kParamClearSkipState:
        if (sw) H264DEC_SetParam(sw, id, in, out_word);
        break;
    case kParamFullQuality:
        if (in) m_FullQuality = Word(in);
        SetWord(out, m_FullQuality);
        // The answer is already written, so the decoder gets no out pointer.
        if (sw) H264DEC_SetParam(sw, id, in, nullptr);
        break;
    case kParamDeblockLargePictures:
        if (!in) break;
        m_DeblockLargePictures = Word(in);
        if (sw) H264DEC_SetParam(sw, id, in, nullptr);
        break;
    case kParamAllowIntraStart:
        if (in) SetShared(m_AllowIntraStart, Word(in));
        break;
    case kParamAccelSkipFlag:
        if (hw) HwDec_SetSkipFlag(hw);
        SetWord(out, 1);
        break;
    case kParamQuery7:
        SetWord(out, 1);
        break;
    case kParamCallbackBypass:
        if (in) {
            m_CallbackBypass = Word(in);
            if (hw) HwDec_SetCallbackBypass(hw, m_CallbackBypass);
        }
        SetWord(out, m_CallbackBypass);
        break;
    case kParamDebugPath: {
        // The buffer is made on first use, even when no path is given, and is reused until the
        // destructor frees it.
        if (!m_pDebugPath) {
            m_pDebugPath = reinterpret_cast<char16_t*>(AlignedAlloc(kDebugPathChars * sizeof(char16_t)));
            if (!m_pDebugPath) break;
            m_pDebugPath[0] = 0;
        }
        if (!in) break;
        // The buffer holds 259 characters and the terminator: a longer path is refused
        // and the buffer keeps what it held.
        const char16_t* path = static_cast<const char16_t*>(in);
        uint32_t n = 0;
        while (n < kDebugPathChars && path[n] != 0) ++n;
        // A path of 259 characters stops the loop at n = 259 and 260 units are copied, terminator
        // included; one of 260 or more reaches n = 260 and is refused.
        if (n >= kDebugPathChars) break;
        std::memcpy(m_pDebugPath, path, (n + 1) * sizeof(char16_t));
        if (sw) H264DEC_SetParam(sw, id, m_pDebugPath, nullptr);
        break;
    }
    case kParamSkipNonRefBottomField:
        if (in) m_SkipNonRefBottomField = Word(in);
        SetWord(out, m_SkipNonRefBottomField);
        if (sw) H264DEC_SetParam(sw, id, in, out_word);
        break;
    case kParamKeepFifthHostWord:
        SetWord(out, 1);
        // Only read by SetOutputInfo, so a new value has no effect on a callback table that was
        // stored earlier.
        if (in) m_KeepFifthHostWord = Word(in);
        break;
    case kParamMvcMode:
        if (!in) break;
        SetShared(m_MvcMode, Word(in));
        if (m_MvcMode)
            TraceLog(4, " MVC stream! ");
        else
            TraceLog(4, " Not MVC stream! ");
        break;
    case kParamIntelPrivateGuid:
        if (!in) break;
        m_IntelPrivateGuid = Word(in);
        if (m_IntelPrivateGuid) TraceLog(4, " Use Intel Private GUID!  ");
        break;
    default:
        break;
    }
    return 0;
}

int32_t CH264Mgr::SetDecodeMode(uint32_t mode) {
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    m_DecodeMode = mode;
    // Without a decoder the mode is only stored; with one, the lock keeps the decoder from being
    // taken away during the call.
    if (m_pDecoder) {
        if (IsAccelerated())
            HwDec_SetDecodeMode(HwDecoder(), mode);
        else
            H264DEC_SetDecodeMode(SwDecoder(), mode);
    }
    return 0;
}

int32_t CH264Mgr::SetOutputInfo(const HostCallbackTable* words) {
    // Every word is read: a null table would fault here.
    if (!words) return 0;
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    m_HostCallbacks.context = words->context;
    m_HostCallbacks.set_state = words->set_state;
    m_HostCallbacks.notify = words->notify;
    m_HostCallbacks.copy = words->copy;
    // The fifth word is taken over only if kParamKeepFifthHostWord was set to exactly 1 before
    // this call; otherwise null is stored.
    m_HostCallbacks.private_data = m_KeepFifthHostWord == 1 ? words->private_data : nullptr;
    return 0;
}
