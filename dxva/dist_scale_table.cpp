#include "dxva/dist_scale_table.h"

#include <algorithm>

#include "dxva/surface_record.h"
#include "mb/dist_scale_factor.h"

namespace {

// One list of field or frame references against the first list-1 reference; entries
// without a picture (damaged lists) keep the co-located vector as it stands.
template <typename PocOf>
void FillList(int32_t current, uint32_t n, PocOf poc_of, bool have_l1, int32_t l1_poc, int32_t* out) {
    for (uint32_t j = 0; j < n; ++j) {
        int32_t poc0 = 0;
        out[j] = have_l1 && poc_of(j, &poc0) ? DistScaleFactor(current, poc0, l1_poc) : kNoDistScale;
    }
}

}  // namespace

void FillDistScaleTable(const int32_t current_poc[3], bool mbaff, const DistScaleLists& lists,
                        int32_t table[kDistScaleEntries]) {
    std::fill(table, table + kDistScaleEntries, kNoDistScale);
    const uint32_t n0 = std::min(lists.length[0], kMaxListEntries);
    const SurfaceRecord* first1 = lists.length[1] ? lists.pictures[1][0] : nullptr;
    auto entry = [&](uint32_t j, uint8_t structure, int32_t* poc) {
        const SurfaceRecord* r = lists.pictures[0][j];
        if (!r) return false;
        *poc = r->POC[structure];
        return true;
    };
    const uint8_t s1 = first1 ? lists.structures[1][0] : 0;
    FillList(
        current_poc[0], n0, [&](uint32_t j, int32_t* poc) { return entry(j, lists.structures[0][j], poc); },
        first1 != nullptr, first1 ? first1->POC[s1] : 0, table);
    if (!mbaff) return;
    // Field macroblocks: parity p (1 top, 2 bottom) first in each pair.
    for (uint8_t p = 1; p <= 2; ++p) {
        const uint8_t other = uint8_t(3 - p);
        FillList(
            current_poc[p], 2 * n0,
            [&](uint32_t j, int32_t* poc) { return entry(j / 2, (j & 1) ? other : p, poc); }, first1 != nullptr,
            first1 ? first1->POC[p] : 0, table + 64 * p);
    }
}
