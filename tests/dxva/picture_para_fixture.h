// A picture-parallel decoder made through the accelerated handle interface (DXVA2,
// macroblocks), recording the pictures it completes and the host events it raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "dxva/hwdec_api.h"
#include "dxva/picture_para_decoder.h"
#include "platform/dxva2_config.h"

using Completed = CH264DXVAPictureParaDecoder::CompletedPicture;

struct PictureParaHarness {
    DXVA2_ConfigPictureDecode config{};
    AcceleratorInitParams params{};
    HwDecoderHandle* handle = nullptr;
    std::mutex lock;
    std::vector<Completed> completed;
    std::vector<uint32_t> events;  // event 1 values

    explicit PictureParaHarness(uint32_t surfaces = 8) {
        params.kind = 1;
        params.mode = 2;  // DXVA2, macroblocks
        params.dxva2_config = &config;
        params.surface_count = surfaces;
        params.callback = [](void* context, uint32_t event, void* data) {
            auto* h = static_cast<PictureParaHarness*>(context);
            std::lock_guard<std::mutex> g(h->lock);
            if (event == 1) h->events.push_back(*static_cast<uint32_t*>(data));
        };
        params.callback_context = this;
        EXPECT_EQ(HwDec_Create(&params, &handle), 0);
        // The intake's rules alone: the host macroblock layer's B start-up drop has cases
        // of its own.
        decoder().SetMbStartupDrop(false);
        decoder().SetCompletionObserver([this](const Completed& c) {
            std::lock_guard<std::mutex> g(lock);
            completed.push_back(c);
        });
    }
    ~PictureParaHarness() { HwDec_Delete(handle); }
    CH264DXVAPictureParaDecoder& decoder() { return *static_cast<CH264DXVAPictureParaDecoder*>(handle->object); }
    void Feed(std::vector<uint8_t> unit, int32_t skip_level = 0, uint32_t request = 0) {
        HwDecodeRecord r{};
        r.data = unit.data();
        r.size = uint32_t(unit.size());
        r.time = -1;
        r.skip_level = skip_level;
        r.request = request;
        HwDec_DecodeNalu(handle, &r);
    }
    void End() {
        HwDecodeRecord r{};
        r.request = 3;
        HwDec_DecodeNalu(handle, &r);
    }
    HwDecodeRecord Out(bool drain) {
        HwDecodeRecord r{};
        r.request = drain ? 2 : 1;
        HwDec_DecodeNalu(handle, &r);
        return r;
    }
    // Every picture handed back, shown or not, the host returning each at once.
    std::vector<uint32_t> Drain(uint32_t* shown = nullptr) {
        std::vector<uint32_t> results;
        for (;;) {
            HwDecodeRecord out = Out(true);
            if (!out.picture_returned) break;
            results.push_back(out.result);
            if (shown && out.result == 1) ++*shown;
            HwDec_EndOutputFrame(handle, uint32_t(out.surface_index));
        }
        return results;
    }
};
