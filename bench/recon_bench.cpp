// Macroblock reconstruction of inter macroblocks (prediction from a complete, padded
// reference, no residual), end of macroblock included: the per-macroblock path around
// the kernels. Argument: 0 P_L0_16x16, 1 B_Bi_16x16, 2 B_8x8 of 4x4 bi-predicted
// sub-blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "common/aligned_memory.h"
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "dpb/picture_memory.h"
#include "dpb/picture_record.h"
#include "recon/edge_padding.h"
#include "recon/inter_pred_slice.h"
#include "recon/kernel_table.h"
#include "recon/mb_reconstruct.h"
#include "syntax/mb_record.h"

namespace {

// Both sizes are multiples of 16, so the picture is exactly 80 by 45 macroblocks, 3600 in all.
constexpr int kW = 1280, kH = 720;

// A picture with its memory. e and f point at each other, so an Entry must stay where it was
// built: a copy would still link to the old object and free the same memory again.
struct Entry {
    DpbEntry e{};
    PictureRecord f{};
    Entry() {
        f.width = kW;
        f.height = kH;
        f.chroma_width = kW / 2;
        f.chroma_height = kH / 2;
        f.stride = kW + 2 * kLumaPad;
        f.chroma_stride = kW / 2 + 2 * kChromaPad;
        f.entry = &e;
        f.frame_link = &f;
        e.frame = &f;
        // Only e is passed, so the link to f has to be set before this call for the planes used
        // later to be reachable.
        if (AllocEntryMemory(&e, kW, kH) != 0) throw std::bad_alloc();
    }
    ~Entry() { FreeEntryMemory(&e); }
};

// Builds by hand the slice state that parsing would normally leave, then times ReconstructMb alone
// on one macroblock after another.
void BM_ReconstructInterMb(benchmark::State& state) {
    const int shape = int(state.range(0));
    auto dec = std::make_unique<H264Decoder>();
    FillKernelTable(&dec->kernels, KernelChoice::kSse2);
    dec->options.full_quality.store(1);
    Entry ref, cur;
    std::mt19937 rng(5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ref.f.plane_y[y][x] = uint8_t(rng());
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) ref.f.plane_cb[y][x] = ref.f.plane_cr[y][x] = uint8_t(rng());
    ref.f.decoded_mb_rows.store(kPictureComplete + kH / 16);

    // The context is constructed in aligned raw memory, so it is ended by an explicit destructor
    // call and AlignedFree, not by delete.
    uint8_t* block = AlignedAlloc(sizeof(DecoderThreadContext));
    auto* ctx = new (block) DecoderThreadContext;
    ctx->pic_width_in_mbs = kW / 16;
    ctx->frame_height_in_mbs = ctx->pic_height_in_mbs = kH / 16;
    ctx->frame_size_in_mbs = ctx->pic_size_in_mbs = (kW / 16) * (kH / 16);
    ctx->luma_width = kW;
    // Both cache pointers share one store, so what the loop writes through mb_cache[1] is also
    // seen through mb_cache[0].
    ctx->mb_cache[0] = ctx->mb_cache[1] = &ctx->mb_cache_store;
    if (AllocContextBuffers(ctx) != 0) throw std::bad_alloc();
    ctx->current_picture = &cur.f;
    ctx->current_entry = &cur.e;
    ctx->current_picture->DOC = 0;
    ctx->DOC = 2;
    ref.f.DOC = 0;
    ctx->nal_ref_idc = 1;
    ctx->slice_kind = shape == 0 ? kSliceP : kSliceB;
    // Each list has a single entry, the same reference, so 0 is the only usable reference index,
    // and the loops below store just that.
    PictureRecord* list[2] = {&ref.f, &ref.f};
    ctx->ref_lists[0] = &list[0];
    ctx->ref_lists[1] = &list[1];
    PpsRecord pps{};
    ctx->active_pps = &pps;

    const uint32_t W = kW / 16, count = W * (kH / 16);
    for (uint32_t a = 0; a < count; ++a) {
        MbRecord* mb = &ctx->mb_records[a];
        *mb = MbRecord{};
        mb->mb_kind = shape == 2 ? kMb8x8 : kMb16x16;
        for (int q = 0; q < 4; ++q) {
            mb->pred_flags[q] = shape == 0 ? kPredL0 : kPredBi;
            mb->part_kind[q] = kMbSub4x4;
        }
    }
    for (int l = 0; l < 2; ++l) {
        for (int y = 0; y < kH / 8; ++y)
            for (int x = 0; x < kW / 8; ++x) cur.f.ref_idx_rows[l][y][x] = 0;
        for (int y = 0; y < kH / 4; ++y)
            for (int x = 0; x < kW / 4; ++x) {
                // Remainders 0 to 128 become -64 to 64, drawn separately for every 4x4 block and
                // list.
                const int mvx = int(rng() % 129) - 64, mvy = int(rng() % 129) - 64;
                // x goes in the low half and y in the high half. The uint16_t casts keep the sign
                // bits of a negative x out of y: (-1, 2) packs to 0x0002FFFF.
                cur.f.mv_rows[l][y][x] = int32_t(uint32_t(uint16_t(mvx)) | (uint32_t(uint16_t(mvy)) << 16));
            }
    }
    // Comes after the slice kind, lists and options are set, since it receives them through its
    // arguments.
    PrepareInterSlice(dec->kernels, dec->options, ctx);
    uint32_t addr = 0;
    for (auto _ : state) {
        MbCache* mc = ctx->mb_cache[1];
        mc->mb_addr = addr;
        mc->mb_x = int32_t(addr % W);
        mc->mb_y = int32_t(addr / W);
        ReconstructMb(dec->kernels, dec->options, dec->active_sps, ctx);
        // Wraps from 3599 to 0, so long runs go over the picture again. Address 81 is x 1, y 1.
        addr = addr + 1 == count ? 0 : addr + 1;
    }
    state.SetItemsProcessed(state.iterations());
    FreeContextBuffers(ctx);
    ctx->~DecoderThreadContext();
    AlignedFree(block);
}

}  // namespace

BENCHMARK(BM_ReconstructInterMb)->Arg(0)->Arg(1)->Arg(2);
