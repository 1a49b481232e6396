// A slice-parallel decoder made through the handle interface over one of the test
// accelerators, in one of the bitstream configurations: what the corpus and damaged-
// stream runs of the accelerated road share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/dxva2_kit.h"
#include "accel_kit/host_accel_kit.h"
#include "dxva/hwdec_api.h"
#include "platform/dxva2_config.h"
#include "support/corpus.h"
#include "tools/md5.h"

struct AccelMode {
    const char* name;
    uint32_t mode;  // 1 DXVA1, 2 DXVA2, 4 host callbacks
    uint32_t raw;   // 1 long slice control, 2 short
};
extern const AccelMode kAccelModes[5];

struct AccelRunSettings {
    uint32_t surface_count = 20;
    uint32_t private_guid = 1;
    bool amd_adapter = false;
    // The accelerator decodes what it is sent into its surfaces.
    bool emulate = false;
    // The decoder of whole pictures (macroblock configurations) instead of the slice-parallel one.
    bool picture_parallel = false;
};

// The MD5 of a surface's picture (its planes Y, Cb, Cr) cropped from the top left to
// width x height when the surface has the stream's coded size; a later sequence of
// another size is taken whole.
std::string KitPictureMd5(const KitPlanes& p, uint32_t width, uint32_t height);
// The same planes added to a running hash (of a view's pictures one after the other).
void AddKitPicture(Md5* md5, const KitPlanes& p, uint32_t width, uint32_t height);

class AcceleratedRun {
public:
    AcceleratedRun(const AccelMode& mode, const AccelRunSettings& settings);
    ~AcceleratedRun();
    AcceleratedRun(const AcceleratedRun&) = delete;
    AcceleratedRun& operator=(const AcceleratedRun&) = delete;

    // Null when the decoder refused to be made.
    HwDecoderHandle* handle() const { return handle_; }
    AccelRecorder& kit() { return *kit_; }
    // Events 4 (an Execute failed) the decoder raised.
    uint32_t failed_executes() const { return context_.failed_executes.load(); }
    // Events 1 (a picture is done).
    uint32_t pictures_done() const { return context_.pictures_done.load(); }

private:
    std::unique_ptr<Dxva2Kit> dxva2_;
    std::unique_ptr<Dxva1Kit> dxva1_;
    std::unique_ptr<HostAccelKit> host_;
    AccelRecorder* kit_ = nullptr;
    DXVA2_ConfigPictureDecode config2_{};
    DXVA_ConfigPictureDecode config1_{};
    AMVACompBufferInfo info_[8] = {};
    AcceleratorInitParams params_{};
    struct CallbackContext {
        std::atomic<uint32_t> failed_executes{0};
        std::atomic<uint32_t> pictures_done{0};
    } context_;
    HwDecoderHandle* handle_ = nullptr;
};

struct Shown {
    std::vector<std::string> md5;  // pictures with display flag 1, in output order
    uint32_t view1_shown = 0;      // their second views, with two-view output
    std::string view1_md5;         // of those second views one after the other
    uint32_t not_shown = 0;        // display flag 2
    uint32_t executed = 0;         // pictures the accelerator was given
    AccelChecks checks;
};

// The stream fed unit by unit, each output record handed to `take` as it comes (after each
// unit, then while draining) and its surface given back after.
void FeedTakingPictures(HwDecoderHandle* handle, const std::vector<uint8_t>& stream,
                        const std::function<void(const HwDecodeRecord&)>& take);

// The stream through one configuration, the host showing each picture as it comes.
Shown Decode(const CorpusEntry& e, const std::vector<uint8_t>& stream, const AccelMode& m,
             const AccelRunSettings& s, bool two_views = false);
