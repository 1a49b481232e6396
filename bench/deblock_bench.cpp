// In-loop deblocking of whole 1920x1088 pictures through the filter objects: strengths
// and edge routines together, per macroblock, for intra, P and B frames and MBAFF
// frames of a typical mix of macroblock kinds, with the edge routines the decoder
// installs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "deblock/edge_filter_table.h"
#include "deblock/loop_filter.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/picture_memory.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

// 120 * 16 = 1920 and 68 * 16 = 1088 luma samples, 8160 macroblocks.
constexpr uint32_t kWidthMbs = 120, kHeightMbs = 68;

// The values are passed as benchmark arguments and cast back, so their order sets the numbers 0 to
// 3 seen in the results.
enum class Content { kIntra,
                     kP,
                     kB,
                     kMbaffB };

// A synthetic picture with the decoder state the loop filter reads. The constructor builds it and
// saves its samples, Deblock filters it in place, and Restore puts the samples back for the next
// pass. The context and the entry hold addresses of members, so the object has to stay where it
// was built.
class BenchPicture {
public:
    explicit BenchPicture(Content c) : decoder_(new H264Decoder), ctx_(new DecoderThreadContext()) {
        entry_.frame = &frame_;
        frame_.entry = &entry_;
        frame_.stride = 16 * kWidthMbs + 2 * kLumaPad;
        frame_.chroma_stride = 8 * kWidthMbs + 2 * kChromaPad;
        AllocEntryMemory(&entry_, 16 * kWidthMbs, 16 * kHeightMbs);
        const uint32_t n = kWidthMbs * kHeightMbs;
        // Sized once before their addresses go to the context; a later resize would leave those
        // pointers dangling.
        records_.assign(n, MbRecord{});
        direct_.assign(n, 0);
        ctx_->mb_records = records_.data();
        ctx_->direct_partition = direct_.data();
        ctx_->active_pps = &pps_;
        ctx_->pic_width_in_mbs = kWidthMbs;
        ctx_->pic_height_in_mbs = kHeightMbs;
        ctx_->pic_size_in_mbs = n;
        ctx_->nal_ref_idc = 1;
        ctx_->mbaff_frame_flag = c == Content::kMbaffB;
        ctx_->picture_kind = c == Content::kIntra ? kSliceI : (c == Content::kP ? kSliceP : kSliceB);
        pps_.chroma_qp_index_offset = pps_.second_chroma_qp_index_offset = -2;
        // Needs the picture memory, the records and the direct array from the steps above.
        Fill(c);
        FillEdgeFilterTable(&decoder_->edge_filters, KernelChoice::kSse2);
        const EdgeFilterTable* edges = &decoder_->edge_filters;
        // The MBAFF content needs its own filter class; the other three share one.
        filter_.reset(c == Content::kMbaffB ? static_cast<loop_filter*>(new loop_filter_Mbaff(decoder_.get(), edges))
                                            : new loop_filter_nonMbaff(decoder_.get(), edges));
        // Comes after Fill so that the unfiltered samples are saved, and in plane order, because
        // saved_ is indexed by plane.
        for (int plane = 0; plane < 3; ++plane) saved_.push_back(PlaneCopy(plane, false));
    }
    ~BenchPicture() { FreeEntryMemory(&entry_); }

    void Deblock() { filter_->FilterPicture(ctx_.get(), &frame_); }
    void Restore() {
        for (int plane = 0; plane < 3; ++plane) PlaneCopy(plane, true);
    }
    uint32_t mb_count() const { return kWidthMbs * kHeightMbs; }

private:
    uint8_t** Rows(int plane) const { return plane == 0 ? frame_.plane_y : plane == 1 ? frame_.plane_cb
                                                                                      : frame_.plane_cr; }

    // Copies a plane out (restore false) or back from the saved copy.
    std::vector<uint8_t> PlaneCopy(int plane, bool restore) {
        // Sizes without the padding, which is neither saved nor restored; chroma planes are
        // 960x544. Rows are packed in the copy, so the stride plays no part there.
        const uint32_t w = plane ? 8 * kWidthMbs : 16 * kWidthMbs, h = plane ? 8 * kHeightMbs : 16 * kHeightMbs;
        std::vector<uint8_t> v(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = Rows(plane)[y];
            if (restore) std::memcpy(row, saved_[plane].data() + size_t(y) * w, w);
            else std::memcpy(v.data() + size_t(y) * w, row, w);
        }
        return v;
    }

    void Fill(Content c) {
        // A fixed seed gives the same picture on each run; adding or moving a draw changes
        // everything drawn after it.
        std::mt19937 rng(7);
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        static const int16_t kVectors[][2] = {{0, 0}, {1, 0}, {4, 2}, {-3, 1}, {0, 0}, {8, -4}};
        for (uint32_t a = 0; a < mb_count(); ++a) {
            MbRecord& m = records_[a];
            m.qp = 26 + pick(8);
            const int r = pick(10);
            // Intra content splits evenly between the two intra kinds by the parity of r. In other
            // content, r = 0 gives 10% intra 4x4, 1 to 4 give 40% skip or direct, 5 to 7 give 30%
            // 16x16, and 8 and 9 give 10% each of 16x8 and 8x8.
            if (c == Content::kIntra || r == 0) m.mb_kind = r & 1 ? kMbIntra16x16 : kMbIntra4x4;
            else if (r < 5) m.mb_kind = kMbSkipDirect;
            else if (r < 8) m.mb_kind = kMb16x16;
            else m.mb_kind = r == 8 ? kMb16x8 : kMb8x8;
            // Combining two draws with AND leaves each bit set with a chance of 1 in 4, so about 4
            // of the 16 blocks are coded.
            m.coded_4x4_mask = m.mb_kind == kMbSkipDirect ? 0 : rng() & rng() & 0xFFFF;
            // The two macroblocks of an MBAFF pair share one field flag, so an odd address copies
            // the even one before it.
            if (c == Content::kMbaffB) m.mb_field_decoding_flag = (a & 1) ? records_[a - 1].mb_field_decoding_flag : pick(2);
            if (c == Content::kB && m.mb_kind == kMbSkipDirect) direct_[a] = 1 + pick(2);
        }
        // Motion: one vector per 8x8 block, references alternating between two pictures.
        for (uint32_t y = 0; y < 4 * kHeightMbs; ++y)
            for (uint32_t x = 0; x < 4 * kWidthMbs; ++x)
                for (int l = 0; l < 2; ++l) {
                    const bool used = l == 0 || c != Content::kP;
                    const int16_t* v = kVectors[(x / 2 + 3 * (y / 2) + l) % 6];
                    // The x component is in the low half and y in the high half. Going through
                    // uint16_t stops a negative x from spilling into y: {-3, 1} becomes
                    // 0x0001FFFD.
                    frame_.mv_rows[l][y][x] = int32_t(uint32_t(uint16_t(v[0])) | (uint32_t(uint16_t(v[1])) << 16));
                    // x counts 4x4 blocks, so the reference changes every 8 blocks, or two
                    // macroblocks. P content marks list 1 as unused with -1.
                    frame_.ref_idx_rows[l][y / 2][x / 2] = used ? int8_t((x / 8) & 1) : int8_t(-1);
                    frame_.ref_pic_id_rows[l][y / 2][x / 2] = 100 + 2 * ((x / 8) & 1);
                }
        // Each macroblock has a base level plus noise of 0 to 4, all within 100 to 127. Horizontal
        // neighbours differ in base by 7, or by 17 where the modulo wraps, as from 21 to 4.
        for (int plane = 0; plane < 3; ++plane) {
            const uint32_t n = plane ? 8 : 16;
            for (uint32_t y = 0; y < n * kHeightMbs; ++y)
                for (uint32_t x = 0; x < n * kWidthMbs; ++x)
                    Rows(plane)[y][x] = uint8_t(100 + (x / n * 7 + y / n * 3) % 24 + pick(5));
        }
    }

    DpbEntry entry_{};
    PictureRecord frame_{};
    // Declared before filter_, which holds a pointer to the decoder and its edge table, so it is
    // destroyed after the filter.
    std::unique_ptr<H264Decoder> decoder_;
    std::unique_ptr<DecoderThreadContext> ctx_;
    std::unique_ptr<loop_filter> filter_;
    std::vector<MbRecord> records_;
    std::vector<int32_t> direct_;
    PpsRecord pps_{};
    std::vector<std::vector<uint8_t>> saved_;
};

// Filtering works in place, so each pass needs the original samples again; a second pass over
// filtered ones would measure different work. The copying is kept out of the time, and the rate
// reported is macroblocks per second.
void BM_DeblockPicture(benchmark::State& state) {
    BenchPicture pic(Content(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        pic.Restore();
        state.ResumeTiming();
        pic.Deblock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pic.mb_count());
}
BENCHMARK(BM_DeblockPicture)
    ->Arg(int(Content::kIntra))
    ->Arg(int(Content::kP))
    ->Arg(int(Content::kB))
    ->Arg(int(Content::kMbaffB))
    ->ArgName("intra_P_B_mbaffB")
    ->Unit(benchmark::kMillisecond);

}  // namespace
