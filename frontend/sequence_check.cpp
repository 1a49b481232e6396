// The parameter-set store and the sequence check: every SPS and PPS unit is kept for
// the replay into new decoders, and every SPS is read ahead of any decoder to tell the
// host what the pictures will look like and to choose the accelerated decoder class.
#include <cstring>

#include "common/stream_reader.h"
#include "frontend/h264_mgr.h"
#include "frontend/sequence_summary.h"
#include "frontend/start_code.h"
#include "platform/dxva2_config.h"
#include "platform/thread.h"

namespace {

using P = ExpGolomb_Parser;

constexpr uint32_t kMinSpsPayload = 3;
// Pictures with frame_num gaps wider than 45 macroblocks go to the picture-parallel
// class.
constexpr uint32_t kPictureParallelMinWidthMinus1 = 45;

enum : uint32_t {
    kAccelKindSliceParallel = 0,
    kAccelKindPictureParallel = 1,
    kAccelModeDxva1 = 1,
    kAccelModeDxva2 = 2,
    kAccelModeHostCallbacks = 4,
};

uint32_t RoundUp16(uint32_t v) { return (v + 15) & ~15u; }

}  // namespace

void CH264Mgr::ChooseAcceleratedKind(uint32_t gaps_flag, uint32_t width_in_mbs_minus1) {
    uint32_t kind = gaps_flag == 1 && width_in_mbs_minus1 >= kPictureParallelMinWidthMinus1
                        ? kAccelKindPictureParallel
                        : kAccelKindSliceParallel;
    // Only an accelerator that takes macroblocks is served picture-parallel.
    const uint32_t mode = m_AccelInit.mode;
    if (mode == kAccelModeDxva2 && m_AccelInit.dxva2_config && m_AccelInit.dxva2_config->ConfigBitstreamRaw != 0)
        kind = kAccelKindSliceParallel;
    if (mode == kAccelModeDxva1 && m_AccelInit.dxva1_config && m_AccelInit.dxva1_config->bConfigBitstreamRaw != 0)
        kind = kAccelKindSliceParallel;
    if (mode == kAccelModeHostCallbacks) kind = kAccelKindSliceParallel;
    m_AccelInit.kind = kind;
}

void CH264Mgr::StoreSequence(const SequenceSummary& s) {
    ParameterSetStore& store = *m_ParameterSets;
    const uint32_t id = s.seq_parameter_set_id;
    store.any_sps = 1;
    if (m_NalType == 15) {
        store.subset_sps_present[id] = 1;
        store.subset_sps_size[id] = m_NalFill;
        std::memcpy(store.subset_sps[id], m_NalBuffer, m_NalFill);
        return;
    }
    store.sps_present[id] = 1;
    store.sps_size[id] = m_NalFill;
    std::memcpy(store.sps[id], m_NalBuffer, m_NalFill);
    store.sps_keys[id] = s.keys;
}

int32_t CH264Mgr::CheckSequenceChange() {
    const int32_t payload = PayloadOffset(m_NalBuffer, m_NalFill);
    if (payload < 0 || m_NalFill - uint32_t(payload) < kMinSpsPayload) return 1;
    // A unit that does not fit its slot is refused whole, never cut.
    if (m_NalFill > ParameterSetStore::kSpsBytes) return 1;
    uint8_t rbsp[ParameterSetStore::kSpsBytes];
    const uint32_t length = CopyRbspPrefix(m_NalBuffer, m_NalFill, rbsp, sizeof(rbsp));
    SequenceSummary s;
    const int32_t read = ReadSequenceSummary(rbsp, length, &s);
    if (s.size_read) ChooseAcceleratedKind(s.gaps_in_frame_num_value_allowed_flag, s.pic_width_in_mbs_minus1);
    if (read != kSequenceRead) return read;
    if (s.seq_parameter_set_id >= ParameterSetStore::kSpsSlots) return 1;
    StoreSequence(s);
    if (!m_pfnCallback || !m_pCallbackContext) return 0;

    // The display description: coded size less the cropping (4:2:0 crop units).
    const uint32_t f = s.frame_mbs_only_flag;
    const uint32_t coded_width = (s.pic_width_in_mbs_minus1 + 1) * 16;
    const uint32_t map_height = (s.pic_height_in_map_units_minus1 + 1) * 16;
    uint32_t desc[5];
    desc[0] = coded_width - 2 * (s.frame_crop[0] + s.frame_crop[1]);
    desc[1] = (2 - f) * map_height - (s.frame_crop[2] + s.frame_crop[3]) * (f ? 2 : 4);
    desc[2] = s.sar_width;
    desc[3] = s.sar_height;
    desc[4] = f ? 0 : 1;
    if (m_FirstFieldOnly && (m_config.mode_flags & kModeSoftware) && f == 0) {
        desc[4] = 0;
        desc[3] *= 2;
        desc[1] /= 2;
    }
    if (std::memcmp(desc, m_DisplayDesc, sizeof(desc)) != 0) {
        std::memcpy(m_DisplayDesc, desc, sizeof(desc));
        // The running decoder's stream ends; the decoder itself stays.
        if (m_pDecoder) EndDecoding();
    }

    // The host may reconfigure or reset from inside these callbacks.
    m_Gate.SetCallbackThread(CurrentThreadId());
    if (IsAccelerated()) {
        uint32_t coded[2] = {coded_width, map_height};
        if (f == 0) {
            coded[1] = (s.pic_height_in_map_units_minus1 + 1) * 32;
            RaiseEvent(kEventCodedSize, coded);
        } else if (coded_width != RoundUp16(desc[0]) || map_height != RoundUp16(desc[1])) {
            RaiseEvent(kEventCodedSize, coded);
        }
    }
    RaiseEvent(kEventDisplayDescription, desc);
    uint32_t full_range = s.video_full_range_flag;
    RaiseEvent(kEventFullRange, &full_range);
    m_Gate.SetCallbackThread(kNoThread);
    return 0;
}

int32_t CH264Mgr::StorePPS() {
    uint8_t rbsp[8];
    StreamReader reader;
    StreamReader* r = &reader;
    r->start = rbsp;
    r->length = CopyRbspPrefix(m_NalBuffer, m_NalFill, rbsp, sizeof(rbsp));
    P::InitReader(r);
    const uint32_t id = P::ReadUe(r);
    if (P::Overrun(r) || id >= ParameterSetStore::kPpsSlots) return 1;
    // A unit that does not fit its slot is refused; the slot keeps what it held.
    if (m_NalFill >= ParameterSetStore::kPpsBytes) return 1;
    PpsSliceKeys keys{};
    const uint32_t sps_id = P::ReadUe(r);
    P::ReadBit(r);  // entropy_coding_mode_flag
    keys.bottom_field_pic_order_in_frame_present_flag = uint8_t(P::ReadBit(r));
    keys.has_slice_groups = P::ReadUe(r) > 0;  // num_slice_groups_minus1
    keys.seq_parameter_set_id = uint8_t(sps_id);
    keys.valid = !P::Overrun(r) && sps_id < ParameterSetStore::kSpsSlots;
    ParameterSetStore& store = *m_ParameterSets;
    store.any_pps = 1;
    store.pps_present[id] = 1;
    store.pps_size[id] = m_NalFill;
    std::memcpy(store.pps[id], m_NalBuffer, m_NalFill);
    store.pps_keys[id] = keys;
    return 0;
}
