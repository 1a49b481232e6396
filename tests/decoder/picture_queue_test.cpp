// Pool sizes and the order in which workers take queued pictures.
#include <gtest/gtest.h>

#include <vector>

#include "common/aligned_memory.h"
#include "decoder/h264_decoder.h"
#include "decoder/picture_queue.h"
#include "dpb/picture_record.h"

namespace {

TEST(WorkerAndSlotCounts, FollowTheProcessorCountWithinTheContextTable) {
    struct Case {
        uint32_t processors;
        int32_t workers;
        int32_t slots;
    };
    // 0 stands for an empty affinity mask; 40 processors would need 41 contexts of a
    // 32-entry table: the calling thread's context must still fit.
    for (const Case& c : {Case{0, 2, 4}, Case{1, 1, 2}, Case{2, 2, 4}, Case{8, 8, 16},
                          Case{16, 16, 32}, Case{31, 31, 32}, Case{32, 31, 32}, Case{40, 31, 32}}) {
        int32_t workers = -1, slots = -1;
        WorkerAndSlotCounts(c.processors, &workers, &slots);
        EXPECT_EQ(workers, c.workers) << c.processors << " processors";
        EXPECT_EQ(slots, c.slots) << c.processors << " processors";
        EXPECT_LT(workers, kMaxContexts);
    }
}

// A queue of slots; each entry {DOC, reference flag, state}.
struct QueueFixture {
    PictureQueueSlot slots[kMaxQueueSlots];
    int32_t used = 0;
    QueueFixture() {
        for (PictureQueueSlot& s : slots) ClearQueueSlot(&s);
    }
    void Add(int32_t doc, uint32_t reference, SlotState state = kSlotReady) {
        PictureQueueSlot& s = slots[used++];
        s.DOC = doc;
        s.reference_flag = reference;
        s.slice_count.store(1);
        s.state.store(state);
    }
    // Takes slots one by one as the workers would, returning their DOCs in order.
    std::vector<int32_t> TakeAll(int32_t threads) {
        std::vector<int32_t> order;
        int32_t credit = 0;
        for (;;) {
            int32_t i = PickNextSlot(slots, used, threads, &credit);
            if (i < 0) break;
            order.push_back(slots[i].DOC);
            slots[i].state.store(kSlotTaken);
        }
        return order;
    }
};

TEST(PickNextSlot, ManyWorkersTakeTheSmallestDocFirst) {
    QueueFixture q;
    q.Add(8, 1);
    q.Add(4, 0);
    q.Add(12, 1);
    EXPECT_EQ(q.TakeAll(4), (std::vector<int32_t>{4, 8, 12}));
}

TEST(PickNextSlot, FewWorkersTakeTheReferencePictureAheadOfAnOlderNonReference) {
    for (int32_t threads : {1, 2}) {
        QueueFixture q;
        q.Add(4, 0);
        q.Add(8, 1);
        int32_t credit = 0;
        int32_t first = PickNextSlot(q.slots, q.used, threads, &credit);
        EXPECT_EQ(q.slots[first].DOC, 8);
        EXPECT_EQ(credit, 1);
        q.slots[first].state.store(kSlotTaken);
        int32_t second = PickNextSlot(q.slots, q.used, threads, &credit);
        EXPECT_EQ(q.slots[second].DOC, 4);
        EXPECT_EQ(credit, 0);
    }
    // The credit makes the next pick plain DOC order even where a reference picture
    // follows a non-reference one again.
    QueueFixture q;
    q.Add(4, 0);
    q.Add(8, 1);
    q.Add(12, 0);
    q.Add(16, 1);
    EXPECT_EQ(q.TakeAll(2), (std::vector<int32_t>{8, 4, 16, 12}));
    QueueFixture many;
    many.Add(4, 0);
    many.Add(8, 1);
    EXPECT_EQ(many.TakeAll(3), (std::vector<int32_t>{4, 8}));
}

TEST(PickNextSlot, OnlyReadySlotsWithSlicesAreCandidates) {
    QueueFixture q;
    q.Add(0, 1, kSlotFilling);
    q.Add(4, 1, kSlotTaken);
    q.Add(8, 1);
    q.slots[2].slice_count.store(0);  // freed by its worker
    EXPECT_TRUE(q.TakeAll(4).empty());
    int32_t credit = 0;
    EXPECT_EQ(PickNextSlot(q.slots, 0, 4, &credit), -1);
    EXPECT_EQ(PickNextSlot(q.slots, kMaxQueueSlots + 1, 4, &credit), -1);
}

// A picture of one slice per macroblock: the slot's slice records and list sets grow as
// the picture needs them, keeping every record's payload buffer and every set's lists.
TEST(QueuedSlices, StorageGrowsAndKeepsWhatItHolds) {
    PictureQueueSlot s;
    ClearQueueSlot(&s);
    constexpr int32_t kSlices = 8160;
    PictureRecord pictures[2] = {};
    for (int32_t k = 0; k < kSlices; ++k) {
        ASSERT_TRUE(ReserveQueuedSlices(&s, k + 1)) << k;
        ASSERT_GE(s.slice_capacity, k + 1);
        if (!s.slices[k].payload) {
            s.slices[k].payload = static_cast<uint8_t*>(AlignedAlloc(16));
            s.slices[k].payload_capacity = 16;
        }
        s.slices[k].payload[0] = uint8_t(k);
        s.slices[k].payload_length = k;
        SliceListSet* set = NextListSet(&s);
        ASSERT_NE(set, nullptr) << k;
        set->lists[0][0] = &pictures[k & 1];
        set->counts[0] = 1 + k % 3;
        s.slices[k].list_set = s.list_set_count++;
    }
    // Doubling from the first size: a handful of moves, not one per slice.
    EXPECT_EQ(s.slice_capacity, kInitialSliceRecords << 8);
    EXPECT_EQ(s.list_set_capacity, 8192);
    for (int32_t k = 0; k < kSlices; ++k) {
        ASSERT_EQ(s.slices[k].payload[0], uint8_t(k)) << k;
        ASSERT_EQ(s.slices[k].payload_length, k) << k;
        const SliceListSet& set = s.list_sets[s.slices[k].list_set];
        ASSERT_EQ(set.lists[0][0], &pictures[k & 1]) << k;
        ASSERT_EQ(set.counts[0], 1 + k % 3) << k;
    }
    // Room that is there already costs nothing; beyond the slice-number range there is none.
    QueuedSlice* records = s.slices;
    EXPECT_TRUE(ReserveQueuedSlices(&s, 100));
    EXPECT_EQ(s.slices, records);
    EXPECT_FALSE(ReserveQueuedSlices(&s, kMaxSlicesPerPicture + 1));
    FreeQueueSlot(&s);
    EXPECT_EQ(s.slices, nullptr);
    EXPECT_EQ(s.slice_capacity, 0);
}

TEST(PayloadEndPattern, MarksTheThreeRuns) {
    uint8_t end[kPayloadSpareBytes + 1];
    end[kPayloadSpareBytes] = 0x5A;
    WritePayloadEndPattern(end);
    for (int i = 0; i < kPayloadSpareBytes; ++i) {
        bool ff = (i >= 8 && i < 16) || (i >= 144 && i < 160) || i >= 240;
        EXPECT_EQ(end[i], ff ? 0xFF : 0x00) << i;
    }
    EXPECT_EQ(end[kPayloadSpareBytes], 0x5A);
}

}  // namespace
