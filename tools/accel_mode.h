// The host program's accelerated modes (--accel MODE): the library decodes through an
// emulating test accelerator (accel_kit/) instead of on its own workers. The accelerator
// makes each picture it is sent in its target surface from the buffers alone, and checks
// what it was sent; the host reads the shown surfaces' pictures from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/qbh264vid.h"
#include "tools/host_options.h"
#include "tools/surface_pictures.h"

class AccelRecorder;
class Dxva1Kit;
class Dxva2Kit;
class HostAccelKit;
struct AccelModeRow;

class AccelMode : public SurfacePictures {
public:
    explicit AccelMode(const Options& o);
    ~AccelMode() override;

    // Before the library is loaded: the display adapter its adapter probe finds.
    static void ChooseAdapter(const Options& o);

    bool active() const { return row_ != nullptr; }
    // The mode, its accelerator and, for host callbacks, the table into config (whose
    // callback context the accelerator's routines get).
    void Configure(DecoderConfig* config);
    // Settings of the mode, once InitDecoder took it.
    void Apply(IVideoDecoder* dec) const;
    // The line that says the library refused the mode, and why.
    std::string Refusal(const std::string& why) const;
    // "accel_checks=N failed=K protocol=P content=C unknown=U".
    std::string Summary() const;
    // One line per failed check.
    std::string Failures() const;
    bool failed() const;

    bool Read(uint32_t surface, SurfacePicture* picture) override;
    void Hold(uint32_t surface, bool held) override;
    // Host callbacks: the coded size of a new sequence becomes the size the next host
    // decoder is created with.
    void OnEvent(uint32_t event, const void* data) override;

private:
    const Options& o_;
    const AccelModeRow* row_;
    std::unique_ptr<Dxva2Kit> dxva2_;
    std::unique_ptr<Dxva1Kit> dxva1_;
    std::unique_ptr<HostAccelKit> host_;
    AccelRecorder* kit_ = nullptr;
    std::unique_ptr<DXVA2_ConfigPictureDecode> config2_;
    std::unique_ptr<DXVA_ConfigPictureDecode> config1_;
    uint32_t coded_[2] = {};  // the last coded-size event's
    bool coded_seen_ = false;
};
