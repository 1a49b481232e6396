// The vendor buffer that carries the two-view configuration of a picture to AMD's DXVA2
// accelerator (buffer type 1 of a bitstream picture): 140 bytes, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kAmdMvcBufferType = 1;  // DXVA2 buffer type

#pragma pack(push, 1)

// One list of view references: its count and room for 15 view ids.
struct AmdMvcRefList {
    uint16_t count;
    uint16_t view_id[15];
};

struct AmdMvcBuffer {
    uint32_t version;  // 2
    uint32_t reserved;
    uint16_t view_id[2];  // the picture's view, twice
    AmdMvcRefList anchor_refs_l0;
    AmdMvcRefList anchor_refs_l1;
    AmdMvcRefList non_anchor_refs_l0;
    AmdMvcRefList non_anchor_refs_l1;
};

#pragma pack(pop)

static_assert(sizeof(AmdMvcRefList) == 32);
static_assert(offsetof(AmdMvcBuffer, view_id) == 8);
static_assert(offsetof(AmdMvcBuffer, anchor_refs_l0) == 12);
static_assert(offsetof(AmdMvcBuffer, anchor_refs_l1) == 44);
static_assert(offsetof(AmdMvcBuffer, non_anchor_refs_l0) == 76);
static_assert(offsetof(AmdMvcBuffer, non_anchor_refs_l1) == 108);
static_assert(sizeof(AmdMvcBuffer) == 140);
