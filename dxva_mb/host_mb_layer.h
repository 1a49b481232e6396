// What an accelerated decoder holds to run the host macroblock layer, and the two steps
// it takes: at a picture's start (side arrays for the sequence's size, the picture's
// tables, the slice-number map cleared, the workers' counts at 0) and before a slice's
// data (the worker's context from the slice header and lists).
#pragma once

#include <cstdint>
#include <vector>

#include "dxva_mb/mb_layer_context.h"
#include "h264/parameter_sets.h"
#include "h264/slice_group_map.h"

struct SurfaceRecord;

struct HostMbLayer {
    static constexpr uint32_t kMaxWorkers = 3;
    MbSideArrays side{};
    MbPictureState picture;
    MbLayerContext contexts[kMaxWorkers];
    // The tables of each view-0 record that has held a picture (a record keeps its
    // tables from picture to picture; another size gets new ones).
    struct RecordTables {
        const SurfaceRecord* record;
        MbPictureTables* tables;
    };
    std::vector<RecordTables> record_tables;
    // The layer whose record tables this one uses (null: its own). The picture-parallel
    // class gives each worker a layer of its own for its picture, all sharing the first
    // worker's record tables, so that a worker finds the tables of the reference pictures
    // that other workers decoded in earlier groups.
    HostMbLayer* tables_owner = nullptr;
    H264MbToSliceGroup slice_groups;
    const PpsRecord* groups_pps = nullptr;
    uint32_t groups_cycle = ~0u;

    HostMbLayer() = default;
    ~HostMbLayer();  // frees the tables, the side arrays and the contexts' CAVLC parsers
    HostMbLayer(const HostMbLayer&) = delete;
    HostMbLayer& operator=(const HostMbLayer&) = delete;
};

// The picture that starts on record (view 0 records only get tables: a second view's
// picture has none, and its slices are refused). False when memory is exhausted.
struct MbPictureStart {
    SurfaceRecord* record;
    uint32_t view;
    uint32_t structure;
    int32_t DOC;
    const SpsRecord* sps;
    const PpsRecord* pps;
    const ScalingMatrixTables* dequant;
    bool with_residual;  // residuals stay with the macroblock (slice-parallel DXVA2)
    bool dxva1;
};
bool StartMbPicture(HostMbLayer& layer, const MbPictureStart& start);

// The tables of record, or null.
MbPictureTables* FindPictureTables(const HostMbLayer& layer, const SurfaceRecord* record);
// The tables of record for a W x H picture, made (or made again for another size) when
// it has none; null when memory is exhausted. Layers that share record tables call this
// on one thread before their pictures start on theirs.
MbPictureTables* PrepareRecordTables(HostMbLayer& layer, const SurfaceRecord* record, uint32_t width_mbs,
                                     uint32_t height_mbs);

// One slice as its header and lists give it.
struct MbSliceStart {
    uint32_t slice_number;
    uint32_t slice_type;  // mod 5
    uint32_t first_mb_in_slice;
    uint32_t mbaff;
    uint32_t slice_groups;
    uint32_t slice_group_change_cycle;
    int32_t slice_qp;
    uint32_t cabac_init_idc;
    uint32_t direct_spatial_mv_pred_flag;
    uint32_t num_ref_idx_active[2];
    uint32_t list_length[2];
    SurfaceRecord* const* list[2];
    const uint8_t* list_structure[2];  // per entry: 0 frame, 1 top field, 2 bottom field
    // A B slice with temporal direct prediction: the slice's DistScaleFactor table
    // (kDistScaleEntries, dxva/dist_scale_table.h); null elsewhere.
    const int32_t* dist_scale_factor;
};
// The worker's context for the slice; its reader stands at slice_data().
void StartMbSlice(HostMbLayer& layer, MbLayerContext& ctx, const MbSliceStart& slice);
