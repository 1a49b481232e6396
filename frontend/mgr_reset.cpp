// ReSetDecoder, Close and FlushDecoder: the operations that end the decoder.
#include "common/guard.h"
#include "frontend/h264_mgr.h"

namespace {
// Ends the current decoder while the object and its configuration live on. ReSetDecoder and the
// closing half of FlushDecoder take the gate exclusively and delete the decoder; Close is a reset
// that also marks the object unconfigured. A flush takes two calls: bBegin 1 only makes a running
// data call give up its wait, and another value then removes the decoder.
constexpr uint32_t kExclusiveStepMs = 100;
}

int32_t CH264Mgr::ReSetDecoder(uint32_t keep) {
    m_Gate.WaitEnterExclusive(kExclusiveStepMs);
    m_LastOutputTime = kNoTime;
    if (!m_bConfigured) {
        m_Gate.LeaveExclusive();
        return 1;
    }
    // After a sample with skip level 5 the decoder survives the reset, and the result is still 0.
    if (m_pDecoder && !Shared(m_bLastSkipLevel5)) {
        if (keep == 0) ClearAssembly();
        const bool accelerated = IsAccelerated();
        Guarded(" Crash in CH264Mgr::ReSetDecoder() ", [&] { DeleteDecoderOfMode(accelerated); });
        m_pDecoder = nullptr;
        // The gate is left before the event is raised, so the host's callback runs outside
        // exclusive access.
        m_Gate.LeaveExclusive();
        if (keep == 0) m_bFirstOutput = 1;
        int32_t film_grain = 0;
        RaiseEvent(kEventFilmGrain, &film_grain);
    } else {
        m_Gate.LeaveExclusive();
    }
    return 0;
}

int32_t CH264Mgr::Close() {
    // Has to come before the flag is cleared: an unconfigured object returns early from
    // ReSetDecoder and would keep its decoder.
    static_cast<IVideoDecoder*>(this)->ReSetDecoder(1);
    // Data calls of other threads read the word inside the gate.
    m_Gate.WaitEnterExclusive(kExclusiveStepMs);
    m_bConfigured = 0;
    m_Gate.LeaveExclusive();
    return 0;
}

int32_t CH264Mgr::FlushDecoder(uint32_t bBegin) {
    {
        // The lock is dropped again before the gate is entered. EndDisplaySurface takes the gate
        // first and the lock second, so waiting for the gate with the lock held could deadlock.
        std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
        if (!m_pDecoder) return 0;
    }
    TraceLog(4, " CH264Mgr::FlushDecoder() in ,bBegin=%d", int(bBegin));
    if (bBegin == 1) {
        {
            // Beside a data call, which this makes give up its wait for a picture
            // buffer.
            SharedCall call(m_Gate);
            std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
            if (m_pDecoder) {
                if (IsAccelerated())
                    HwDec_SetFlushing(HwDecoder(), 1);
                else
                    H264DEC_SetFlushing(SwDecoder(), 1);
            }
        }
        if (IsAccelerated())
            TraceLog(4, " CH264Mgr::FlushDecoder()(HW), out");
        else
            TraceLog(4, " CH264Mgr::FlushDecoder()(SW),out");
        return 0;
    }
    m_Gate.WaitEnterExclusive(kExclusiveStepMs);
    if (IsAccelerated()) {
        bool ok = Guarded(" Crash in CH264Mgr::FlushDecoder() HWACC ", [&] {
            void* d = TakeDecoder();
            // The decoder may have gone since the first test, which was made outside the gate.
            if (!d) return;
            HwDec_SetFlushing(static_cast<HwDecoderHandle*>(d), 0);
            ClearAssembly();
            DeleteTakenDecoder(d, true);
        });
        if (!ok) {
            m_pDecoder = nullptr;
            ClearAssembly();
        }
    } else {
        bool ok = Guarded(" Crash in CH264Mgr::FlushDecoder() SOFTWARE ", [&] {
            void* d = TakeDecoder();
            if (!d) return;
            H264Decoder* sw = static_cast<H264Decoder*>(d);
            H264DEC_SetFlushing(sw, 0);
            // The pictures the host holds stay its own until it gives them back.
            H264DEC_ResetFrameBuffers(sw);
            ClearAssembly();
            DeleteTakenDecoder(d, false);
        });
        if (!ok) {
            m_pDecoder = nullptr;
            m_NalFill = 0;
            m_NalType = -1;
            m_bResync = 1;
        }
    }
    m_Gate.LeaveExclusive();
    TraceLog(4, " CH264Mgr::FlushDecoder(), out");
    return 0;
}
