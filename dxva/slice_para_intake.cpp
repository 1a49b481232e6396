// The slice-parallel decoder's NAL intake on the host's thread: parameter sets,
// captions, slices into the queue, and the surfaces handed back for display.
#include <algorithm>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/guard.h"
#include "common/nal_reader.h"
#include "common/sei_scanner.h"
#include "common/trace_log.h"
#include "dxva/slice_para_decoder.h"
#include "platform/dxva1_accelerator.h"
#include "platform/hresult.h"
#include "platform/sleep.h"

namespace {

using EG = ExpGolomb_Parser;

constexpr uint32_t kSkipControl[6] = {0, 4, 16, 16, 16, 8};
// Escaped bytes of a slice converted for its header: a legal slice header (32 weighted
// references in each list, 32 modification and marking operations) stays well below it.
constexpr uint32_t kSliceHeaderBytes = 4096;

// Offset of the header byte behind the first 00 00 01 that begins before the last three
// bytes, or 0 when there is none.
uint32_t HeaderOffset(const uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    return 0;
}

}  // namespace

int32_t CH264DXVASliceParaDecoder::DecodeNalu(HwDecodeRecord* record) {
    if (!record) return 0;
    record->picture_returned = 0;
    record->result = 0;
    switch (record->request) {
    case 1:
    case 2:
        if (record->request == 2 && mvc_output_.load() && skip_control != 8) WaitUntilIdle();
        HandOutPicture(record);
        return 0;
    case 3:
        if (record->data && record->size) {
            // A unit that comes with the end of the stream is decoded like any other; the
            // picture it belongs to ends as at any other end of stream.
            record->request = 0;
            DecodeNalu(record);
            record->request = 3;
        } else if (record->size) {
            m_bInEndOfStream = 1;
        }
        WaitUntilIdle();
        m_bInEndOfStream = 0;
        return 0;
    default:
        break;
    }
    if (!record->data || record->size < 6) return 0;
    record->size = StripTrailingZeros(record->data, record->size);
    const uint32_t h = HeaderOffset(record->data, record->size);
    if (h == 0) return 0;
    const uint8_t header = record->data[h];
    const uint32_t nal_ref_idc = (header >> 5) & 3, nal_unit_type = header & 31;
    uint32_t ref = 0, type = 0;
    switch (nal_unit_type) {
    case 1:
    case 5:
    case 20:
        DecodeSliceUnit(record, h - 3, nal_ref_idc, nal_unit_type);
        break;
    case 6:
        if (ConvertUnit(record->data + h - 3, record->size - (h - 3), ~0u, &ref, &type)) {
            uint8_t captions[256];
            uint32_t count = ~0u;
            ExtractCcData(intake_rbsp_.data(), intake_reader_.length + 1, captions, sizeof(captions), &count);
            if (count != ~0u) {
                gathered_count_ = std::min<uint32_t>(count, sizeof(captions));
                std::memcpy(gathered_captions_, captions, gathered_count_);
            }
        }
        break;
    case 7:
    case 15:
    case 8:
        ps_time_flag_ = 1;
        if (record->time != -1) saved_time_ = record->time;
        if (!ConvertUnit(record->data + h - 3, record->size - (h - 3), ~0u, &ref, &type)) break;
        if (nal_unit_type == 8)
            StorePps(&intake_reader_);
        else
            StoreSps(&intake_reader_);
        break;
    default:
        break;
    }
    return 0;
}

bool CH264DXVASliceParaDecoder::ConvertUnit(const uint8_t* unit, uint32_t size, uint32_t max_escaped,
                                            uint32_t* nal_ref_idc, uint32_t* nal_unit_type) {
    return intake_rbsp_.Convert(unit, size, max_escaped, nal_ref_idc, nal_unit_type, &intake_reader_);
}

void CH264DXVASliceParaDecoder::DecodeSliceUnit(HwDecodeRecord* record, uint32_t offset, uint32_t nal_ref_idc,
                                                uint32_t nal_unit_type) {
    uint8_t* unit = record->data + offset;
    const uint32_t size = record->size - offset;
    // The two-view extension: of a type-20 unit, or of the prefix unit before it.
    uint8_t* ext = nullptr;
    if (nal_unit_type == 20) {
        if (size < 8) return;
        ext = unit + 4;  // behind the start code and the header byte
    } else if (record->prefix_flag) {
        ext = record->prefix_bytes;
        record->prefix_flag = 0;
    }
    uint32_t idr = nal_unit_type == 5, view = 0, anchor = 0, inter_view = 0;
    if (ext) {
        idr = (ext[0] & 0x40) == 0;
        const uint32_t view_id = ext[1] * 4u + (ext[2] >> 6);
        if (view_id != 0) {
            view = 1;
            ext[1] = 0;
            ext[2] = uint8_t((ext[2] & 0x3F) | 0x40);
        }
        anchor = (ext[2] >> 2) & 1;
        inter_view = (ext[2] >> 1) & 1;
    }
    if (view == 1 && !mvc_output_.load()) {
        // A decoder of the base view ignores the other view's units.
        if (!view1_logged_) TraceLog(2, "H264 error stream! Non-MVC, view_id = 1");
        view1_logged_ = true;
        return;
    }
    if (ps_time_flag_ && record->time == -1) record->time = saved_time_;
    ps_time_flag_ = 0;
    saved_time_ = -1;
    const uint32_t level = record->skip_level >= 0 && record->skip_level <= 5 ? uint32_t(record->skip_level) : 0;
    skip_control = kSkipControl[level];
    {
        CriticalSectionLock lock(fm_lock_);
        m_FrmMgr.SetOutputOrderMode(skip_control == 8);
    }
    uint32_t ref = 0, type = 0;
    if (!ConvertUnit(unit, size, kSliceHeaderBytes, &ref, &type)) return;
    if (nal_unit_type == 20) EG::ReadBits(24, &intake_reader_);
    SlicePrefix prefix;
    if (ReadSlicePrefix(&intake_reader_, pps_, sps_, idr, nal_ref_idc, &prefix) != 0) return;
    if (prefix.redundant_pic_cnt > 0) return;  // the primary picture is decoded; redundant ones never
    const int32_t result = CheckNewSlice(prefix, nal_unit_type, view, int32_t(view) != current_view_, record->time);
    inter_view_ = inter_view;
    current_view_ = int32_t(view);
    anchor_ = anchor;
    if (result != 0 || picture_state_ != kPicDecode) return;

    if (new_picture_) {
        set_index_ ^= 1;
        sets_[set_index_].Clear();
    }
    TraceLog(5, "[HW] DecodeNalu.DOC=%d,SliceLen=%d", DOC, int(size));
    uint32_t pad = 0, recorded = size;
    if (ConfigBitstreamRaw == 2 && size % 128) {
        pad = 128 - size % 128;
        recorded = size + pad;
    } else if (ConfigBitstreamRaw == 1 && size % 32) {
        pad = 32 - size % 32;
    }
    bool appended;
    {
        // The workers read the picture's bitstream for their slices' bit offsets.
        CriticalSectionLock lock(queue_lock_);
        appended = sets_[set_index_].Append(unit, size, pad, recorded);
    }
    if (!appended) {
        TraceLog(3, "[HW] DOC=%d. no memory for the picture's bitstream", DOC);
        m_decoding_error = 1;
        return;
    }
    if (ConfigBitstreamRaw == 0 && !ConvertUnit(unit, size, ~0u, &ref, &type)) return;
    QueueSlice(intake_reader_.start, intake_reader_.length, nal_unit_type, nal_ref_idc != 0, idr, view,
               record->time);
}

void CH264DXVASliceParaDecoder::HandOutPicture(HwDecodeRecord* record) {
    if (Dxva2Macroblocks()) {
        // A picture is handed out only once the accelerator has it: its Execute has run.
        AwaitDxva2Execute();
        execute_done_->Set();
    }
    CriticalSectionLock lock(fm_lock_);
    Guarded("Crash in CH264DXVASliceParaDecoder::DecodeNalu", [&] {
        SurfaceRecord* r = nullptr;
        int32_t remaining = 0;
        m_FrmMgr.GetOutputFrame(&r, record->request == 2, &remaining);
        record->frames_waiting = remaining;
        if (!r) return;
        const uint32_t not_shown = (r->flags & kSurfNotShown) ? 1 : 0;
        TraceLog(5, "[HW]GetOutputFrame.DOC=%d,POC=%d,SurfaceIdc=%d,bSkip=%d", r->DOC, r->POC[0],
                 int(r->surface_index), int(not_shown));
        if (!not_shown) {
            ++output_counter_;
            // A DXVA1 bitstream accelerator may still be rendering the surface.
            IAMVideoAccelerator* a = params_.dxva1_accelerator;
            if ((params_.mode & kAccelModeDxva1) && ConfigBitstreamRaw != 0 && a) {
                for (int i = 0; i < 2000 && a->QueryRenderStatus(0xFFFFFFFFu, r->surface_index, 0) == E_PENDING; ++i)
                    Sleep(1);
            }
        }
        record->result = 1 + not_shown;
        if (!started_at_idr_ && output_counter_ < 4 && skip_control != 8 && record->result == 1) {
            record->result = 2;
            TraceLog(4, "[HW] DOC=%d. Not shown: start-up, output %d of a stream without an IDR start.", r->DOC,
                     int(output_counter_.load()));
        }
        if (mvc_.num_views > 1 && r->other_view && (r->other_view->flags & kSurfViewIncomplete)) {
            if (record->result == 1) TraceLog(4, "[HW] DOC=%d. Not shown: its other view is incomplete.", r->DOC);
            record->result = 2;
            r->other_view->flags &= ~uint32_t(kSurfViewIncomplete);
        }
        r->flags &= ~uint32_t(kSurfNotShown);
        record->picture_returned = 1;
        record->surface_index = int32_t(r->surface_index);
        record->view1_surface_index =
            mvc_.num_views > 1 ? int32_t(r->surface_index) + m_FrmMgr.records_per_view() : -1;
        record->width = 16 * r->width;
        record->height = 16 * r->height;
        record->output_time = r->time;
        record->field_order = r->field_order;
        if (!record->caption_buffer) return;
        // One block per structure: its number, its length and its bytes; a block holds at
        // most 255 bytes, so that three fit the host's 771-byte buffer.
        uint8_t* out = record->caption_buffer;
        for (uint32_t s = 0; s < 3; ++s) {
            const uint32_t n = std::min<uint32_t>(r->caption_counts[s], 255);
            r->caption_counts[s] = 0;
            if (n == 0) continue;
            *out++ = uint8_t(s);
            *out++ = uint8_t(n);
            std::memcpy(out, r->caption_bytes[s], n);
            out += n;
            record->caption_bytes += n;
        }
    });
}
