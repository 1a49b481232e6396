/*
 * Plays the accelerator side of DXVA1 for a decoder under test. A frame runs from BeginFrame
 * through GetBuffer, Execute and ReleaseBuffer to EndFrame, and Execute expects its buffers to be
 * still held. The sets held_ and executed_ carry a buffer's state between these calls as pairs of
 * type and index, while frame_open_ and target_ carry the frame's. Execute takes the snapshots
 * that EndFrame compares, and passes well-formed buffers on to the content checks and the
 * emulation.
 */
#include "accel_kit/dxva1_kit.h"

#include <cstring>

#include "platform/dxva_h264.h"

AccelKitConfig Dxva1Kit::DefaultConfig() {
    AccelKitConfig c;
    // Each entry is type, count and bytes per buffer. 8160 is the macroblock count of 1920x1088
    // (120 x 68), so the macroblock control buffers come to 8160 * 64 = 522240 bytes.
    c.pools = {{DXVA_PICTURE_DECODE_BUFFER, 4, 4096},
               {DXVA_MACROBLOCK_CONTROL_BUFFER, 4, 8160 * 64},
               {DXVA_RESIDUAL_DIFFERENCE_BUFFER, 8, 8160 * 768},
               {DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER, 4, 4096},
               {DXVA_SLICE_CONTROL_BUFFER, 4, 32 * 864},
               {DXVA_BITSTREAM_DATA_BUFFER, 4, 4 << 20}};
    return c;
}

Dxva1Kit::Dxva1Kit(AccelKitConfig config) : AccelRecorder(config) {}

DXVA_ConfigPictureDecode Dxva1Kit::Config() const {
    DXVA_ConfigPictureDecode c{};
    c.dwFunction = DXVA_PICTURE_DECODING_FUNCTION;
    c.bConfigBitstreamRaw = uint8_t(bitstream_raw_);
    return c;
}

HRESULT Dxva1Kit::GetInternalCompBufferInfo(uint32_t* count, AMVACompBufferInfo* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answer is an array indexed by buffer type, so its length is the highest type plus one,
    // which the ordered map gives as its last key. Pools of types 1, 3 and 6 make 7 entries.
    const uint32_t types = pools_.empty() ? 0 : pools_.rbegin()->first + 1;
    if (const AccelFault* f = TakeFault("GetInternalCompBufferInfo", -1))
        return Record("GetInternalCompBufferInfo", {info != nullptr}, f->result);
    if (!count) return Record("GetInternalCompBufferInfo", {info != nullptr}, E_POINTER);
    // Without an array the caller is asking only how many entries to allocate.
    if (!info) {
        *count = types;
        return Record("GetInternalCompBufferInfo", {0, types}, S_OK);
    }
    // A shorter array is filled as far as it goes, and count is then rewritten to the entries
    // filled. Types without a pool stay zeroed, so an entry's position remains its type.
    const uint32_t n = std::min(*count, types);
    for (uint32_t t = 0; t < n; ++t) {
        info[t] = AMVACompBufferInfo{};
        auto it = pools_.find(t);
        if (it == pools_.end()) continue;
        info[t].dwNumCompBuffers = uint32_t(it->second.buffers.size());
        info[t].dwBytesToAllocate = it->second.size;
    }
    *count = n;
    return Record("GetInternalCompBufferInfo", {1, n}, S_OK);
}

HRESULT Dxva1Kit::BeginFrame(const AMVABeginFrameInfo* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null info becomes an index no surface can have, so the range check below refuses it and
    // the log still shows a value.
    const uint32_t surface = info ? info->dwDestSurfaceIndex : 0xFFFFFFFF;
    const std::vector<uint64_t> args = {surface, info ? info->dwSizeInputData : 0};
    // An injected failure leaves before any state changes: no frame opens and no decode number is
    // used up.
    if (const AccelFault* f = TakeFault("BeginFrame", -1)) return Record("BeginFrame", args, f->result);
    // The result is not tested here, so a second BeginFrame is reported but still goes on and
    // replaces the target.
    Protocol(!frame_open_, "BeginFrame while a frame is open");
    if (!Protocol(info && surface < surface_count_, "BeginFrame on a surface index beyond the surfaces"))
        return Record("BeginFrame", args, E_INVALIDARG);
    picture_ = frames_begun_++;
    CheckNotHeld(int32_t(surface));
    frame_open_ = true;
    target_ = int32_t(surface);
    return Record("BeginFrame", args, S_OK);
}

HRESULT Dxva1Kit::GetBuffer(uint32_t type, uint32_t index, int32_t read_only, void** buffer,
                            int32_t* stride) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<uint64_t> args = {type, index, uint64_t(read_only)};
    TypeBuffers* pool = Pool(type);
    if (!pool || !buffer) return Record("GetBuffer", args, E_INVALIDARG);
    if (!Protocol(index < pool->buffers.size(), "GetBuffer of type " + std::to_string(type) +
                                                    " index " + std::to_string(index) +
                                                    " beyond its buffers"))
        return Record("GetBuffer", args, E_INVALIDARG);
    Protocol(frame_open_, "GetBuffer of type " + std::to_string(type) + " outside a frame");
    if (!Protocol(!held_.count({type, index}), "GetBuffer of type " + std::to_string(type) +
                                                   " index " + std::to_string(index) +
                                                   " while it is held"))
        return Record("GetBuffer", args, E_FAIL);
    uint32_t given = pool->size;
    // Taken after the argument checks, so a refused call does not use up a fault's skip or times.
    // A fault with S_OK only shortens the buffer: with a pool size of 4096, short_size 100 hands
    // out 100 bytes and short_size 5000 still 4096.
    if (const AccelFault* f = TakeFault("GetBuffer", type)) {
        if (f->result != S_OK) return Record("GetBuffer", args, f->result);
        if (f->short_size) given = std::min(given, f->short_size);
    }
    HandOut(type, index, given);
    held_.insert({type, index});
    *buffer = pool->buffers[index].bytes.data();
    // The stride carries the bytes handed out, which is how the decoder learns of a shortened
    // buffer.
    if (stride) *stride = int32_t(given);
    return Record("GetBuffer", args, S_OK);
}

HRESULT Dxva1Kit::ReleaseBuffer(uint32_t type, uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Protocol(held_.count({type, index}), "ReleaseBuffer of type " + std::to_string(type) +
                                                  " index " + std::to_string(index) +
                                                  " that is not held"))
        return Record("ReleaseBuffer", {type, index}, E_INVALIDARG);
    held_.erase({type, index});
    CheckGuard(type, index);
    // An executed buffer keeps the snapshot from Execute. A new one here would hide anything
    // written between Execute and the release.
    if (!executed_.erase({type, index})) Snapshot(type, index);
    // The size test keeps a shortened buffer from being read as complete picture parameters.
    if (type == DXVA_PICTURE_DECODE_BUFFER && bitstream_raw_ && pools_[type].buffers[index].given >= 1040)
        CheckFeedbackNumber(pools_[type].buffers[index].bytes.data());
    pools_[type].buffers[index].held = false;
    HRESULT hr = S_OK;
    // The fault is taken last, so the buffer is released even when the answer is a failure.
    if (const AccelFault* f = TakeFault("ReleaseBuffer", type)) hr = f->result;
    return Record("ReleaseBuffer", {type, index}, hr);
}

// Execute calls this only when there is one description per buffer and every buffer is held and
// large enough. If a type occurs twice, the later description is the one used.
void Dxva1Kit::CheckExecuteContents(const DXVA_BufferDescription* d, uint32_t count) {
    const DXVA_BufferDescription* picture = nullptr;
    const DXVA_BufferDescription* control = nullptr;
    const DXVA_BufferDescription* bitstream = nullptr;
    const DXVA_BufferDescription* matrices = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Zero means the type has no fixed size to check. Picture parameters must be 1040 bytes in
        // the bitstream configurations and 16 with host macroblocks.
        uint32_t expected = 0;
        if (d[i].dwTypeIndex == DXVA_PICTURE_DECODE_BUFFER) expected = bitstream_raw_ ? 1040 : 16;
        if (d[i].dwTypeIndex == DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER) expected = 224;
        if (expected)
            Protocol(d[i].dwDataSize == expected,
                     "Execute description " + std::to_string(i) + " (type " +
                         std::to_string(d[i].dwTypeIndex) + ") has data size " +
                         std::to_string(d[i].dwDataSize) + ", not " + std::to_string(expected));
        // Parameters of a wrong size were reported above and are left out, so the checks below
        // never read them at the wrong length.
        if (d[i].dwTypeIndex == DXVA_PICTURE_DECODE_BUFFER && bitstream_raw_ && d[i].dwDataSize == 1040)
            picture = &d[i];
        if (d[i].dwTypeIndex == DXVA_SLICE_CONTROL_BUFFER) control = &d[i];
        if (d[i].dwTypeIndex == DXVA_BITSTREAM_DATA_BUFFER) bitstream = &d[i];
        if (d[i].dwTypeIndex == DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER && d[i].dwDataSize == 224) matrices = &d[i];
    }
    auto bytes = [&](const DXVA_BufferDescription* b) {
        return pools_[b->dwTypeIndex].buffers[b->dwBufferIndex].bytes.data() + b->dwDataOffset;
    };
    if (picture) {
        CheckPictureParams(bytes(picture), target_);
        // Only configuration 1 has long slice control, whose records carry reference lists.
        if (control && bitstream_raw_ == 1) CheckLongSliceRefs(bytes(picture), bytes(control), control->dwDataSize);
    }
    if (bitstream_raw_ == 0) EmulateMacroblockStream(target_, d, count);
    if (bitstream_raw_ != 0 && control && bitstream) {
        // Slice control is checked even without picture parameters, but emulation needs them.
        // Matrices may be absent and are then passed as null.
        CheckSliceControl(picture ? bytes(picture) : nullptr, bytes(control), control->dwDataSize, bytes(bitstream),
                          bitstream->dwDataSize);
        if (picture)
            Emulate(target_, bytes(picture), matrices ? bytes(matrices) : nullptr, bytes(control), control->dwDataSize,
                    bytes(bitstream), bitstream->dwDataSize, nullptr, true);
    }
}

HRESULT Dxva1Kit::Execute(uint32_t function, void* private_input, uint32_t private_input_size,
                          void* private_output, uint32_t private_output_size,
                          uint32_t buffer_count, const AMVABUFFERINFO* buffers) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> args = {function, private_input_size, private_output_size, buffer_count};
    // Each buffer adds three values to the four scalars, so a call with 3 buffers logs 13. Null
    // buffers add none.
    for (uint32_t i = 0; buffers && i < buffer_count; ++i) {
        args.push_back(buffers[i].dwTypeIndex);
        args.push_back(buffers[i].dwBufferIndex);
        args.push_back(buffers[i].dwDataSize);
    }
    // A faulted Execute takes no snapshot and marks nothing executed, so the later release takes
    // the snapshot instead.
    if (const AccelFault* f = TakeFault("Execute", -1)) return Record("Execute", args, f->result);
    Protocol(frame_open_, "Execute outside a frame");
    Protocol(function == DXVA_PICTURE_DECODING_FUNCTION, "Execute with a function other than 0x01000000");
    if (!Protocol(buffers && buffer_count > 0, "Execute without buffers"))
        return Record("Execute", args, E_INVALIDARG);
    const auto* d = static_cast<const DXVA_BufferDescription*>(private_input);
    // If this fails, the buffers are still checked one by one, but their contents are not
    // examined.
    const bool described = Protocol(
        d && private_input_size == buffer_count * sizeof(DXVA_BufferDescription),
        "Execute private input of " + std::to_string(private_input_size) +
            " bytes is not one description per buffer");
    bool sound = true;
    for (uint32_t i = 0; i < buffer_count; ++i) {
        const AMVABUFFERINFO& b = buffers[i];
        const std::string name = "Execute buffer " + std::to_string(i) + " (type " +
                                 std::to_string(b.dwTypeIndex) + " index " +
                                 std::to_string(b.dwBufferIndex) + ")";
        if (described)
            Protocol(d[i].dwTypeIndex == b.dwTypeIndex && d[i].dwBufferIndex == b.dwBufferIndex &&
                         d[i].dwDataOffset == b.dwDataOffset && d[i].dwDataSize == b.dwDataSize,
                     name + ": its description disagrees with its buffer information");
        // Being held proves that the type has a pool and the index lies inside it. Without that
        // the lookup below could go out of range, so the buffer is skipped.
        if (!Protocol(held_.count({b.dwTypeIndex, b.dwBufferIndex}), name + " is not held")) {
            sound = false;
            continue;
        }
        const KitBuffer& k = pools_[b.dwTypeIndex].buffers[b.dwBufferIndex];
        // The sum is made in 64 bits because in 32 bits an offset of 0xFFFFFFF0 plus a size of
        // 0x20 would wrap to 0x10 and pass. The loop goes on after a failure so that later buffers
        // are reported too.
        sound &= Protocol(uint64_t(b.dwDataOffset) + b.dwDataSize <= k.given,
                          name + " describes " +
                              std::to_string(b.dwDataOffset + uint64_t(b.dwDataSize)) + " bytes of a " +
                              std::to_string(k.given) + "-byte buffer");
        CheckGuard(b.dwTypeIndex, b.dwBufferIndex);
        // The fault must go in before the snapshot, or the kit's own change would look like a
        // write by the decoder.
        if (b.dwTypeIndex == DXVA_PICTURE_DECODE_BUFFER && bitstream_raw_ != 0)
            ApplyPictureParamsFault(b.dwTypeIndex, b.dwBufferIndex);
        Snapshot(b.dwTypeIndex, b.dwBufferIndex);
        executed_.insert({b.dwTypeIndex, b.dwBufferIndex});
    }
    if (described && sound) CheckExecuteContents(d, buffer_count);
    // Failed checks do not change the answer; they show only in the recorded checks.
    return Record("Execute", args, S_OK);
}

HRESULT Dxva1Kit::EndFrame(const AMVAEndFrameInfo* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<uint64_t> args = {info ? info->dwSizeMiscData : 0};
    // An injected failure leaves the frame open, so another EndFrame can still close it.
    if (const AccelFault* f = TakeFault("EndFrame", -1)) return Record("EndFrame", args, f->result);
    if (!Protocol(frame_open_, "EndFrame without a frame")) return Record("EndFrame", args, E_FAIL);
    Protocol(held_.empty(), "EndFrame while a buffer is held");
    // Finds buffers changed since their snapshot, such as one written to after Execute.
    CompareSnapshots("at EndFrame");
    EndEmulatedFrame();
    frame_open_ = false;
    return Record("EndFrame", args, S_OK);
}

HRESULT Dxva1Kit::QueryRenderStatus(uint32_t type, uint32_t index, uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    HRESULT hr = S_OK;
    // A fault of E_PENDING with times 3 makes a matching buffer look busy for three queries, and
    // the fourth gets S_OK.
    if (const AccelFault* f = TakeFault("QueryRenderStatus", type)) hr = f->result;
    return Record("QueryRenderStatus", {type, index, flags}, hr);
}

// Only logs the surface; the sample is not touched and no fault is looked up.
HRESULT Dxva1Kit::DisplayFrame(uint32_t surface, void* sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Record("DisplayFrame", {surface}, S_OK);
}
