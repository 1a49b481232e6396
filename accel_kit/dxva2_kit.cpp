/*
 * Acts as the decoder end of the DXVA2 frame protocol for a host under test. The public calls lock
 * the mutex, let an injected fault replace or shape the result, run protocol checks and record
 * themselves with that result. GetBuffer notes the buffer in held_, ReleaseBuffer moves it to
 * released_, and Execute resolves its descriptions through released_, which BeginFrame empties. A
 * failed check is reported, and the call is refused where it could not go on; otherwise the frame
 * continues so that later mistakes show too. Execute also passes the buffers to the content checks
 * and to the emulators.
 */
#include "accel_kit/dxva2_kit.h"

#include <set>

#include "accel_kit/slice_start_check.h"

AccelKitConfig Dxva2Kit::DefaultConfig() {
    AccelKitConfig c;
    // The residual pool holds 768 bytes for each of 8160 macroblocks, the same 768 per macroblock
    // that the macroblock emulator demands of a picture's residual data. The parameter and matrix
    // pools are larger than the 1040 and 224 bytes CheckDescriptions expects, so a description
    // must state its own size.
    c.pools = {{DXVA2_PictureParametersBufferType, 1, 4096},
               {DXVA2_MacroBlockControlBufferType, 1, 8160 * 32},
               {DXVA2_ResidualDifferenceBufferType, 1, 8160 * 768},
               {DXVA2_InverseQuantizationMatrixBufferType, 1, 4096},
               {DXVA2_SliceControlBufferType, 1, 32 * 864},
               {DXVA2_BitStreamDateBufferType, 1, 4 << 20},
               {DXVA2_MotionVectorBuffer, 1, 8160 * 32 * 4}};
    return c;
}

Dxva2Kit::Dxva2Kit(AccelKitConfig config) : AccelRecorder(config) {
    // A surface's index equals its position in surfaces_, so the number SurfaceIndex returns can
    // be used directly as a RenderTarget index.
    for (uint32_t i = 0; i < surface_count_; ++i)
        surfaces_.push_back(std::make_unique<Dxva2KitSurface>(i));
}

DXVA2_ConfigPictureDecode Dxva2Kit::Config() const {
    DXVA2_ConfigPictureDecode c{};
    c.ConfigBitstreamRaw = bitstream_raw_;
    return c;
}

// Compares by object identity, so a null target matches no stored surface and gives -1 like a
// foreign one.
int32_t Dxva2Kit::SurfaceIndex(IDirect3DSurface9* target) const {
    for (const auto& s : surfaces_)
        if (s.get() == target) return int32_t(s->index);
    return -1;
}

HRESULT Dxva2Kit::BeginFrame(IDirect3DSurface9* target, void* private_data) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t index = SurfaceIndex(target);
    // The index is widened with its sign, so an unknown surface is logged as a 64-bit value of all
    // one bits rather than as a plausible small index.
    const std::vector<uint64_t> args = {uint64_t(int64_t(index)), private_data != nullptr};
    // A fault returns before any state changes: no frame is opened, the picture number is not used
    // up and the buffers released earlier stay listed.
    if (const AccelFault* f = TakeFault("BeginFrame", -1)) return Record("BeginFrame", args, f->result);
    // The result is ignored on purpose of flow: a nested BeginFrame is reported, then starts the
    // new frame over the old one. Only an unknown surface is refused.
    Protocol(!frame_open_, "BeginFrame while a frame is open");
    if (!Protocol(index >= 0, "BeginFrame on a surface that is not a render target"))
        return Record("BeginFrame", args, E_INVALIDARG);
    picture_ = frames_begun_++;
    CheckNotHeld(index);
    frame_open_ = true;
    target_ = index;
    // Descriptions may name buffers of the current frame only, so releases of the frame before
    // must not satisfy the lookup in CheckDescriptions.
    released_.clear();
    return Record("BeginFrame", args, S_OK);
}

HRESULT Dxva2Kit::GetBuffer(uint32_t type, void** buffer, uint32_t* size) {
    std::lock_guard<std::mutex> lock(mutex_);
    TypeBuffers* pool = Pool(type);
    if (!pool || !buffer || !size) return Record("GetBuffer", {type, 0}, E_INVALIDARG);
    Protocol(frame_open_, "GetBuffer of type " + std::to_string(type) + " outside a frame");
    if (!Protocol(!held_.count(type), "GetBuffer of type " + std::to_string(type) +
                                          " while its buffer is held"))
        return Record("GetBuffer", {type, 0}, E_FAIL);
    uint32_t given = pool->size;
    if (const AccelFault* f = TakeFault("GetBuffer", type)) {
        // A fault works in two ways. With a failing result no buffer is handed out; with S_OK it
        // may shrink the size reported, so a 4096-byte pool with short_size 100 gives 100, while
        // short_size 0 leaves 4096.
        if (f->result != S_OK) return Record("GetBuffer", {type, 0}, f->result);
        if (f->short_size) given = std::min(given, f->short_size);
    }
    // Buffers of a type are handed out in rotation: with three buffers, index 2 is followed by (2
    // + 1) % 3 = 0. The pool must hold at least one buffer for the modulo.
    const uint32_t index = (pool->last + 1) % pool->buffers.size();
    pool->last = index;
    HandOut(type, index, given);
    held_[type] = index;
    *buffer = pool->buffers[index].bytes.data();
    *size = given;
    return Record("GetBuffer", {type, given}, S_OK);
}

HRESULT Dxva2Kit::ReleaseBuffer(uint32_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = held_.find(type);
    if (!Protocol(it != held_.end(), "ReleaseBuffer of type " + std::to_string(type) +
                                         " that is not held"))
        return Record("ReleaseBuffer", {type}, E_INVALIDARG);
    // The index is copied before the erase, which invalidates the iterator. The type came from
    // held_, so the pools_ lookups below find a pool that GetBuffer already used.
    const uint32_t index = it->second;
    held_.erase(it);
    CheckGuard(type, index);
    pools_[type].buffers[index].held = false;
    // This step comes before the snapshot, so whatever the fault does to the parameters belongs to
    // the recorded contents and is not taken for a host write after release.
    if (type == DXVA2_PictureParametersBufferType && bitstream_raw_ != 0) ApplyPictureParamsFault(type, index);
    Snapshot(type, index);
    released_[type] = index;
    // CheckFeedbackNumber receives a bare pointer without a size, so the buffer must have been
    // given with room for the full 1040-byte parameters; a short-size fault can make it smaller.
    if (type == DXVA2_PictureParametersBufferType && pools_[type].buffers[index].given >= 1040)
        CheckFeedbackNumber(pools_[type].buffers[index].bytes.data());
    HRESULT hr = S_OK;
    // The fault changes the returned result alone. By now the buffer is released and listed in
    // released_, so a later Execute can still name it.
    if (const AccelFault* f = TakeFault("ReleaseBuffer", type)) hr = f->result;
    return Record("ReleaseBuffer", {type}, hr);
}

// Works in two passes. The loop checks descriptions one by one and keeps pointers to those whose
// contents can be examined; the code after it compares buffers with one another, which needs the
// whole list. The kept pointers lead into the caller's array and serve for this call only.
void Dxva2Kit::CheckDescriptions(const DXVA2_DecodeExecuteParams& params) {
    std::set<uint32_t> seen;
    const DXVA2_DecodeBufferDesc* picture = nullptr;
    const DXVA2_DecodeBufferDesc* control = nullptr;
    const DXVA2_DecodeBufferDesc* bitstream = nullptr;
    const DXVA2_DecodeBufferDesc* matrices = nullptr;
    const DXVA2_DecodeBufferDesc* two_view = nullptr;
    for (uint32_t i = 0; i < params.NumCompBuffers; ++i) {
        const DXVA2_DecodeBufferDesc& d = params.pCompressedBuffers[i];
        const std::string name = "Execute description " + std::to_string(i) + " (type " +
                                 std::to_string(d.CompressedBufferType) + ")";
        // A repeated type is reported but still processed, so for the pointers kept below the last
        // fitting description of a type wins.
        Protocol(seen.insert(d.CompressedBufferType).second, name + " names its type twice");
        auto r = released_.find(d.CompressedBufferType);
        if (!Protocol(r != released_.end(), name + " names a buffer not released in this frame"))
            continue;
        const KitBuffer& b = pools_[d.CompressedBufferType].buffers[r->second];
        // The sum is formed in 64 bits. In 32 bits an offset of 0xFFFFFFF0 and a size of 0x20
        // would wrap to 0x10 and appear to fit. The limit is the size given by GetBuffer, which a
        // fault may have made smaller than the pool's.
        if (!Protocol(uint64_t(d.DataOffset) + d.DataSize <= b.given,
                      name + " describes " + std::to_string(d.DataOffset + uint64_t(d.DataSize)) +
                          " bytes of a " + std::to_string(b.given) + "-byte buffer"))
            continue;
        // Zero stands for a type without a fixed size, such as slice control or bitstream, and
        // skips the size check.
        uint32_t expected = 0;
        if (d.CompressedBufferType == DXVA2_PictureParametersBufferType) expected = 1040;
        if (d.CompressedBufferType == DXVA2_InverseQuantizationMatrixBufferType) expected = 224;
        if (d.CompressedBufferType == DXVA2_MacroBlockControlBufferType && bitstream_raw_ != 0)
            expected = 140;  // the vendor two-view buffer shares the type
        if (expected)
            Protocol(d.DataSize == expected, name + " has data size " + std::to_string(d.DataSize) +
                                                 ", not " + std::to_string(expected));
        // Parameters of another size are not kept, because the checkers that take this pointer get
        // no length to go with it. The matrices and the two-view buffer are treated the same way.
        if (d.CompressedBufferType == DXVA2_PictureParametersBufferType && d.DataSize == expected)
            picture = &d;
        if (d.CompressedBufferType == DXVA2_SliceControlBufferType) control = &d;
        if (d.CompressedBufferType == DXVA2_BitStreamDateBufferType) bitstream = &d;
        if (d.CompressedBufferType == DXVA2_InverseQuantizationMatrixBufferType && d.DataSize == expected)
            matrices = &d;
        if (d.CompressedBufferType == DXVA2_MacroBlockControlBufferType && bitstream_raw_ != 0 &&
            d.DataSize == expected)
            two_view = &d;
    }
    // The lookup by operator[] would add an entry with index 0 for a type not yet released, so
    // callers pass only descriptions whose type is in released_.
    auto bytes = [&](const DXVA2_DecodeBufferDesc* d) {
        return pools_[d->CompressedBufferType].buffers[released_[d->CompressedBufferType]].bytes.data() +
               d->DataOffset;
    };
    if (two_view && Content(amd_adapter_, "a vendor two-view buffer (type 1) sent to an adapter that is not AMD's"))
        CheckAmdMvcBuffer(bytes(two_view), bitstream ? bytes(bitstream) : nullptr,
                          bitstream ? bitstream->DataSize : 0);
    if (picture) {
        CheckPictureParams(bytes(picture), target_);
        // With bitstream_raw_ 2 the slice control is in the short form, which carries no reference
        // lists to compare with the picture parameters.
        if (control && bitstream_raw_ != 2) CheckLongSliceRefs(bytes(picture), bytes(control), control->DataSize);
    }
    if (bitstream_raw_ == 0 && (mb_emulator_ || mb_picture_observer_)) {
        Dxva2MbSubmission m;
        for (uint32_t i = 0; i < params.NumCompBuffers; ++i) {
            const DXVA2_DecodeBufferDesc* d = &params.pCompressedBuffers[i];
            // The first loop reported such a buffer already; skipping it here leaves its pointer
            // and length in the submission at their defaults.
            if (!released_.count(d->CompressedBufferType)) continue;
            const uint8_t* b = bytes(d);
            switch (d->CompressedBufferType) {
            // Parameters that are too short become null, which DecodeDxva2 reports before it
            // stops; otherwise it would copy a whole structure from them.
            case DXVA2_PictureParametersBufferType: m.params = d->DataSize >= 1040 ? b : nullptr; break;
            case DXVA2_SliceControlBufferType: m.slices = b, m.slice_bytes = d->DataSize; break;
            case DXVA2_MacroBlockControlBufferType: m.control = b, m.control_bytes = d->DataSize; break;
            case DXVA2_MotionVectorBuffer: m.vectors = b, m.vector_bytes = d->DataSize; break;
            case DXVA2_ResidualDifferenceBufferType: m.residual = b, m.residual_bytes = d->DataSize; break;
            default: break;
            }
        }
        // The observer runs before the emulator, so it sees the submission before the target's
        // planes change.
        if (mb_picture_observer_) mb_picture_observer_(m);
        if (mb_emulator_) EmulateMacroblocks(target_, m);
    }
    // The protocol check sits behind the mode test, so macroblock pictures, which have no
    // bitstream, are not reported for lacking one.
    if (bitstream_raw_ != 0 && Protocol(control && bitstream,
                                        "bitstream Execute without slice control and bitstream")) {
        CheckSliceControl(picture ? bytes(picture) : nullptr, bytes(control), control->DataSize, bytes(bitstream),
                          bitstream->DataSize);
        if (picture)
            Emulate(target_, bytes(picture), matrices ? bytes(matrices) : nullptr, bytes(control), control->DataSize,
                    bytes(bitstream), bitstream->DataSize,
                    two_view ? bytes(two_view) : nullptr);
    }
}

void Dxva2Kit::CheckAmdMvcBuffer(const uint8_t* b, const uint8_t* bitstream, uint32_t bitstream_size) {
    // Values are assembled byte by byte as little-endian, independent of alignment: bytes 0x02
    // 0x01 give 0x0102. u32 joins two such halves, the lower one first.
    auto u16 = [b](uint32_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](uint32_t at) { return u16(at) | u16(at + 2) << 16; };
    Content(u32(0) == 2 && u32(4) == 0, "the vendor two-view buffer does not begin with the words 2 and 0");
    Content(u16(8) == u16(10) && u16(8) <= 1, "the vendor two-view buffer's view ids " + std::to_string(u16(8)) +
                                                  " and " + std::to_string(u16(10)) + " are not one view twice");
    // Anchor list 0 and 1, non-anchor list 0 and 1: a count and 15 entries each.
    for (uint32_t area : {12u, 44u, 76u, 108u}) {
        // A list takes 2 bytes of count and 15 entries of 2 bytes, 32 in total, hence the starts
        // 12, 44, 76 and 108 and the end at 140.
        const uint32_t count = u16(area);
        const std::string name = "the vendor two-view buffer's list at byte " + std::to_string(area);
        if (!Content(count <= 15, name + " counts " + std::to_string(count) + " entries, room is for 15")) continue;
        bool unused_zero = true;
        // With a count of 2 in the list at byte 12, entries 2 to 14 are tested, bytes 18 to 43. A
        // count above 15 was turned away before, so the reads stay within the list.
        for (uint32_t k = count; k < 15; ++k) unused_zero &= u16(area + 2 + 2 * k) == 0;
        Content(unused_zero, name + " has entries beyond its count");
    }
    if (!bitstream) return;
    uint32_t base = 0, second = 0;
    // The unit's location points at its three-byte start code, so the byte at +3 is the NAL
    // header, whose low five bits are the type. Type 20 is a slice of the second view.
    for (const DXVA_Slice_H264_Short& u : SplitSliceUnits(bitstream, bitstream_size))
        ++((bitstream[u.BSNALunitDataLocation + 3] & 0x1F) == 20 ? second : base);
    if (!Content(base == 0 || second == 0, "the picture's bitstream holds slices of both views")) return;
    // Without slices there is no view to compare the ids with.
    if (base + second == 0) return;
    const uint32_t view = second ? 1 : 0;
    Content(u16(8) == view, "the vendor two-view buffer names view " + std::to_string(u16(8)) +
                                " for a picture of " + (view ? "second-view" : "base-view") + " slices");
    if (view == 0)
        Content(u16(12) == 0 && u16(44) == 0 && u16(76) == 0 && u16(108) == 0,
                "the vendor two-view buffer lists inter-view references for a base-view picture");
}

HRESULT Dxva2Kit::Execute(const DXVA2_DecodeExecuteParams* params) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> args;
    if (params) {
        args.push_back(params->NumCompBuffers);
        // The arguments are gathered before any check, so a null description array must be
        // tolerated here; the call is then logged with its count alone.
        for (uint32_t i = 0; params->pCompressedBuffers && i < params->NumCompBuffers; ++i) {
            args.push_back(params->pCompressedBuffers[i].CompressedBufferType);
            args.push_back(params->pCompressedBuffers[i].DataSize);
        }
    }
    if (const AccelFault* f = TakeFault("Execute", -1)) return Record("Execute", args, f->result);
    Protocol(frame_open_, "Execute outside a frame");
    Protocol(held_.empty(), "Execute while a buffer is held (before its ReleaseBuffer)");
    if (!Protocol(params && params->pCompressedBuffers && params->NumCompBuffers > 0,
                  "Execute without buffer descriptions"))
        return Record("Execute", args, E_INVALIDARG);
    // Findings in the descriptions go to the log and do not alter the result: the host still gets
    // S_OK, as these are not failures of the device.
    CheckDescriptions(*params);
    return Record("Execute", args, S_OK);
}

HRESULT Dxva2Kit::EndFrame(void** handle_complete) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_complete) *handle_complete = nullptr;
    // The fault returns before frame_open_ is cleared, so the frame counts as open afterwards and
    // a following BeginFrame is reported as nested.
    if (const AccelFault* f = TakeFault("EndFrame", -1)) return Record("EndFrame", {}, f->result);
    if (!Protocol(frame_open_, "EndFrame without a frame")) return Record("EndFrame", {}, E_FAIL);
    // held_ is not emptied here, so a buffer kept past EndFrame still makes GetBuffer of its type
    // fail in the next frame.
    Protocol(held_.empty(), "EndFrame while a buffer is held");
    CompareSnapshots("at EndFrame");
    EndEmulatedFrame();
    frame_open_ = false;
    return Record("EndFrame", {}, S_OK);
}
