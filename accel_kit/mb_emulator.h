// The decoding half of a test accelerator that takes macroblocks: it makes each picture
// in its target surface from the submitted macroblock buffers alone (intra prediction
// from the modes and availability the buffers give, inter prediction from their vectors
// and reference selections with their weights, the host's residuals added; no in-loop
// filter, which these buffers never ask for), with the project's intra predictors and
// interpolation kernels, and checks what the buffers promise.
//
// DXVA2: per executed picture, the picture parameters, the long slice control, one
// DXVA_MBctrl_H264 per macroblock, the motion vectors and the residual regions.
// DXVA1: a picture record, then executes of one record stream (luma or chroma, intra
// or inter) with its residual buffer; the streams of a surface are reconstructed as
// they arrive.
#pragma once

#include <cstdint>
#include <vector>

#include "accel_kit/accel_emulator.h"
#include "platform/dxva1_mb_records.h"
#include "platform/dxva_h264.h"

struct Dxva2MbSubmission {
    const uint8_t* params = nullptr;  // 1040 bytes
    const uint8_t* slices = nullptr;  // long slice control
    uint32_t slice_bytes = 0;
    const uint8_t* control = nullptr;
    uint32_t control_bytes = 0;
    const uint8_t* vectors = nullptr;
    uint32_t vector_bytes = 0;
    const uint8_t* residual = nullptr;
    uint32_t residual_bytes = 0;
};

// A DXVA1 macroblock as its luma records arrived: the surface of its picture, its
// position (mb_y in frame macroblock rows) and the flags byte of its first record.
struct Dxva1MbSeen {
    uint32_t surface, mb_x, mb_y;
    uint8_t flags;
};

class MbEmulator {
public:
    // planes: one per surface. The slice control's RefPicList entries name positions
    // in RefFrameList: macroblock configurations send positions whatever the private
    // GUID.
    explicit MbEmulator(std::vector<KitPlanes>* planes);

    void DecodeDxva2(int32_t target, const Dxva2MbSubmission& s, const EmulatorCheck& check);

    // DXVA1: the picture the following streams belong to.
    void Dxva1Picture(const Dxva1MbPictureRecord& picture, const EmulatorCheck& check);
    // One stream: its records (bytes), the macroblocks it holds, and its residuals.
    void Dxva1Stream(const uint8_t* records, uint32_t bytes, uint32_t mbs, const uint8_t* residual,
                     uint32_t residual_bytes, const EmulatorCheck& check);
    // Macroblocks of the current DXVA1 picture reconstructed so far (luma records).
    uint32_t dxva1_macroblocks() const { return dxva1_luma_mbs_; }
    // The DXVA1 macroblocks of the current (last) picture, in arrival order.
    const std::vector<Dxva1MbSeen>& dxva1_seen() const { return dxva1_seen_; }

private:
    std::vector<KitPlanes>& planes_;
    Dxva1MbPictureRecord dxva1_{};
    bool dxva1_open_ = false;
    uint32_t dxva1_luma_mbs_ = 0;
    std::vector<Dxva1MbSeen> dxva1_seen_;
};
