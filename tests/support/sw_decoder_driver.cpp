/*
 * Cuts the stream into NAL units and access units, sends each unit to the decoder in its own
 * record, and collects the result codes of the pictures that come out. DriveStream owns the
 * decoder from Init to delete and runs the start and end callbacks around the feeding. Request
 * also leaves frames_waiting in waiting_, which End reads to decide whether to go on draining.
 */
#include "support/sw_decoder_driver.h"

#include <new>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "dpb/ref_pic_manager.h"
#include "platform/processor_count.h"
#include "tools/access_unit_splitter.h"

namespace {

class Driver {
public:
    Driver(H264Decoder* d, const DriveOptions& o) : d_(d), o_(o) {}

    void Unit(const uint8_t* p, size_t n, int64_t time) {
        std::vector<uint8_t> copy(p, p + n);  // the decoder rewrites a unit in place
        SwDecodeRecord r{};
        r.data = copy.data();
        r.size = uint32_t(copy.size());
        r.start_time = time;
        r.request = kSwRequestUnits;
        d_->DecodeInput(&r);
    }

    bool Request(uint32_t request) {
        SwDecodeRecord r{};
        r.request = request;
        r.start_time = -1;
        d_->DecodeInput(&r);
        // Stored before the early return, because End needs the count exactly when no picture came
        // out.
        waiting_ = r.frames_waiting;
        if (r.result == 0) return false;
        results_.push_back(r.result);
        if (o_.on_output) {
            o_.on_output(d_, DrivenPicture{r.result, OutputEntry(r.dpb_index), r.start_time});
        }
        d_->ReleaseFrame(r.dpb_index);
        return true;
    }

    void End() {
        SwDecodeRecord r{};
        r.request = kSwRequestEndOfStream;
        r.start_time = -1;
        d_->DecodeInput(&r);
        // Draining stops at the first empty reply with no frames waiting, or after four empty
        // replies in a row while some still wait; a picture in between restarts the count.
        for (int empty = 0; empty < 4;) {
            if (Request(kSwRequestDrainOutput))
                empty = 0;
            else if (waiting_ > 0)
                ++empty;
            else
                break;
        }
    }

    std::vector<uint32_t> results_;

private:
    // The entry handed out: of the current picture buffer, or of one retired at a
    // change of the picture size whose pictures are still going out.
    DpbEntry* OutputEntry(uint32_t index) const {
        const ref_pic_manager* current = d_->dpb_manager;
        for (int k = -1; k < int(kMaxRetiredManagers); ++k) {
            const ref_pic_manager* m = k < 0 ? current : d_->retired_managers[k];
            if (!m) continue;
            // Signed 64-bit, so an index below the base goes negative instead of wrapping: with
            // base 20 and 16 entries, index 23 gives entry 3, while index 5 gives -15 and the
            // search moves on.
            const int64_t i = int64_t(index) - m->output_index_base;
            if (i >= 0 && i < int64_t(m->entry_count)) return m->entries[0][i];
        }
        return nullptr;
    }

    H264Decoder* d_;
    DriveOptions o_;
    int32_t waiting_ = 0;
};

}  // namespace

std::vector<uint32_t> DriveStream(const std::vector<uint8_t>& stream, const DriveOptions& options) {
    H264Decoder* d = new (std::nothrow) H264Decoder;
    if (!d) return {};
    if (options.workers) SetProcessorCountOverride(options.workers);
    const int32_t init = d->Init(options.width, options.height);
    // Cleared before init is checked, so a failed start leaves no override behind.
    if (options.workers) ClearProcessorCountOverride();
    if (init != 0) {
        d->Uninit();
        delete d;
        return {};
    }
    if (options.on_start) options.on_start(d);
    Driver driver(d, options);
    const std::vector<ByteRange> units = FindNalUnits(stream.data(), stream.size());
    const std::vector<ByteRange> samples = SplitAccessUnits(stream.data(), stream.size());
    size_t next = 0;
    int64_t time = 0;
    for (const ByteRange& s : samples) {
        const size_t end = s.offset + s.size;
        for (; next < units.size() && units[next].offset < end; ++next)
            driver.Unit(stream.data() + units[next].offset, units[next].size, time);
        time += kDriveFrameTime;
        while (driver.Request(kSwRequestOutput)) {
        }
    }
    driver.End();
    if (options.on_end) options.on_end(d);
    d->Uninit();
    delete d;
    return driver.results_;
}
