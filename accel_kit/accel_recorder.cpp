/*
 * Stands in for a video accelerator under test: it logs calls with their results, lends out
 * guarded buffers, makes chosen calls fail and checks what was submitted. A buffer's round starts
 * in HandOut, which lays guard bytes; CheckGuard looks at them, and Snapshot with CompareSnapshot
 * catches writes made after the buffer was handed back. Findings go through Protocol, Content and
 * Unknown into checks_, stamped with picture_. Inject, the log readers and the host callbacks lock
 * mutex_, while helpers such as Record and TakeFault take no lock, so code that already holds it
 * can call them.
 */
#include "accel_kit/accel_recorder.h"

#include <algorithm>
#include <cstring>

#include "accel_kit/slice_start_check.h"
#include "platform/dxva_h264.h"

// Arguments print in decimal and the result in hex: a call "X" with arguments 1 and 2 that gave 0
// in picture 3 reads "X(1, 2) = 0x0 [picture 3]". The tail needs at most 36 bytes with its
// terminator, so 48 hold it.
std::string AccelCall::ToString() const {
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + std::to_string(args[i]);
    char tail[48];
    std::snprintf(tail, sizeof(tail), ") = 0x%x [picture %u]", uint32_t(result), picture);
    return s + tail;
}

// Raises the pool to hold kMaxKitSlices records of the long form, whichever form is in use, and
// never shrinks it. It must run before the recorder is constructed, since the constructor copies
// the sizes out of the config.
void RoomForEverySlice(AccelKitConfig* config, uint32_t slice_control_type) {
    for (BufferPool& pool : config->pools)
        if (pool.type == slice_control_type)
            pool.size = std::max(pool.size, kMaxKitSlices * uint32_t(sizeof(DXVA_Slice_H264_Long)));
}

AccelRecorder::AccelRecorder(const AccelKitConfig& config)
    : surface_count_(config.surface_count),
      bitstream_raw_(config.bitstream_raw),
      private_guid_(config.private_guid),
      amd_adapter_(config.amd_adapter),
      host_holds_(config.surface_count, false) {
    if (config.surface_count == 0 || config.surface_count > kMaxKitSurfaces)
        throw std::invalid_argument("test accelerator: 1 to 63 surfaces");
    // Each buffer is kGuardBytes longer than its pool's size, so that guard bytes remain behind it
    // even when a caller is given the full size.
    for (const BufferPool& p : config.pools) {
        TypeBuffers& t = pools_[p.type];
        t.size = p.size;
        t.buffers.resize(p.count);
        for (KitBuffer& b : t.buffers) b.bytes.assign(size_t(p.size) + kGuardBytes, 0);
    }
    // Done before either emulator is built, because the emulator takes its surface count from the
    // number of planes. Without a width and height the planes exist but stay empty.
    planes_.resize(config.surface_count);
    if (config.width && config.height) {
        for (KitPlanes& pl : planes_) {
            pl.width = config.width;
            pl.height = config.height;
            // Luma 0 with chroma 128 is a colourless picture; chroma has half the size each way,
            // so 64x48 gives 3072 luma bytes and 768 for each chroma plane.
            pl.y.assign(size_t(config.width) * config.height, 0);
            pl.cb.assign(size_t(config.width / 2) * (config.height / 2), 128);
            pl.cr = pl.cb;
        }
    }
    // The two emulators exclude each other: a nonzero bitstream_raw picks the one that parses
    // slices, 0 the macroblock one. With emulate off both pointers stay null, which Emulate and
    // EndEmulatedFrame test for.
    if (config.emulate && config.bitstream_raw != 0)
        emulator_ = std::make_unique<AccelEmulator>(
            EmulatorSettings{config.bitstream_raw, config.private_guid, config.amd_adapter}, &planes_);
    if (config.emulate && config.bitstream_raw == 0)
        mb_emulator_ = std::make_unique<MbEmulator>(&planes_);
}

void AccelRecorder::Inject(const AccelFault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({fault, 0});
}

std::vector<AccelCall> AccelRecorder::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<AccelCall> AccelRecorder::Calls(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<AccelCall> out;
    for (const AccelCall& c : log_)
        if (c.name == name) out.push_back(c);
    return out;
}

AccelChecks AccelRecorder::Checks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checks_;
}

// Finds the injected fault that applies to this call, or null. A fault with a negative type
// matches whatever type is passed. The search ends at the first fault that fires, so faults behind
// it in the list do not count this call.
const AccelFault* AccelRecorder::TakeFault(const std::string& call, int64_t type) {
    for (FaultState& f : faults_) {
        if (f.fault.call != call || (f.fault.type >= 0 && f.fault.type != type)) continue;
        // seen counts matching calls, and the fault fires from call skip up to skip + times - 1,
        // counted from 0. With skip 2 and times 1, the first two matches pass, the third fails and
        // later ones pass again.
        const uint32_t n = f.seen++;
        if (n < f.fault.skip || n >= f.fault.skip + f.fault.times) continue;
        if (f.fault.throws) {
            // Logged before the throw, as the caller will not get to record the call itself.
            Record(call, {uint64_t(type)}, E_UNEXPECTED);
            throw AccelKitException("test accelerator: injected exception in " + call);
        }
        return &f.fault;
    }
    return nullptr;
}

// Hands the result back so that a caller can log and return in one statement. It must not lock
// mutex_: the host callbacks call it with the lock held, and a std::mutex cannot be locked twice
// by one thread.
HRESULT AccelRecorder::Record(const std::string& name, std::vector<uint64_t> args, HRESULT result) {
    log_.push_back({name, std::move(args), result, picture_});
    return result;
}

// For breaches in how calls and buffers are used; Content is for what the buffers say. Both pass
// on the outcome, which CheckSliceControl uses to stop before reading data that failed a check.
bool AccelRecorder::Protocol(bool ok, const std::string& what) {
    return checks_.Expect(ok, CheckKind::kProtocol, picture_, what);
}

bool AccelRecorder::Content(bool ok, const std::string& what) {
    return checks_.Expect(ok, CheckKind::kContent, picture_, what);
}

void AccelRecorder::Unknown(const std::string& what) { checks_.Unknown(picture_, what); }

AccelRecorder::TypeBuffers* AccelRecorder::Pool(uint32_t type) {
    // find rather than operator[], which would add an empty pool for a type that was never
    // configured. The helpers below do use operator[], so their type and index must already be
    // known to exist.
    auto it = pools_.find(type);
    return it == pools_.end() || it->second.buffers.empty() ? nullptr : &it->second;
}

void AccelRecorder::HandOut(uint32_t type, uint32_t index, uint32_t given) {
    // Must come before the guard fill, which changes the bytes and would itself look like a late
    // write.
    CompareSnapshot(type, index, "at its next GetBuffer");
    KitBuffer& b = pools_[type].buffers[index];
    b.snapshot_taken = false;
    b.held = true;
    b.given = given;
    // Everything past the given bytes becomes guard, including the unused rest of the pool's size:
    // with a size of 1000 and 600 given, the guard starts at byte 600. given must not exceed the
    // buffer's length. The first 600 bytes keep their old contents.
    std::memset(b.bytes.data() + given, kGuardByte, b.bytes.size() - given);
}

void AccelRecorder::CheckGuard(uint32_t type, uint32_t index) {
    const KitBuffer& b = pools_[type].buffers[index];
    bool intact = true;
    for (size_t i = b.given; i < b.bytes.size(); ++i) intact &= b.bytes[i] == kGuardByte;
    Protocol(intact, "buffer of type " + std::to_string(type) + " written past the " +
                         std::to_string(b.given) + " bytes GetBuffer gave");
}

namespace {
PictureParamsFault g_picture_params_fault = nullptr;
}  // namespace

// The hook is global, so it acts on every recorder in the process until it is set to null.
void SetPictureParamsFault(PictureParamsFault fault) { g_picture_params_fault = fault; }

void AccelRecorder::ApplyPictureParamsFault(uint32_t type, uint32_t index) {
    KitBuffer& b = pools_[type].buffers[index];
    // The hook gets a bare pointer, so a buffer given with less than a whole parameter structure
    // is left alone.
    if (g_picture_params_fault && b.given >= sizeof(DXVA_PicParams_H264))
        g_picture_params_fault(b.bytes.data(), picture_);
}

void AccelRecorder::Snapshot(uint32_t type, uint32_t index) {
    KitBuffer& b = pools_[type].buffers[index];
    // Copies the guard region too, so a late write past the given size is also noticed.
    b.snapshot = b.bytes;
    b.snapshot_taken = true;
}

void AccelRecorder::CompareSnapshot(uint32_t type, uint32_t index, const char* when) {
    const KitBuffer& b = pools_[type].buffers[index];
    if (!b.snapshot_taken) return;
    Protocol(b.snapshot == b.bytes, "buffer of type " + std::to_string(type) + " index " +
                                        std::to_string(index) +
                                        " written after it was handed back (seen " + when + ")");
}

void AccelRecorder::CompareSnapshots(const char* when) {
    for (auto& [type, t] : pools_)
        for (uint32_t i = 0; i < t.buffers.size(); ++i) {
            CompareSnapshot(type, i, when);
            // Compared once: a later write is caught at the next GetBuffer.
            t.buffers[i].snapshot = t.buffers[i].bytes;
        }
}

// Checks each record's range, order, start code and NAL type, and parses slice headers only if all
// of that held. A record that fails its range or start code is skipped, and the rest are still
// checked.
void AccelRecorder::CheckSliceControl(const uint8_t* params, const uint8_t* control,
                                      uint32_t control_size, const uint8_t* bitstream,
                                      uint32_t bitstream_size) {
    const uint32_t record = bitstream_raw_ == 2 ? sizeof(DXVA_Slice_H264_Short)
                                                : sizeof(DXVA_Slice_H264_Long);
    if (!Protocol(control_size % record == 0 && control_size > 0,
                  "slice control of " + std::to_string(control_size) +
                      " bytes is no whole number of " + std::to_string(record) + "-byte records"))
        return;
    // Where the previous record in range ended. After one at 0 with 100 bytes, the next may start
    // at 100 or later, but 99 is an overlap.
    uint64_t end = 0;
    bool sound = true;
    auto content = [&](bool ok, const std::string& what) {
        sound &= ok;
        return Content(ok, what);
    };
    for (uint32_t i = 0; i < control_size / record; ++i) {
        DXVA_Slice_H264_Short s;  // the long form begins with the same three fields
        std::memcpy(&s, control + size_t(i) * record, sizeof(s));
        const std::string name = "slice control entry " + std::to_string(i);
        // Widened to 64 bits so that location plus size cannot wrap: 0xFFFFFFF0 + 0x20 would
        // become 0x10 in 32 bits and pass as inside the bitstream.
        const uint64_t first = s.BSNALunitDataLocation;
        const uint64_t last = first + s.SliceBytesInBuffer;
        // Four bytes are the least that hold a start code and a NAL header byte, and they make the
        // reads of u[0] to u[2] below valid.
        if (!content(last <= bitstream_size && s.SliceBytesInBuffer >= 4,
                     name + " lies outside the bitstream's data size"))
            continue;
        content(first >= end, name + " overlaps or precedes the one before");
        end = last;
        const uint8_t* u = bitstream + first;
        const uint32_t n = s.SliceBytesInBuffer;
        uint32_t head = u[0] == 0 && u[1] == 0 && u[2] == 1 ? 3 : 0;
        // The longer start code needs n > 4 so that a header byte follows it. For 00 00 00 01 65,
        // head is 4 and the type is 0x65 & 0x1F = 5.
        if (!head && n > 4 && u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 1) head = 4;
        if (!content(head != 0 && head < n, name + " does not begin with a start code")) continue;
        const unsigned nal_type = u[head] & 0x1F;
        content(nal_type == 1 || nal_type == 5 || nal_type == 20,
                name + " is not a slice NAL unit (type " + std::to_string(nal_type) + ")");
        bool one_unit = true;
        // Emulation prevention keeps 00 00 01 out of a NAL unit, so meeting it after the first
        // start code means another unit begins.
        for (uint32_t k = head; k + 2 < n; ++k)
            if (u[k] == 0 && u[k + 1] == 0 && u[k + 2] == 1) one_unit = false;
        content(one_unit, name + " spans more than one NAL unit");
    }
    // CheckSliceStarts is given no bitstream size, so it depends on the ranges having been proved
    // here.
    if (!sound || !params) return;
    DXVA_PicParams_H264 pp;
    std::memcpy(&pp, params, sizeof(pp));
    CheckSliceStarts(pp, control, control_size / record, record == sizeof(DXVA_Slice_H264_Long), bitstream,
                     [this](bool ok, const std::string& what) { return Content(ok, what); });
}

// Returns without setting frame_emulated_ when a needed buffer is absent; EndEmulatedFrame then
// treats the picture as missed. Matrices and two_view may be null.
void AccelRecorder::Emulate(int32_t target, const uint8_t* params, const uint8_t* matrices, const uint8_t* control,
                            uint32_t control_size, const uint8_t* bitstream, uint32_t bitstream_size,
                            const uint8_t* two_view, bool dxva1) {
    if (!emulator_ || !params || !control || !bitstream) return;
    frame_emulated_ = true;
    const uint32_t record = bitstream_raw_ == 2 ? sizeof(DXVA_Slice_H264_Short) : sizeof(DXVA_Slice_H264_Long);
    emulator_->DecodeDxvaPicture(
        target, params, matrices, control, control_size / record, bitstream, bitstream_size,
        [this](bool ok, const std::string& what) { return Content(ok, what); },
        [this](const std::string& what) { Unknown(what); }, two_view, dxva1);
}

// Belongs at the end of each frame, after any Emulate. If nothing was decoded, the emulator must
// drop its order-count and marking state, or it would judge later pictures against a stale one.
// Clearing the flag readies it for the next frame.
void AccelRecorder::EndEmulatedFrame() {
    if (emulator_ && !frame_emulated_) emulator_->MissedPicture();
    frame_emulated_ = false;
}

HostCallbackTable AccelRecorder::OutputInfo(bool with_private_data) {
    HostCallbackTable t{};
    // The callbacks are lambdas without captures, so they reach the recorder through this pointer:
    // it must stay alive and in place while the table is used. They lock mutex_, so they must not
    // be called from a thread that holds it.
    t.context = this;
    t.set_state = [](void* c, uint32_t on) {
        auto* kit = static_cast<AccelRecorder*>(c);
        std::lock_guard<std::mutex> lock(kit->mutex_);
        kit->Record("OutputState", {on}, S_OK);
    };
    t.notify = [](void* c) {
        auto* kit = static_cast<AccelRecorder*>(c);
        std::lock_guard<std::mutex> lock(kit->mutex_);
        kit->Record("OutputNotify", {}, S_OK);
    };
    t.copy = [](void* c, void* destination, const void* source, uint32_t bytes) {
        auto* kit = static_cast<AccelRecorder*>(c);
        std::lock_guard<std::mutex> lock(kit->mutex_);
        // Source and destination are expected to be one region, so no bytes are moved; only the
        // count is logged.
        kit->Protocol(destination == source && destination != nullptr,
                      "the host's copy routine given two regions");
        kit->Record("OutputCopy", {bytes}, S_OK);
    };
    if (with_private_data)
        t.private_data = [](void* c, void** data, uint32_t* x, void** state, uint32_t* y) {
            auto* kit = static_cast<AccelRecorder*>(c);
            std::lock_guard<std::mutex> lock(kit->mutex_);
            // The two count places must be the same address. Null places are reported, yet the
            // routine still fills whichever of data and state it was given.
            kit->Protocol(data && state && x && x == y,
                          "the host's private-data routine not given its four places");
            if (data) *data = kit;
            if (state) *state = kit;
            kit->Record("OutputPrivateData", {}, S_OK);
        };
    return t;
}

void AccelRecorder::SetHostHolds(uint32_t surface, bool holds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (surface < host_holds_.size()) host_holds_[surface] = holds;
}

void AccelRecorder::CheckNotHeld(int32_t target) {
    // A negative target means no surface and passes. Other values index host_holds_ directly, so
    // they must be below the surface count.
    Content(target < 0 || !host_holds_[size_t(target)],
            "the target surface " + std::to_string(target) + " is still held by the host");
}

void AccelRecorder::CheckPictureParams(const uint8_t* bytes, int32_t target) {
    DXVA_PicParams_H264 pp;
    std::memcpy(&pp, bytes, sizeof(pp));
    const unsigned current = pp.CurrPic.Index7Bits();
    Content(int32_t(current) == target, "CurrPic names surface " + std::to_string(current) +
                                            ", the frame's target is " + std::to_string(target));
    const bool field = GetBits(pp.wBitFields, PicParamsBits::field_pic_flag);
    // The first field of the current frame, as a reference: only the other parity.
    const uint32_t first_field_bits = pp.CurrPic.AssociatedFlag() ? 1 : 2;
    for (int i = 0; i < 16; ++i) {
        // 0xFF marks an unused entry; others matter only if they name the surface being decoded
        // into.
        if (pp.RefFrameList[i].bPicEntry == 0xFF || pp.RefFrameList[i].Index7Bits() != current) continue;
        // A frame a gap in frame_num inferred has no picture: any surface may stand in.
        if (pp.NonExistingFrameFlags & (1u << i)) continue;
        // Two bits per entry, top field in the lower: for entry 3, flags of 0x80 give (0x80 >> 6)
        // & 3 = 2, the bottom field. That is accepted only while a top field is decoded.
        const uint32_t used = (pp.UsedForReferenceFlags >> (2 * i)) & 3;
        // With bitstream_raw_ 0 a field picture may name its own surface whatever the flags say; a
        // frame picture never may.
        const bool first_field = field && (bitstream_raw_ == 0 ? true : used == first_field_bits);
        Content(first_field, "the target surface " + std::to_string(current) +
                                 " is a reference (RefFrameList entry " + std::to_string(i) + ")");
    }
}

void AccelRecorder::CheckFeedbackNumber(const uint8_t* bytes) {
    DXVA_PicParams_H264 pp;
    std::memcpy(&pp, bytes, sizeof(pp));
    // Zero is taken as no number and leaves last_feedback_ untouched.
    if (pp.StatusReportFeedbackNumber == 0) return;
    Content(pp.StatusReportFeedbackNumber == last_feedback_ + 1,
            "StatusReportFeedbackNumber " + std::to_string(pp.StatusReportFeedbackNumber) +
                " follows " + std::to_string(last_feedback_));
    // Updated even after a mismatch, so one gap is reported once: after 7, a 10 fails, and 11 then
    // passes.
    last_feedback_ = pp.StatusReportFeedbackNumber;
}

// Checks that every active list entry names a picture of RefFrameList and that all others are
// 0xFF. A trailing partial record is ignored here; CheckSliceControl reports it.
void AccelRecorder::CheckLongSliceRefs(const uint8_t* params, const uint8_t* control,
                                       uint32_t control_size) {
    DXVA_PicParams_H264 pp;
    std::memcpy(&pp, params, sizeof(pp));
    const bool by_index = bitstream_raw_ != 0 && private_guid_ != 0;
    const bool field = GetBits(pp.wBitFields, PicParamsBits::field_pic_flag);
    for (uint32_t i = 0; i < control_size / sizeof(DXVA_Slice_H264_Long); ++i) {
        DXVA_Slice_H264_Long s;
        std::memcpy(&s, control + size_t(i) * sizeof(s), sizeof(s));
        const unsigned kind = s.slice_type % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
        const unsigned lists = kind == 1 ? 2 : kind == 0 || kind == 3 ? 1
                                                                      : 0;
        for (unsigned x = 0; x < 2; ++x) {
            // For a P slice with num_ref_idx_l0_active_minus1 of 2, entries 0 to 2 of list 0 must
            // be filled and 3 to 31 empty; list 1 has 0 active, so all 32 must be empty.
            const unsigned active =
                x < lists ? 1u + (x ? s.num_ref_idx_l1_active_minus1 : s.num_ref_idx_l0_active_minus1) : 0;
            const std::string list = "slice " + std::to_string(i) + " RefPicList[" + std::to_string(x) + "]";
            // An empty list is sent with one active entry and none filled.
            const bool empty = active == 1 && s.RefPicList[x][0].bPicEntry == 0xFF;
            for (unsigned j = 0; j < 32; ++j) {
                const DXVA_PicEntry_H264 e = s.RefPicList[x][j];
                const std::string name = list + "[" + std::to_string(j) + "]";
                if (j >= active || empty) {
                    Content(e.bPicEntry == 0xFF, name + " is filled beyond the list's active count");
                    continue;
                }
                bool named = false;
                for (int k = 0; k < 16; ++k) {
                    const DXVA_PicEntry_H264 r = pp.RefFrameList[k];
                    if (r.bPicEntry == 0xFF) continue;
                    // An entry of 5 means surface 5 by index, but RefFrameList[5] by position,
                    // where a used entry must stand.
                    named |= by_index ? r.Index7Bits() == e.Index7Bits() : unsigned(k) == e.Index7Bits();
                }
                Content(e.bPicEntry != 0xFF && named,
                        name + " names no picture of RefFrameList" +
                            (by_index ? " (by surface index)" : " (by position)"));
                // The associated flag selects the bottom field, which has a meaning only in field
                // pictures.
                Content(field || !e.AssociatedFlag(), name + " names a bottom field in a frame");
            }
        }
    }
}
