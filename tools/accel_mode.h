// The host program's accelerated modes (--accel MODE): the library is configured to
// decode through a DXVA2, DXVA1 or host-callback accelerator instead of on its own
// workers. The pictures of an accelerated mode are the accelerator's surfaces, read back
// from the emulating accelerator; this build does not have that accelerator, so the
// library is configured without one, refuses the mode, and the program says so and
// fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/qbh264vid.h"
#include "tools/host_options.h"

// --accel, --accel-adapter, --private-guid.
OptionTable AccelOptionTable();

class AccelMode {
public:
    explicit AccelMode(const Options& o);

    bool active() const { return !o_.accel.empty(); }
    // The mode's flags (and, for host callbacks, the table) into config.
    void Configure(DecoderConfig* config);
    // Settings of the mode, once InitDecoder took it.
    void Apply(IVideoDecoder* dec) const;
    // The line that says the library refused the mode, and why.
    std::string Refusal(const std::string& why) const;

private:
    const Options& o_;
    HostAccelCallbacks table_{};
    std::vector<uint32_t> surface_handles_;
};
