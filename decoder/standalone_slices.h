// Slices decoded outside a stream: one decoding context on the calling thread, no
// workers, no picture buffer. The caller owns the pictures (buffer entries made here)
// and names, per slice, the reference pictures of lists 0 and 1; the slice header is
// parsed and the slice data parsed, reconstructed and deblocked as the software
// decoder's workers do. A test accelerator decodes what it is sent with it.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/picture_queue.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"

class H264Decoder;
struct DecoderThreadContext;

// A buffer entry of width x height luma samples (multiples of 16): its frame record
// and, with fields, its top- and bottom-field records, every record complete (so that
// a picture that names one never decoded reads its samples instead of waiting).
// Null when memory is refused.
DpbEntry* NewStandaloneEntry(uint32_t width, uint32_t height, bool fields);
void DeleteStandaloneEntry(DpbEntry* entry);

// The picture order count identity of an entry's records as the software decoder keeps
// it once a picture is marked: a frame, or a field pair whose two fields are decoded
// (both_fields), takes the smaller count; a single field keeps its own.
void SetStandaloneIdentity(DpbEntry* entry, int32_t top_poc, int32_t bottom_poc, bool both_fields);

struct StandalonePicture {
    uint32_t structure = 0;  // 0 frame, 1 top field, 2 bottom field
    int32_t top_poc = 0;
    int32_t bottom_poc = 0;
    uint32_t frame_num = 0;
    uint32_t idr = 0;
    uint32_t nal_ref_idc = 0;
    // The second field of its frame (its first field decoded into the same entry).
    bool second_field = false;
};

// Lists 0 and 1 of one slice: frames or fields of entries, with their long-term state.
struct StandaloneLists {
    PictureRecord* pictures[2][kRefListCapacity] = {};
    uint8_t long_term[2][kRefListCapacity] = {};
    int32_t counts[2] = {};
};

class StandaloneSliceDecoder {
public:
    StandaloneSliceDecoder();
    ~StandaloneSliceDecoder();
    StandaloneSliceDecoder(const StandaloneSliceDecoder&) = delete;
    StandaloneSliceDecoder& operator=(const StandaloneSliceDecoder&) = delete;

    // The parameter sets of the picture that begins next (copied; the PPS is stored at
    // its own id and names the SPS by its id). false when the picture size is refused.
    bool SetParameterSets(const SpsRecord& sps, const PpsRecord& pps);
    void BeginPicture(DpbEntry* entry, const StandalonePicture& picture);
    // One slice NAL unit of the picture: rbsp is its payload after the NAL header byte
    // (and a slice extension's three bytes), emulation prevention removed. 0, or -1
    // when the slice fails.
    int32_t DecodeSlice(const uint8_t* rbsp, uint32_t length, const StandaloneLists& lists);
    // The same in two steps, for a caller whose lists depend on the header: the header
    // (then context() holds it), then the slice data over the lists.
    int32_t ParseSliceHeader(const uint8_t* rbsp, uint32_t length);
    int32_t DecodeSliceData(const StandaloneLists& lists);
    // Ends the picture: its records complete. The macroblocks decoded.
    int32_t EndPicture();

    // RBSP bits of the last slice header (slice_data() begins there, before CABAC's
    // alignment).
    uint32_t header_bits() const { return header_bits_; }
    // The context of the slice decoded last: its header words, weights and record.
    const DecoderThreadContext& context() const { return *ctx_; }

private:
    H264Decoder* decoder_;
    DecoderThreadContext* ctx_ = nullptr;
    PictureRecord* lists_[6][kRefListCapacity] = {};
    std::vector<uint8_t> payload_;
    uint32_t header_bits_ = 0;
    bool header_parsed_ = false;
    int32_t doc_ = 0;
    uint32_t pps_id_ = 0;
};
