// The DXVA2 picture-decoding configuration, as the published DXVA2 header lays it out;
// the front end reads ConfigBitstreamRaw to choose the accelerated decoder class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qbh264vid.h"

struct DXVA2_ConfigPictureDecode {
    uint8_t guidConfigBitstreamEncryption[16];
    uint8_t guidConfigMBcontrolEncryption[16];
    uint8_t guidConfigResidDiffEncryption[16];
    uint32_t ConfigBitstreamRaw;  // 0 macroblocks from the host, else bitstream
    uint32_t ConfigMBcontrolRasterOrder;
    uint32_t ConfigResidDiffHost;
    uint32_t ConfigSpatialResid8;
    uint32_t ConfigResid8Subtraction;
    uint32_t ConfigSpatialHost8or9Clipping;
    uint32_t ConfigSpatialResidInterleaved;
    uint32_t ConfigIntraResidUnsigned;
    uint32_t ConfigResidDiffAccelerator;
    uint32_t ConfigHostInverseScan;
    uint32_t ConfigSpecificIDCT;
    uint32_t Config4GroupedCoefs;
    uint16_t ConfigMinRenderTargetBuffCount;
    uint16_t ConfigDecoderSpecific;
};

static_assert(offsetof(DXVA2_ConfigPictureDecode, ConfigBitstreamRaw) == 48);
static_assert(sizeof(DXVA2_ConfigPictureDecode) == 100);
