// Inter prediction of whole macroblocks through ReconstructMb, against a per-sample
// model of clause 8.4: every 4x4 block predicted from its own vector with the
// coordinates clipped to the reference picture (8.4.2.2), combined by default, explicit
// or implicit weighting (8.4.2.3). The references are complete pictures padded as the
// decoder pads them, so the test also covers the clamp, the margins and the field edge
// planes that stand in for the clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/h264_decoder.h"
#include "kernel_models.h"
#include "picture_fixture.h"
#include "recon/edge_padding.h"
#include "recon/inter_pred_slice.h"
#include "recon/kernel_table.h"
#include "recon/mb_predict.h"
#include "recon/mb_reconstruct.h"
#include "recon/weight_tables.h"
#include "syntax/mb_record.h"

namespace {

// As a field picture this is 3 x 2 macroblocks, so even short vectors often leave the picture.
constexpr int kW = 48, kH = 64;  // frame of 3 x 4 macroblocks
// The two lists share no entry: list l, index i is entry l * kRefs + i, and the model relies on
// the same formula to find the samples.
constexpr int kRefs = 3;         // references per list

enum class Weighting { kDefault,
                       kExplicit,
                       kImplicit };

struct InterCase {
    const char* name;
    uint32_t structure;  // current picture: frame or field
    int slice_kind;      // kSliceP or kSliceB
    Weighting weighting;
    bool reference;  // nal_ref_idc != 0 (otherwise the reduced-precision luma)
    // Matters just for a non-reference picture, where it keeps the exact luma filter for wide
    // partitions too.
    bool full_quality;
    int32_t poc = 1;           // of the current picture (frame or top field)
    bool plain_first = false;  // explicit: reference 0 of each list sent without weights
};

// One reference entry with random samples, padded like a decoded reference.
struct RefEntry {
    TestEntry e{kW, kH, true};
    std::vector<uint8_t> planes[3];  // frame samples
    // Keeps a private copy of the random samples for the model and writes the same samples into
    // the frame. The copy into the rows must come before the padding, which takes the margins and
    // edge planes from them.
    RefEntry(std::mt19937& rng, int poc) {
        for (int p = 0; p < 3; ++p) {
            const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
            planes[p].resize(size_t(w * h));
            for (auto& v : planes[p]) v = uint8_t(rng() & 255);
            uint8_t** rows = p == 0 ? e.frame()->plane_y : p == 1 ? e.frame()->plane_cb
                                                                  : e.frame()->plane_cr;
            for (int y = 0; y < h; ++y) std::copy_n(&planes[p][size_t(y * w)], w, rows[y]);
        }
        ContextPtr ctx = MakeContext(kW / 16, kH / 16);
        ctx->current_picture = e.frame();
        PadPictureBorders(ctx.get());  // frame margins and both fields' edge planes
        for (PictureRecord* r : {e.frame(), e.top(), e.bottom()}) {
            // Counts as complete, so a prediction finds all rows available and has no other worker
            // to wait for.
            r->decoded_mb_rows.store(kPictureComplete + 4);
            r->DOC = 1;
        }
        e.frame()->poc = poc;
        e.top()->poc = poc;
        // The fields of an entry differ by one in POC, so implicit weights computed from the wrong
        // parity can be told from the right ones.
        e.bottom()->poc = poc + 1;
    }
    // Sample of record r (frame or field) at its own (x, y), coordinates clipped.
    int At(const PictureRecord* r, int plane, int x, int y) const {
        const int w = plane ? kW / 2 : kW;
        const int h = int(plane ? r->chroma_height : r->height);
        // Clipping is done in the record's own coordinates, before the field row is turned into a
        // frame row. Row 40 of a 32-row bottom field becomes row 31, which is frame row 63;
        // clipping after the mapping could land in the other field.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const int fy = r->structure == kFramePicture ? y : 2 * y + int(r->structure - 1);
        return planes[plane][size_t(fy * w + x)];
    }
};

// Motion of one 4x4 block and list.
struct BlockMotion {
    // -1 marks a list the block does not use. Its vector is still filled in, so readers must test
    // ref_idx and not the vector.
    int ref_idx = -1;
    int mvx = 0, mvy = 0;
};

struct MbMotion {
    // One value per 8x8 quadrant: bit 0 for list 0, bit 1 for list 1, so 3 means both.
    int pred_flags[4] = {};
    BlockMotion m[2][16];  // raster order
    int width[16] = {};    // width of the partition that holds the block
};

int RandomMv(std::mt19937& rng, int range) {
    // Mostly near, sometimes far outside the picture (the clamp).
    if (rng() % 5 == 0) return int(rng() % 2001) - 1000;
    // Quarter luma samples: a range of 70 reaches 17.5 samples, while the far case above reaches
    // 250, well beyond a 48 x 64 picture on either side.
    return int(rng() % uint32_t(2 * range + 1)) - range;
}

// A random macroblock kind with its partitions' motion, written into the record and
// the current picture's motion rows.
MbMotion MakeMotion(std::mt19937& rng, const InterCase& c, MbRecord* mb, PictureRecord* cur, int mb_x,
                    int mb_y, int32_t* direct_partition) {
    // Works in stages: draw the kind, cut it into partitions, draw flags and references per
    // quadrant, make them equal wherever a partition spans quadrants, then draw one vector per
    // partition and list. The result goes both to the returned model data and to the decoder's own
    // structures, which must agree.
    MbMotion mm;
    const bool b = c.slice_kind == kSliceB;
    const int kinds[] = {kMbSkipDirect, kMb16x16, kMb16x8, kMb8x16, kMb8x8};
    mb->mb_kind = kinds[rng() % 5];
    int quadrant_ref[2][4];
    for (int l = 0; l < 2; ++l)
        for (int q = 0; q < 4; ++q) quadrant_ref[l][q] = int(rng() % kRefs);
    // A P slice gets 1, list 0 alone; a B slice gets 1 to 3, so each block has at least one
    // prediction.
    auto flags = [&] { return b ? 1 + int(rng() % 3) : 1; };
    // Partitions as (x4, y4, w4, h4) in the blocks of the macroblock.
    struct Part {
        int x, y, w, h;
    };
    std::vector<Part> parts;
    switch (mb->mb_kind) {
    case kMbSkipDirect:
        if (!b) {
            parts = {{0, 0, 4, 4}};
        } else {
            *direct_partition = int(rng() % 3);
            // The value written for the macroblock selects the cut: 1 is one 16x16 partition, 2 is
            // four 8x8 quadrants and 0 is sixteen 4x4 blocks. Parts and the stored value have to
            // match, as the decoder sees only the latter.
            if (*direct_partition == 1) parts = {{0, 0, 4, 4}};
            else if (*direct_partition == 2) parts = {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}};
            else
                for (int i = 0; i < 16; ++i) parts.push_back({i & 3, i >> 2, 1, 1});
        }
        break;
    case kMb16x16: parts = {{0, 0, 4, 4}}; break;
    case kMb16x8: parts = {{0, 0, 4, 2}, {0, 2, 4, 2}}; break;
    case kMb8x16: parts = {{0, 0, 2, 4}, {2, 0, 2, 4}}; break;
    default:
        for (int q = 0; q < 4; ++q) {
            // Both are in 4x4 blocks, and q & 2 is already the row: quadrant 3 starts at x = 2, y
            // = 2.
            const int x = 2 * (q & 1), y = q & 2;
            const int sub[] = {kMbSub8x8, kMbSub8x4, kMbSub4x8, kMbSub4x4};
            mb->part_kind[q] = uint8_t(sub[rng() % 4]);
            switch (mb->part_kind[q]) {
            case kMbSub8x8: parts.push_back({x, y, 2, 2}); break;
            case kMbSub8x4:
                parts.push_back({x, y, 2, 1});
                parts.push_back({x, y + 1, 2, 1});
                break;
            case kMbSub4x8:
                parts.push_back({x, y, 1, 2});
                parts.push_back({x + 1, y, 1, 2});
                break;
            default:
                for (int i = 0; i < 4; ++i) parts.push_back({x + (i & 1), y + (i >> 1), 1, 1});
            }
        }
    }
    // Prediction flags per quadrant; partitions spanning quadrants share them.
    int qf[4];
    for (int q = 0; q < 4; ++q) qf[q] = flags();
    // A single part identifies the direct and skip forms that cover the whole macroblock; with
    // four or sixteen parts the quadrants may keep different flags.
    if (mb->mb_kind == kMb16x16 || (mb->mb_kind == kMbSkipDirect && parts.size() == 1)) qf[1] = qf[2] = qf[3] = qf[0];
    if (mb->mb_kind == kMb16x8) qf[1] = qf[0], qf[3] = qf[2];
    if (mb->mb_kind == kMb8x16) qf[2] = qf[0], qf[3] = qf[1];
    // This copies left to right and the next step copies top to bottom. A 16x16 partition passes
    // through both, so all four quadrants end with the reference of quadrant 0; 16x8 takes just
    // the first and 8x16 just the second.
    if (mb->mb_kind == kMb16x16 || mb->mb_kind == kMb16x8 || parts.size() == 1) {
        for (int l = 0; l < 2; ++l) quadrant_ref[l][1] = quadrant_ref[l][0], quadrant_ref[l][3] = quadrant_ref[l][2];
    }
    if (mb->mb_kind == kMb16x16 || mb->mb_kind == kMb8x16 || parts.size() == 1) {
        for (int l = 0; l < 2; ++l) quadrant_ref[l][2] = quadrant_ref[l][0], quadrant_ref[l][3] = quadrant_ref[l][1];
    }
    for (int q = 0; q < 4; ++q) {
        mm.pred_flags[q] = qf[q];
        mb->pred_flags[q] = uint8_t(qf[q]);
    }
    for (const Part& p : parts)
        for (int l = 0; l < 2; ++l) {
            // Vectors are drawn for both lists even when one is unused, so the motion rows also
            // hold vectors that the prediction has to ignore.
            const int mvx = RandomMv(rng, 70), mvy = RandomMv(rng, 70);
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x) {
                    // Quadrant of a 4x4 block: x = 3, y = 1 gives 1 + 2 * 0 = 1.
                    const int q = (x >> 1) + 2 * (y >> 1);
                    BlockMotion& bm = mm.m[l][4 * y + x];
                    bm.ref_idx = (qf[q] >> l) & 1 ? quadrant_ref[l][q] : -1;
                    bm.mvx = mvx;
                    bm.mvy = mvy;
                    mm.width[4 * y + x] = 4 * p.w;
                }
        }
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 16; ++i) {
            const int x4 = 4 * mb_x + (i & 3), y4 = 4 * mb_y + (i >> 2);
            const BlockMotion& bm = mm.m[l][i];
            // The horizontal part sits in the low 16 bits and the vertical part in the high 16.
            // Going through uint16_t keeps the sign of a negative mvx out of mvy: (-1, 2) packs to
            // 0x0002FFFF.
            cur->mv_rows[l][y4][x4] = int32_t(uint32_t(uint16_t(bm.mvx)) | (uint32_t(uint16_t(bm.mvy)) << 16));
            // References are stored per quadrant, so four blocks write the same element. They
            // agree because flags and references were drawn per quadrant.
            cur->ref_idx_rows[l][y4 >> 1][x4 >> 1] = int8_t(bm.ref_idx);
        }
    return mm;
}

class InterPrediction : public testing::TestWithParam<InterCase> {};

// Both kernel tables: the portable kernels and the SSE2 ones the decoder installs.
void RunInterCase(const InterCase& c, KernelChoice kernels) {
    // The fixed seed gives both kernel tables the same references, weights and motion, so a
    // failure with just one of them points to its kernels.
    std::mt19937 rng(1234);
    std::vector<std::unique_ptr<RefEntry>> refs;
    // The POCs run -10, -6, -2 for list 0 and 2, 6, 10 for list 1, so the default current POC of 1
    // lies between the lists.
    for (int i = 0; i < 2 * kRefs; ++i) refs.push_back(std::make_unique<RefEntry>(rng, 4 * i - 10));

    auto decoder = std::make_unique<H264Decoder>();
    H264Decoder& dec = *decoder;
    FillKernelTable(&dec.kernels, kernels);
    dec.options.fast_luma_interp.store(1);
    dec.options.full_quality.store(c.full_quality ? 1 : 0);
    SpsRecord sps{};
    sps.frame_mbs_only_flag = 1;
    dec.active_sps = &sps;

    TestEntry cur_entry(kW, kH, true);
    PictureRecord* cur = cur_entry.record(c.structure);
    const bool field = c.structure != kFramePicture;
    // The height comes from the record: 4 macroblock rows for a frame, 2 for a field.
    const int W = kW / 16, H = int(cur->height) / 16;
    ContextPtr ctx = MakeContext(uint32_t(W), uint32_t(H));
    ctx->current_picture = cur;
    ctx->current_entry = cur_entry.entry();
    ctx->structure = c.structure;
    ctx->nal_ref_idc = c.reference ? 1 : 0;
    ctx->slice_kind = c.slice_kind;
    ctx->DOC = 100;
    ctx->this_poc = ctx->top_poc = c.poc;
    ctx->bottom_poc = c.poc + 1;
    ctx->num_ref_idx_active[0] = kRefs;
    ctx->num_ref_idx_active[1] = c.slice_kind == kSliceB ? kRefs : 0;
    PpsRecord pps{};
    // P and B slices signal weighting in different fields: the flag applies to P, and the idc to B
    // with 1 for explicit and 2 for implicit.
    pps.weighted_pred_flag = c.weighting == Weighting::kExplicit && c.slice_kind == kSliceP;
    pps.weighted_bipred_idc = c.slice_kind != kSliceB ? 0 : c.weighting == Weighting::kExplicit ? 1
                                                        : c.weighting == Weighting::kImplicit   ? 2
                                                                                                : 0;
    ctx->active_pps = &pps;
    ctx->weighted_pred_active = c.weighting != Weighting::kDefault;
    // Lists: fields of alternating parity in a field picture, frames otherwise.
    PictureRecord* lists[2][kRefs];
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < kRefs; ++i) {
            RefEntry& r = *refs[size_t(l * kRefs + i)];
            // List 0 is top, bottom, top and list 1 bottom, top, bottom. A field picture therefore
            // meets references of its own and of the opposite parity, which need different
            // vertical chroma offsets.
            lists[l][i] = !field ? r.e.frame() : ((i + l) & 1) ? r.e.bottom()
                                                               : r.e.top();
        }
    ctx->ref_lists[0] = lists[0];
    ctx->ref_lists[1] = lists[1];
    if (c.weighting == Weighting::kExplicit) {
        ctx->luma_log2_weight_denom = rng() % 8;
        ctx->chroma_log2_weight_denom = rng() % 8;
        // Half of the divisor, or 0 for a denominator of 0, where the shift count would otherwise
        // be -1.
        ctx->luma_weight_round = ctx->luma_log2_weight_denom ? 1 << (ctx->luma_log2_weight_denom - 1) : 0;
        ctx->chroma_weight_round = ctx->chroma_log2_weight_denom ? 1 << (ctx->chroma_log2_weight_denom - 1) : 0;
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 32; ++i)
                for (int k = 0; k < 3; ++k) {
                    // Weights of one list kept so that every pair stays in H.264's bound.
                    ctx->pred_weights[l][i][k] = int(rng() % 129) - 64;
                    ctx->pred_offsets[l][i][k] = int(rng() % 256) - 128;
                }
        if (c.plain_first)
            for (int l = 0; l < 2; ++l)
                for (int k = 0; k < 3; ++k) {
                    // With denominator 5 this is weight 32 and offset 0, which predicts the same
                    // as no weighting. The random draws above still happen, so the later sequence
                    // does not depend on this option.
                    ctx->pred_weights[l][0][k] = 1 << (k ? ctx->chroma_log2_weight_denom : ctx->luma_log2_weight_denom);
                    ctx->pred_offsets[l][0][k] = 0;
                }
    }
    // The slice setup takes its input from the context, so lists, POCs, weights and parameter sets
    // have to be in place before it, and it has to run before the first macroblock.
    SetupPredWeights(ctx.get());
    PrepareInterSlice(dec.kernels, dec.options, ctx.get());

    // Returns the expected value of one sample: find its 4x4 block, predict it from each list that
    // the block uses, then combine the predictions. It works from the private sample copies, so
    // errors in padding or edge planes show up as differences.
    auto model_block = [&](const MbMotion& mm, int mb_x, int mb_y, int plane, int x, int y) {
        // x, y inside the macroblock in the plane's samples.
        const int n = plane ? 2 : 4;
        // A 4x4 luma block covers 2x2 chroma samples, hence n. Chroma sample (5, 3) belongs to
        // block 1 * 4 + 2 = 6, which lies in quadrant 1.
        const int blk = (y / n) * 4 + x / n;
        const int q = ((blk & 3) >> 1) + 2 * (blk >> 3);
        int pred[2] = {};
        for (int l = 0; l < 2; ++l) {
            const BlockMotion& bm = mm.m[l][blk];
            if (bm.ref_idx < 0) continue;
            PictureRecord* ref = lists[l][bm.ref_idx];
            const RefEntry& re = *refs[size_t(l * kRefs + bm.ref_idx)];
            const int bx = 4 * mb_x + (blk & 3), by = 4 * mb_y + (blk >> 2);
            // A 4x4 block is 16 quarter samples wide in luma and, being 2 samples in chroma, also
            // 16 eighths there. One position therefore serves both planes, and only the shifts and
            // masks below differ.
            const int xq = 16 * bx + bm.mvx;
            int yq = 16 * by + bm.mvy;
            if (plane == 0) {
                // The block's offset is taken off again because x and y count from the macroblock
                // corner. Block 1 of macroblock 0 with mvx 5 has xq = 21 and x0 = 5 - 4 = 1, so x
                // = 4 reads from sample 5 with fraction 1. The right shift rounds down, so mvx -1
                // is sample -1 plus three quarters.
                const int x0 = (xq >> 2) - 4 * (blk & 3), y0 = (yq >> 2) - 4 * (blk >> 2);
                model::SampleAt at = [&](int dx, int dy) { return re.At(ref, 0, x0 + dx, y0 + dy); };
                // The reduced filter is expected for luma partitions at least 8 wide; narrower
                // ones keep the exact filter even in a non-reference picture, so the width is
                // recorded for each block.
                const bool bilinear = !c.reference && !c.full_quality && mm.width[blk] >= 8;
                pred[l] = bilinear ? model::LumaBilinearSample(at, x, y, xq & 3, yq & 3)
                                   : model::LumaSample(at, x, y, xq & 3, yq & 3);
            } else {
                // Chroma rows of opposite fields are a quarter sample apart: a top field reading a
                // bottom field gets -2 eighths, the reverse +2 and equal parity 0. Luma has no
                // such correction.
                if (field) yq += 2 * (int(c.structure) - int(ref->structure));
                const int x0 = (xq >> 3) - 2 * (blk & 3), y0 = (yq >> 3) - 2 * (blk >> 2);
                model::SampleAt at = [&](int dx, int dy) { return re.At(ref, plane, x0 + dx, y0 + dy); };
                pred[l] = model::ChromaSample(at, x, y, xq & 7, yq & 7);
            }
        }
        const int flags = mm.pred_flags[q];
        const int comp = plane;
        // Implicit weights exist for pairs only, so a block with one list falls back to the plain
        // prediction. The average rounds up: 10 and 11 give 11.
        if (c.weighting == Weighting::kDefault || (c.weighting == Weighting::kImplicit && flags != 3)) {
            return flags == 3 ? (pred[0] + pred[1] + 1) >> 1 : pred[flags - 1];
        }
        // Read from the context at the time of the check, after the slice setup. This function
        // assigns the denominators itself in the explicit case alone.
        const int logWD = plane ? int(ctx->chroma_log2_weight_denom) : int(ctx->luma_log2_weight_denom);
        const int r0 = mm.m[0][blk].ref_idx, r1 = mm.m[1][blk].ref_idx;
        if (flags != 3) {
            const int l = flags - 1, r = l ? r1 : r0;
            return model::WeightOne(pred[l], ctx->pred_weights[l][r][comp], logWD, ctx->pred_offsets[l][r][comp]);
        }
        // Reached with both lists in use, so neither index is -1.
        int w0 = ctx->pred_weights[0][r0][comp], w1 = ctx->pred_weights[1][r1][comp];
        int o0 = ctx->pred_offsets[0][r0][comp], o1 = ctx->pred_offsets[1][r1][comp];
        if (c.weighting == Weighting::kImplicit) {
            // Weights follow POC distances, and the pair sums to 64. For POC 1 between references
            // at -10 and 2, tb = 11 and td = 12 give a scale factor of 235, so w1 = 235 >> 2 = 58
            // and w0 = 6.
            const WeightPair wp = ImplicitWeights(lists[0][r0], false, lists[1][r1], false, ctx->this_poc);
            w0 = wp.w0, w1 = wp.w1, o0 = o1 = 0;
        }
        return model::WeightTwo(pred[0], pred[1], w0, w1, logWD, o0, o1);
    };

    // Macroblocks are drawn with repetition and in no order. That works because the prediction
    // reads just the reference pictures, not neighbours in the current one.
    for (int iter = 0; iter < 60; ++iter) {
        const int mb_x = int(rng() % uint32_t(W)), mb_y = int(rng() % uint32_t(H));
        const uint32_t addr = uint32_t(mb_y * W + mb_x);
        // ReconstructMb receives no address, so the position has to be set in the cache
        // beforehand, in macroblocks and in 4x4 blocks, consistent with mb_addr.
        MbCache* mc = ctx->mb_cache[1];
        mc->mb_x = mb_x, mc->mb_y = mb_y, mc->mb_x4 = 4 * mb_x, mc->mb_y4 = 4 * mb_y;
        mc->mb_addr = addr;
        MbRecord* mb = &ctx->mb_records[addr];
        *mb = MbRecord{};
        mb->mb_field_decoding_flag = field ? 1 : 0;
        const MbMotion mm = MakeMotion(rng, c, mb, cur, mb_x, mb_y, &ctx->direct_partition[addr]);
        ReconstructMb(dec.kernels, dec.options, dec.active_sps, ctx.get());
        // Checked before the samples, so that a reported decoding error is not mistaken for a
        // wrong prediction.
        ASSERT_EQ(cur_entry.entry()->error_decoding.load(), 0u);
        for (int plane = 0; plane < 3; ++plane) {
            const int n = plane ? 8 : 16;
            uint8_t** rows = plane == 0 ? cur->plane_y : plane == 1 ? cur->plane_cb
                                                                    : cur->plane_cr;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    ASSERT_EQ(rows[n * mb_y + y][n * mb_x + x], model_block(mm, mb_x, mb_y, plane, x, y))
                        << c.name << " iteration " << iter << " kind " << mb->mb_kind << " plane " << plane
                        << " at " << x << "," << y;
        }
    }
}

TEST_P(InterPrediction, MacroblocksMatchThePerSampleModel) {
    // A failed assertion leaves just the helper, so the second table still runs after the first
    // has failed.
    for (KernelChoice kernels : {KernelChoice::kPortable, KernelChoice::kSse2}) {
        SCOPED_TRACE(kernels == KernelChoice::kPortable ? "portable kernels" : "SSE2 kernels");
        RunInterCase(GetParam(), kernels);
    }
}

// In the far case, references at -10 and 2 with POC 100 give tb = 110 and td = 12. The scale
// factor is clipped to 1023, and 1023 >> 2 = 255 exceeds 128, so the weights become 32 and 32.
const InterCase kInterCases[] = {
    {"p_frame", kFramePicture, kSliceP, Weighting::kDefault, true, false},
    {"p_frame_explicit", kFramePicture, kSliceP, Weighting::kExplicit, true, false},
    {"p_frame_explicit_plain_first", kFramePicture, kSliceP, Weighting::kExplicit, true, false, 1, true},
    {"b_frame", kFramePicture, kSliceB, Weighting::kDefault, true, false},
    {"b_frame_explicit", kFramePicture, kSliceB, Weighting::kExplicit, true, false},
    {"b_frame_implicit", kFramePicture, kSliceB, Weighting::kImplicit, true, false},
    // Far past both lists: every pair's scale factor is out of range, its weights 32 and 32.
    {"b_frame_implicit_far", kFramePicture, kSliceB, Weighting::kImplicit, true, false, 100},
    {"b_nonref_reduced_precision", kFramePicture, kSliceB, Weighting::kDefault, false, false},
    {"b_nonref_full_quality", kFramePicture, kSliceB, Weighting::kDefault, false, true},
    {"p_top_field", kTopField, kSliceP, Weighting::kDefault, true, false},
    {"b_bottom_field", kBottomField, kSliceB, Weighting::kDefault, true, false},
    {"b_bottom_field_explicit", kBottomField, kSliceB, Weighting::kExplicit, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, InterPrediction, testing::ValuesIn(kInterCases),
                         [](const testing::TestParamInfo<InterCase>& i) { return std::string(i.param.name); });

// A field macroblock of an MBAFF frame indexes its field lists with up to twice the
// frame's reference count: indices past the 32 entries of the weight tables take the
// implicit pair of their own pictures, and explicit weights those of refIdx >> 1.
TEST(InterPredictionMbaffField, ReferenceIndicesPastTheTablesKeepExactWeights) {
    std::mt19937 rng(99);
    // POCs are chosen so that parity matters: the bottom field of the first entry is at -7 and the
    // top field of the second at 12. For a current POC of 2 they give weights 34 and 30, whereas
    // the two top fields at -8 and 12 give 32 and 32.
    RefEntry r0(rng, -8), r1(rng, 12);
    auto decoder = std::make_unique<H264Decoder>();
    H264Decoder& dec = *decoder;
    FillKernelTable(&dec.kernels, KernelChoice::kSse2);
    for (bool explicit_mode : {false, true}) {
        TestEntry cur_entry(kW, kH, true);
        PictureRecord* cur = cur_entry.frame();
        ContextPtr ctx = MakeContext(kW / 16, kH / 16);
        ctx->current_picture = cur;
        ctx->nal_ref_idc = 1;
        ctx->slice_kind = kSliceB;
        ctx->mbaff_frame_flag = 1;
        ctx->DOC = 100;
        ctx->this_poc = ctx->top_poc = 2;
        ctx->bottom_poc = 3;
        ctx->weighted_pred_active = 1;
        PpsRecord pps{};
        pps.weighted_bipred_idc = explicit_mode ? 1 : 2;
        ctx->active_pps = &pps;
        // Top field macroblock of pair 0: field lists 2 and 3, indices 40 and 41.
        std::vector<PictureRecord*> l0(64, r0.e.top()), l1(64, r1.e.top());
        // The only bottom field in list 0. An index that is wrapped, halved or cut to the table
        // size finds a top field instead, with other samples and other implicit weights.
        l0[40] = r0.e.bottom();
        l1[41] = r1.e.top();
        ctx->ref_lists[2] = l0.data();
        ctx->ref_lists[3] = l1.data();
        ctx->luma_log2_weight_denom = ctx->chroma_log2_weight_denom = 5;
        for (int c = 0; c < 3; ++c) {
            // Indices 40 and 41 both halve to 20. The weights differ by component, 40/20, 41/19
            // and 42/18, so a mix-up of planes is visible too. In the implicit pass these entries
            // stay in place and must not be used.
            ctx->pred_weights[0][20][c] = 40 + c;
            ctx->pred_weights[1][20][c] = 20 - c;
            ctx->pred_offsets[0][20][c] = 3;
            ctx->pred_offsets[1][20][c] = -6;
            // The pair table is filled by hand because this test does not call SetupPredWeights.
            ctx->bipred_weights[0][20][20][c] = 40 + c;
            ctx->bipred_weights[1][20][20][c] = 20 - c;
        }
        MbCache* mc = ctx->mb_cache[1];
        mc->mb_x = mc->mb_y = 0;
        mc->mb_addr = 0;
        MbRecord* mb = &ctx->mb_records[0];
        *mb = MbRecord{};
        mb->mb_field_decoding_flag = 1;
        mb->pred_flags[0] = 3;
        // Both vectors have fractions in both directions: 13 is 3 samples and a quarter, and -7 is
        // -2 samples plus a quarter.
        const int mv[2][2] = {{13, -7}, {-22, 9}};
        for (int l = 0; l < 2; ++l) {
            for (int i = 0; i < 16; ++i)
                cur->mv_rows[l][i >> 2][i & 3] = int32_t(uint32_t(uint16_t(mv[l][0])) | (uint32_t(uint16_t(mv[l][1])) << 16));
            for (int i = 0; i < 4; ++i) cur->ref_idx_rows[l][i >> 1][i & 1] = int8_t(40 + l);
        }
        PrepareInterSlice(dec.kernels, dec.options, ctx.get());
        // Calls the partition prediction directly for one 16x16 block at the macroblock corner,
        // with the frame's own rows; the field stepping is left to the function.
        InterPredPartition(dec.kernels, ctx.get(), 16, 16, 0, 0, cur->plane_y[0], cur->plane_cb[0], cur->plane_cr[0]);
        ASSERT_EQ(cur_entry.entry()->error_decoding.load(), 0u);
        // The expected pair comes from the two field pictures themselves and the top field's POC,
        // independent of the 32-entry tables.
        const WeightPair wp = ImplicitWeights(l0[40], false, l1[41], false, ctx->top_poc);
        for (int plane = 0; plane < 3; ++plane) {
            const int n = plane ? 8 : 16;
            const int w0 = explicit_mode ? 40 + plane : wp.w0, w1 = explicit_mode ? 20 - plane : wp.w1;
            const int o0 = explicit_mode ? 3 : 0, o1 = explicit_mode ? -6 : 0;
            uint8_t** rows = plane == 0 ? cur->plane_y : plane == 1 ? cur->plane_cb
                                                                    : cur->plane_cr;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    int pred[2];
                    for (int l = 0; l < 2; ++l) {
                        const RefEntry& re = l ? r1 : r0;
                        PictureRecord* ref = l ? l1[41] : l0[40];
                        if (plane == 0) {
                            model::SampleAt at = [&](int dx, int dy) {
                                return re.At(ref, 0, (mv[l][0] >> 2) + dx, (mv[l][1] >> 2) + dy);
                            };
                            pred[l] = model::LumaSample(at, x, y, mv[l][0] & 3, mv[l][1] & 3);
                        } else {
                            // The current macroblock belongs to the top field, so the bottom field
                            // reference shifts by -2: -7 becomes -9, which is row -2 with fraction
                            // 7. The top field reference stays at 9, row 1 with fraction 1.
                            const int y8 = mv[l][1] + 2 * (1 - int(ref->structure));
                            model::SampleAt at = [&](int dx, int dy) {
                                return re.At(ref, plane, (mv[l][0] >> 3) + dx, (y8 >> 3) + dy);
                            };
                            pred[l] = model::ChromaSample(at, x, y, mv[l][0] & 7, y8 & 7);
                        }
                    }
                    // Field macroblock rows are every other frame row.
                    ASSERT_EQ(rows[2 * y][x], model::WeightTwo(pred[0], pred[1], w0, w1, 5, o0, o1))
                        << (explicit_mode ? "explicit" : "implicit") << " plane " << plane << " at " << x << "," << y;
                }
        }
    }
}

// A macroblock waits on a reference once per list only while the progress it saw covers
// the rows: the lower 16x8 partition reads rows the upper one's wait did not cover, so it
// waits for the other worker, which rewrites those rows before it publishes them.
TEST(InterPredictionReferenceWait, APartitionBeyondTheRowsSeenWaitsForThem) {
    std::mt19937 rng(7);
    RefEntry r(rng, 0);
    PictureRecord* ref = r.e.frame();
    ref->decoded_mb_rows.store(2);  // rows 0 to 16 x 2 - 16 readable
    auto decoder = std::make_unique<H264Decoder>();
    H264Decoder& dec = *decoder;
    FillKernelTable(&dec.kernels, KernelChoice::kSse2);
    SpsRecord sps{};
    sps.frame_mbs_only_flag = 1;
    TestEntry cur_entry(kW, kH, true);
    PictureRecord* cur = cur_entry.frame();
    ContextPtr ctx = MakeContext(kW / 16, kH / 16);
    ctx->current_picture = cur;
    ctx->current_entry = cur_entry.entry();
    ctx->nal_ref_idc = 1;
    ctx->slice_kind = kSliceP;
    ctx->DOC = 100;
    ctx->num_ref_idx_active[0] = 1;
    PictureRecord* list0[1] = {ref};
    ctx->ref_lists[0] = list0;
    PpsRecord pps{};
    ctx->active_pps = &pps;
    PrepareInterSlice(dec.kernels, dec.options, ctx.get());
    MbRecord* mb = &ctx->mb_records[0];
    *mb = MbRecord{};
    mb->mb_kind = kMb16x8;
    // Each 16x8 partition is given its flags in its left quadrant, 0 for the upper and 2 for the
    // lower.
    mb->pred_flags[0] = mb->pred_flags[2] = kPredL0;
    // Zero vectors make the prediction a plain copy, so the result shows directly which version of
    // a reference row was read.
    for (int i = 0; i < 16; ++i) cur->mv_rows[0][i >> 2][i & 3] = 0;
    for (int i = 0; i < 4; ++i) cur->ref_idx_rows[0][i >> 1][i & 1] = 0;

    std::atomic<bool> started{false};
    std::thread writer([&] {
        started = true;
        // The pause lets the prediction get going while the lower rows still hold their old random
        // samples. A lower partition that did not wait would then most likely copy those instead
        // of 77.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int y = 8; y < 16; ++y) std::fill_n(ref->plane_y[y], 16, uint8_t(77));
        // Samples first, progress last: the release store makes the rewritten rows visible to a
        // reader that acquires the new value. Published earlier, the rows could be read half
        // written.
        ref->decoded_mb_rows.store(3, std::memory_order_release);
    });
    while (!started) std::this_thread::yield();
    const MbPlanes planes{cur->plane_y[0], cur->plane_cb[0], cur->plane_cr[0], int(cur->stride)};
    PredictInterMb(dec.kernels, &sps, ctx.get(), mb, planes);
    // Joined before any assertion can return from the test, since destroying a thread that is
    // still joinable ends the program.
    writer.join();
    // The wait has to end through the published progress and not through an error.
    EXPECT_EQ(cur_entry.entry()->error_decoding.load(), 0u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(cur->plane_y[y][x], y < 8 ? r.planes[0][size_t(y * kW + x)] : 77) << x << "," << y;
}

}  // namespace
