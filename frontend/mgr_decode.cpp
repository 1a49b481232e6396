// DecodeSample, EndDisplaySurface and the copy of a returned picture into the host's
// SampleOutput.
#include <mutex>

#include "common/guard.h"
#include "frontend/h264_mgr.h"

int32_t CH264Mgr::DecodeSample(InputSample* in, SampleOutput* out) {
    // Both records are read and written on every path: a null one would fault here.
    if (!in || !out) return kQbBadArgument;
    SharedCall call(m_Gate);
    if (!m_bConfigured) {
        out->consumed = in->length;
        return 0;
    }
    // A configured object reads the sample's bytes: a sample without them is refused
    // before anything is done.
    if (!in->data && in->length != 0) {
        out->consumed = 0;
        out->result = kResultNoPicture;
        return kQbBadArgument;
    }
    if (in->duration == kNoTime) in->duration = kDefaultDuration;
    out->consumed = in->length;
    SetShared(m_bLastSkipLevel5, in->skip_level == 5);
    // A picture request of the software decoder runs beside a data call of another
    // thread (the host takes pictures while the data call waits for a free picture
    // buffer); everything else of the stream runs one call at a time, whichever threads
    // make them.
    std::unique_lock<std::recursive_mutex> stream(m_StreamLock, std::defer_lock);
    std::unique_lock<std::recursive_mutex> beside(m_DecoderLock, std::defer_lock);
    if (IsAccelerated() || out->request != kRequestPicture)
        stream.lock();
    else
        beside.lock();
    Guarded(" Crash in CH264Mgr::DecodeSample() ", [&] {
        if (IsAccelerated())
            VADecodeSampleFraction(in, out);
        else
            DecodeSampleFraction(in, out);
    });
    return 0;
}

int32_t CH264Mgr::EndDisplaySurface(uint32_t id) {
    SharedCall call(m_Gate);
    std::lock_guard<std::recursive_mutex> g(m_DecoderLock);
    Guarded(" Crash in CH264Mgr::EndDisplaySurface() ", [&] {
        if (IsAccelerated()) {
            if (m_pDecoder) HwDec_EndOutputFrame(HwDecoder(), id);
            return;
        }
        if (m_pDecoder) H264DEC_ReleaseFrame(SwDecoder(), int32_t(id));
        // A picture of a decoder deleted while the host held it.
        H264DEC_ReleaseHeldPicture(m_HeldPictures, int32_t(id));
    });
    return 0;
}

// A picture with the time of the one before reports none; remember is the road's rule
// for which times become the last one.
int64_t CH264Mgr::OutputTime(int64_t time, bool remember) {
    if (time == m_LastOutputTime) return kNoTime;
    if (remember) m_LastOutputTime = time;
    return time;
}

void CH264Mgr::CopySwPicture(const SwDecodeRecord& rec, SampleOutput* out) {
    std::lock_guard<std::mutex> g(m_OutputLock);
    out->result = rec.result;
    out->picture_flag = 0;
    out->width = rec.cropped_width;
    out->height = rec.cropped_height;
    out->output_time = OutputTime(rec.start_time, rec.start_time != kNoTime);
    m_bFirstOutput = 0;
    out->caption_bytes = rec.caption_bytes;
    out->field_order = rec.field_order;
    out->frames_waiting = rec.frames_waiting;
    out->id = uint32_t(rec.dpb_index);
    for (int i = 0; i < 3; ++i) {
        out->planes[i] = rec.planes[i];
        out->view1_planes[i] = rec.view1_planes[i];
    }
    out->pitch = rec.pitch;
}

void CH264Mgr::CopyHwPicture(const HwDecodeRecord& rec, SampleOutput* out) {
    std::lock_guard<std::mutex> g(m_OutputLock);
    out->result = rec.result;
    out->picture_flag = 0;
    out->width = rec.width;
    out->height = rec.height;
    out->output_time = OutputTime(rec.output_time, rec.output_time >= 0);
    if (m_bFirstOutput && out->output_time == kNoTime) out->output_time = 0;
    m_bFirstOutput = 0;
    out->caption_bytes = rec.caption_bytes;
    out->consumed = 0;
    out->frames_waiting = rec.frames_waiting;
    out->field_order = rec.field_order;
    out->id = uint32_t(rec.surface_index);
    out->view1_surface = rec.view1_surface_index;
    out->pitch = rec.width;
}
