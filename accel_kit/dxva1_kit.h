// A DXVA1 test accelerator: an IAMVideoAccelerator that logs every call, gives injected
// faults, and checks the protocol of a frame: BeginFrame, then per buffer GetBuffer,
// write, Execute, ReleaseBuffer, then EndFrame. A buffer's contents are snapshotted at
// the Execute that sends it (or at its release when none did) and compared at its next
// GetBuffer and at EndFrame; sizes stay within the buffer; the descriptions passed as
// private input agree with the buffer information and with the contents.
#pragma once

#include <set>
#include <utility>

#include "accel_kit/accel_recorder.h"
#include "platform/dxva1_accelerator.h"

class Dxva1Kit : public IAMVideoAccelerator, public AccelRecorder {
public:
    // Pools: by default several buffers of each bitstream and macroblock type.
    explicit Dxva1Kit(AccelKitConfig config = DefaultConfig());
    ~Dxva1Kit() override = default;
    static AccelKitConfig DefaultConfig();

    // The configuration record a host hands over with this accelerator.
    DXVA_ConfigPictureDecode Config() const;

    HRESULT GetInternalCompBufferInfo(uint32_t* count, AMVACompBufferInfo* info) override;
    HRESULT BeginFrame(const AMVABeginFrameInfo* info) override;
    HRESULT EndFrame(const AMVAEndFrameInfo* info) override;
    HRESULT GetBuffer(uint32_t type, uint32_t index, int32_t read_only, void** buffer,
                      int32_t* stride) override;
    HRESULT ReleaseBuffer(uint32_t type, uint32_t index) override;
    HRESULT Execute(uint32_t function, void* private_input, uint32_t private_input_size,
                    void* private_output, uint32_t private_output_size, uint32_t buffer_count,
                    const AMVABUFFERINFO* buffers) override;
    HRESULT QueryRenderStatus(uint32_t type, uint32_t index, uint32_t flags) override;
    HRESULT DisplayFrame(uint32_t surface, void* sample) override;

private:
    void CheckExecuteContents(const DXVA_BufferDescription* d, uint32_t count);

    bool frame_open_ = false;
    int32_t target_ = -1;
    std::set<std::pair<uint32_t, uint32_t>> held_;      // (type, index)
    std::set<std::pair<uint32_t, uint32_t>> executed_;  // held and sent since GetBuffer
};
