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
//
// Second-view pictures (slice units of type 20, view_id not 0) are decoded too, each view
// with its own order counts, marking and references; the base-view picture decoded last
// is the inter-view reference of the access unit. No buffer carries the subset SPS, so
// which lists hold the inter-view reference at their start is taken from what the
// buffers imply: the vendor two-view buffer's counts for the picture's view (AMD
// adapters), else the two-view bytes of the short form's picture parameters, else the
// long slice control's lists (a list that names the base view holds it). A list that
// names it nowhere decodes alike with or without it.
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
    // two_view: the vendor two-view buffer (140 bytes) sent with it, or null; dxva1: sent
    // through DXVA1, which gives a second view no inter-view reference (its pictures are
    // not decoded).
    void DecodeDxvaPicture(int32_t target, const uint8_t* params, const uint8_t* matrices, const uint8_t* control,
                           uint32_t count, const uint8_t* bitstream, uint32_t bitstream_size,
                           const EmulatorCheck& check, const EmulatorUnknown& unknown,
                           const uint8_t* two_view = nullptr, bool dxva1 = false);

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
        for (ViewState& v : views_) {
            v.poc_known = false;
            v.marking_known = false;
        }
        base_surface_ = -1;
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
        uint32_t view = 0;  // of the picture decoded into it
    };
    // What each view's pictures leave: the order-count state of the pictures sent so far
    // and the last picture's, the marking, and the surface of each frame_num decoded as a
    // reference since the view's last IDR picture.
    struct ViewState {
        PocState poc_state{};
        bool poc_known = false;
        bool last_had_mmco5 = false;
        uint32_t last_structure = 0;
        PicOrderCounts last_counts{};
        RefMarkingState marking_state{};
        bool marking_known = false;
        uint32_t prev_ref_frame_num = 0;
        std::map<uint32_t, uint32_t> frame_num_surface;
    };
    // Which lists of a second-view picture start with the inter-view reference, by what
    // the buffers say: known says whether any buffer says it, in the lists' order.
    struct InterViewLists {
        bool known = false;
        bool in_list[2] = {};
    };
    struct SliceUnit {
        uint32_t nal_offset = 0;  // of the NAL header byte in the bitstream
        uint32_t nal_type = 0;
        uint32_t nal_ref_idc = 0;
        uint32_t escaped_size = 0;  // bytes after the header byte, as sent
        std::vector<uint8_t> rbsp;  // after the header (and extension) bytes, emulation prevention removed
        // From the two-view extension of type 20: the view (1 for a view_id not 0), an
        // IDR picture of its view (non_idr_flag 0), anchor_pic_flag.
        uint32_t view = 0;
        bool idr = false;
        bool anchor = false;
    };

    enum class Source { kLong,
                        kShort,
                        kHost };
    // One picture from its picture parameters, matrices and slice records (the short
    // form's and the host's: location and size only).
    void DecodePicture(int32_t target, const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm,
                       const std::vector<DXVA_Slice_H264_Long>& records, Source source, const uint8_t* bitstream,
                       uint32_t bitstream_size, const EmulatorCheck& check, const EmulatorUnknown& unknown,
                       const uint8_t* two_view = nullptr, bool dxva1 = false);
    // The inter-view lists of a second-view picture from the vendor buffer or the short
    // form's two-view bytes (unknown when neither says it).
    InterViewLists InterViewListsOf(const DXVA_PicParams_H264& pp, const uint8_t* two_view, bool anchor,
                                    Source source, const EmulatorCheck& check) const;
    // The lists of the slice whose header the decoder holds, built here from the
    // references of the picture parameters and the header (H.264's initialisation and
    // modification): into lists, and as picture entries (surface, bottom field) up to the
    // active counts with the last repeated; false when they cannot be built. A
    // modification that names a picture RefFrameList lacks means the decoder dropped the
    // picture: it may still be executed on an adapter that is not AMD's, not to be shown
    // (unknown then), never on AMD's.
    // A second-view picture (view 1) leaves the base view's entry out of the view and
    // puts the inter-view reference at the end of the lists inter_view names.
    bool OwnLists(const DXVA_PicParams_H264& pp, const std::string& name, uint32_t view, bool idr,
                  const InterViewLists& inter_view, StandaloneLists* lists, DXVA_PicEntry_H264 expected[2][32],
                  const EmulatorCheck& check, const EmulatorUnknown& unknown);
    bool Prepare(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, uint32_t pps_id);
    // The order counts the picture's first slice header gives, against CurrFieldOrderCnt
    // (its own parity of a field); type 1 needs the SPS's cycle, which no buffer carries.
    void CheckOrderCounts(ViewState& v, const SliceStartKeys& keys, const DXVA_PicParams_H264& pp,
                          const EmulatorCheck& check, const EmulatorUnknown& unknown);
    // The picture parameters' fields: the fixed ones of DXVA (dxva), and those the
    // emulator knows of its surfaces.
    void CheckPictureFields(const DXVA_PicParams_H264& pp, bool dxva, bool intra_only, int32_t inter_view,
                            const EmulatorCheck& check, const EmulatorUnknown& unknown);
    void CheckFixedFields(const DXVA_PicParams_H264& pp, const EmulatorCheck& check);
    // inter_view: the surface of a second-view picture's inter-view reference, which need
    // not be a reference of its own view (-1 for none).
    void CheckReferenceFields(const DXVA_PicParams_H264& pp, int32_t inter_view, const EmulatorCheck& check,
                              const EmulatorUnknown& unknown);
    void CopyPlanes(uint32_t surface);
    // RefFrameList, UsedForReferenceFlags and the long-term entries' LongTermFrameIdx
    // against the emulator's own marking of the pictures it decoded (from the last IDR
    // picture on, while it was sent every picture and frame_num has no gap), of the
    // picture's view; inter_view as above.
    void CheckMarking(ViewState& v, uint32_t view, int32_t inter_view, const DXVA_PicParams_H264& pp,
                      const EmulatorCheck& check);
    // The picture just decoded into target marks the references of its view as its header
    // says.
    void MarkPicture(ViewState& v, uint32_t target, uint32_t structure, bool second_field,
                     const SliceHeaderSyntax& header, uint32_t nal_ref_idc, bool idr, uint32_t max_num_ref_frames,
                     uint32_t log2_max_frame_num);

    EmulatorSettings settings_;
    std::unique_ptr<StandaloneSliceDecoder> decoder_;
    std::vector<Surface> surfaces_;
    std::vector<KitPlanes>& planes_;
    uint32_t width_ = 0, height_ = 0;
    bool fields_ = false;
    uint32_t pictures_ = 0;
    SpsRecord sps_{};
    PpsRecord pps_{};
    ViewState views_[2];
    // The surface of the base-view picture decoded last (-1 after a picture missed): the
    // inter-view reference of a second-view picture.
    int32_t base_surface_ = -1;
};
