/*
 * Creates a decoder through the flat interface, turns its loop filter off, and returns what
 * FeedStream collects, with an MD5 for each picture.
 */
#include "support/sw_no_loop_filter.h"

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"

std::vector<FedPicture> DecodeWithoutLoopFilter(const std::vector<uint8_t>& stream) {
    SwDecoderCreateParams p{0, 0, nullptr, nullptr, 352, 288};
    H264Decoder* d = nullptr;
    if (H264DEC_Create(&d, &p) != 0 || !d) return {};
    const uint32_t one = 1;
    H264DEC_SetParam(d, 0x2000003, &one, nullptr);  // full quality
    H264DEC_SetParam(d, 0x2000004, &one, nullptr);  // large pictures too
    // Set before the first unit is fed, so no slice is decoded with the filter on.
    d->options.loop_filter_off.store(1);
    FeedOptions o;
    o.settle = true;
    o.picture_md5 = true;
    std::vector<FedPicture> pictures = FeedStream(d, stream, o);
    H264DEC_Delete(d);
    return pictures;
}
