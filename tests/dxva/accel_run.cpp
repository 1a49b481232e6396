/*
 * Builds a decoder over one of three recording accelerators and runs streams through it for the
 * corpus and damage tests. The constructor fills a kit configuration and the decoder's parameters
 * from the mode, makes the matching kit and then creates the decoder on it. Decode feeds a stream
 * through FeedTakingPictures, which hands over each output picture while its surface is still
 * held, and hashes the planes found there. The kit's checks and call log are read once the stream
 * has been drained.
 */
#include "accel_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/display_adapters.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "tools/md5.h"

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
    params_.kind = s.picture_parallel ? 1 : 0;
    params_.surface_count = s.surface_count;
    params_.callback = [](void* context, uint32_t event, void*) {
        if (event == 1) ++static_cast<CallbackContext*>(context)->pictures_done;
        if (event == 4) ++static_cast<CallbackContext*>(context)->failed_executes;
    };
    params_.callback_context = &context_;
    // The two DXVA modes take their kit's default pools, and the slice control pool is enlarged
    // before the kit is built from this configuration. Mode 4 keeps the pools the configuration
    // started with.
    if (m.mode != 4) config.pools = m.mode == 2 ? Dxva2Kit::DefaultConfig().pools : Dxva1Kit::DefaultConfig().pools;
    if (m.mode == 2) RoomForEverySlice(&config, DXVA2_SliceControlBufferType);
    if (m.mode == 1) RoomForEverySlice(&config, DXVA_SLICE_CONTROL_BUFFER);
    if (m.mode == 2) {
        dxva2_ = std::make_unique<Dxva2Kit>(config);
        // Kept in a member because params_ stores its address, not a copy.
        config2_ = dxva2_->Config();
        params_.dxva2_decoder = dxva2_.get();
        params_.dxva2_config = &config2_;
        for (uint32_t i = 0; i < s.surface_count; ++i) params_.render_targets[i] = dxva2_->RenderTarget(i);
        kit_ = dxva2_.get();
    } else if (m.mode == 1) {
        dxva1_ = std::make_unique<Dxva1Kit>(config);
        config1_ = dxva1_->Config();
        // Goes in as the capacity of info_ and is then used as the number of entries filled.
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
    // A refusal fails the test but does not throw, so handle_ can stay null and callers test it
    // before feeding.
    EXPECT_EQ(HwDec_Create(&params_, &handle_), 0);
    ClearDisplayAdaptersOverride();
    if (handle_) HwDec_SetIntelPrivateGuid(handle_, s.private_guid);
}

AcceleratedRun::~AcceleratedRun() {
    // Runs before the members are destroyed, so the kit, the configurations and the callback
    // context outlive the decoder that points to them.
    if (handle_) HwDec_Delete(handle_);
}

void AddKitPicture(Md5* md5, const KitPlanes& p, uint32_t width, uint32_t height) {
    // A surface is cropped only if it exceeds the stream by less than 16 columns and 32 rows. For
    // 1920x1080, a 1920x1088 surface is 8 rows over and is cropped; for 176x144, a 352x288 surface
    // is 176 columns over and is hashed whole. The less-than tests come first because the unsigned
    // differences would wrap.
    if (p.width < width || p.width - width >= 16 || p.height < height || p.height - height >= 32) {
        width = p.width;
        height = p.height;
    }
    for (uint32_t y = 0; y < height; ++y) md5->Update(p.y.data() + size_t(y) * p.width, width);
    // Chroma is 4:2:0: half the rows, half the width and half the stride of luma.
    for (const std::vector<uint8_t>* c : {&p.cb, &p.cr})
        for (uint32_t y = 0; y < height / 2; ++y) md5->Update(c->data() + size_t(y) * (p.width / 2), width / 2);
}

std::string KitPictureMd5(const KitPlanes& p, uint32_t width, uint32_t height) {
    if (p.y.size() < size_t(p.width) * p.height) return "-";
    Md5 md5;
    AddKitPicture(&md5, p, width, height);
    return md5.HexDigest();
}

void FeedTakingPictures(HwDecoderHandle* handle, const std::vector<uint8_t>& stream,
                        const std::function<void(const HwDecodeRecord&)>& take) {
    auto pump = [&](bool drain) {
        for (;;) {
            HwDecodeRecord r{};
            r.request = drain ? 2 : 1;
            HwDec_DecodeNalu(handle, &r);
            // One unit can release several pictures or none, so requests repeat until a record
            // comes back without one.
            if (!r.picture_returned) return;
            take(r);
            HwDec_EndOutputFrame(handle, uint32_t(r.surface_index));
        }
    };
    for (const std::vector<uint8_t>& unit : StartCodeUnits(stream)) {
        FeedUnit(handle, unit);
        pump(false);
    }
    EndStream(handle);
    pump(true);
}

Shown Decode(const CorpusEntry& e, const std::vector<uint8_t>& stream, const AccelMode& m,
             const AccelRunSettings& s, bool two_views) {
    Shown out;
    AcceleratedRun run(m, s);
    if (!run.handle()) return out;
    if (two_views) HwDec_SetMvcOutput(run.handle(), 1);
    Md5 view1;
    FeedTakingPictures(run.handle(), stream, [&](const HwDecodeRecord& r) {
        if (r.result == 1) {
            out.md5.push_back(
                KitPictureMd5(run.kit().Planes(uint32_t(r.surface_index)), uint32_t(e.width), uint32_t(e.height)));
            // The sign is tested before the cast, since a negative index would become a huge
            // unsigned one.
            if (two_views && r.view1_surface_index >= 0 &&
                uint32_t(r.view1_surface_index) < run.kit().surface_count()) {
                ++out.view1_shown;
                AddKitPicture(&view1, run.kit().Planes(uint32_t(r.view1_surface_index)), uint32_t(e.width),
                              uint32_t(e.height));
            }
        } else {
            ++out.not_shown;
        }
    });
    out.view1_md5 = view1.HexDigest();
    out.checks = run.kit().Checks();
    out.executed = uint32_t(run.kit().Calls(m.mode == 4 ? "Render" : "Execute").size());
    return out;
}
