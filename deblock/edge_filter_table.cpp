#include "deblock/edge_filter_table.h"

#include <mutex>

#include "deblock/sse2/edge_filters_sse2.h"

static_assert(std::atomic<LumaEdgeFilter>::is_always_lock_free &&
                  std::atomic<ChromaEdgeFilter>::is_always_lock_free,
              "edge routines are swapped as single atomic pointers");

static constinit EdgeFilterTable g_edge_filter_table = {
    FilterLumaVerticalEdge_C,
    FilterLumaHorizontalEdge_C,
    FilterChromaVerticalEdge_C,
    FilterChromaHorizontalEdge_C,
    FilterLumaMixedLeftEdge_FieldMb,
    FilterLumaMixedLeftEdge_FrameMb,
    FilterChromaMixedLeftEdge_FieldMb,
    FilterChromaMixedLeftEdge_FrameMb,
};

// The vectorised forms of entries 0 to 3 (SSE2; their constants are compile-time data,
// so nothing needs to be written before they are installed).
struct VectorEdgeFilters {
    LumaEdgeFilter luma_vertical;
    LumaEdgeFilter luma_horizontal;
    ChromaEdgeFilter chroma_vertical;
    ChromaEdgeFilter chroma_horizontal;
};

static VectorEdgeFilters VectorForms() {
    return {FilterLumaVerticalEdge, FilterLumaHorizontalEdge, FilterChromaVerticalEdge,
            FilterChromaHorizontalEdge};
}

const EdgeFilterTable& GetEdgeFilterTable() { return g_edge_filter_table; }

void set_filter_kernels(uint32_t simd) {
    if (simd != 1) return;
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Any data the vectorised routines need is complete before the first of them is
        // published: the release stores order it before the new pointers.
        const VectorEdgeFilters v = VectorForms();
        g_edge_filter_table.luma_vertical.store(v.luma_vertical, std::memory_order_release);
        g_edge_filter_table.luma_horizontal.store(v.luma_horizontal, std::memory_order_release);
        g_edge_filter_table.chroma_vertical.store(v.chroma_vertical, std::memory_order_release);
        g_edge_filter_table.chroma_horizontal.store(v.chroma_horizontal,
                                                    std::memory_order_release);
    });
}
