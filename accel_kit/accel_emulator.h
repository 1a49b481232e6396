// The decoding half of a test accelerator: it makes each picture it is sent in its
// target surface from the submitted buffers alone, as an accelerator would, and never
// sees the stream they came from.
//
// The picture parameters and the matrices give back the parameter sets; each slice NAL
// unit of the bitstream is parsed and decoded by the software decoder's slice parts
// (decoder/standalone_slices.h) over the surfaces the buffers name as references: the
// long slice control's RefPicList (by surface index with the private GUID, else by
// RefFrameList position). What the buffers say is compared with what the emulator
// derives itself, each comparison counted as a content check of the picture. The long
// form's BitOffsetToSliceData lands on slice_data(): the header's RBSP bits (rounded up
// to the byte with CABAC), and with the private GUID also 8 for each emulation-prevention
// byte before the byte that holds the first data bit.
//
// Surfaces are frames of 8-bit 4:2:0 planes at the coded size (whole macroblocks),
// written after each picture; a picture that names a surface no picture was decoded
// into as a reference is counted as unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accel_kit/sequence_buffers.h"
#include "h264/poc.h"
#include "h264/ref_pic_marking.h"
#include "h264/slice_start.h"
#include "platform/dxva_h264.h"
#include "platform/vdpau_h264.h"

struct DpbEntry;
struct StandaloneLists;
class StandaloneSliceDecoder;

// What changes the meaning of the buffers.
struct EmulatorSettings {
    uint32_t bitstream_raw = 1;  // 1 long slice control, 2 short
    uint32_t private_guid = 1;   // long RefPicList entries: 1 surface indexes, 0 RefFrameList positions
    bool amd_adapter = false;    // matrices in raster order (else zig-zag)
};

// One 8-bit 4:2:0 picture of a test accelerator's surfaces.
struct KitPlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y, cb, cr;
};

// One comparison of what a buffer says with what the emulator derives: content checks
// when kind_unknown is false, otherwise a thing the emulator cannot judge.
using EmulatorCheck = std::function<bool(bool ok, const std::string& what)>;
using EmulatorUnknown = std::function<void(const std::string& what)>;

class AccelEmulator {
public:
    // Decodes into planes, one per surface (their count is the surface count).
    AccelEmulator(const EmulatorSettings& settings, std::vector<KitPlanes>* planes);
    ~AccelEmulator();
    AccelEmulator(const AccelEmulator&) = delete;
    AccelEmulator& operator=(const AccelEmulator&) = delete;

    // One executed DXVA bitstream picture: its picture parameters (1040 bytes), matrices
    // (224 bytes, or null), slice control (count records of the settings' form) and
    // bitstream. Decodes it into target and makes the content checks.
    void DecodeDxvaPicture(int32_t target, const uint8_t* params, const uint8_t* matrices, const uint8_t* control,
                           uint32_t count, const uint8_t* bitstream, uint32_t bitstream_size,
                           const EmulatorCheck& check, const EmulatorUnknown& unknown);

    // Pictures decoded so far.
    uint32_t pictures() const { return pictures_; }
    // One rendered host-callback picture: its description and its bitstream of slice NAL
    // units, into target; surface_of maps the host's surface handles to surfaces (-1
    // for none). width and height: the coded size the host gave at creation.
    void DecodeHostPicture(int32_t target, const VdpPictureInfoH264& picture, const uint8_t* bitstream,
                           uint32_t bytes, uint32_t width, uint32_t height,
                           const std::function<int32_t(uint32_t)>& surface_of, const EmulatorCheck& check,
                           const EmulatorUnknown& unknown);

    // A picture was begun and ended without being sent: the emulator no longer knows the
    // stream's order-count state until the next IDR picture.
    void MissedPicture() {
        poc_known_ = false;
        marking_known_ = false;
    }

private:
    struct Surface {
        DpbEntry* entry = nullptr;
        bool decoded = false;      // a picture of this stream was decoded into it
        uint32_t fields = 0;       // parts decoded: 1 top, 2 bottom, 3 both (or a frame)
        bool frame_coded = false;  // decoded as one frame picture
        int32_t top_poc = 0, bottom_poc = 0;
        uint32_t frame_num = 0;
        // The emulator's own marking of the picture in the surface: reference and
        // long_term field bits, frame_num and LongTermFrameIdx.
        RefPicFrame mark{};
    };
    struct SliceUnit {
        uint32_t nal_offset = 0;  // of the NAL header byte in the bitstream
        uint32_t nal_type = 0;
        uint32_t nal_ref_idc = 0;
        uint32_t escaped_size = 0;  // bytes after the header byte, as sent
        std::vector<uint8_t> rbsp;  // after the header byte, emulation prevention removed
    };

    enum class Source { kLong,
                        kShort,
                        kHost };
    // One picture from its picture parameters, matrices and slice records (the short
    // form's and the host's: location and size only).
    void DecodePicture(int32_t target, const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm,
                       const std::vector<DXVA_Slice_H264_Long>& records, Source source, const uint8_t* bitstream,
                       uint32_t bitstream_size, const EmulatorCheck& check, const EmulatorUnknown& unknown);
    // The lists of the slice whose header the decoder holds, built here from the
    // references of the picture parameters and the header (H.264's initialisation and
    // modification): into lists, and as picture entries (surface, bottom field) up to the
    // active counts with the last repeated; false when they cannot be built. A
    // modification that names a picture RefFrameList lacks means the decoder dropped the
    // picture: it may still be executed on an adapter that is not AMD's, not to be shown
    // (unknown then), never on AMD's.
    bool OwnLists(const DXVA_PicParams_H264& pp, const std::string& name, StandaloneLists* lists,
                  DXVA_PicEntry_H264 expected[2][32], const EmulatorCheck& check, const EmulatorUnknown& unknown);
    bool Prepare(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, uint32_t pps_id);
    // The order counts the picture's first slice header gives, against CurrFieldOrderCnt
    // (its own parity of a field); type 1 needs the SPS's cycle, which no buffer carries.
    void CheckOrderCounts(const SliceStartKeys& keys, const DXVA_PicParams_H264& pp, const EmulatorCheck& check,
                          const EmulatorUnknown& unknown);
    // The picture parameters' fields: the fixed ones of DXVA (dxva), and those the
    // emulator knows of its surfaces.
    void CheckPictureFields(const DXVA_PicParams_H264& pp, bool dxva, bool intra_only, const EmulatorCheck& check,
                            const EmulatorUnknown& unknown);
    void CheckFixedFields(const DXVA_PicParams_H264& pp, const EmulatorCheck& check);
    void CheckReferenceFields(const DXVA_PicParams_H264& pp, const EmulatorCheck& check,
                              const EmulatorUnknown& unknown);
    void CopyPlanes(uint32_t surface);
    // RefFrameList, UsedForReferenceFlags and the long-term entries' LongTermFrameIdx
    // against the emulator's own marking of the pictures it decoded (from the last IDR
    // picture on, while it was sent every picture and frame_num has no gap).
    void CheckMarking(const DXVA_PicParams_H264& pp, const EmulatorCheck& check);
    // The picture just decoded into target marks the references as its header says.
    void MarkPicture(uint32_t target, uint32_t structure, bool second_field, const SliceHeaderSyntax& header,
                     uint32_t nal_ref_idc, bool idr, uint32_t max_num_ref_frames, uint32_t log2_max_frame_num);

    EmulatorSettings settings_;
    std::unique_ptr<StandaloneSliceDecoder> decoder_;
    std::vector<Surface> surfaces_;
    std::vector<KitPlanes>& planes_;
    uint32_t width_ = 0, height_ = 0;
    bool fields_ = false;
    uint32_t pictures_ = 0;
    SpsRecord sps_{};
    PpsRecord pps_{};
    // The order-count state the pictures sent so far leave, and the last picture's.
    PocState poc_state_{};
    bool poc_known_ = false;
    bool last_had_mmco5_ = false;
    uint32_t last_structure_ = 0;
    PicOrderCounts last_counts_{};
    RefMarkingState marking_state_{};
    bool marking_known_ = false;
    uint32_t prev_ref_frame_num_ = 0;
    // The surface of each frame_num decoded as a reference since the last IDR picture.
    std::map<uint32_t, uint32_t> frame_num_surface_;
};
