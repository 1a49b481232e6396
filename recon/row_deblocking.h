// In-loop deblocking of a slice that deblocks as it is decoded (frames and field pictures
// without MBAFF), a macroblock row at a time: reconstruction of a row runs with its
// code hot and leaves the row unfiltered; once the row's last macroblock is reconstructed
// (or the slice ends) the row's macroblocks are deblocked in address order, and each then
// gets its margins and publishes its progress (FinishMb), so that what others read is
// final. The row is still in cache, and parsing, reconstruction and the filter do not
// evict each other's code at every macroblock.
//
// Within the row, intra prediction finds its left neighbour unfiltered in the picture;
// the row above is filtered by then, so its bottom row and the corners stay in the saved
// edge samples (SaveMbEdgeSamples), kept before the row is filtered.
#pragma once

#include <cstdint>

struct DecoderOptions;
struct DecoderThreadContext;

// Deblocks and finishes the waiting macroblocks (DecoderThreadContext::row_pending_first
// and row_pending_count, one row at most), with the settings of the slice being
// decoded (its filter object, header and parameter sets): at a row's end, and at the end
// of every slice, before the next slice's header takes effect.
void DeblockPendingMbs(const DecoderOptions& options, DecoderThreadContext* ctx);
