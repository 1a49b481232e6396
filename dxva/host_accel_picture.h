// The picture description a host-callback accelerator receives with every picture: the
// layout of the published VDPAU H.264 picture record.
#pragma once

#include <cstdint>

#include "dxva/pic_params.h"
#include "platform/vdpau_h264.h"

struct HostPictureInput {
    PicParamsInput picture;  // reference: the picture's nal_ref_idc (0 to 3)
    uint32_t slice_count = 0;
    const DXVA_Qmatrix_H264* qmatrix = nullptr;
    const uint32_t* surface_handles = nullptr;  // the host's handle per surface index
    uint32_t handle_count = 0;
};

// Zero-fills the 716 bytes and writes the description.
void FillHostAccelPicture(const HostPictureInput& in, VdpPictureInfoH264* out);
