// The software road's side of the host macroblock layer's corpus comparison: the facts
// of every macroblock after its parse.
#include <mutex>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/parse_observer.h"
#include "dpb/picture_record.h"
#include "host_mb_facts.h"
#include "support/sw_decoder_driver.h"
#include "syntax/mb_record.h"

namespace {

class SoftwareMacroblocks : public ParseObserver {
public:
    Pictures pictures;
    void PictureQueued(const H264Decoder&, const DecoderThreadContext&) override {}
    void SliceHeaderRead(const H264Decoder&, const DecoderThreadContext&) override {}
    void MacroblockParsed(const H264Decoder&, const DecoderThreadContext& ctx, uint32_t a) override {
        const MbRecord& r = ctx.mb_records[a];
        MbFacts f;
        switch (r.mb_kind) {
        case kMbIntra4x4:
        case kMbIntra8x8: f.intra = 1; break;
        case kMbIntra16x16: f.intra = 2; break;
        case kMbPcm: f.intra = 4; break;
        case kMbSkipDirect: f.partition = r.not_skipped ? 1 : 0; break;
        case kMb16x16: f.partition = 2; break;
        case kMb16x8: f.partition = 3; break;
        case kMb8x16: f.partition = 4; break;
        default: f.partition = 5; break;
        }
        if (!f.intra && f.partition >= 2)
            for (int q = 0; q < 4; ++q)
                if (f.partition != 5 || r.part_kind[q] != kMbSkipDirect) f.lists[q] = r.pred_flags[q];
        f.field = r.mb_field_decoding_flag ? 1 : 0;
        f.transform8x8 = r.transform_size_8x8_flag ? 1 : 0;
        f.slice = ctx.slice_number;
        if (f.intra != 4 && (f.intra || f.partition != 0)) {
            f.qp = r.qp;
            f.cbp = r.coded_block_pattern & 0x3F;
        }
        std::lock_guard<std::mutex> g(lock_);
        pictures[{ctx.structure, ctx.current_picture->poc}][a] = f;
    }

private:
    std::mutex lock_;
};

}  // namespace

Pictures SoftwareRoadMacroblocks(const std::vector<uint8_t>& stream) {
    SoftwareMacroblocks observer;
    DriveOptions o;
    o.workers = 1;
    o.on_start = [&](H264Decoder* d) { d->parse_observer = &observer; };
    o.on_end = [&](H264Decoder* d) { d->parse_observer = nullptr; };
    DriveStream(stream, o);
    return observer.pictures;
}
