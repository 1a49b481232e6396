// The host side of one decoder object: feeds samples, takes the pictures in output order
// (also from a second thread while a data call waits for a free picture buffer), writes
// them to the picture sinks and keeps what the library reports of the stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "include/qbh264vid.h"
#include "tools/host_options.h"
#include "tools/picture_pump.h"
#include "tools/picture_sink.h"
#include "tools/sequence_facts.h"
#include "tools/surface_pictures.h"

struct Counters {
    long frames = 0;
    long shown = 0;
    long skipped = 0;
    int width = 0;
    int height = 0;
};

// Event 0 of the decoder callback.
struct DisplayDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sar_width = 0;
    uint32_t sar_height = 0;
    uint32_t interlaced = 0;
    bool seen = false;
};

// YUV4MPEG2 interlacing of a stream: from its display description and the field-order
// code of its first output picture (3 frames only; in a stream with fields 4 top field
// first, 0 bottom field first, 1 both fields of one instant). The header comes before
// the pictures, so a stream is never called mixed ('m', which common readers refuse).
char Y4mInterlacing(const DisplayDescription& d, uint32_t field_order);

class DecoderHost {
public:
    // surfaces: where an accelerated mode's pictures are, null in software.
    DecoderHost(const Options& o, IVideoDecoder* dec, FILE* report, SurfacePictures* surfaces = nullptr);

    // The configuration the decoder calls back through.
    DecoderConfig Config();

    // Opens the outputs; false with the message in *error.
    bool Open(std::string* error);
    // One sample with its start time and duration (100 ns units); sequence: what the host
    // read of the stream so far, for the YUV4MPEG2 header.
    void Feed(const uint8_t* data, size_t size, int64_t time, int64_t duration, const SequenceFacts& sequence);
    // End of stream: the remaining pictures.
    void Finish();
    // Before the decoder goes: no request of the second thread may reach it then.
    void StopPump() { pump_.Stop(); }
    // Flushes the outputs; false with the message in *error when bytes were lost.
    bool CloseOutputs(std::string* error);

    bool write_failed();
    // Once the pump has stopped.
    std::string WriteError();
    const Counters& counters() const { return c_; }  // once the pictures are all taken
    long frames() {
        std::lock_guard<std::mutex> lock(take_mutex_);
        return c_.frames;
    }
    PictureSink& sink() { return sink_; }
    PictureSink& view1() { return view1_; }

private:
    static void OnEvent(void* host, uint32_t event, void* data);
    // One output request; true when a picture came back. Requests of both threads take
    // their pictures one at a time, in output order.
    bool Request(uint32_t request);
    void TakePicture(const SampleOutput& out, uint32_t result);
    Y4mFormat Format(uint32_t field_order);
    // The planes of an output record: the software road's, or the surfaces' cut to the
    // display size; false when it carries none.
    bool PlanesOf(const SampleOutput& out, bool view1, SurfacePicture* p);

    const Options& o_;
    IVideoDecoder* dec_;
    FILE* report_;
    SurfacePictures* surfaces_;
    PictureSink sink_;
    PictureSink view1_;
    bool view1_written_ = false;
    std::string view1_path_;
    Counters c_;
    int32_t waiting_ = 0;
    int skip_level_ = 0;
    uint8_t captions_[1024] = {};
    std::mutex facts_mutex_;  // the display description and sequence facts
    DisplayDescription display_;
    SequenceFacts sequence_;
    std::mutex take_mutex_;
    PicturePump pump_;  // last: its thread starts once the rest is built
};
