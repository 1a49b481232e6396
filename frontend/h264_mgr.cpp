#include "frontend/h264_mgr.h"

#include "common/aligned_memory.h"
#include "common/guard.h"

CH264Mgr::CH264Mgr() {
    m_NalBuffer = AlignedAlloc(kNalAssemblyCapacity);
    if (m_NalBuffer) {
        m_NalBuffer[0] = 0;
        m_NalBuffer[1] = 0;
        m_NalBuffer[2] = 1;
    }
    m_ParameterSets = reinterpret_cast<ParameterSetStore*>(AlignedAlloc(sizeof(ParameterSetStore)));
    m_HeldPictures = H264DEC_CreateHeldPictures();
}

// Frees what the object owns; the decoder is gone already (Delete).
CH264Mgr::~CH264Mgr() {
    AlignedFree(m_ParameterSets);
    AlignedFree(m_NalBuffer);
    AlignedFree(m_pDebugPath);
    AlignedFree(m_SeiCopy);
    H264DEC_DeleteHeldPictures(m_HeldPictures);
}

void CH264Mgr::ClearAssembly() {
    m_NalFill = 0;
    m_NalType = -1;
    m_bResync = 1;
    m_NalTime = kNoTime;
    // The stream starts again somewhere else: no slice before counts.
    m_PrevSlice = SliceStartKeys{};
}

// Deleted outside the lock: a decoder's workers may call the host while it waits for
// them, and the host may call in again.
void* CH264Mgr::TakeDecoder() {
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    void* d = m_pDecoder;
    m_pDecoder = nullptr;
    return d;
}

void CH264Mgr::DeleteTakenDecoder(void* decoder, bool accelerated) {
    if (!decoder) return;
    if (accelerated)
        HwDec_Delete(static_cast<HwDecoderHandle*>(decoder));
    else
        H264DEC_Delete(static_cast<H264Decoder*>(decoder));
}

void CH264Mgr::DeleteDecoderOfMode(bool accelerated) { DeleteTakenDecoder(TakeDecoder(), accelerated); }

void CH264Mgr::RaiseEvent(uint32_t event, void* data) {
    if (m_pfnCallback && m_pCallbackContext) m_pfnCallback(m_pCallbackContext, event, data);
}

int32_t CH264Mgr::Delete() {
    const bool accelerated = IsAccelerated();
    Guarded(accelerated ? " Crash in CH264Mgr::Delete() HWACC " : " Crash in CH264Mgr::Delete() Software ",
            [&] { DeleteDecoderOfMode(accelerated); });
    m_pDecoder = nullptr;
    delete this;
    return 0;
}

void CH264Mgr::ResetTimestamps(uint32_t keep) {
    if (keep != 0) return;
    // The assembly state belongs to the data call another thread may be making.
    std::lock_guard<std::recursive_mutex> stream(m_StreamLock);
    ClearAssembly();
}

int32_t CH264Mgr::LockFreeSurface(uint32_t* surface) {
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    if (!IsAccelerated()) return 1;
    // The accelerated decoder writes the index: a null would fault inside the library.
    if (!surface) return 0;
    return HwDec_GetFreeSurface(HwDecoder(), surface);
}

int32_t CH264Mgr::UnlockSurface(uint32_t surface) {
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    if (IsAccelerated() && m_pDecoder) return HwDec_ReleaseSurface(HwDecoder(), surface);
    return 0;
}
