// A picture of the host macroblock layer for its parsers' tests: the tables, side arrays
// with residual blocks, flat dequantisation and one worker context running the
// product's macroblock routines through the slice-data loops over bytes a test wrote.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_parse.h"

struct ParseFixture {
    MbPictureState picture;
    MbSideArrays side{};
    MbLayerContext ctx;
    std::atomic<uint32_t> error{0};
    ScalingMatrixTables scale{};
    CAVLC_Parser cavlc;
    std::vector<uint8_t> data;

    // A W x H frame (H macroblock rows; an MBAFF frame when the test sets the slice's
    // MBAFF flag).
    ParseFixture(uint32_t W, uint32_t H) {
        EXPECT_TRUE(AllocMbSideArrays(&side, W, H, true));
        ClearSliceMap(&side);
        picture.tables = AllocPictureTables(W, H);
        picture.side = &side;
        picture.PicWidthInMbs = W;
        picture.FrameHeightInMbs = picture.PicHeightInMbs = H;
        picture.PicSizeInMbs = W * H;
        picture.decoding_error = &error;
        picture.rules.startup_drop = false;
        for (auto& list : scale.level_scale_4x4)
            for (auto& row : list)
                for (int32_t& v : row) v = 16;
        for (auto& list : scale.level_scale_8x8)
            for (auto& row : list)
                for (int32_t& v : row) v = 16;
        picture.level_scale_4x4 = scale.level_scale_4x4;
        picture.level_scale_8x8 = scale.level_scale_8x8;
        ctx.picture = &picture;
        ctx.cavlc = &cavlc;
        // Residual blocks hold something else until a macroblock writes them.
        for (uint32_t a = 0; a < W * H; ++a)
            for (int16_t& v : side.residual[a]) v = 0x5A5A;
    }
    ~ParseFixture() {
        FreePictureTables(picture.tables);
        FreeMbSideArrays(&side);
    }
    ParseFixture(const ParseFixture&) = delete;
    ParseFixture& operator=(const ParseFixture&) = delete;

    int32_t Run(const std::vector<uint8_t>& bytes, uint32_t cabac) {
        data = bytes;
        ctx.reader = StreamReader{};
        ctx.reader.start = data.data();
        ctx.reader.length = uint32_t(data.size());
        ExpGolomb_Parser::InitReader(&ctx.reader);
        return DecodeSliceData(ctx, cabac);
    }
};
