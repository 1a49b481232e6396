// A host-callback test accelerator: the HostAccelCallbacks table of a VDPAU-style
// decoder that the host owns, whose routines log every call, give injected faults and
// check the protocol: create before render, render and destroy only of live targets,
// surfaces by the host's handles, one bitstream per picture whose slices match the
// description.
//
// The routines get the DecoderCallback context first; Bind ties a context to the kit.
#pragma once

#include <set>

#include "accel_kit/accel_recorder.h"
#include "include/qbh264vid.h"
#include "platform/vdpau_h264.h"

class HostAccelKit : public AccelRecorder {
public:
    explicit HostAccelKit(AccelKitConfig config = AccelKitConfig());
    ~HostAccelKit();

    // The routines find this kit through context (the host's DecoderCallback context).
    void Bind(void* context);
    // The table to hand over (DecoderConfig::host_accel); device, width and height are
    // the values create must be given back.
    HostAccelCallbacks* Table() { return &table_; }
    // The table's width and height: the size the next host decoder is created with, and
    // the size of the pictures rendered to it.
    void SetCodedSize(uint32_t width, uint32_t height);
    static uint32_t SurfaceHandle(uint32_t index) { return 0x1000 + index; }
    // Surface index of a handle, -1 when it is none of the kit's.
    int32_t SurfaceOfHandle(uint32_t handle) const;
    // Targets created and not destroyed.
    size_t LiveTargets() const;

private:
    HRESULT Create(uintptr_t device, uint32_t profile, uintptr_t width, uintptr_t height,
                   uint32_t max_references, uintptr_t* target);
    HRESULT Destroy(uintptr_t target);
    HRESULT Render(uintptr_t target, uint32_t surface, const VdpPictureInfoH264* picture,
                   uint32_t count, const VdpBitstreamBuffer* bitstreams);
    static HostAccelKit* Find(void* context);
    // The first header fields of every slice against the description.
    void CheckSlices(const VdpPictureInfoH264& picture, const uint8_t* bitstream, uint32_t bytes);

    HostAccelCallbacks table_{};
    std::vector<uint32_t> handles_;
    std::set<uintptr_t> live_;
    uintptr_t next_target_ = 0x5000;
    uint32_t renders_ = 0;
};
