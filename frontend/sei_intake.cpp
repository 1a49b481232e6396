// SEI units at the front end: scanned for film-grain characteristics (announced to the
// host) and caption user data (the unit then goes on to the decoder). The scanner
// removes emulation prevention in place, so it works on a copy: the unit handed on
// keeps its own bytes and length, and the decoder de-escapes it once.
#include <cstring>

#include "common/aligned_memory.h"
#include "common/sei_scanner.h"
#include "frontend/h264_mgr.h"
#include "frontend/start_code.h"

namespace {
constexpr uint32_t kMinSeiPayload = 3;
}

bool CH264Mgr::SeiGoesOn() {
    const int32_t start = PayloadOffset(m_NalBuffer, m_NalFill);
    if (start < 0 || m_NalFill - uint32_t(start) < kMinSeiPayload) return false;
    const uint32_t length = m_NalFill - uint32_t(start);
    if (length > m_SeiCopyCapacity) {
        // Grown to the largest SEI seen, so samples do not allocate in the steady state.
        uint8_t* bigger = AlignedRealloc(m_SeiCopy, length);
        m_SeiCopy = bigger;
        m_SeiCopyCapacity = bigger ? length : 0;
        if (!bigger) return false;
    }
    std::memcpy(m_SeiCopy, m_NalBuffer + start, length);
    SeiScanner scanner;
    scanner.Reset();
    scanner.Scan(m_SeiCopy, length);
    uint32_t grain = 0, cancel = 0, captions = 0;
    scanner.GetFlags(&grain, &cancel, &captions);
    if (grain && m_pfnCallback && m_pCallbackContext) {
        int32_t present = cancel == 0 ? 1 : 0;
        RaiseEvent(kEventFilmGrain, &present);
    }
    return captions != 0;
}
