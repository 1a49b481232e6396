#include "dxva/reference_collection.h"

namespace {

bool ShortTerm(const SurfaceRecord& r) { return (r.flags & (kSurfShortTop | kSurfShortBottom | kSurfShortFrame)) != 0; }

}  // namespace

void CollectReferences(const FrameManager& fm, uint32_t view, SurfaceRecord* base_view, ReferenceCollection* out) {
    out->count = 0;
    const uint32_t room = base_view ? kMaxCollectedRefs - 1 : kMaxCollectedRefs;
    if (view < fm.views_allocated()) {
        // The frames a gap in frame_num inferred come after the decoded ones.
        const int32_t n = fm.records_per_view() + int32_t(fm.gap_record_count());
        for (int32_t i = 0; i < n; ++i) {
            SurfaceRecord* r = i < fm.records_per_view() ? fm.record(view, i)
                                                         : fm.gap_record(uint32_t(i - fm.records_per_view()));
            if (!(r->flags & kSurfAnyRef) || r->view != view) continue;
            if (out->count < room) {
                out->refs[out->count++] = r;
                continue;
            }
            // Full: the oldest short-term picture among the collected ones and r leaves.
            int32_t oldest = ShortTerm(*r) ? -1 : -2;
            for (uint32_t k = 0; k < out->count; ++k) {
                const SurfaceRecord* c = out->refs[k];
                if (!ShortTerm(*c)) continue;
                if (oldest == -2 || (oldest == -1 ? c->DOC < r->DOC : c->DOC < out->refs[oldest]->DOC))
                    oldest = int32_t(k);
            }
            if (oldest < 0) continue;  // r itself is the one to leave (or no short-term at all)
            for (uint32_t k = uint32_t(oldest); k + 1 < out->count; ++k) out->refs[k] = out->refs[k + 1];
            out->refs[out->count - 1] = r;
        }
    }
    if (base_view) out->refs[out->count++] = base_view;
    for (uint32_t k = 0; k < out->count; ++k)
        if (out->refs[k]->surface_index != kNoSurface)
            out->positions[out->refs[k]->surface_index % kPositionTableSize] = uint8_t(k);
}
