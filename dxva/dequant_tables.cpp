// The dequantisation tables of the host residual path and the inverse-quantisation
// matrix staged for the accelerator, from the active parameter sets.
#include "dxva/slice_para_decoder.h"
#include "h264/scaling_tables.h"

void StageQmatrix(const uint8_t* const w[8], uint32_t raster, DXVA_Qmatrix_H264* q) {
    // Lists are held column by column (4x + y). AMD's accelerators take raster order
    // (4y + x); the others the zig-zag order in which scaling_list() carries them.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 16; ++j)
            q->bScalingLists4x4[i][j] = raster ? w[i][4 * (j % 4) + j / 4] : w[i][kZigzag4x4ColumnMajor[j]];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 64; ++j)
            q->bScalingLists8x8[i][j] = raster ? w[6 + i][8 * (j % 8) + j / 8] : w[6 + i][kZigzag8x8ColumnMajor[j]];
}

void CH264DXVASliceParaDecoder::InitDequantTables() {
    if (!active_sps_ || !active_pps_) return;
    const uint32_t present =
        active_sps_->seq_scaling_matrix_present_flag || active_pps_->pic_scaling_matrix_present_flag ? 1 : 0;
    const uint8_t* w[8];
    ChooseScalingLists(active_sps_, active_pps_, present, w);
    StageQmatrix(w, amd_adapter_, &staged_qmatrix_);
    dequant_.scaling_matrix_present = present;
    SetupScalingMatrices(&dequant_, active_sps_, active_pps_);
}
