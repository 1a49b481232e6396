#include "common/aligned_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstddef>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace {

// Blocks from kMappedFrom bytes on are mapped straight from the system: their pages are
// zero and stay untouched until used (the motion tables of pool entries a stream never
// takes are never written), where calloc would clear them whenever the heap reuses
// memory for them: sizes just under its own mapping threshold, which also rises each
// time a mapped block is freed. Sanitizer builds keep every block in the checked heap.
#if defined(__SANITIZE_ADDRESS__)
#define QB_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_ADDRESS_CHECKED 1
#endif
#endif
#if (defined(__unix__) || defined(__APPLE__)) && !defined(QB_ADDRESS_CHECKED)
#define QB_MAPPED_BLOCKS 1
#endif

// A mapped block: its length at the start of the mapping, p at 16 with p[-1] = 16 like a
// heap block's, and p[-2] = kMappedMark. A heap block's distance is at least 8 (malloc
// aligns that far), so its p[-2] is one of calloc's zeros.
constexpr uint8_t kMappedMark = 1;
#ifdef QB_MAPPED_BLOCKS
constexpr size_t kMappedFrom = 8 * 1024;

uint8_t* MapBlock(size_t bytes) {
    void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(raw) + 16;
    std::memcpy(raw, &bytes, sizeof bytes);
    p[-1] = 16;
    p[-2] = kMappedMark;
    return p;
}
#endif

}  // namespace

#ifdef QB_MAPPED_BLOCKS
namespace {

constexpr size_t kLargePage = size_t(2) << 20;

size_t MappedLength(size_t bytes) { return (bytes + 4095) & ~size_t(4095); }

}  // namespace

uint8_t* AllocLargeBlock(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
    const size_t len = MappedLength(bytes);
    // Map a large page more than asked and trim both ends to a large-page boundary:
    // only whole aligned 2 MiB spans can be backed by large pages. The block carries no
    // header, so that nothing is written to it before its user does.
    uint8_t* raw = static_cast<uint8_t*>(
        mmap(nullptr, len + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    uint8_t* p = reinterpret_cast<uint8_t*>(at);
    if (p > raw) munmap(raw, size_t(p - raw));
    if (raw + len + kLargePage > p + len) munmap(p + len, size_t(raw + len + kLargePage - (p + len)));
#ifdef MADV_HUGEPAGE
    // Only a hint: where large pages are off or refused the block keeps small pages.
    madvise(p, len, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeLargeBlock(uint8_t* p, size_t bytes) {
    if (p) munmap(p, MappedLength(bytes));
}
#else
uint8_t* AllocLargeBlock(size_t bytes) {
    return bytes == 0 || bytes > 0xFFFFFFF0u ? nullptr : AlignedAlloc(uint32_t(bytes));
}

void FreeLargeBlock(uint8_t* p, size_t) { AlignedFree(p); }
#endif

void MarkNoOnesBytes(uint8_t* p, size_t bytes) {
#if defined(QB_ADDRESS_CHECKED) && defined(ASAN_POISON_MEMORY_REGION)
    if (p && bytes) ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

uint8_t* AlignedAlloc(uint32_t size) {
    // With a 32-bit size_t the 16 extra bytes could wrap the request around.
    if (size_t(size) > SIZE_MAX - 16) return nullptr;
#ifdef QB_MAPPED_BLOCKS
    if (size_t(size) + 16 >= kMappedFrom) return MapBlock(size_t(size) + 16);
#endif
    // calloc: large blocks come from the system as zero pages that are touched first
    // where they are used (a payload buffer's unused megabytes never are), instead of
    // all being written through on the calling thread when a sequence starts.
    static_assert(alignof(std::max_align_t) >= 8, "heap blocks keep p[-2] inside the block");
    uint8_t* raw = static_cast<uint8_t*>(std::calloc(size_t(size) + 16, 1));
    if (!raw) return nullptr;
    uint8_t* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 16) & ~uintptr_t(15));
    p[-1] = uint8_t(p - raw);
    return p;
}

void AlignedFree(void* p) {
    if (!p) return;
    uint8_t* q = static_cast<uint8_t*>(p);
#ifdef QB_MAPPED_BLOCKS
    if (q[-2] == kMappedMark) {
        size_t bytes;
        std::memcpy(&bytes, q - 16, sizeof bytes);
        munmap(q - 16, bytes);
        return;
    }
#endif
    std::free(q - q[-1]);
}

uint8_t* AlignedRealloc(void* p, uint32_t size) {
    AlignedFree(p);
    return AlignedAlloc(size);
}

namespace {

template <typename T>
T* AllocTable(uint64_t count) {
    if (count * sizeof(T) > 0xFFFFFFF0u) return nullptr;
    return reinterpret_cast<T*>(AlignedAlloc(uint32_t(count * sizeof(T))));
}

// A row table over rows * cols elements at data; table[0] is data (null when data is).
template <typename T>
T** RowsOver(T* data, uint32_t rows, uint32_t cols) {
    T** table = AllocTable<T*>(rows ? rows : 1);
    if (!table) return nullptr;
    table[0] = data;
    if (data)
        for (uint32_t i = 1; i < rows; ++i) table[i] = table[i - 1] + cols;
    return table;
}

// Data block of rows * cols elements with a row table over it.
template <typename T>
T** BuildRows(uint32_t rows, uint32_t cols) {
    T* data = AllocTable<T>(uint64_t(rows) * cols);
    T** table = RowsOver(data, rows, cols);
    if (!table) AlignedFree(data);
    return table;
}

template <typename T>
void FreeRows(T** table) {
    if (!table) return;
    AlignedFree(table[0]);
    AlignedFree(table);
}

}  // namespace

uint32_t AllocArray2D(uint8_t*** table, uint32_t rows, uint32_t cols) {
    *table = BuildRows<uint8_t>(rows, cols);
    return rows * cols;
}

uint32_t AllocArray2DInt(int32_t*** table, uint32_t rows, uint32_t cols) {
    *table = BuildRows<int32_t>(rows, cols);
    return rows * cols * 4;
}

void ArrayRowsOver(uint8_t*** table, uint8_t* data, uint32_t rows, uint32_t cols) {
    *table = RowsOver(data, rows, cols);
}

void ArrayRowsOver(int32_t*** table, int32_t* data, uint32_t rows, uint32_t cols) {
    *table = RowsOver(data, rows, cols);
}

void FreeArrayRows(void* table) { AlignedFree(table); }

uint32_t AllocArray3DInt(int32_t**** table, uint32_t d1, uint32_t d2, uint32_t d3) {
    int32_t*** t = AllocTable<int32_t**>(d1 ? d1 : 1);
    *table = t;
    if (t)
        for (uint32_t i = 0; i < d1; ++i) t[i] = BuildRows<int32_t>(d2, d3);
    return d1 * d2 * d3 * 4;
}

uint32_t AllocArray4DInt(int32_t***** table, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
    int32_t**** t = AllocTable<int32_t***>(d1 ? d1 : 1);
    *table = t;
    if (t) {
        for (uint32_t i = 0; i < d1; ++i) {
            t[i] = AllocTable<int32_t**>(d2 ? d2 : 1);
            if (!t[i]) continue;
            for (uint32_t j = 0; j < d2; ++j) t[i][j] = BuildRows<int32_t>(d3, d4);
        }
    }
    return d1 * d2 * d3 * d4 * 4;
}

uint64_t PaddedPlaneBytes(uint32_t rows, uint32_t cols, uint32_t pad) {
    return uint64_t(rows + 2 * pad + 16) * (cols + 2 * pad);
}

void PaddedPlaneOver(uint8_t*** table, uint8_t* data, uint32_t rows, uint32_t cols, uint32_t pad) {
    const uint32_t entries = rows + 2 * pad + 16;
    const uint32_t stride = cols + 2 * pad;
    uint8_t** t = data ? AllocTable<uint8_t*>(entries) : nullptr;
    *table = nullptr;
    if (!t) return;
    t[0] = data + pad;
    for (uint32_t k = 1; k < entries; ++k) t[k] = t[k - 1] + stride;
    *table = t + pad + 8;
}

uint32_t AllocPaddedPlane(uint8_t*** table, uint32_t rows, uint32_t cols, uint32_t pad) {
    const uint64_t bytes = PaddedPlaneBytes(rows, cols, pad);
    uint8_t* data = AllocTable<uint8_t>(bytes);
    PaddedPlaneOver(table, data, rows, cols, pad);
    if (!*table) AlignedFree(data);
    return uint32_t(bytes);
}

uint32_t AllocPaddedPlaneFilled(uint8_t*** table, uint32_t rows, uint32_t cols, uint32_t pad,
                                uint8_t value) {
    uint32_t bytes = AllocPaddedPlane(table, rows, cols, pad);
    FillPaddedPlane(*table, rows, cols, pad, value);
    return bytes;
}

void FillPaddedPlane(uint8_t** table, uint32_t rows, uint32_t cols, uint32_t pad, uint8_t value) {
    if (!table) return;
    std::memset(table[-int64_t(pad) - 8] - pad, value, size_t(PaddedPlaneBytes(rows, cols, pad)));
}

void FillArray2D(uint8_t** table, uint32_t rows, uint32_t cols, uint8_t value) {
    if (table && table[0]) std::memset(table[0], value, size_t(rows) * cols);
}

void FreeArray2D(void* table) { FreeRows(static_cast<uint8_t**>(table)); }

void FreeArray3DInt(int32_t*** table, uint32_t d1) {
    if (!table) return;
    for (uint32_t i = 0; i < d1; ++i) FreeRows(table[i]);
    AlignedFree(table);
}

void FreeArray4DInt(int32_t**** table, uint32_t d1, uint32_t d2) {
    if (!table) return;
    for (uint32_t i = 0; i < d1; ++i) {
        if (!table[i]) continue;
        for (uint32_t j = 0; j < d2; ++j) FreeRows(table[i][j]);
        AlignedFree(table[i]);
    }
    AlignedFree(table);
}

void FreePaddedPlane(uint8_t** table, uint32_t pad) {
    if (!table) return;
    AlignedFree(table[-int64_t(pad) - 8] - pad);
    FreePaddedPlaneRows(table, pad);
}

void FreePaddedPlaneRows(uint8_t** table, uint32_t pad) {
    if (table) AlignedFree(table - pad - 8);
}
