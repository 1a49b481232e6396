/*
 * Turns a decoder's kernel choice into function pointers in two passes: the portable or SSE2 forms
 * first, then the AVX2 forms over the same six entries where ChoosesAvx2 agrees. The four mixed
 * left-edge entries do not depend on the choice.
 */
#include "deblock/edge_filter_table.h"

#include "deblock/avx2/edge_filters_avx2.h"
#include "deblock/sse2/edge_filters_sse2.h"

void FillEdgeFilterTable(EdgeFilterTable* t, KernelChoice choice) {
    // Anything but kPortable counts as SSE2 here, so a value added to KernelChoice takes the
    // vectorised forms unless this test changes.
    const bool sse2 = choice != KernelChoice::kPortable;
    const bool avx2 = ChoosesAvx2(choice);
    t->luma_vertical = sse2 ? FilterLumaVerticalEdge : FilterLumaVerticalEdge_C;
    t->luma_horizontal = sse2 ? FilterLumaHorizontalEdge : FilterLumaHorizontalEdge_C;
    t->chroma_vertical = sse2 ? FilterChromaVerticalEdge : FilterChromaVerticalEdge_C;
    t->chroma_horizontal = sse2 ? FilterChromaHorizontalEdge : FilterChromaHorizontalEdge_C;
    t->vertical_all_planes = sse2 ? FilterVerticalEdgeAllPlanes : FilterVerticalEdgeAllPlanes_C;
    t->horizontal_all_planes =
        sse2 ? FilterHorizontalEdgeAllPlanes : FilterHorizontalEdgeAllPlanes_C;
    // Has to follow the assignments above, which would otherwise put the SSE2 forms back.
    if (avx2) {
        t->luma_vertical = FilterLumaVerticalEdge_Avx2;
        t->luma_horizontal = FilterLumaHorizontalEdge_Avx2;
        t->chroma_vertical = FilterChromaVerticalEdge_Avx2;
        t->chroma_horizontal = FilterChromaHorizontalEdge_Avx2;
        t->vertical_all_planes = FilterVerticalEdgeAllPlanes_Avx2;
        t->horizontal_all_planes = FilterHorizontalEdgeAllPlanes_Avx2;
    }
    t->luma_mixed_left_field_mb = FilterLumaMixedLeftEdge_FieldMb;
    t->luma_mixed_left_frame_mb = FilterLumaMixedLeftEdge_FrameMb;
    t->chroma_mixed_left_field_mb = FilterChromaMixedLeftEdge_FieldMb;
    t->chroma_mixed_left_frame_mb = FilterChromaMixedLeftEdge_FrameMb;
}
