// Where the host program puts output pictures: their cropped 8-bit 4:2:0 planes, as raw
// bytes or YUV4MPEG2, with a running MD5 of exactly the plane bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/md5.h"

// What a YUV4MPEG2 header says besides the picture size.
struct Y4mFormat {
    uint64_t rate_num = 25;  // frames a second, as a fraction
    uint64_t rate_den = 1;
    char interlacing = 'p';  // p progressive, t top field first, b bottom first, m mixed
    uint32_t sar_width = 0;  // 0:0 unknown
    uint32_t sar_height = 0;
};

// The header line, "YUV4MPEG2 W.. H.. F.. I. A.. C420mpeg2\n": H.264's default chroma
// siting (co-sited horizontally, between the rows) is the mpeg2 kind.
std::string Y4mHeader(int width, int height, const Y4mFormat& f);

class PictureSink {
public:
    ~PictureSink();
    // path "" writes nothing (the MD5 still runs); "-" is stdout. YUV4MPEG2 when y4m is
    // set or the name ends in ".y4m". False with error() set when it cannot be opened.
    bool Open(const std::string& path, bool y4m = false);
    // Used by the YUV4MPEG2 header, written with the first picture.
    void SetFormat(const Y4mFormat& f) { format_ = f; }
    bool header_written() const { return header_done_; }
    // Writes one picture: width x height luma from y with pitch, chroma of half the size
    // with half the pitch. Answers the MD5 of this picture's bytes.
    std::string Write(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pitch, int width,
                      int height);
    // Flushes (and closes a file it opened); false with error() set when bytes were lost.
    bool Close();
    std::string StreamMd5() { return md5_.HexDigest(); }
    // Hashing costs as much as a fast decode: only what the caller reports is computed.
    // Without a frame hash Write answers "-".
    void SetHashing(bool stream, bool frame) {
        hash_stream_ = stream;
        hash_frame_ = frame;
    }
    // True when Write has anything to do.
    bool active() const { return file_ || hash_stream_ || hash_frame_; }
    bool failed() const { return failed_; }
    // The system's reason for the failure.
    const std::string& error() const { return error_; }

private:
    void Put(const uint8_t* p, size_t n);
    void Fail();
    FILE* file_ = nullptr;
    bool own_ = false;
    bool y4m_ = false;
    bool header_done_ = false;
    bool failed_ = false;
    bool hash_stream_ = true;
    bool hash_frame_ = true;
    Y4mFormat format_;
    std::string error_;
    Md5 md5_;
    Md5* frame_md5_ = nullptr;
};

// "name.ext" -> "name.view1.ext" ("name" -> "name.view1"); "-" and "" stay.
std::string SecondViewPath(const std::string& path);
