// 16-byte-aligned, zero-filled blocks for every large buffer, and the array builders
// that lay tables and padded picture planes out over such blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// p[-1] holds the distance from the raw block to p (1 to 16); large blocks are mapped
// from the system rather than taken from the heap.
uint8_t* AlignedAlloc(uint32_t size);
void AlignedFree(void* p);
// Frees p and returns a new zero-filled block; the old contents are not kept.
uint8_t* AlignedRealloc(void* p, uint32_t size);

// A zero-filled block whose whole aligned 2 MiB spans the system may back with large
// pages (one fault where a small-page block takes 512, and fewer TLB misses): for
// picture memory, which is written through wherever it is used. The block starts on a
// 2 MiB boundary where it is mapped; FreeLargeBlock takes the size it was made with.
// Null for size 0 or when there is no memory.
uint8_t* AllocLargeBlock(size_t bytes);
void FreeLargeBlock(uint8_t* p, size_t bytes);
// Bytes inside a block that belong to no part of it: in an address-checked build a read
// or write there is reported like one outside a block; nothing in other builds.
void MarkNoOnesBytes(uint8_t* p, size_t bytes);

// Each builder returns the data size in bytes; a block that cannot be allocated is
// stored as null (and a table that cannot be allocated leaves *table null).
uint32_t AllocArray2D(uint8_t*** table, uint32_t rows, uint32_t cols);
uint32_t AllocArray2DInt(int32_t*** table, uint32_t rows, uint32_t cols);
uint32_t AllocArray3DInt(int32_t**** table, uint32_t d1, uint32_t d2, uint32_t d3);
uint32_t AllocArray4DInt(int32_t***** table, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4);

// Row tables over the caller's rows * cols elements at data (*table null when data is
// or when the table cannot be allocated); FreeArrayRows frees the table only.
void ArrayRowsOver(uint8_t*** table, uint8_t* data, uint32_t rows, uint32_t cols);
void ArrayRowsOver(int32_t*** table, int32_t* data, uint32_t rows, uint32_t cols);
void FreeArrayRows(void* table);

// Plane with pad samples on each side and pad + 8 rows above / below: the returned
// table is indexed from -(pad + 8) to rows + pad + 7; row 0 is the first picture row.
uint32_t AllocPaddedPlane(uint8_t*** table, uint32_t rows, uint32_t cols, uint32_t pad);
uint32_t AllocPaddedPlaneFilled(uint8_t*** table, uint32_t rows, uint32_t cols, uint32_t pad,
                                uint8_t value);
// The plane's sample bytes, margins included, and its row table laid over the caller's
// block of that size (*table null when data is or when the table cannot be allocated);
// FreePaddedPlaneRows frees the table only.
uint64_t PaddedPlaneBytes(uint32_t rows, uint32_t cols, uint32_t pad);
void PaddedPlaneOver(uint8_t*** table, uint8_t* data, uint32_t rows, uint32_t cols, uint32_t pad);
void FreePaddedPlaneRows(uint8_t** table, uint32_t pad);
// Sets every byte of a plane AllocPaddedPlane made with these sizes, margins included.
void FillPaddedPlane(uint8_t** table, uint32_t rows, uint32_t cols, uint32_t pad, uint8_t value);

void FillArray2D(uint8_t** table, uint32_t rows, uint32_t cols, uint8_t value);
void FreeArray2D(void* table);
void FreeArray3DInt(int32_t*** table, uint32_t d1);
void FreeArray4DInt(int32_t**** table, uint32_t d1, uint32_t d2);
void FreePaddedPlane(uint8_t** table, uint32_t pad);
