// A DXVA2 test accelerator: an IDirectXVideoDecoder with its render targets that logs
// every call, gives injected faults, and checks the protocol of a frame: BeginFrame,
// then per buffer GetBuffer, write, ReleaseBuffer, then Execute, EndFrame. A buffer's
// contents are snapshotted at its release and compared at its next GetBuffer and at
// EndFrame; sizes stay within what GetBuffer gave; the descriptions of an Execute name
// buffers released in the frame and agree with their contents.
#pragma once

#include <memory>

#include "accel_kit/accel_recorder.h"
#include "platform/dxva2_decoder.h"

class Dxva2KitSurface : public IDirect3DSurface9 {
public:
    explicit Dxva2KitSurface(uint32_t index) : index(index) {}
    ~Dxva2KitSurface() override = default;
    const uint32_t index;
};

class Dxva2Kit : public IDirectXVideoDecoder, public AccelRecorder {
public:
    // Pools: by default one buffer of each bitstream and macroblock type.
    explicit Dxva2Kit(AccelKitConfig config = DefaultConfig());
    ~Dxva2Kit() override = default;
    static AccelKitConfig DefaultConfig();

    IDirect3DSurface9* RenderTarget(uint32_t index) { return surfaces_.at(index).get(); }
    // The configuration record a host hands over with this accelerator.
    DXVA2_ConfigPictureDecode Config() const;

    HRESULT GetBuffer(uint32_t type, void** buffer, uint32_t* size) override;
    HRESULT ReleaseBuffer(uint32_t type) override;
    HRESULT BeginFrame(IDirect3DSurface9* target, void* private_data) override;
    HRESULT EndFrame(void** handle_complete) override;
    HRESULT Execute(const DXVA2_DecodeExecuteParams* params) override;

private:
    // -1 when the surface is not one of this accelerator's render targets.
    int32_t SurfaceIndex(IDirect3DSurface9* target) const;
    void CheckDescriptions(const DXVA2_DecodeExecuteParams& params);
    // The vendor two-view buffer of a bitstream picture (140 bytes), sent on AMD adapters
    // only: its fixed words, one view id twice, and each of its four reference lists with
    // room for 15 entries, unused ones zero. Against the picture's slice NAL units (the
    // bitstream, when sent): view 1 exactly for second-view slices (type 20), and no
    // inter-view reference for the base view.
    void CheckAmdMvcBuffer(const uint8_t* bytes, const uint8_t* bitstream, uint32_t bitstream_size);

    std::vector<std::unique_ptr<Dxva2KitSurface>> surfaces_;
    bool frame_open_ = false;
    int32_t target_ = -1;
    // Per type: the index held (GetBuffer without release yet), the index released in
    // the frame open.
    std::map<uint32_t, uint32_t> held_;
    std::map<uint32_t, uint32_t> released_;
};
