// Where the host program puts output pictures: their cropped 8-bit 4:2:0 planes, as raw
// bytes or YUV4MPEG2, with a running MD5 of exactly the plane bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/md5.h"

class PictureSink {
public:
    ~PictureSink();
    // path "" writes nothing (the MD5 still runs); "-" is stdout; ".y4m" gives YUV4MPEG2.
    bool Open(const std::string& path);
    // Writes one picture: width x height luma from y with pitch, chroma of half the size
    // with half the pitch. Answers the MD5 of this picture's bytes.
    std::string Write(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pitch, int width,
                      int height);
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

private:
    void Put(const uint8_t* p, size_t n);
    FILE* file_ = nullptr;
    bool own_ = false;
    bool y4m_ = false;
    bool header_done_ = false;
    bool failed_ = false;
    bool hash_stream_ = true;
    bool hash_frame_ = true;
    Md5 md5_;
    Md5* frame_md5_ = nullptr;
};

// "name.ext" -> "name.view1.ext" ("name" -> "name.view1"); "-" and "" stay.
std::string SecondViewPath(const std::string& path);
