// Temporal direct prediction in MBAFF frames through both entry points (co-located
// choice and derivation): a field macroblock over a frame-coded co-located pair reads
// the upper quadrants from the pair's top macroblock and the lower ones from the lower
// half of its bottom macroblock, halves the vertical vectors toward zero and refers to
// the field of the co-located reference with its own parity, in the list set of its
// parity (clause 8.4.1.2.3); a frame macroblock over a field-coded pair reads the field
// nearer in order count, doubles the vertical vectors and refers to the frame.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "decoder/h264_decoder.h"
#include "decoder/picture_queue.h"
#include "dpb/progress_word.h"
#include "support/mbaff_fixture.h"
#include "syntax/mb_parse.h"

namespace {

int32_t Packed(int32_t x, int32_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

// One column of pairs (one pair unless a case wants more rows); list 0 holds the frames R (order count 4) and X (8), list 1 the co-located
// frame C (20), each with its two fields as records of their own; the field lists are
// those of MBAFF frames (the macroblock's parity first).
struct DirectWorld {
    explicit DirectWorld(int height_mbs = 2) : m(1, height_mbs) {
        sps.direct_8x8_inference_flag = 1;
        decoder.active_sps = &sps;
        ctx = m.ctx();
        ctx->slice_kind = kSliceB;
        ctx->direct_spatial_mv_pred_flag = 0;
        ctx->DOC = 40;
        r = m.f.AddRef(0, 4);
        x = m.f.AddRef(0, 8);
        c = m.f.AddRef(1, 20);
        for (int i = 0; i < 6; ++i) fields.push_back(std::make_unique<TestPicture>(1, height_mbs, 0));
        const int32_t keys[6] = {8, 9, 16, 17, 40, 41};
        const int32_t pocs[6] = {4, 5, 8, 9, 20, 22};
        for (int i = 0; i < 6; ++i) {
            fields[size_t(i)]->rec.id_key = keys[i];
            fields[size_t(i)]->rec.poc = pocs[i];
        }
        c->rec.top_link = &F(4)->rec;
        c->rec.bottom_link = &F(5)->rec;
        for (TestPicture* p : {c, F(4), F(5)}) p->rec.decoded_mb_rows.store(kPictureComplete + 2);
        // Sets 1 (top) and 2 (bottom): list 0 and list 1.
        const int order[2][6] = {{0, 1, 2, 3, 4, 5}, {1, 0, 3, 2, 5, 4}};
        for (int s = 0; s < 2; ++s) {
            lists[2 * s].assign(kRefListCapacity, nullptr);
            lists[2 * s + 1].assign(kRefListCapacity, nullptr);
            for (int i = 0; i < 4; ++i) lists[2 * s][size_t(i)] = &F(order[s][i])->rec;
            for (int i = 0; i < 2; ++i) lists[2 * s + 1][size_t(i)] = &F(order[s][4 + i])->rec;
            ctx->ref_lists[2 + 2 * s] = lists[2 * s].data();
            ctx->ref_lists[3 + 2 * s] = lists[2 * s + 1].data();
            ctx->ref_list_counts[2 + 2 * s] = 4;
            ctx->ref_list_counts[3 + 2 * s] = 2;
        }
        // A factor per set and index, so that a wrong set or index shows in the vectors.
        for (auto& row : ctx->dist_scale_factor)
            for (int32_t& v : row) v = 9999;
        ctx->dist_scale_factor[0][1] = 768;
        ctx->dist_scale_factor[1][2] = 256;
        ctx->dist_scale_factor[2][2] = 512;
        // Every block of every co-located record moves by (50, 50) from R (or its top
        // field) unless a case says otherwise.
        for (TestPicture* p : {c, F(4), F(5)})
            for (int y4 = 0; y4 < 4 * height_mbs; ++y4)
                for (int x4 = 0; x4 < 4; ++x4) p->SetMotion(0, x4, y4, 50, 50, 0, 8);
    }
    ~DirectWorld() { decoder.active_sps = nullptr; }
    TestPicture* F(int i) { return fields[size_t(i)].get(); }

    H264Decoder decoder;
    SpsRecord sps{};
    MbaffFixture m;
    DecoderThreadContext* ctx = nullptr;
    TestPicture *r = nullptr, *x = nullptr, *c = nullptr;
    // Rt, Rb, Xt, Xb, Ct, Cb.
    std::vector<std::unique_ptr<TestPicture>> fields;
    std::vector<PictureRecord*> lists[4];
};

struct Quadrant {
    int16_t col_x, col_y;  // the co-located vector
    int32_t l0_x, l0_y;    // expected vectors
    int32_t l1_x, l1_y;
};

struct MbaffDirectCase {
    const char* name;
    uint32_t addr;
    int32_t field;      // the current pair
    int32_t col_field;  // the co-located pair
    int32_t current_poc;
    int col_record;       // the record with the co-located motion: -1 the frame C, 5 its bottom field
    int32_t col_ref_key;  // identity the co-located blocks refer to
    int col_rows[4];      // 4x4 rows of the corner blocks in the co-located record
    int8_t ref_l0;        // expected list-0 index
    int32_t ref_l0_key, ref_l1_key;
    Quadrant q[4];
};

void SetCaseMotion(DirectWorld& w, const MbaffDirectCase& k) {
    TestPicture* col = k.col_record < 0 ? w.c : w.F(k.col_record);
    for (int q = 0; q < 4; ++q)
        col->SetMotion(0, 3 * (q & 1), k.col_rows[q], k.q[q].col_x, k.q[q].col_y, 0, k.col_ref_key);
}

// clang-format off
const MbaffDirectCase kCases[] = {
    {"top field macroblock over a frame pair: X's top field, y halved toward zero", 0, 1, 0, 10, -1, 16,
     {0, 0, 6, 6}, 2, 16, 40,
     {{1, -3, 1, -1, 0, 0}, {2, -5, 2, -2, 0, 0}, {3, 7, 3, 3, 0, 0}, {4, -1, 4, 0, 0, 0}}},
    {"bottom field macroblock over a frame pair: X's bottom field, bottom set's factor", 1, 1, 0, 10, -1, 16,
     {0, 0, 6, 6}, 2, 17, 41,
     {{1, -3, 2, -2, 1, -1}, {2, -5, 4, -4, 2, -2}, {3, 7, 6, 6, 3, 3}, {4, -1, 8, 0, 4, 0}}},
    {"top frame macroblock over a field pair, bottom field nearer: frame X, y doubled", 0, 0, 1, 30, 5, 17,
     {0, 0, 1, 1}, 1, 16, 40,
     {{1, -3, 3, -18, 2, -12}, {2, -5, 6, -30, 4, -20}, {3, 7, 9, 42, 6, 28}, {4, -1, 12, -6, 8, -4}}},
};
// clang-format on

// The case's pairs, and its co-located motion unless only the pair kinds are wanted.
MbRecord* SetUpCase(DirectWorld& w, const MbaffDirectCase& k, bool motion = true) {
    DecoderThreadContext* ctx = w.ctx;
    const uint32_t pair = k.addr / 2;
    w.m.SetPair(pair, 1, k.field);
    w.c->rec.field_mb_map[2 * pair][0] = w.c->rec.field_mb_map[2 * pair + 1][0] = uint8_t(k.col_field);
    w.m.f.current->rec.poc = k.current_poc;
    if (motion) SetCaseMotion(w, k);
    ctx->num_ref_idx_active[0] = k.field ? 4 : 2;
    ctx->num_ref_idx_active[1] = k.field ? 2 : 1;
    return w.m.At(k.addr);
}

void ExpectCaseResult(DirectWorld& w, const MbaffDirectCase& k, const MbRecord* mb) {
    const int y4 = 4 * int(k.addr);  // the macroblock's own rows in the frame
    const TestPicture* cur = w.m.f.current.get();
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        const int qx = q & 1, qy = q >> 1;
        EXPECT_EQ(mb->pred_flags[q], kPredBi);
        EXPECT_EQ(cur->Ref(0, qx, y4 / 2 + qy), k.ref_l0);
        EXPECT_EQ(cur->rec.ref_pic_id_rows[0][y4 / 2 + qy][qx], k.ref_l0_key);
        EXPECT_EQ(cur->Ref(1, qx, y4 / 2 + qy), 0);
        EXPECT_EQ(cur->rec.ref_pic_id_rows[1][y4 / 2 + qy][qx], k.ref_l1_key);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(cur->Mv(0, 2 * qx + i, y4 + 2 * qy + j), Packed(k.q[q].l0_x, k.q[q].l0_y));
                EXPECT_EQ(cur->Mv(1, 2 * qx + i, y4 + 2 * qy + j), Packed(k.q[q].l1_x, k.q[q].l1_y));
            }
    }
}

TEST(MbaffDirect, TemporalAcrossFrameAndFieldPairs) {
    for (const MbaffDirectCase& k : kCases) {
        SCOPED_TRACE(k.name);
        DirectWorld w;
        MbRecord* mb = SetUpCase(w, k);
        ASSERT_EQ(PrepareDirectColocated(w.decoder.active_sps, w.ctx, mb), 0);
        PredictDirectSubMbs(w.decoder.active_sps, w.ctx);
        ExpectCaseResult(w, k, mb);
    }
}

// Runs the derivation on a thread while the co-located records' words stay as the caller
// left them; once it waits on one of them, writes the case's motion and completes them
// all, then checks the derivation took that motion. False when it read without waiting.
bool WaitsForTheCoLocatedRows(DirectWorld& w, const MbaffDirectCase& k, MbRecord* mb) {
    TestPicture* const col_records[] = {w.c, w.F(4), w.F(5)};
    std::atomic<bool> done{false};
    int32_t result = 1;
    std::thread reader([&] {
        result = PrepareDirectColocated(w.decoder.active_sps, w.ctx, mb);
        done.store(true);
    });
    auto waiting = [&] {
        for (TestPicture* p : col_records)
            if (p->rec.progress_waiters.load() != 0) return true;
        return false;
    };
    while (!waiting() && !done.load()) std::this_thread::yield();
    const bool waited = !done.load();
    SetCaseMotion(w, k);
    for (TestPicture* p : col_records) PublishProgress(&p->rec, kPictureComplete + 12);
    reader.join();
    EXPECT_EQ(result, 0);
    PredictDirectSubMbs(w.decoder.active_sps, w.ctx);
    ExpectCaseResult(w, k, mb);
    return waited;
}

// A field macroblock over a frame pair reads rows of both fields. When the frame's word
// is behind its fields' (a pair whose one field is complete, a missing second field of a
// damaged stream, while the other is still being decoded), the read waits for the frame.
TEST(MbaffDirect, FieldMacroblockOverAFramePairWaitsForTheFramesRows) {
    DirectWorld w;
    MbRecord* mb = SetUpCase(w, kCases[0], false);
    w.c->rec.decoded_mb_rows.store(0);
    EXPECT_TRUE(WaitsForTheCoLocatedRows(w, kCases[0], mb)) << "the co-located frame was read before its rows were decoded";
}

// The rows waited for follow the macroblock's own row, not the current picture's
// progress: a picture whose macroblocks came out of order (a lost slice) publishes none.
TEST(MbaffDirect, CoLocatedRowsAreWaitedForByTheMacroblocksRow) {
    // The first case in pair 5 (frame rows 10 and 11), over co-located fields with four
    // rows and a frame with eight, the current picture's word at 0.
    MbaffDirectCase k = kCases[0];
    k.addr = 10;
    for (int& r : k.col_rows) r += 40;
    DirectWorld w(12);
    MbRecord* mb = SetUpCase(w, k, false);
    w.m.f.current->rec.decoded_mb_rows.store(0);
    w.c->rec.decoded_mb_rows.store(8);
    w.F(4)->rec.decoded_mb_rows.store(4);
    w.F(5)->rec.decoded_mb_rows.store(4);
    EXPECT_TRUE(WaitsForTheCoLocatedRows(w, k, mb)) << "rows below the macroblock's were read before they were decoded";
}

}  // namespace
