// The sample roads: the host's Annex B bytes are split at start codes into the
// assembly buffer, which carries a unit cut by the end of a sample into the next one;
// each unit is acted on once the next start code completes it. Both roads run the same
// steps; what differs between the software and the accelerated decoder is chosen by
// the mode at the moment it matters, so a reconfiguration from inside a callback is in
// force as soon as the callback returns.
#include <cstring>

#include "common/guard.h"
#include "common/trace_log.h"
#include "frontend/decode_records.h"
#include "frontend/h264_mgr.h"
#include "frontend/start_code.h"

namespace {

constexpr uint32_t kEndMark = kResultEndUnitSeen;
constexpr uint32_t kMinRequestUnit = 6;  // a unit of no more bytes goes with no request
constexpr uint32_t kMaxPiece = 1u << 30;

bool IsEndUnit(int32_t type) { return type == 10 || type == 11; }

}  // namespace

// What one data call carries from unit to unit.
struct CH264Mgr::SampleCall {
    const uint8_t* cursor;
    int32_t remaining;
    uint32_t end_mark;
    int64_t time;
    int32_t skip_level;
    bool handed_on;  // the unit just completed went to a decoder
};

int32_t CH264Mgr::DecodeSampleFraction(InputSample* in, SampleOutput* out) {
    if (out->request != kRequestData)
        RunRequestCall(in, out);
    else
        RunDataCall(in, out);
    return 0;
}

int32_t CH264Mgr::VADecodeSampleFraction(InputSample* in, SampleOutput* out) {
    m_HwSkipLevel = in->skip_level;
    if (out->request != kRequestData)
        RunRequestCall(in, out);
    else
        RunDataCall(in, out);
    return 0;
}

void CH264Mgr::RunDataCall(InputSample* in, SampleOutput* out) {
    SampleCall call{in->data, 0, 0, in->start_time, in->skip_level, false};
    out->result = kResultNoPicture;
    if (!IsAccelerated()) out->frames_waiting = 0;
    // The search works on signed 32-bit lengths: a longer sample is taken in pieces,
    // which splits it no differently from the host's own cuts.
    for (uint32_t left = in->length; left > 0;) {
        const uint32_t piece = left < kMaxPiece ? left : kMaxPiece;
        call.remaining = int32_t(piece);
        if (RunUnits(call, out) == UnitStep::kEndCall) break;
        left -= piece;
    }
    if (call.end_mark) out->result |= kEndMark;
}

CH264Mgr::UnitStep CH264Mgr::RunUnits(SampleCall& call, SampleOutput* out) {
    while (true) {
        m_NalBuffer[0] = 0;
        m_NalBuffer[1] = 0;
        m_NalBuffer[2] = 1;
        int32_t fill = int32_t(m_NalFill);
        int32_t offset = 0, type = 0, skip = 0;
        const int32_t missing =
            FindNextStartCode(call.cursor, call.remaining, &offset, &type, &skip, m_NalBuffer, &fill);
        m_NalFill = uint32_t(fill);
        if (missing) {
            if (m_NalType < 0 || !AppendToUnit(call.cursor, call.remaining))
                KeepStartCodePrefix(call.cursor, call.remaining);
            if (IsEndUnit(m_NalType)) EndDecoding();
            call.cursor += call.remaining;
            return UnitStep::kGoOn;
        }
        type = RelabelForMvc(type, call);
        const uint8_t header = call.cursor[skip];
        const bool collecting = m_NalType >= 0;
        call.handed_on = false;
        if (collecting) {
            AppendToUnit(call.cursor, offset);
            if (IsEndUnit(m_NalType)) EndDecoding();
            if (ActOnUnit(call, out) == UnitStep::kEndCall) return UnitStep::kEndCall;
        }
        StartUnit(header, type, !collecting || call.handed_on, call);
        call.cursor += skip + 1;
        call.remaining -= skip + 1;
        if (call.remaining == 0) return UnitStep::kGoOn;
    }
}

bool CH264Mgr::AppendToUnit(const uint8_t* data, int32_t n) {
    if (uint64_t(m_NalFill) + uint64_t(n) < m_NalCapacity) {
        std::memcpy(m_NalBuffer + m_NalFill, data, size_t(n));
        m_NalFill += uint32_t(n);
        return true;
    }
    // Larger than the buffer: the unit is thrown away and the stream waits again.
    m_NalFill = 0;
    m_NalType = -1;
    m_bResync = 1;
    return false;
}

// With no unit collected, the bytes of a sample are dropped, but a start code begun at
// its end (00, 00 00 or 00 00 01) is kept so that the next sample completes it. The
// buffer's first three bytes are always 00 00 01, so the fill alone keeps them.
void CH264Mgr::KeepStartCodePrefix(const uint8_t* data, int32_t n) {
    static constexpr uint8_t kStart[3] = {0, 0, 1};
    uint8_t last[3];
    int32_t have = 0;
    // The last three bytes of what was kept before followed by data.
    const int32_t kept = int32_t(m_NalFill);
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t from_end = 3 - i;  // position counted back from the end
        if (from_end <= n)
            last[have++] = data[n - from_end];
        else if (from_end - n <= kept)
            last[have++] = m_NalBuffer[kept - (from_end - n)];
    }
    m_NalFill = 0;
    for (int32_t k = have; k > 0; --k) {
        if (std::memcmp(last + have - k, kStart, size_t(k)) == 0) {
            m_NalFill = uint32_t(k);
            return;
        }
    }
}

int32_t CH264Mgr::RelabelForMvc(int32_t type, SampleCall& call) {
    const uint32_t mvc_mode = Shared(m_MvcMode);
    if (mvc_mode == 0) {
        if (IsEndUnit(type)) call.end_mark = kEndMark;
        return type;
    }
    if (IsEndUnit(type)) {
        if (m_MvcSecondViewSeen == 1) {
            call.end_mark = kEndMark;
        } else {
            // Held back until the second view's last unit (type 16) has come.
            m_MvcEndPending = 1;
            type = 17;
        }
    } else if (type == 16 && m_MvcEndPending == 1) {
        m_MvcEndPending = 0;
        call.end_mark = kEndMark;
        type = 10;
    }
    if (mvc_mode == 1) {
        if (type == 9) m_MvcSecondViewSeen = 0;
        if (type == 24) m_MvcSecondViewSeen = 1;
    }
    return type;
}

void CH264Mgr::StartUnit(uint8_t header, int32_t type, bool take_any_time, const SampleCall& call) {
    m_NalBuffer[3] = header;
    m_NalFill = 4;
    m_NalType = type;
    if (take_any_time || call.time != kNoTime) m_NalTime = call.time;
    m_NalSkipLevel = call.skip_level;
}

CH264Mgr::UnitStep CH264Mgr::ActOnUnit(SampleCall& call, SampleOutput* out) {
    switch (m_NalType) {
    case -1:  // thrown away while it was collected
        return UnitStep::kGoOn;
    case 14: {  // MVC prefix: its extension bytes ride with the next unit
        const uint32_t have = m_NalFill > 4 ? m_NalFill - 4 : 0;
        for (uint32_t i = 0; i < 3; ++i) m_PrefixBytes[i] = i < have ? m_NalBuffer[4 + i] : 0;
        m_PrefixValid = 1;
        return UnitStep::kGoOn;
    }
    case 7:
    case 15:
        CheckSequenceChange();
        if (m_bResync) {
            m_bNewSpsSinceReset = 1;
            return UnitStep::kGoOn;
        }
        return HandOn(call, out);
    case 8:
        StorePPS();
        if (m_bResync) return UnitStep::kGoOn;
        return HandOn(call, out);
    case 6:
        if (!SeiGoesOn()) return UnitStep::kGoOn;
        break;
    default:
        break;
    }
    bool first_slice = false;
    if (m_NalType == 1 || m_NalType == 5) {
        SliceStartKeys keys;
        ReadSliceStartKeys(m_NalBuffer, m_NalFill, *m_ParameterSets, &keys);
        first_slice = IsStartSlice(keys);
        m_PrevSlice = keys;
    }
    if (m_bResync) return TryStartPoint(first_slice, call, out);
    return HandOn(call, out);
}

// The first slice of a picture: the first that differs from the slice before it in
// the fields of clause 7.4.1.2.4. It begins at macroblock 0 unless slice groups or
// arbitrary slice order let it begin anywhere; a later slice of an IDR picture whose
// first slice was lost does not start decoding. A header that cannot be read is taken
// by its first_mb_in_slice alone.
bool CH264Mgr::IsStartSlice(const SliceStartKeys& keys) const {
    if (!keys.valid) return IsFirstSliceOfPicture(m_NalBuffer, m_NalFill) != 0;
    if (m_PrevSlice.valid && !BeginsNewPicture(m_PrevSlice, keys)) return false;
    return keys.first_mb_in_slice == 0 || keys.any_slice_order;
}

CH264Mgr::UnitStep CH264Mgr::TryStartPoint(bool first_slice, SampleCall& call, SampleOutput* out) {
    if (!m_ParameterSets->any_sps || !m_ParameterSets->any_pps) return UnitStep::kGoOn;
    int32_t type = m_NalType;
    if (type == 1) {
        if (Shared(m_bLastSkipLevel5) || m_bNewSpsSinceReset || Shared(m_AllowIntraStart)) {
            const uint32_t slice_type = ReadSliceType(m_NalBuffer, m_NalFill);
            if (slice_type == 2 || slice_type == 7) {
                if (IsAccelerated())
                    TraceLog(4, "[HW] Use a fake IDR");
                else
                    TraceLog(4, "[SW] Use a fake IDR");
                type = 5;
            }
        }
        m_bNewSpsSinceReset = 0;
    }
    if (type != 5 || !first_slice) return UnitStep::kGoOn;
    if (!m_pDecoder && CreateDecoder() != 1) return UnitStep::kEndCall;
    ReplayParameterSets();
    m_bResync = 0;
    return HandOn(call, out);
}

CH264Mgr::UnitStep CH264Mgr::HandOn(SampleCall& call, SampleOutput* out) {
    // A reconfiguration from inside a callback may have emptied the buffer.
    if (m_NalType < 0) return UnitStep::kGoOn;
    if (!m_pDecoder && CreateDecoder() != 1) return UnitStep::kEndCall;
    int32_t result = 1;
    int32_t frames_waiting = 0;
    const bool accelerated = IsAccelerated();
    if (accelerated) {
        HwDecodeRecord rec = HwRecord(m_NalBuffer, m_NalFill, m_NalTime, m_NalSkipLevel, kRequestData);
        rec.prefix_flag = m_PrefixValid;
        std::memcpy(rec.prefix_bytes, m_PrefixBytes, 3);
        if (!Guarded(" Crash in CH264Mgr::VADecodeSampleFraction() POS3 ",
                     [&] { result = HwDec_DecodeNalu(HwDecoder(), &rec); }))
            result = 1;
        frames_waiting = rec.frames_waiting;
    } else {
        SwDecodeRecord rec = SwRecord(m_NalBuffer, m_NalFill, m_NalTime, m_NalSkipLevel, kSwRequestUnits);
        rec.prefix_flag = m_PrefixValid;
        std::memcpy(rec.prefix_bytes, m_PrefixBytes, 3);
        m_PrefixValid = 0;
        if (!Guarded(" Crash in CH264Mgr::DecodeSampleFraction() POS3 ",
                     [&] { result = H264DEC_Decode(SwDecoder(), &rec); }))
            result = 1;
        frames_waiting = rec.frames_waiting;
    }
    if (result != 0) {
        Guarded(accelerated ? " Crash in CH264Mgr::VADecodeSampleFraction() POS4 "
                            : " Crash in CH264Mgr::DecodeSampleFraction() POS4 ",
                [&] { DeleteDecoderOfMode(accelerated); });
        m_pDecoder = nullptr;
        ClearAssembly();
        return UnitStep::kEndCall;
    }
    call.handed_on = true;
    out->frames_waiting = frames_waiting;
    if (!accelerated && Shared(m_MvcMode) == 0 && call.end_mark && m_pfnCallback && m_pCallbackContext) {
        RaiseEvent(kEventEndOfStream, nullptr);
        call.end_mark = 0;
    }
    return UnitStep::kGoOn;
}

void CH264Mgr::RunRequestCall(InputSample* in, SampleOutput* out) {
    const uint32_t request = out->request;
    const bool accelerated = IsAccelerated();
    const bool picture_only = request == kRequestPicture || request == kRequestDrainPicture;
    // The collected unit goes with an end-of-stream request (any request but 1 and 2).
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int64_t time = kNoTime;
    int32_t skip_level = in->skip_level;
    if (accelerated) out->caption_bytes = 0;
    if (!picture_only) {
        if (m_bResync && m_NalType >= 0) {
            // The stream ends with the unit collected last: no start code completes it,
            // so it is acted on here. A stream of one access unit reaches its start
            // point this way.
            SampleCall call{nullptr, 0, 0, kNoTime, m_NalSkipLevel, false};
            ActOnUnit(call, out);
            m_NalFill = 0;
            m_NalType = -1;
        }
        if (m_bResync) {
            m_NalFill = 0;
            m_NalType = -1;
            return;
        }
        if (m_NalFill > kMinRequestUnit) {
            data = m_NalBuffer;
            size = m_NalFill;
            time = m_NalTime;
            skip_level = m_NalSkipLevel;
            m_NalFill = 0;
            m_NalType = -1;
        } else if (accelerated) {
            m_NalFill = 0;
            m_NalType = -1;
        }
    }
    if (accelerated) {
        if (!m_pDecoder) {
            out->frames_waiting = 0;
            return;
        }
        HwDecodeRecord rec = HwRecord(data, size, time, skip_level, request);
        rec.caption_buffer = out->caption_buffer;
        if (HwDec_DecodeNalu(HwDecoder(), &rec) != 0) {
            // The decoder did not take the request: the sample's bytes are data.
            RunDataCall(in, out);
            return;
        }
        if (rec.result != kResultNoPicture) {
            CopyHwPicture(rec, out);
        } else {
            out->result = kResultNoPicture;
            out->frames_waiting = rec.frames_waiting;
        }
        return;
    }
    SwDecodeRecord rec = SwRecord(data, size, time, skip_level, request);
    rec.caption_buffer = out->caption_buffer;
    Guarded(" Crash in CH264Mgr::DecodeSampleFraction() POS1 ",
            [&] { H264DEC_Decode(SwDecoder(), &rec); });
    if (rec.result != kResultNoPicture) {
        CopySwPicture(rec, out);
    } else {
        out->result = kResultNoPicture;
        out->frames_waiting = rec.frames_waiting;
    }
}
