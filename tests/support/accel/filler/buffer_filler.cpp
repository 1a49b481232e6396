/*
 * Replays a parsed stream through one of three kinds of test accelerator and gathers the MD5 of
 * each output frame along with the accelerator's check counts. Run first pairs every parsed slice
 * with its NAL unit in the raw stream, then for each picture assigns surfaces, fills the buffers
 * as DXVA structures and hands them to the submit method of the interface in use. After each
 * picture the frames whose turn in output order has come are hashed, which lets their surfaces be
 * reused once no picture refers to them. An error ends the picture loop, and what was gathered by
 * then is still returned with it.
 */
#include "support/accel/filler/buffer_filler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/dxva2_kit.h"
#include "accel_kit/host_accel_kit.h"
#include "common/emulation_prevention.h"
#include "platform/dxva1_accelerator.h"
#include "platform/dxva2_decoder.h"
#include "support/accel/filler/picture_buffers.h"
#include "tools/access_unit_splitter.h"
#include "tools/md5.h"

namespace {

// One slice NAL unit of the stream: from its start code, trailing zeros cut.
struct SliceUnit {
    // Points into the caller's stream and owns nothing, so the stream must outlive the units. The
    // three-byte start code comes first, which puts the NAL header at bytes[3] and the payload at
    // bytes[4].
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

// A NAL unit cannot end in a zero byte, so zeros at its end are padding or the start of a longer
// start code that follows. The result is 0 when all bytes are zero.
uint32_t CutTrailingZeros(const uint8_t* p, uint32_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    return n;
}

// The units of the parse's slices, found in the stream in order by their first RBSP
// bytes; units the decoder left out (redundant slices) are passed over.
bool FindSliceUnits(const std::vector<uint8_t>& stream, const ParsedStream& parsed,
                    std::vector<std::vector<SliceUnit>>* out) {
    const std::vector<ByteRange> units = FindNalUnits(stream.data(), stream.size());
    // Moves forward only, across pictures as well as slices, so no unit is matched twice and two
    // slices with equal first bytes take successive units.
    size_t next = 0;
    out->assign(parsed.pictures.size(), {});
    for (size_t k = 0; k < parsed.pictures.size(); ++k) {
        for (const ParsedSlice& s : parsed.pictures[k].slices) {
            bool found = false;
            // The increment also runs after a match, so the search for the following slice starts
            // behind the unit just taken.
            for (; next < units.size() && !found; ++next) {
                const uint8_t* u = stream.data() + units[next].offset;
                const uint32_t n = CutTrailingZeros(u, uint32_t(units[next].size));
                // Three bytes of start code, one of header and at least one of payload are needed
                // before u[3] and u + 4 can be used.
                if (n < 5 || u[0] || u[1] || u[2] != 1) continue;
                const unsigned type = u[3] & 0x1F;
                // Only NAL types 1 (non-IDR slice) and 5 (IDR slice) are candidates.
                if (type != 1 && type != 5) continue;
                uint8_t rbsp[64];
                const uint32_t m = RemoveEmulationPrevention(u + 4, n - 4, rbsp, sizeof(rbsp));
                // The comparison covers the shorter of the unescaped prefix, which has at most 64
                // bytes, and the parsed RBSP. An empty overlap is no match, because comparing zero
                // bytes would accept any unit.
                const uint32_t compare = std::min<uint32_t>(m, uint32_t(s.rbsp.size()));
                if (compare == 0 || std::memcmp(rbsp, s.rbsp.data(), compare) != 0) continue;
                (*out)[k].push_back({u, n});
                found = true;
            }
            // One slice without a unit fails the whole search: Submit pairs slice i with unit i,
            // so a gap would shift all the later pairs.
            if (!found) return false;
        }
    }
    return true;
}

// Drives one test accelerator through a stream's pictures.
class KitDriver {
public:
    KitDriver(const ParsedStream& parsed, const FillerConfig& config) : parsed_(parsed), config_(config) {
        // Busy looks frames up here. A frame that is not in the output list never holds its
        // surface for output.
        for (size_t i = 0; i < parsed.output.size(); ++i) to_output_.insert(parsed.output[i]);
    }

    FilledStream Run(const std::vector<uint8_t>& stream) {
        std::vector<std::vector<SliceUnit>> units;
        if (!FindSliceUnits(stream, parsed_, &units)) {
            result_.error = "a parsed slice was not found among the stream's units";
            return result_;
        }
        for (size_t k = 0; k < parsed_.pictures.size() && result_.error.empty(); ++k) {
            const ParsedPicture& p = parsed_.pictures[k];
            // Nothing is sent for a picture without slices, so it adds nothing to parts_, and a
            // frame with no other picture holds up the output behind it until the end of the
            // stream.
            if (p.slices.empty()) continue;
            Submit(p, units[k]);
            Output(false);
        }
        // Must be set before the last Output: it lets frames for which nothing was submitted pass,
        // so that frame_md5 gets an entry for every frame in the output list.
        at_end_ = true;
        Output(true);
        // Takes the checks of the last accelerator; Prepare has collected those of the ones it
        // replaced.
        Collect();
        return result_;
    }

private:
    struct Surface {
        // -1 while the surface holds no frame. A frame that is no longer needed stays named here
        // until Place gives the surface to another.
        int32_t frame = -1;
        bool used = false;  // a picture was decoded into it
    };

    // Null until the first Prepare, which uses that to recognise the first picture. The configured
    // kind never changes, so at most one of the three pointers is set.
    AccelRecorder* recorder() {
        if (dxva2_) return dxva2_.get();
        if (dxva1_) return dxva1_.get();
        return host_.get();
    }

    // A new accelerator at the first picture and at every change of the coded size.
    void Prepare(const SpsRecord& sps) {
        const uint32_t w = (sps.pic_width_in_mbs_minus1 + 1) * 16;
        // A map unit covers two macroblock rows when frame_mbs_only_flag is 0. With 34 map units
        // the height is 34 * 2 * 16 = 1088, the same as 68 map units of a frame-only stream.
        const uint32_t h = (sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag) * 16;
        // A new parameter set of the same coded size keeps the accelerator, and with it the
        // surfaces that later pictures still refer to.
        if (recorder() && w == width_ && h == height_) return;
        if (recorder()) {
            // Finished frames exist only in the old accelerator's surfaces, and its checks only in
            // its recorder, so both are read before the resets below destroy them.
            Output(true);
            Collect();
        }
        width_ = w;
        height_ = h;
        // All placements are forgotten with the old surfaces. parts_ and output_done_ stay, since
        // they are kept per frame of the whole stream and not per accelerator.
        surfaces_.assign(config_.surface_count, {});
        surface_of_.clear();
        // Zero makes SubmitHost create a decoder at the next picture.
        host_target_ = 0;
        feedback_ = 0;  // a new decoder for the new accelerator
        AccelKitConfig c;
        switch (config_.kind) {
        case KitKind::kDxva2:
            c = Dxva2Kit::DefaultConfig();
            break;
        case KitKind::kDxva1:
            c = Dxva1Kit::DefaultConfig();
            break;
        case KitKind::kHost:
            break;
        }
        // Slice control for every slice a picture may have (one per macroblock).
        if (config_.kind == KitKind::kDxva2) RoomForEverySlice(&c, DXVA2_SliceControlBufferType);
        if (config_.kind == KitKind::kDxva1) RoomForEverySlice(&c, DXVA_SLICE_CONTROL_BUFFER);
        c.surface_count = config_.surface_count;
        c.width = w;
        c.height = h;
        c.bitstream_raw = config_.kind == KitKind::kHost ? 1 : config_.bitstream_raw;
        c.private_guid = config_.private_guid;
        c.emulate = true;
        c.amd_adapter = config_.amd;
        dxva2_.reset();
        dxva1_.reset();
        host_.reset();
        if (config_.kind == KitKind::kDxva2) dxva2_ = std::make_unique<Dxva2Kit>(c);
        if (config_.kind == KitKind::kDxva1) {
            dxva1_ = std::make_unique<Dxva1Kit>(c);
            // The first call asks only for the number of buffer types, the second fills the table.
            // Both info_ and last_index_ are then indexed by buffer type.
            uint32_t n = 0;
            dxva1_->GetInternalCompBufferInfo(&n, nullptr);
            info_.assign(n, AMVACompBufferInfo{});
            dxva1_->GetInternalCompBufferInfo(&n, info_.data());
            // Adding 1 to this value wraps to 0, so the first buffer taken of each type is number
            // 0.
            last_index_.assign(n, 0xFFFFFFFF);
        }
        if (config_.kind == KitKind::kHost) {
            host_ = std::make_unique<HostAccelKit>(c);
            // The driver's address is the context that SubmitHost passes to the table's calls, so
            // binding comes before any of them.
            host_->Bind(this);
            handles_.clear();
            // Handle i belongs to surface i, which lets surface indexes from surface_of_ select
            // handles directly.
            for (uint32_t i = 0; i < config_.surface_count; ++i) handles_.push_back(HostAccelKit::SurfaceHandle(i));
        }
    }

    // True while the surface of this frame must be left alone: the frame is being decoded, still
    // waits for output, or is a reference of p. An empty surface, frame -1, is never busy.
    bool Busy(int32_t frame, const ParsedPicture& p) const {
        if (frame < 0) return false;
        if (frame == p.frame || (to_output_.count(frame) && !output_done_.count(frame))) return true;
        for (const ParsedReference& r : p.references)
            if (r.frame == frame) return true;
        return false;
    }

    // A gap frame has no samples: it goes to a surface no picture was decoded into when
    // there is one, so that the accelerator knows it for a picture it never saw.
    bool Place(int32_t frame, const ParsedPicture& p, bool gap = false) {
        // A second field finds the surface of its first field here, and a reference the one it was
        // decoded into.
        if (surface_of_.count(frame)) return true;
        // Pass 0 accepts only surfaces never decoded into and is run for gap frames alone; pass 1
        // accepts any surface that is not busy. A normal frame starts at pass 1 and goes through
        // the surfaces once.
        for (int pass = gap ? 0 : 1; pass < 2; ++pass) {
            for (uint32_t i = 0; i < surfaces_.size(); ++i) {
                if (Busy(surfaces_[i].frame, p) || (pass == 0 && surfaces_[i].used)) continue;
                // The evicted frame loses its entry, so surface_of_ and the frame numbers in
                // surfaces_ remain exact inverses of each other.
                if (surfaces_[i].frame >= 0) surface_of_.erase(surfaces_[i].frame);
                surfaces_[i].frame = frame;
                // A gap frame leaves the mark as it was, so a fresh surface lent to it still
                // counts as never decoded into.
                surfaces_[i].used |= !gap;
                surface_of_[frame] = i;
                return true;
            }
        }
        result_.error = "no free surface for frame " + std::to_string(frame);
        return false;
    }

    void Submit(const ParsedPicture& p, const std::vector<SliceUnit>& units) {
        // Has to come before any placement, because a change of size clears all of them.
        Prepare(p.sps);
        PictureSurfaces s;
        // Surfaces of frames that are neither references, nor waiting for output, nor
        // this frame are free; the target is one of them, or the first field's.
        if (!Place(p.frame, p)) return;
        // Placing a reference cannot evict the target or another reference of p, as Busy protects
        // both. References that already have a surface pass straight through.
        for (const ParsedReference& r : p.references)
            if (!Place(r.frame, p, r.non_existing)) return;
        s.target = surface_of_[p.frame];
        s.of_frame = surface_of_;

        // The bitstream: every slice with a three-byte start code, padded as the intake
        // pads it.
        const bool cabac = p.pps.entropy_coding_mode_flag != 0;
        std::vector<uint8_t> bitstream;
        std::vector<PlacedSlice> placed;
        // The host interface takes no slice control, so 0 selects neither record form and leads to
        // a pad of 1, which adds no bytes.
        const uint32_t raw = config_.kind == KitKind::kHost ? 0 : config_.bitstream_raw;
        for (size_t i = 0; i < units.size(); ++i) {
            PlacedSlice ps;
            ps.location = uint32_t(bitstream.size());
            bitstream.insert(bitstream.end(), units[i].bytes, units[i].bytes + units[i].size);
            ps.bytes = units[i].size;
            // For example, a unit of 200 bytes at offset 0 is filled up to 256 bytes for short
            // slice control and to 224 for long.
            const uint32_t pad = raw == 2 ? 128 : raw == 1 ? 32
                                                           : 1;
            while (bitstream.size() % pad) bitstream.push_back(0);
            // In the short form the record's size includes the padding, 256 in that example; in
            // the long form it stays at the 200 bytes of the unit itself.
            if (raw == 2) ps.bytes = uint32_t(bitstream.size()) - ps.location;
            // Start code and NAL header, four bytes together, are left out: the offset is counted
            // from the first byte after the header.
            ps.bit_offset = SliceDataBitOffset(p.slices[i], cabac, units[i].bytes + 4, units[i].size - 4,
                                               config_.private_guid != 0);
            placed.push_back(ps);
        }

        PictureFillSettings f;
        f.order = config_.amd ? MatrixOrder::kRaster : MatrixOrder::kZigZag;
        f.amd = config_.amd;
        f.private_guid = config_.private_guid;
        // Incremented before use, so the first picture of each DXVA accelerator reports as number
        // 1 and 0 is left for the host, which has no such number.
        f.feedback = config_.kind == KitKind::kHost ? 0 : ++feedback_;
        DXVA_PicParams_H264 pp;
        DXVA_Qmatrix_H264 qm;
        FillPictureBuffers(p, s, f, &pp, &qm);
        // Long records are built in every mode, as the short ones are cut down from them further
        // on.
        std::vector<DXVA_Slice_H264_Long> longs;
        for (size_t i = 0; i < placed.size(); ++i)
            longs.push_back(FillLongSlice(p, uint32_t(i), placed[i], s, config_.private_guid));
        // Runs after all fields are filled and before the records are turned into bytes, so a
        // change reaches both slice control forms. The host path reads neither structure and is
        // not affected.
        if (config_.tamper) config_.tamper(submitted_, &pp, &longs);
        ++submitted_;
        std::vector<uint8_t> control;
        for (const DXVA_Slice_H264_Long& sl : longs) {
            if (raw == 2) {
                // The last field, 0, says that the buffer holds the slice whole and not a piece of
                // it.
                const DXVA_Slice_H264_Short sh{sl.BSNALunitDataLocation, sl.SliceBytesInBuffer, 0};
                const auto* b = reinterpret_cast<const uint8_t*>(&sh);
                control.insert(control.end(), b, b + sizeof(sh));
            } else {
                const auto* b = reinterpret_cast<const uint8_t*>(&sl);
                control.insert(control.end(), b, b + sizeof(sl));
            }
        }
        // Macroblocks of the picture, halved for a field. At 1920x1088 a frame has 120 * 68 = 8160
        // and a field 4080. height_ is used because it already accounts for the size of the map
        // units.
        const uint32_t mbs = (p.sps.pic_width_in_mbs_minus1 + 1) * (height_ / 16) / (p.structure ? 2 : 1);
        if (dxva2_) SubmitDxva2(s.target, pp, qm, control, bitstream, mbs);
        if (dxva1_) SubmitDxva1(s.target, pp, qm, control, bitstream);
        if (host_) SubmitHost(p, s, qm, bitstream);
        // A frame sets both bits at once, while a field sets its own, 1 for top or 2 for bottom.
        // Either way 3 means complete, which is what Output waits for.
        parts_[p.frame] |= p.structure == 0 ? 3u : p.structure;
    }

    // Sends one picture as a DXVA2 decoder would: begin the frame, fetch and fill the four
    // buffers, release them, execute, end the frame. The structures are copied into byte vectors
    // so that one loop can treat all four buffers alike.
    void SubmitDxva2(uint32_t target, const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264& qm,
                     const std::vector<uint8_t>& control, const std::vector<uint8_t>& bitstream, uint32_t mbs) {
        Dxva2Kit& k = *dxva2_;
        k.BeginFrame(k.RenderTarget(target), nullptr);
        const std::vector<uint8_t> pictures(reinterpret_cast<const uint8_t*>(&pp),
                                            reinterpret_cast<const uint8_t*>(&pp) + sizeof(pp));
        const std::vector<uint8_t> matrices(reinterpret_cast<const uint8_t*>(&qm),
                                            reinterpret_cast<const uint8_t*>(&qm) + sizeof(qm));
        struct Part {
            uint32_t type;
            const std::vector<uint8_t>* bytes;
        };
        const Part parts[4] = {{DXVA2_PictureParametersBufferType, &pictures},
                               {DXVA2_InverseQuantizationMatrixBufferType, &matrices},
                               {DXVA2_BitStreamDateBufferType, &bitstream},
                               {DXVA2_SliceControlBufferType, &control}};
        for (const Part& part : parts) {
            void* b = nullptr;
            uint32_t size = 0;
            if (k.GetBuffer(part.type, &b, &size) != S_OK || size < part.bytes->size()) {
                result_.error = "the accelerator gave no buffer of type " + std::to_string(part.type);
                for (const Part& q : parts)
                    if (&q != &part) k.ReleaseBuffer(q.type);
                k.EndFrame(nullptr);
                return;
            }
            std::memcpy(b, part.bytes->data(), part.bytes->size());
        }
        // Execute may only be given buffers that have been released, so all four go back before
        // the descriptions are submitted.
        for (uint32_t t : {DXVA2_PictureParametersBufferType, DXVA2_SliceControlBufferType,
                           DXVA2_InverseQuantizationMatrixBufferType, DXVA2_BitStreamDateBufferType})
            k.ReleaseBuffer(t);
        DXVA2_DecodeBufferDesc d[4]{};
        const uint32_t sizes[4][2] = {{DXVA2_PictureParametersBufferType, uint32_t(sizeof(pp))},
                                      {DXVA2_InverseQuantizationMatrixBufferType, uint32_t(sizeof(qm))},
                                      {DXVA2_SliceControlBufferType, uint32_t(control.size())},
                                      {DXVA2_BitStreamDateBufferType, uint32_t(bitstream.size())}};
        for (int i = 0; i < 4; ++i) {
            d[i].CompressedBufferType = sizes[i][0];
            d[i].DataSize = sizes[i][1];
            // Entries 2 and 3, the slice control and the bitstream, carry a macroblock count; the
            // parameters and matrices keep 0.
            if (i >= 2) d[i].NumMBsInBuffer = mbs;
        }
        DXVA2_DecodeExecuteParams e{4, d, nullptr};
        k.Execute(&e);
        k.EndFrame(nullptr);
    }

    // The DXVA1 counterpart of SubmitDxva2. Here the caller chooses which numbered buffer of each
    // type to fill, and the same numbers are named again for Execute and for the release.
    void SubmitDxva1(uint32_t target, const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264& qm,
                     const std::vector<uint8_t>& control, const std::vector<uint8_t>& bitstream) {
        Dxva1Kit& k = *dxva1_;
        uint16_t index = uint16_t(target);
        // The 2 is the size in bytes of the 16-bit surface index that is passed along; the end of
        // the frame passes the same index.
        AMVABeginFrameInfo begin{target, &index, 2, nullptr, 0};
        k.BeginFrame(&begin);
        struct Part {
            uint32_t type;
            const void* bytes;
            uint32_t size;
        };
        const Part parts[4] = {{DXVA_PICTURE_DECODE_BUFFER, &pp, uint32_t(sizeof(pp))},
                               {DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER, &qm, uint32_t(sizeof(qm))},
                               {DXVA_SLICE_CONTROL_BUFFER, control.data(), uint32_t(control.size())},
                               {DXVA_BITSTREAM_DATA_BUFFER, bitstream.data(), uint32_t(bitstream.size())}};
        DXVA_BufferDescription d[4]{};
        AMVABUFFERINFO b[4]{};
        int held = 0;
        for (const Part& part : parts) {
            // A type outside the table counts as having no buffers, and the test of n below then
            // keeps info_ from being read out of range.
            const uint32_t n = part.type < info_.size() ? info_[part.type].dwNumCompBuffers : 0;
            void* p = nullptr;
            int32_t stride = 0;
            // Takes the buffers of a type in turn: with four of them, number 3 is followed by 0.
            const uint32_t i = n ? (last_index_[part.type] + 1) % n : 0;
            if (!n || part.size > info_[part.type].dwBytesToAllocate ||
                k.GetBuffer(part.type, i, 0, &p, &stride) != S_OK) {
                result_.error = "the accelerator gave no buffer of type " + std::to_string(part.type);
                break;
            }
            last_index_[part.type] = i;
            std::memcpy(p, part.bytes, part.size);
            d[held] = DXVA_BufferDescription{part.type, i, 0, part.size, 0, 0, 0, 0, 0, 0};
            b[held] = AMVABUFFERINFO{part.type, i, 0, part.size};
            ++held;
        }
        // Executes only when all four buffers were filled. After a failure the ones already held
        // are still released and the frame is still ended.
        if (held == 4) {
            uint32_t answer = 0;
            k.Execute(DXVA_PICTURE_DECODING_FUNCTION, d, uint32_t(sizeof(d)), &answer, sizeof(answer), 4, b);
        }
        for (int i = 0; i < held; ++i) k.ReleaseBuffer(b[i].dwTypeIndex, b[i].dwBufferIndex);
        AMVAEndFrameInfo end{2, &index};
        k.EndFrame(&end);
    }

    void SubmitHost(const ParsedPicture& p, const PictureSurfaces& s, const DXVA_Qmatrix_H264& qm,
                    const std::vector<uint8_t>& bitstream) {
        HostAccelCallbacks* t = host_->Table();
        // The decoder is made at the first picture after Prepare because it needs the reference
        // count of that picture's parameter set. Later pictures reuse it until the coded size
        // changes.
        if (!host_target_ && t->create(this, t->device, 8, t->width, t->height, p.sps.num_ref_frames, &host_target_) != 0) {
            result_.error = "the host accelerator made no decoder";
            return;
        }
        VdpPictureInfoH264 picture;
        FillHostPicture(p, s, qm, handles_, &picture);
        // All slices go in one buffer and are separated only by their start codes, since no slice
        // records are sent.
        const VdpBitstreamBuffer b{0, bitstream.data(), uint32_t(bitstream.size())};
        t->render(this, host_target_, handles_[s.target], &picture, 1, &b);
    }

    // Frames complete in output order are read from their surfaces; with flush also a
    // lone field, up to the first frame not yet submitted (at the end of the stream,
    // every frame).
    void Output(bool flush) {
        while (next_output_ < parsed_.output.size()) {
            const int32_t frame = parsed_.output[next_output_];
            const uint32_t parts = parts_[frame];
            // Complete frames pass at any time, a single field only with flush, and a frame with
            // nothing submitted only at the end of the stream. Stopping at the first frame that
            // fails keeps frame_md5 in output order.
            if (parts != 3 && !(flush && (parts || at_end_))) return;
            std::string md5 = "-";
            auto at = surface_of_.find(frame);
            // The dash stays for a frame that has no surface, so the position in frame_md5 still
            // matches the position in the output list.
            if (at != surface_of_.end() && recorder()) md5 = FrameMd5(recorder()->Planes(at->second), frame);
            result_.frame_md5.push_back(md5);
            // From here on Busy no longer holds the surface for output, although it may still do
            // so for a reference.
            output_done_.insert(frame);
            ++next_output_;
        }
    }

    // Hashes the visible part of Y, Cb and Cr row by row. The cropping comes from the last parsed
    // picture of the frame; a frame without a picture is hashed uncropped.
    std::string FrameMd5(const KitPlanes& planes, int32_t frame) {
        const SpsRecord* sps = nullptr;
        for (const ParsedPicture& p : parsed_.pictures)
            if (p.frame == frame) sps = &p.sps;
        const bool crop = sps && sps->frame_cropping_flag;
        const uint32_t left = crop ? sps->frame_crop_left_offset : 0, right = crop ? sps->frame_crop_right_offset : 0;
        const uint32_t top = crop ? sps->frame_crop_top_offset : 0, bottom = crop ? sps->frame_crop_bottom_offset : 0;
        const uint32_t unit_y = 2 - (sps ? sps->frame_mbs_only_flag : 1);
        Md5 md5;
        for (int plane = 0; plane < 3; ++plane) {
            const uint32_t pw = plane ? planes.width / 2 : planes.width;
            const uint32_t ph = plane ? planes.height / 2 : planes.height;
            // Crop offsets count chroma samples, and row pairs when fields are allowed. With
            // frame-only coding at 1088 rows, a bottom offset of 4 removes 8 luma rows, leaving
            // 1080, and 4 chroma rows, leaving 540.
            const uint32_t cx = plane ? 1 : 2, cy = (plane ? 1 : 2) * unit_y;
            const std::vector<uint8_t>& v = plane == 0 ? planes.y : plane == 1 ? planes.cb
                                                                               : planes.cr;
            // Also keeps the row reads below inside the plane when its samples were never filled
            // in.
            if (v.size() < size_t(pw) * ph) return "-";
            const uint32_t w = pw - cx * (left + right), h = ph - cy * (top + bottom);
            for (uint32_t y = 0; y < h; ++y) md5.Update(v.data() + size_t(y + cy * top) * pw + cx * left, w);
        }
        return md5.HexDigest();
    }

    // Adds the totals of the current accelerator to the result without clearing them there, so it
    // may run only once for each accelerator. It does nothing when no accelerator was ever made.
    void Collect() {
        AccelRecorder* r = recorder();
        if (!r) return;
        const AccelChecks c = r->Checks();
        result_.checks += c.checks();
        result_.protocol += c.protocol();
        result_.content += c.content();
        result_.unknown += c.unknown();
        result_.report += c.Report();
    }

    // Held by reference: the parse must outlive the driver.
    const ParsedStream& parsed_;
    const FillerConfig config_;
    FilledStream result_;
    std::unique_ptr<Dxva2Kit> dxva2_;
    std::unique_ptr<Dxva1Kit> dxva1_;
    std::unique_ptr<HostAccelKit> host_;
    std::vector<AMVACompBufferInfo> info_;
    std::vector<uint32_t> last_index_;
    std::vector<uint32_t> handles_;
    uintptr_t host_target_ = 0;
    uint32_t width_ = 0, height_ = 0;
    uint32_t feedback_ = 0;
    uint32_t submitted_ = 0;  // pictures sent
    std::vector<Surface> surfaces_;
    // Frame number to surface index, the inverse of Surface::frame.
    std::map<int32_t, uint32_t> surface_of_;
    std::map<int32_t, uint32_t> parts_;  // fields submitted per frame
    std::set<int32_t> to_output_, output_done_;
    size_t next_output_ = 0;
    bool at_end_ = false;
};

}  // namespace

FilledStream FillThroughKit(const std::vector<uint8_t>& stream, const ParsedStream& parsed,
                            const FillerConfig& config) {
    // A failed parse is passed on before any accelerator is created.
    if (!parsed.error.empty()) {
        FilledStream r;
        r.error = parsed.error;
        return r;
    }
    KitDriver driver(parsed, config);
    return driver.Run(stream);
}

std::string FillerConfigName(const FillerConfig& config) {
    std::string name = config.kind == KitKind::kDxva2 ? "dxva2" : config.kind == KitKind::kDxva1 ? "dxva1"
                                                                                                 : "host";
    // The host kind ignores bitstream_raw, so its name does not show it. A DXVA1 configuration
    // with short slice control, AMD matrices and private GUID 0 is named
    // "dxva1_short_amd_rawguid".
    if (config.kind != KitKind::kHost && config.bitstream_raw == 2) name += "_short";
    if (config.amd) name += "_amd";
    if (config.private_guid == 0) name += "_rawguid";
    return name;
}
