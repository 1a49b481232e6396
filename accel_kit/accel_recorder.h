// What the three test accelerators (DXVA2, DXVA1, host callbacks) share: the log of
// every call with its arguments, injected faults, the buffer pools with their
// snapshots, the surfaces and the checks. Each accelerator takes its lock around every
// call, so a decoder may call it from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "accel_kit/accel_checks.h"
#include "accel_kit/accel_emulator.h"
#include "accel_kit/mb_emulator.h"
#include "include/qbh264vid.h"
#include "platform/hresult.h"

struct DXVA_BufferDescription;

// One call to an accelerator, as it came in and what it answered.
struct AccelCall {
    std::string name;            // "BeginFrame", "GetBuffer", ...
    std::vector<uint64_t> args;  // the scalar arguments in call order
    HRESULT result;
    uint32_t picture;  // decode number of the frame open (or last begun)
    std::string ToString() const;
};

// A fault the accelerator gives to the calls it matches: the first skip matching calls
// pass, the next times get it.
struct AccelFault {
    std::string call;   // the call's name
    int64_t type = -1;  // buffer type the call must name; -1 any
    uint32_t skip = 0;
    uint32_t times = 1;
    HRESULT result = E_FAIL;  // E_PENDING, E_FAIL, ...; S_OK with short_size
    uint32_t short_size = 0;  // GetBuffer: hand out a buffer of only these bytes
    bool throws = false;      // throw AccelKitException instead of answering
};

// A wrong buffer on purpose, for tests of a program that makes its own kits (the host
// program's failed-check exit): when set, every DXVA kit hands it the picture parameters
// of each picture (1040 bytes) with the picture's decode number before it reads them, as
// if the decoder had written what it leaves there. Set it before any kit exists.
using PictureParamsFault = void (*)(uint8_t* params, uint32_t picture);
void SetPictureParamsFault(PictureParamsFault fault);

class AccelKitException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One compressed-buffer type: count buffers of size bytes.
struct BufferPool {
    uint32_t type;
    uint32_t count;
    uint32_t size;
};

struct AccelKitConfig {
    uint32_t surface_count = 20;  // 1 to 63
    std::vector<BufferPool> pools;
    uint32_t width = 0;  // surface planes are allocated when both are set
    uint32_t height = 0;
    // What the buffers hold: 0 macroblocks from the host, 1 bitstream with long slice
    // control, 2 bitstream with short slice control.
    uint32_t bitstream_raw = 1;
    // The decoder's private-GUID setting: bitstream long slice control names its
    // references by surface index (1) or by position in RefFrameList (0).
    uint32_t private_guid = 1;
    // The emulating accelerator of the bitstream configurations: every executed picture
    // is decoded from its buffers into its target surface (the planes are then at the
    // coded size), and its buffers are compared with the emulator's own parse.
    bool emulate = false;
    // An AMD adapter: the matrices arrive in raster order, not zig-zag.
    bool amd_adapter = false;
};

constexpr uint32_t kMaxKitSurfaces = 63;
// Slices of a picture: at most one per macroblock of 1920x1088.
constexpr uint32_t kMaxKitSlices = 8160;

// The slice-control pools (of slice_control_type) of config with room for a long record
// of every slice a picture may have.
void RoomForEverySlice(AccelKitConfig* config, uint32_t slice_control_type);

class AccelRecorder {
public:
    explicit AccelRecorder(const AccelKitConfig& config);

    void Inject(const AccelFault& fault);
    std::vector<AccelCall> Log() const;
    // The calls of one name, in order.
    std::vector<AccelCall> Calls(const std::string& name) const;
    AccelChecks Checks() const;
    uint32_t surface_count() const { return surface_count_; }
    KitPlanes& Planes(uint32_t surface) { return planes_.at(surface); }
    // The host's output description (SetOutputInfo) beside this accelerator: its
    // routines log as "OutputState", "OutputNotify", "OutputCopy" (destination and source
    // must be the same region) and "OutputPrivateData" (which hands out this kit as both
    // the private data and the bitstream state).
    HostCallbackTable OutputInfo(bool with_private_data);
    // With emulation of a DXVA1 macroblock configuration: the macroblocks received for
    // the last picture.
    std::vector<Dxva1MbSeen> Dxva1MacroblocksSeen() const;
    // The host holds a surface (it was shown and not yet returned): no frame may target
    // it until it is returned.
    void SetHostHolds(uint32_t surface, bool holds);
    // Every DXVA2 macroblock picture as it is executed (its buffers as the accelerator
    // reads them), before it is emulated; called under the accelerator's lock.
    void SetMbPictureObserver(std::function<void(const Dxva2MbSubmission&)> observer) {
        std::lock_guard<std::mutex> lock(mutex_);
        mb_picture_observer_ = std::move(observer);
    }

protected:
    static constexpr uint32_t kGuardBytes = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    struct KitBuffer {
        std::vector<uint8_t> bytes;  // size of the pool + the guard
        uint32_t given = 0;          // bytes handed out at the last GetBuffer
        bool held = false;
        bool snapshot_taken = false;
        std::vector<uint8_t> snapshot;
    };
    struct TypeBuffers {
        std::vector<KitBuffer> buffers;
        uint32_t size = 0;
        uint32_t last = 0xFFFFFFFF;  // index handed out last
    };

    // Callers hold mutex_.
    // The fault for this call, if any; throws when the fault says so.
    const AccelFault* TakeFault(const std::string& call, int64_t type);
    HRESULT Record(const std::string& name, std::vector<uint64_t> args, HRESULT result);
    bool Protocol(bool ok, const std::string& what);
    bool Content(bool ok, const std::string& what);
    void Unknown(const std::string& what);

    TypeBuffers* Pool(uint32_t type);
    // Hands buffer index of type out with given bytes (pool size, or less): guards what
    // lies beyond and compares the snapshot taken at its last release first.
    void HandOut(uint32_t type, uint32_t index, uint32_t given);
    // The guard beyond what was handed out is intact.
    void CheckGuard(uint32_t type, uint32_t index);
    void Snapshot(uint32_t type, uint32_t index);
    // The picture parameters in buffer index of type, as SetPictureParamsFault says.
    void ApplyPictureParamsFault(uint32_t type, uint32_t index);
    // Slice control of a bitstream picture against its bitstream: the records lie in
    // order inside the data size, without overlap, each one slice NAL unit.
    // Then, with the picture parameters, each slice's first header fields against its
    // record and the picture parameters.
    void CheckSliceControl(const uint8_t* params, const uint8_t* control, uint32_t control_size,
                           const uint8_t* bitstream, uint32_t bitstream_size);
    // The picture parameters of a frame: CurrPic is the frame's target, the target is
    // neither held by the host nor a reference (but for a second field's first field).
    void CheckPictureParams(const uint8_t* bytes, int32_t target);
    // StatusReportFeedbackNumber rises by one from picture to picture (0: not counted).
    void CheckFeedbackNumber(const uint8_t* bytes);
    // Long slice control: the entries of each list up to its active count name pictures
    // of RefFrameList (by position, or by surface index with the private GUID in
    // bitstream configurations), the entries after it are unused, I slices use none.
    void CheckLongSliceRefs(const uint8_t* params, const uint8_t* control, uint32_t control_size);
    // A target the host holds.
    void CheckNotHeld(int32_t target);
    // Every snapshot still matches its buffer (at the end of a frame).
    void CompareSnapshots(const char* when);
    void CompareSnapshot(uint32_t type, uint32_t index, const char* when);
    // With emulation: decodes an executed bitstream picture into target.
    void Emulate(int32_t target, const uint8_t* params, const uint8_t* matrices, const uint8_t* control,
                 uint32_t control_size, const uint8_t* bitstream, uint32_t bitstream_size,
                 const uint8_t* two_view = nullptr, bool dxva1 = false);
    // With emulation in the macroblock configurations: the buffers of an executed
    // picture (DXVA2) or stream (DXVA1) into the target surface.
    void EmulateMacroblocks(int32_t target, const Dxva2MbSubmission& buffers);
    void EmulateMacroblockStream(int32_t target, const DXVA_BufferDescription* descriptions, uint32_t count);
    // At EndFrame: a frame that sent no picture leaves the emulator's order-count state
    // unknown (the decoder dropped a picture the emulator never saw).
    void EndEmulatedFrame();

    mutable std::mutex mutex_;
    uint32_t surface_count_;
    uint32_t bitstream_raw_;
    uint32_t private_guid_;
    bool amd_adapter_;
    uint32_t last_feedback_ = 0;
    std::vector<bool> host_holds_;
    std::map<uint32_t, TypeBuffers> pools_;
    std::vector<KitPlanes> planes_;
    uint32_t picture_ = 0;  // decode number of the frame open or last begun
    uint32_t frames_begun_ = 0;
    std::unique_ptr<AccelEmulator> emulator_;  // with emulation only
    std::unique_ptr<MbEmulator> mb_emulator_;  // with emulation of macroblock configurations
    bool frame_emulated_ = false;              // the open frame's picture was decoded
    std::function<void(const Dxva2MbSubmission&)> mb_picture_observer_;

private:
    struct FaultState {
        AccelFault fault;
        uint32_t seen = 0;
    };
    std::vector<AccelCall> log_;
    std::vector<FaultState> faults_;
    AccelChecks checks_;
};
