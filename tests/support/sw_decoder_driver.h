// Runs a stream through a software decoder object (H264Decoder) the way the front end
// does through the flat interface: every NAL unit in its own record, with the time of
// its access unit; output requested after every access unit and each picture returned
// at once; then the end of the stream and the drain.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class H264Decoder;
struct DpbEntry;

// Time of access unit k: k * kDriveFrameTime (100 ns units).
constexpr int64_t kDriveFrameTime = 400000;

struct DrivenPicture {
    uint32_t result;  // 1 show, 2 skip
    DpbEntry* entry;  // the picture's buffer entry, valid until the picture is returned
    int64_t time;     // the start time of its access unit
};

struct DriveOptions {
    int width = 0, height = 0;  // sizes of the slice payload buffers only
    uint32_t workers = 0;       // worker threads; 0: one per processor
    // Called once the decoder is initialised, before the first unit (its parameters).
    std::function<void(H264Decoder*)> on_start;
    // Called for every output picture before it is returned to the decoder.
    std::function<void(H264Decoder*, const DrivenPicture&)> on_output;
    // Called once the stream has ended, before the decoder is deleted.
    std::function<void(H264Decoder*)> on_end;
};

// The results of the output pictures in output order; empty when no decoder could be
// made.
std::vector<uint32_t> DriveStream(const std::vector<uint8_t>& stream, const DriveOptions& options);
