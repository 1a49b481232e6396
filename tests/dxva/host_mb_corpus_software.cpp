// The software road's side of the host macroblock layer's corpus comparison: the facts
// of every macroblock after its parse.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/parse_observer.h"
#include "dpb/picture_record.h"
#include "entropy/block_cache_pos.h"
#include "host_mb_facts.h"
#include "mb/host_residual.h"
#include "support/sw_decoder_driver.h"
#include "syntax/mb_record.h"

namespace {

// The shape of a sub-macroblock kind as MbFacts::sub has it.
int8_t SubShape(uint8_t kind) { return kind == kMbSkipDirect ? 0 : int8_t(kind - kMbSub8x8 + 1); }

// The macroblock's dequantised coefficients (left in the cache for reconstruction, so
// transformed from a copy) through the host's inverse transform, or its I_PCM samples
// in the host's layout.
void RecordSoftwareResidual(MbFacts& f, const MbRecord& r, const MbCache& cache) {
    // Both buffers hold 384 values: 256 luma and 128 chroma.
    alignas(16) int16_t coeffs[24][16];
    alignas(16) int16_t out[384];
    std::memcpy(coeffs, cache.coeffs, sizeof(coeffs));
    if (r.mb_kind == kMbPcm) {
        const int16_t* samples = &coeffs[0][0];
        std::memcpy(out, samples, 256 * sizeof(int16_t));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The cache keeps the two chroma blocks side by side in rows of 16, while the host
                // layout interleaves them in pairs. For y 1, x 2, samples 274 and 282 go to out
                // 276 and 277.
                out[256 + 2 * (8 * y + x)] = samples[256 + 16 * y + x];
                out[257 + 2 * (8 * y + x)] = samples[256 + 16 * y + 8 + x];
            }
        RecordResidual(f, out, 256, true);
        return;
    }
    const bool intra = IsIntraKind(r.mb_kind);
    const uint32_t cbp = uint32_t(r.coded_block_pattern) & 0x3F;
    // The host side records 256 luma values for intra and 64 per set bit of cbp & 0xF for inter,
    // 128 for 0x05, so the returned count has to follow the same packing for the residuals to
    // match.
    const uint32_t luma = WriteHostResidual(DefaultResidualKernels(),
                                            {coeffs, r.coded_4x4_mask, cbp, intra, r.transform_size_8x8_flag != 0}, out);
    RecordResidual(f, out, luma, intra || (cbp & 0x30));
}

// After each macroblock's parse, gathers its facts from the record, the cache and the picture's
// rows, and files them in the collector by picture and address. The fields have to be filled under
// the same conditions as in the host layer's observer, since the test compares whole MbFacts.
class SoftwareMacroblocks : public ParseObserver {
public:
    PictureCollector collector;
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
        // One kind covers both cases; not_skipped separates coded direct (1) from skip (0).
        case kMbSkipDirect: f.partition = r.not_skipped ? 1 : 0; break;
        case kMb16x16: f.partition = 2; break;
        case kMb16x8: f.partition = 3; break;
        case kMb8x16: f.partition = 4; break;
        default: f.partition = 5; break;
        }
        // Skip, direct and direct sub-macroblocks keep the default lists, because theirs are
        // derived rather than coded.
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
        if (f.partition == 5)
            for (int q = 0; q < 4; ++q) f.sub[q] = SubShape(r.part_kind[q]);
        // The caches hold the macroblock's modes, motion and coefficients after its parse.
        const MbCache& cache = *ctx.mb_cache[0];
        if (f.intra || f.partition != 0) RecordSoftwareResidual(f, r, cache);
        std::fill(f.intra_modes.begin(), f.intra_modes.end(), int8_t(-1));
        for (int k = 0; k < 16 && f.intra == 1; ++k) {
            // The cache is 8 entries wide with the first block at 12, so position 21 is row 1,
            // column 1 and lands in raster entry 5.
            const int p = BlockCachePos[k];
            f.intra_modes[4 * ((p - 12) / 8) + (p - 12) % 8] = cache.intra_mode_cache[p];
        }
        if (f.intra == 2) f.intra_modes[0] = int8_t(r.intra16x16_pred_mode);
        if (f.intra == 1 || f.intra == 2) f.chroma_mode = r.intra_chroma_pred_mode;
        if (!f.intra) {
            // Field macroblocks of a frame picture use their own list sets: 1 for even addresses,
            // 2 for odd. Address 7 with list 1 reads ref_lists[5].
            const int set = r.mb_field_decoding_flag && ctx.structure == kFramePicture ? 1 + int(a & 1) : 0;
            // The macroblock's motion as its parse stored it in the picture's rows.
            const PictureRecord& pic = *ctx.current_picture;
            for (int l = 0; l < (ctx.slice_kind == kSliceB ? 2 : 1); ++l)
                for (int q = 0; q < 4; ++q) {
                    // Reference indices are stored per 8x8 block, so the 4x4 coordinates are
                    // halved: mb_x4 12 with q 3 gives column 7.
                    const int8_t i = pic.ref_idx_rows[l][(cache.mb_y4 >> 1) + q / 2][(cache.mb_x4 >> 1) + (q & 1)];
                    if (!(r.pred_flags[q] & (1 << l)) || i < 0) continue;
                    const PictureRecord* ref = ctx.ref_lists[2 * set + l][i];
                    f.ref_idx[4 * l + q] = i;
                    f.ref_poc[4 * l + q] = ref ? ref->poc : INT32_MIN;
                    f.ref_structure[4 * l + q] = uint8_t(ref ? ref->structure : 0);
                    for (int b = 0; b < 4; ++b) {
                        // Raster position of 4x4 block b inside quadrant q: q 3, b 2 gives x 2, y
                        // 3, entry 14 of the list.
                        const int x = 2 * (q & 1) + (b & 1), y = 2 * (q / 2) + b / 2;
                        f.mv[16 * l + 4 * y + x] = uint32_t(pic.mv_rows[l][cache.mb_y4 + y][cache.mb_x4 + x]);
                    }
                }
        }
        // The facts are built in a local, so the lock covers just the shared collector; the
        // assignment through At's result must stay under it.
        std::lock_guard<std::mutex> g(lock_);
        collector.At(ctx.DOC, {ctx.structure, ctx.current_picture->poc}, a) = f;
    }

private:
    std::mutex lock_;
};

}  // namespace

Pictures SoftwareRoadMacroblocks(const std::vector<uint8_t>& stream) {
    SoftwareMacroblocks observer;
    DriveOptions o;
    o.workers = 1;
    // The observer is a local of this function, so on_end detaches it from the decoder again.
    o.on_start = [&](H264Decoder* d) { d->parse_observer = &observer; };
    o.on_end = [&](H264Decoder* d) { d->parse_observer = nullptr; };
    DriveStream(stream, o);
    return observer.collector.InDecodingOrder();
}
