// Where the pictures of an accelerated mode are: the output records name surfaces of the
// accelerator, whose pictures the host reads from it.
#pragma once

#include <cstdint>

// One 8-bit 4:2:0 picture: luma with pitch, chroma with half the pitch.
struct SurfacePicture {
    const uint8_t* planes[3] = {};
    int pitch = 0;
    int width = 0;
    int height = 0;
};

class SurfacePictures {
public:
    virtual ~SurfacePictures() = default;
    // The picture in surface at its coded size; false when it holds none.
    virtual bool Read(uint32_t surface, SurfacePicture* picture) = 0;
    // The host holds surface from its output record until it hands it back.
    virtual void Hold(uint32_t surface, bool held) = 0;
    // Every event of the decoder callback, before the host's own handling.
    virtual void OnEvent(uint32_t event, const void* data) = 0;
};
