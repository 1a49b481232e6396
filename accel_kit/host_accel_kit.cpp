/*
 * Implements the host's decoder callbacks as a checking and logging fake. The table holds plain
 * function pointers, so each routine looks up its kit by context in a global registry that Bind
 * fills, then forwards to Create, Render or Destroy under the kit's own mutex. Create issues
 * target numbers kept in live_, against which Render and Destroy are checked. Render counts the
 * slices in the bitstream, compares the slice headers with the description, and passes the picture
 * to the emulator when there is one.
 */
#include "accel_kit/host_accel_kit.h"

#include <map>

#include "accel_kit/slice_start_check.h"
#include "platform/dxva_h264.h"

namespace {

// Guards the map alone. Find drops it before the kit's mutex is taken, so the two are not held
// together here. Find returns a bare pointer, so a kit must outlive the callbacks in progress.
std::mutex g_registry_mutex;
std::map<void*, HostAccelKit*> g_registry;

constexpr uint32_t kH264HighProfile = 8;

}  // namespace

HostAccelKit::HostAccelKit(AccelKitConfig config) : AccelRecorder(config) {
    for (uint32_t i = 0; i < surface_count_; ++i) handles_.push_back(SurfaceHandle(i));
    table_.device = 0xD0;
    table_.surface_count = surface_count_;
    table_.width = config.width;
    table_.height = config.height;
    // The table keeps a raw pointer into handles_, so the vector must be complete by now; growing
    // it later could move the storage and leave the pointer dangling.
    table_.surface_handles = handles_.data();
    // The lambdas capture nothing, which lets them convert to plain function pointers. A context
    // that was not bound yields E_FAIL, and with no kit found nothing is logged.
    table_.create = [](void* c, uintptr_t device, uint32_t profile, uintptr_t w, uintptr_t h,
                       uint32_t refs, uintptr_t* target) -> int32_t {
        HostAccelKit* kit = Find(c);
        return kit ? kit->Create(device, profile, w, h, refs, target) : E_FAIL;
    };
    table_.destroy = [](void* c, uintptr_t target) -> int32_t {
        HostAccelKit* kit = Find(c);
        return kit ? kit->Destroy(target) : E_FAIL;
    };
    table_.render = [](void* c, uintptr_t target, uint32_t surface, const VdpPictureInfoH264* p,
                       uint32_t n, const VdpBitstreamBuffer* b) -> int32_t {
        HostAccelKit* kit = Find(c);
        return kit ? kit->Render(target, surface, p, n, b) : E_FAIL;
    };
    // Present and never called.
    table_.word7 = table_.word8 = table_.word10 = 0x7E;
}

HostAccelKit::~HostAccelKit() {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    // One kit may be bound to several contexts, so the whole map is walked; erase returns the next
    // iterator, which keeps the loop valid.
    for (auto it = g_registry.begin(); it != g_registry.end();)
        it = it->second == this ? g_registry.erase(it) : std::next(it);
}

void HostAccelKit::Bind(void* context) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    // Binding a context again replaces its former kit.
    g_registry[context] = this;
}

HostAccelKit* HostAccelKit::Find(void* context) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_registry.find(context);
    return it == g_registry.end() ? nullptr : it->second;
}

// Takes no lock, since Render and the emulator's callbacks use it while the mutex is already held.
// Handle 0x1003 gives index 3.
int32_t HostAccelKit::SurfaceOfHandle(uint32_t handle) const {
    for (size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i] == handle) return int32_t(i);
    return -1;
}

void HostAccelKit::SetCodedSize(uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Create compares its arguments with these values and Render decodes with them, so the size
    // has to be set before the host creates its next decoder.
    table_.width = width;
    table_.height = height;
}

size_t HostAccelKit::LiveTargets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

HRESULT HostAccelKit::Create(uintptr_t device, uint32_t profile, uintptr_t width, uintptr_t height,
                             uint32_t max_references, uintptr_t* target) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<uint64_t> args = {device, profile, width, height, max_references};
    if (const AccelFault* f = TakeFault("Create", -1)) return Record("Create", args, f->result);
    // Wrong values are reported, yet the target is still created, so the host can go on. A null
    // target pointer is the one argument that makes the call fail.
    Protocol(device == table_.device && width == table_.width && height == table_.height,
             "Create not given the table's device, width and height");
    Protocol(profile == kH264HighProfile, "Create with a profile other than H.264 High (8)");
    if (!Protocol(target != nullptr, "Create without a place for the target"))
        return Record("Create", args, E_POINTER);
    *target = next_target_++;
    // Target numbers count up from 0x5000 and are not handed out again after Destroy, so use of a
    // destroyed target is recognised even when newer ones exist.
    live_.insert(*target);
    return Record("Create", args, S_OK);
}

HRESULT HostAccelKit::Destroy(uintptr_t target) {
    std::lock_guard<std::mutex> lock(mutex_);
    // erase returns 0 for an unknown number, so a second Destroy of the same target is reported
    // and fails.
    const bool live = live_.erase(target) != 0;
    Protocol(live, "Destroy of a target that was not created or is gone");
    return Record("Destroy", {target}, live ? S_OK : E_INVALIDARG);
}

HRESULT HostAccelKit::Render(uintptr_t target, uint32_t surface, const VdpPictureInfoH264* picture,
                             uint32_t count, const VdpBitstreamBuffer* bitstreams) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The picture number advances before the fault is taken, so a render that fails by injection
    // uses up its number too.
    picture_ = renders_++;
    const std::vector<uint64_t> args = {target, surface, count,
                                        bitstreams ? bitstreams->bitstream_bytes : 0};
    if (const AccelFault* f = TakeFault("Render", -1)) return Record("Render", args, f->result);
    Protocol(live_.count(target) != 0, "Render to a target that was not created or is gone");
    Protocol(SurfaceOfHandle(surface) >= 0, "Render to a surface handle that is not the host's");
    if (!Protocol(picture && bitstreams && count == 1, "Render without one picture and one bitstream"))
        return Record("Render", args, E_INVALIDARG);
    const VdpBitstreamBuffer& b = *bitstreams;
    if (!Protocol(b.struct_version == 0 && b.bitstream && b.bitstream_bytes > 0,
                  "Render with an empty or unversioned bitstream"))
        return Record("Render", args, E_INVALIDARG);
    // The description's slice count against the slices of the bitstream.
    const auto* u = static_cast<const uint8_t*>(b.bitstream);
    uint32_t slices = 0;
    // The bound k + 3 keeps the NAL header byte inside the data. For 00 00 01 65 the type is 0x65
    // & 0x1F = 5, which counts as a slice, as do types 1 and 20. Adding 2, with the loop's own
    // step, resumes the scan at the header byte.
    for (uint32_t k = 0; k + 3 < b.bitstream_bytes; ++k) {
        if (u[k] == 0 && u[k + 1] == 0 && u[k + 2] == 1) {
            const unsigned t = u[k + 3] & 0x1F;
            slices += t == 1 || t == 5 || t == 20;
            k += 2;
        }
    }
    Protocol(slices == picture->slice_count && slices > 0,
             "picture description counts " + std::to_string(picture->slice_count) +
                 " slices, the bitstream holds " + std::to_string(slices));
    CheckSlices(*picture, u, b.bitstream_bytes);
    CheckNotHeld(SurfaceOfHandle(surface));
    // The emulator calls back on this thread with the mutex held, so the callbacks use the member
    // functions directly rather than the public ones that lock.
    if (emulator_)
        emulator_->DecodeHostPicture(
            SurfaceOfHandle(surface), *picture, u, b.bitstream_bytes, uint32_t(table_.width), uint32_t(table_.height),
            [this](uint32_t handle) { return SurfaceOfHandle(handle); },
            [this](bool ok, const std::string& what) { return Content(ok, what); },
            [this](const std::string& what) { Unknown(what); });
    for (int j = 0; j < 16; ++j) {
        const VdpReferenceFrameH264& r = picture->referenceFrames[j];
        // 0xFFFFFFFF marks an empty reference entry.
        Protocol(r.surface == 0xFFFFFFFF || SurfaceOfHandle(r.surface) >= 0,
                 "reference entry " + std::to_string(j) + " names a surface that is not the host's");
        if (r.surface != surface) continue;
        // Only a second field may refer to its own frame: to the first field.
        const bool other_parity = picture->field_pic_flag &&
                                  (picture->bottom_field_flag ? r.top_is_reference && !r.bottom_is_reference
                                                              : r.bottom_is_reference && !r.top_is_reference);
        // For a second field that is a bottom field, an entry naming the target passes when its
        // top field alone is marked as reference. In a frame picture other_parity is false, so
        // naming the target is reported there.
        Content(other_parity, "the target surface " + std::to_string(SurfaceOfHandle(surface)) +
                                  " is a reference (reference entry " + std::to_string(j) + ")");
    }
    return Record("Render", args, S_OK);
}

void HostAccelKit::CheckSlices(const VdpPictureInfoH264& p, const uint8_t* u, uint32_t bytes) {
    // The description's sequence and picture values in the picture-parameter form the
    // slice-start check reads.
    DXVA_PicParams_H264 pp{};
    SetBits(pp.wBitFields, PicParamsBits::frame_mbs_only_flag, p.frame_mbs_only_flag);
    SetBits(pp.wBitFields, PicParamsBits::field_pic_flag, p.field_pic_flag);
    // The source value is reduced to 0 or 1 to fit the single-bit field.
    SetBits(pp.wBitFields, PicParamsBits::RefPicFlag, p.is_reference != 0);
    // Just the parity matters to this use of the entry; index 0 does not name the target surface.
    pp.CurrPic = DXVA_PicEntry_H264::Make(0, p.bottom_field_flag);
    pp.frame_num = p.frame_num;
    pp.log2_max_frame_num_minus4 = p.log2_max_frame_num_minus4;
    pp.pic_order_cnt_type = p.pic_order_cnt_type;
    pp.log2_max_pic_order_cnt_lsb_minus4 = p.log2_max_pic_order_cnt_lsb_minus4;
    pp.delta_pic_order_always_zero_flag = p.delta_pic_order_always_zero_flag;
    pp.pic_order_present_flag = p.pic_order_present_flag;
    const std::vector<DXVA_Slice_H264_Short> units = SplitSliceUnits(u, bytes);
    // units is handed over as raw bytes with its element count, so the vector must stay alive
    // until the call returns.
    CheckSliceStarts(
        pp, reinterpret_cast<const uint8_t*>(units.data()), uint32_t(units.size()), false, u,
        [this](bool ok, const std::string& what) { return Content(ok, what); }, false);
}
