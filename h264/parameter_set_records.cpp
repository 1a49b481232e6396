/*
 * Allocates, frees and copies parameter set records; a PPS record owns its slice_group_id array,
 * so it needs DeletePpsRecord and CopyPpsRecord rather than a plain free or memcpy.
 */
#include <cstring>

#include "common/aligned_memory.h"
#include "h264/parameter_sets.h"

SpsRecord* NewSpsRecord() { return reinterpret_cast<SpsRecord*>(AlignedAlloc(sizeof(SpsRecord))); }

PpsRecord* NewPpsRecord() { return reinterpret_cast<PpsRecord*>(AlignedAlloc(sizeof(PpsRecord))); }

void DeleteSpsRecord(SpsRecord* sps) { AlignedFree(sps); }

void DeletePpsRecord(PpsRecord* pps) {
    if (!pps) return;
    AlignedFree(pps->slice_group_id);
    AlignedFree(pps);
}

int CopyPpsRecord(PpsRecord* dst, const PpsRecord* src) {
    // Copying a record onto itself would free the array about to be read.
    if (dst == src) return 0;
    AlignedFree(dst->slice_group_id);
    std::memcpy(dst, src, sizeof(PpsRecord));
    // The memcpy brought in src's pointer; it is dropped so that two records do not own one array.
    dst->slice_group_id = nullptr;
    if (src->slice_group_id) {
        uint32_t n = src->pic_size_in_map_units_minus1 + 1;
        uint8_t* ids = AlignedAlloc(n);
        if (!ids) {
            dst->valid = 0;
            return -1;
        }
        std::memcpy(ids, src->slice_group_id, n);
        dst->slice_group_id = ids;
    }
    return 0;
}
