/*
 * Feeds samples to the decoder and carries its pictures to one or two sinks. Feed hands over a
 * sample, then requests pictures until none comes; while a data call waits for a free buffer, the
 * pump makes the requests instead, woken by OnEvent. Both ways go through Request, which does the
 * decode call, the counting and the writing under take_mutex_. facts_mutex_ guards the stream
 * facts that OnEvent and Feed store and Format and PlanesOf read. Open comes before the first
 * sample, CloseOutputs after the last picture.
 */
#include "tools/decoder_host.h"

#include <algorithm>
#include <cstring>

char Y4mInterlacing(const DisplayDescription& d, uint32_t field_order) {
    // Also the answer before a description has arrived, since interlaced starts at 0.
    if (!d.interlaced) return 'p';
    switch (field_order) {
    case 4: return 't';
    case 0: return 'b';
    default: return 'p';  // 1: both fields of one instant, a progressive frame
    }
}

DecoderHost::DecoderHost(const Options& o, IVideoDecoder* dec, FILE* report, SurfacePictures* surfaces)
    : o_(o), dec_(dec), report_(report), surfaces_(surfaces), skip_level_(o.skip_level), pump_([this] {
          // Unlike the loop in Feed this one does not stop at a failed write, so buffers are still
          // given back to a data call that waits for one.
          while (Request(kRequestPicture)) {
          }
      }) {}

DecoderConfig DecoderHost::Config() {
    DecoderConfig config{};
    config.mode_flags = kModeSoftware;
    config.callback = OnEvent;
    config.callback_context = this;
    return config;
}

// The decoder may call from its own threads. Event 1 with the value 1 says a data call
// waits for a free picture buffer; event 0 describes the pictures of a new sequence.
void DecoderHost::OnEvent(void* context, uint32_t event, void* data) {
    auto* host = static_cast<DecoderHost*>(context);
    if (host->surfaces_) host->surfaces_->OnEvent(event, data);
    if (event == kEventPicture && data && *static_cast<const int32_t*>(data) == 1) {
        host->pump_.Wake();
    } else if (event == kEventDisplayDescription && data) {
        const uint32_t* d = static_cast<const uint32_t*>(data);
        std::lock_guard<std::mutex> g(host->facts_mutex_);
        // Replaced as a whole under the lock, so a reader never sees the width of one sequence
        // with the height of another.
        host->display_ = {d[0], d[1], d[2], d[3], d[4], true};
    }
}

bool DecoderHost::Open(std::string* error) {
    if (!sink_.Open(o_.output, o_.y4m)) {
        *error = "cannot write " + o_.output + ": " + sink_.error();
        return false;
    }
    if (o_.mvc) {
        // A second view never shares the first view's output.
        // With the first view on standard output and no --view1 it is only hashed.
        view1_path_ = o_.view1_output.empty() ? SecondViewPath(o_.output) : o_.view1_output;
        if (o_.view1_output.empty() && o_.output == "-") view1_path_.clear();
        if (view1_path_ == "-" && o_.output == "-") {
            *error = "--view1 -: the first view already goes to standard output";
            return false;
        }
        if (!view1_.Open(view1_path_, o_.y4m)) {
            *error = "cannot write " + view1_path_ + ": " + view1_.error();
            return false;
        }
    }
    sink_.SetHashing(o_.md5, o_.frame_md5);
    view1_.SetHashing(o_.md5, o_.frame_md5);
    return true;
}

bool DecoderHost::Request(uint32_t request) {
    // Held until EndDisplaySurface has returned; if it covered only the decode call, the other
    // thread could write a later picture first.
    std::lock_guard<std::mutex> lock(take_mutex_);
    InputSample in{};
    in.start_time = -1;
    in.duration = -1;
    in.skip_level = skip_level_;
    SampleOutput out{};
    out.request = request;
    out.caption_buffer = captions_;
    dec_->DecodeSample(&in, &out);
    waiting_ = out.frames_waiting;
    uint32_t result = out.result & 3;
    if (result == kResultNoPicture) return false;
    // The hold spans both the reading of the planes and EndDisplaySurface, and is lifted last.
    if (surfaces_) surfaces_->Hold(out.id, true);
    TakePicture(out, result);
    dec_->EndDisplaySurface(out.id);
    if (surfaces_) surfaces_->Hold(out.id, false);
    return true;
}

void DecoderHost::Feed(const uint8_t* data, size_t size, int64_t time, int64_t duration,
                       const SequenceFacts& sequence) {
    {
        // Stored before the decode call, because this sample may already bring out the first
        // picture, whose header needs the frame rate.
        std::lock_guard<std::mutex> g(facts_mutex_);
        sequence_ = sequence;
    }
    InputSample in{};
    in.data = data;
    in.length = uint32_t(size);
    in.start_time = time;
    in.skip_level = skip_level_;
    in.duration = duration;
    SampleOutput out{};
    out.request = kRequestData;
    dec_->DecodeSample(&in, &out);
    while (!write_failed() && Request(kRequestPicture)) {
    }
}

void DecoderHost::Finish() {
    InputSample in{};
    in.start_time = -1;
    in.duration = -1;
    SampleOutput out{};
    out.request = kRequestEndOfStream;
    dec_->DecodeSample(&in, &out);
    // Draining may answer nothing once while pictures still wait; stop after a few
    // empty answers in a row.
    int empty = 0;
    // Example: with pictures waiting, three empty answers and then a picture put the count back to
    // 0, while a fourth empty answer ends the loop. An empty answer with nothing waiting ends it
    // at once.
    while (empty < 4 && !write_failed()) {
        if (Request(kRequestDrainPicture))
            empty = 0;
        else if (waiting_ > 0)
            ++empty;
        else
            break;
    }
}

Y4mFormat DecoderHost::Format(uint32_t field_order) {
    std::lock_guard<std::mutex> g(facts_mutex_);
    Y4mFormat f;
    const Rational rate = FrameRate(sequence_);
    f.rate_num = rate.num;
    f.rate_den = rate.den;
    f.interlacing = Y4mInterlacing(display_, field_order);
    if (display_.seen) {
        f.sar_width = display_.sar_width;
        // A width of 0 makes the pair 0:0, which in YUV4MPEG2 means an unknown ratio.
        f.sar_height = display_.sar_width ? display_.sar_height : 0;
    }
    return f;
}

// An accelerated record names surfaces at the coded size (whole macroblocks); the
// picture is its top-left part of the display size.
bool DecoderHost::PlanesOf(const SampleOutput& out, bool view1, SurfacePicture* p) {
    if (!surfaces_) {
        uint8_t* const* planes = view1 ? out.view1_planes : out.planes;
        if (!planes[0]) return false;
        *p = {{planes[0], planes[1], planes[2]}, out.pitch, out.width, out.height};
        return true;
    }
    if (view1 && out.view1_surface < 0) return false;
    if (!surfaces_->Read(view1 ? uint32_t(out.view1_surface) : out.id, p)) return false;
    std::lock_guard<std::mutex> g(facts_mutex_);
    // A 1920x1088 surface with a described height of 1080 gives 1080 rows. The minimum keeps the
    // size inside the surface, and the pitch stays that of the surface, so no bytes move.
    p->width = std::min(p->width, display_.seen ? int(display_.width) : out.width);
    p->height = std::min(p->height, display_.seen ? int(display_.height) : out.height);
    return true;
}

void DecoderHost::TakePicture(const SampleOutput& out, uint32_t result) {
    long index = c_.frames++;
    if (result == kResultShow) ++c_.shown;
    else ++c_.skipped;
    SurfacePicture pic;
    const bool has_planes = PlanesOf(out, false, &pic);
    c_.width = has_planes ? pic.width : out.width;
    c_.height = has_planes ? pic.height : out.height;
    std::string md5 = "-";
    if ((result == kResultShow || o_.show_skipped) && has_planes && sink_.active()) {
        // The first picture written settles the header of both views; a later change of field
        // order or frame rate does not reach it.
        if (!sink_.header_written()) {
            const Y4mFormat f = Format(out.field_order);
            sink_.SetFormat(f);
            view1_.SetFormat(f);
        }
        md5 = sink_.Write(pic.planes[0], pic.planes[1], pic.planes[2], pic.pitch, pic.width, pic.height);
        SurfacePicture second;
        // Reached only when the first view was written, and given the first view's size with the
        // second's own pitch.
        if (o_.mvc && PlanesOf(out, true, &second))
            view1_.Write(second.planes[0], second.planes[1], second.planes[2], second.pitch, pic.width, pic.height);
    }
    if (o_.frame_md5) {
        char time[24] = "-";
        // 24 bytes hold any 64-bit number: at most 20 characters with the sign, and the final
        // zero.
        if (out.output_time != -1) snprintf(time, sizeof(time), "%lld", static_cast<long long>(out.output_time));
        fprintf(report_, "frame=%ld result=%u size=%dx%d time=%s md5=%s\n", index, result, c_.width, c_.height,
                time, md5.c_str());
    }
}

// Locks take_mutex_, so it must not be called from TakePicture, whose thread already holds it.
bool DecoderHost::write_failed() {
    std::lock_guard<std::mutex> lock(take_mutex_);
    return sink_.failed() || view1_.failed();
}

std::string DecoderHost::WriteError() {
    if (sink_.failed())
        return "cannot write " + (o_.output == "-" ? std::string("standard output") : o_.output) + ": " +
               sink_.error();
    if (view1_.failed()) return "cannot write " + view1_path_ + ": " + view1_.error();
    return "";
}

bool DecoderHost::CloseOutputs(std::string* error) {
    // Both sinks are closed before either is asked, since buffered bytes may fail only at the
    // close.
    sink_.Close();
    view1_.Close();
    *error = WriteError();
    return error->empty();
}
