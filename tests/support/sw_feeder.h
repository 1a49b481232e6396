// Drives the software decoder's flat interface as the front end does: the stream is cut
// into samples (access units or fixed-size pieces), every complete NAL unit goes down in
// its own record with the time of the sample it began in (an MVC prefix unit's bytes
// ride with the next unit), pictures are asked for after every sample and returned at
// once, and the stream ends with an end-of-stream request and draining requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class H264Decoder;
struct SwDecodeRecord;

struct FedPicture {
    uint32_t result = 0;  // 1 show, 2 skip
    int64_t time = -1;
    int32_t width = 0, height = 0;
    bool second_view = false;  // the second view's planes came with it
    uint32_t caption_bytes = 0;
    uint32_t sample = 0;  // samples fed before it came out
    std::string md5;      // of its cropped planes Y, Cb, Cr, with FeedOptions::picture_md5
};

struct FeedOptions {
    size_t sample_size = 0;  // 0: one access unit per sample
    int32_t skip_level = 0;
    int64_t frame_duration = 400000;  // time step per sample (100 ns units)
    // Wait after every sample until the workers have decoded every picture handed to
    // them, so that what comes out no longer depends on their speed.
    bool settle = false;
    // Called after every sample (after the settling wait), with the samples fed so far.
    std::function<void(size_t samples)> after_sample;
    // Samples fed; the rest of the stream is dropped (the end-of-stream request still
    // comes). 0: the whole stream.
    size_t max_samples = 0;
    // The MD5 of every picture that comes out (FedPicture::md5).
    bool picture_md5 = false;
    // Called for every output picture before it is returned, with the record that
    // brought it (its planes are valid until then).
    std::function<void(const SwDecodeRecord&)> on_output;
    // Called for every output picture after on_output: true keeps it held (the caller
    // gives it back with H264DEC_ReleaseFrame and the record's dpb_index).
    std::function<bool(const SwDecodeRecord&)> keep;
};

// The pictures in output order.
std::vector<FedPicture> FeedStream(H264Decoder* decoder, const std::vector<uint8_t>& stream,
                                   const FeedOptions& options);
