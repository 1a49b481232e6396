#include "tools/accel_mode.h"

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/dxva2_kit.h"
#include "accel_kit/host_accel_kit.h"
#include "platform/display_adapters.h"
#include "tools/accel_options.h"

namespace {

constexpr uint32_t kSurfaces = 20;
// Failed checks listed one a line; the rest are only counted.
constexpr size_t kFailuresShown = 20;

// Device ids of the two adapter kinds: the vendor is what the library looks at.
constexpr const char* kAmdAdapter = "PCI\\VEN_1002&DEV_67DF";
constexpr const char* kOtherAdapter = "PCI\\VEN_10DE&DEV_1B80";

uint32_t RoundUp16(uint32_t v) { return (v + 15) & ~15u; }

// The one adapter the library finds: primary, of the kind --accel-adapter names.
class AdapterList : public IDisplayAdapterList {
public:
    uint32_t Count() override { return 1; }
    uint32_t Primary(uint32_t) override { return 1; }
    const char* DeviceId(uint32_t) override { return device_id; }
    const char* device_id = kOtherAdapter;
};
AdapterList g_adapters;

int32_t MakeAdapterList(const QbGuid* iid, void** object) {
    if (!object) return kComPointer;
    *object = nullptr;
    if (!iid || !(*iid == kDisplayAdapterListInterfaceId)) return kComNoInterface;
    *object = static_cast<IDisplayAdapterList*>(&g_adapters);
    return kComOk;
}

}  // namespace

AccelMode::AccelMode(const Options& o) : o_(o), row_(o.accel.empty() ? nullptr : FindAccelMode(o.accel.c_str())) {}

AccelMode::~AccelMode() = default;

void AccelMode::ChooseAdapter(const Options& o) {
    if (o.accel.empty()) return;
    g_adapters.device_id = o.accel_adapter == "amd" ? kAmdAdapter : kOtherAdapter;
    QbRegisterInprocServer(&kDisplayAdapterListClassId, MakeAdapterList);
}

void AccelMode::Configure(DecoderConfig* config) {
    if (!row_) return;
    AccelKitConfig kit;
    kit.surface_count = kSurfaces;
    kit.bitstream_raw = row_->bitstream_raw;
    kit.private_guid = uint32_t(o_.private_guid);
    // Host callbacks know no adapter kind.
    kit.amd_adapter = o_.accel_adapter == "amd" && row_->mode_flags != kModeHostAccel;
    kit.emulate = true;
    config->mode_flags = row_->mode_flags;
    config->surface_count = kSurfaces;
    if (row_->mode_flags == kModeDxva2) {
        kit.pools = Dxva2Kit::DefaultConfig().pools;
        RoomForEverySlice(&kit, DXVA2_SliceControlBufferType);
        dxva2_ = std::make_unique<Dxva2Kit>(kit);
        config2_ = std::make_unique<DXVA2_ConfigPictureDecode>(dxva2_->Config());
        config->dxva2_decoder = dxva2_.get();
        config->dxva2_config = config2_.get();
        for (uint32_t i = 0; i < kSurfaces; ++i) config->render_targets[i] = dxva2_->RenderTarget(i);
        kit_ = dxva2_.get();
    } else if (row_->mode_flags == kModeDxva1) {
        kit.pools = Dxva1Kit::DefaultConfig().pools;
        RoomForEverySlice(&kit, DXVA_SLICE_CONTROL_BUFFER);
        dxva1_ = std::make_unique<Dxva1Kit>(kit);
        config1_ = std::make_unique<DXVA_ConfigPictureDecode>(dxva1_->Config());
        config->dxva1_accelerator = dxva1_.get();
        config->dxva1_config = config1_.get();
        kit_ = dxva1_.get();
    } else {
        // The size the host decoder is created with comes with the stream's first
        // sequence (OnEvent).
        host_ = std::make_unique<HostAccelKit>(kit);
        host_->Bind(config->callback_context);
        config->host_accel = host_->Table();
        kit_ = host_.get();
    }
}

void AccelMode::Apply(IVideoDecoder* dec) const {
    if (!active()) return;
    uint32_t guid = uint32_t(o_.private_guid);
    dec->SetParameter(kParamIntelPrivateGuid, &guid, nullptr);
}

std::string AccelMode::Refusal(const std::string& why) const {
    return "the library refused accelerated mode '" + o_.accel + "': " + why;
}

std::string AccelMode::Summary() const { return kit_ ? kit_->Checks().Summary() : ""; }

std::string AccelMode::Failures() const {
    if (!kit_) return "";
    const AccelChecks checks = kit_->Checks();
    std::string out;
    size_t shown = 0;
    for (const CheckFailure& f : checks.failures()) {
        if (++shown > kFailuresShown) break;
        out += "qbh264dec: accelerator check failed: picture " + std::to_string(f.picture) +
               (f.kind == CheckKind::kProtocol ? ": protocol: " : ": content: ") + f.what + "\n";
    }
    if (checks.failures().size() > kFailuresShown)
        out += "qbh264dec: and " + std::to_string(checks.failures().size() - kFailuresShown) + " more\n";
    return out;
}

bool AccelMode::failed() const { return kit_ && kit_->Checks().failed() > 0; }

bool AccelMode::Read(uint32_t surface, SurfacePicture* picture) {
    if (!kit_ || surface >= kit_->surface_count()) return false;
    const KitPlanes& p = kit_->Planes(surface);
    if (!p.width || !p.height || p.y.empty()) return false;
    picture->planes[0] = p.y.data();
    picture->planes[1] = p.cb.data();
    picture->planes[2] = p.cr.data();
    picture->pitch = int(p.width);
    picture->width = int(p.width);
    picture->height = int(p.height);
    return true;
}

void AccelMode::Hold(uint32_t surface, bool held) {
    if (kit_ && surface < kit_->surface_count()) kit_->SetHostHolds(surface, held);
}

// The front end describes a new sequence with its coded size (event 3, only when it is
// not the display size rounded up to whole macroblocks) and then its display size (event
// 0), before the decoder of the sequence is made; a host decoder is created with the
// table's size, so the table takes it now.
void AccelMode::OnEvent(uint32_t event, const void* data) {
    if (!host_ || !data) return;
    const uint32_t* d = static_cast<const uint32_t*>(data);
    if (event == kEventCodedSize) {
        coded_[0] = d[0];
        coded_[1] = d[1];
        coded_seen_ = true;
    } else if (event == kEventDisplayDescription) {
        if (!coded_seen_) {
            coded_[0] = RoundUp16(d[0]);
            coded_[1] = RoundUp16(d[1]);
        }
        coded_seen_ = false;
        host_->SetCodedSize(coded_[0], coded_[1]);
    }
}
