#include "accel_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/display_adapters.h"

const AccelMode kAccelModes[5] = {
    {"dxva2", 2, 1}, {"dxva2-short", 2, 2}, {"dxva1", 1, 1}, {"dxva1-short", 1, 2}, {"host", 4, 2}};

AcceleratedRun::AcceleratedRun(const AccelMode& m, const AccelRunSettings& s) {
    AccelKitConfig config;
    config.surface_count = s.surface_count;
    config.bitstream_raw = m.raw;
    config.private_guid = s.private_guid;
    config.amd_adapter = s.amd_adapter;
    config.emulate = s.emulate;
    params_.mode = m.mode;
    params_.surface_count = s.surface_count;
    params_.callback = [](void*, uint32_t, void*) {};
    params_.callback_context = &context_;
    if (m.mode != 4) config.pools = m.mode == 2 ? Dxva2Kit::DefaultConfig().pools : Dxva1Kit::DefaultConfig().pools;
    if (m.mode == 2) RoomForEverySlice(&config, DXVA2_SliceControlBufferType);
    if (m.mode == 1) RoomForEverySlice(&config, DXVA_SLICE_CONTROL_BUFFER);
    if (m.mode == 2) {
        dxva2_ = std::make_unique<Dxva2Kit>(config);
        config2_ = dxva2_->Config();
        params_.dxva2_decoder = dxva2_.get();
        params_.dxva2_config = &config2_;
        for (uint32_t i = 0; i < s.surface_count; ++i) params_.render_targets[i] = dxva2_->RenderTarget(i);
        kit_ = dxva2_.get();
    } else if (m.mode == 1) {
        dxva1_ = std::make_unique<Dxva1Kit>(config);
        config1_ = dxva1_->Config();
        uint32_t types = 8;
        dxva1_->GetInternalCompBufferInfo(&types, info_);
        params_.dxva1_accelerator = dxva1_.get();
        params_.dxva1_config = &config1_;
        params_.comp_buffer_info = info_;
        params_.comp_buffer_count = types;
        kit_ = dxva1_.get();
    } else {
        config.width = 1920;
        config.height = 1088;
        host_ = std::make_unique<HostAccelKit>(config);
        host_->Bind(&context_);
        params_.host_accel = host_->Table();
        kit_ = host_.get();
    }
    // The adapter kind is read from the display adapters when the decoder is made.
    SetDisplayAdaptersOverride({{true, s.amd_adapter ? "PCI\\VEN_1002&DEV_67DF" : "PCI\\VEN_10DE&DEV_1B80"}});
    EXPECT_EQ(hwdec::Create(&params_, &handle_), 0);
    ClearDisplayAdaptersOverride();
    if (handle_) hwdec::SetIntelPrivateGuid(handle_, s.private_guid);
}

AcceleratedRun::~AcceleratedRun() {
    if (handle_) hwdec::Delete(handle_);
}
