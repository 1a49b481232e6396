// The decoding half of a test accelerator: it makes each picture it is sent in its
// target surface from the submitted buffers alone, as an accelerator would, and never
// sees the stream they came from.
//
// The picture parameters and the matrices give back the parameter sets; each slice NAL
// unit of the bitstream is parsed and decoded by the software decoder's slice parts
// (decoder/standalone_slices.h) over the surfaces the buffers name as references: the
// long slice control's RefPicList (by surface index with the private GUID, else by
// RefFrameList position). What the buffers say is compared with what the emulator
// derives itself, each comparison counted as a content check of the picture.
//
// Surfaces are frames of 8-bit 4:2:0 planes at the coded size (whole macroblocks),
// written after each picture; a picture that names a surface no picture was decoded
// into as a reference is counted as unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dxva_h264.h"
#include "support/accel/sequence_buffers.h"

struct DpbEntry;
class StandaloneSliceDecoder;

// What changes the meaning of the buffers.
struct EmulatorSettings {
    uint32_t bitstream_raw = 1;  // 1 long slice control, 2 short
    uint32_t private_guid = 1;   // long RefPicList entries: 1 surface indexes, 0 RefFrameList positions
    bool amd_adapter = false;    // matrices in raster order (else zig-zag)
};

// One 8-bit 4:2:0 picture of a test accelerator's surfaces.
struct KitPlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y, cb, cr;
};

// One comparison of what a buffer says with what the emulator derives: content checks
// when kind_unknown is false, otherwise a thing the emulator cannot judge.
using EmulatorCheck = std::function<bool(bool ok, const std::string& what)>;
using EmulatorUnknown = std::function<void(const std::string& what)>;

class AccelEmulator {
public:
    // Decodes into planes, one per surface (their count is the surface count).
    AccelEmulator(const EmulatorSettings& settings, std::vector<KitPlanes>* planes);
    ~AccelEmulator();
    AccelEmulator(const AccelEmulator&) = delete;
    AccelEmulator& operator=(const AccelEmulator&) = delete;

    // One executed DXVA bitstream picture: its picture parameters (1040 bytes), matrices
    // (224 bytes, or null), slice control (count records of the settings' form) and
    // bitstream. Decodes it into target and makes the content checks.
    void DecodeDxvaPicture(int32_t target, const uint8_t* params, const uint8_t* matrices, const uint8_t* control,
                           uint32_t count, const uint8_t* bitstream, uint32_t bitstream_size,
                           const EmulatorCheck& check, const EmulatorUnknown& unknown);

    // Pictures decoded so far.
    uint32_t pictures() const { return pictures_; }

private:
    struct Surface {
        DpbEntry* entry = nullptr;
        bool decoded = false;      // a picture of this stream was decoded into it
        uint32_t fields = 0;       // parts decoded: 1 top, 2 bottom, 3 both (or a frame)
        bool frame_coded = false;  // decoded as one frame picture
        int32_t top_poc = 0, bottom_poc = 0;
        uint32_t frame_num = 0;
    };
    struct SliceUnit {
        uint32_t nal_offset = 0;  // of the NAL header byte in the bitstream
        uint32_t nal_type = 0;
        uint32_t nal_ref_idc = 0;
        std::vector<uint8_t> rbsp;           // after the header (and extension)
        std::vector<uint32_t> escape_bytes;  // RBSP positions before which a byte was removed
    };

    bool Prepare(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, uint32_t pps_id);
    void CopyPlanes(uint32_t surface);

    EmulatorSettings settings_;
    std::unique_ptr<StandaloneSliceDecoder> decoder_;
    std::vector<Surface> surfaces_;
    std::vector<KitPlanes>& planes_;
    uint32_t width_ = 0, height_ = 0;
    bool fields_ = false;
    uint32_t pictures_ = 0;
};
