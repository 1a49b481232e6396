/*
 * Collects DXVA1 control records and residuals macroblock by macroblock and sends them to the
 * accelerator in groups. Within a slice BeginSlice takes the residual buffers; then each
 * macroblock goes through PrepareMacroblock, the residual write with AddResidual, and
 * SubmitMacroblock, or through StageMacroblock, which does all three; EndSlice sends the rest.
 * Records wait in host memory while residuals go straight into accelerator buffers, so a residual
 * buffer stays held between macroblocks and a control buffer is taken only to be filled and sent.
 * Every group goes through SendGroup, under the lock shared by the workers.
 */
#include "dxva_mb/mb_buffers_dxva1.h"

#include <cstring>

namespace {

// The most one macroblock adds to each stream: records of an intra set (Intra 4x4,
// chroma) and of an inter set (sixteen 4x4 partitions), and residuals.
constexpr uint32_t kMostRecords[2][2] = {{16 * sizeof(Dxva1IntraRecord), sizeof(Dxva1IntraRecord)},
                                         {16 * sizeof(Dxva1InterLumaRecord), 16 * sizeof(Dxva1InterChromaRecord)}};
// In bytes: 256 luma and 128 chroma values of two bytes each.
constexpr uint32_t kMostResidual[2] = {512, 256};

}  // namespace

// Call it only while no residual buffer is held, as after EndSlice: resetting the sets forgets the
// buffer indexes without releasing them.
void Dxva1MbSets::Configure(Dxva1Access* access, CriticalSection* lock, uint32_t threshold,
                            const HostCallbackTable* host) {
    access_ = access;
    lock_ = lock;
    threshold_ = threshold;
    host_ = host;
    residual_capacity_ = access->BytesToAllocate(DXVA_RESIDUAL_DIFFERENCE_BUFFER);
    // Staging is as large as the accelerator's control buffer, so whatever Fits admits can be
    // copied there whole by Flush.
    const uint32_t staging = access->BytesToAllocate(DXVA_MACROBLOCK_CONTROL_BUFFER);
    for (Set& set : sets_) {
        set = Set{};
        set.luma.staging.assign(staging, 0);
        set.chroma.staging.assign(staging, 0);
    }
    previous_intra_ = 0;
}

// Relies on the enum's order: kInterChroma is 3, giving set 3 / 2 = 1 and, being odd, its chroma
// stream.
Dxva1MbSets::Stream& Dxva1MbSets::StreamOf(Dxva1MbStreamKind kind) {
    Set& set = sets_[uint32_t(kind) / 2];
    return uint32_t(kind) % 2 ? set.chroma : set.luma;
}

HRESULT Dxva1MbSets::TakeResidual(Stream* s) {
    // The index marks ownership. A buffer already held is kept with its contents, so this can be
    // called before every macroblock.
    if (s->residual_index != kNone) return S_OK;
    void* p = nullptr;
    uint32_t index = kNone;
    const HRESULT hr = access_->GetBufferLocked(&p, DXVA_RESIDUAL_DIFFERENCE_BUFFER, &index);
    if (hr != S_OK) return hr;
    s->residual = static_cast<uint8_t*>(p);
    s->residual_index = index;
    s->residual_used = 0;
    return S_OK;
}

void Dxva1MbSets::ReleaseResidual(Stream* s) {
    if (s->residual_index != kNone) access_->ReleaseBufferIdx(DXVA_RESIDUAL_DIFFERENCE_BUFFER, s->residual_index);
    s->residual_index = kNone;
    s->residual = nullptr;
    s->residual_used = 0;
}

void Dxva1MbSets::Discard(Set* set) {
    for (Stream* s : {&set->luma, &set->chroma}) {
        s->staged = 0;
        ReleaseResidual(s);
    }
    set->mbs = 0;
}

HRESULT Dxva1MbSets::BeginSlice() {
    for (Dxva1MbStreamKind k : {Dxva1MbStreamKind::kIntraLuma, Dxva1MbStreamKind::kIntraChroma,
                                Dxva1MbStreamKind::kInterLuma, Dxva1MbStreamKind::kInterChroma}) {
        const HRESULT hr = TakeResidual(&StreamOf(k));
        if (hr != S_OK) {
            // This also drops records still staged and buffers held from before the call.
            Discard(&sets_[0]);
            Discard(&sets_[1]);
            return hr;
        }
    }
    return S_OK;
}

bool Dxva1MbSets::Fits(const Set& set, bool intra) const {
    const uint32_t i = intra ? 0 : 1;
    const Stream* s[2] = {&set.luma, &set.chroma};
    for (uint32_t c = 0; c < 2; ++c) {
        // Tests the largest possible macroblock because the real one is not parsed yet. With a
        // capacity of 1000 bytes and 500 used, luma does not fit, as 500 + 512 = 1012. The 64-bit
        // sum cannot wrap.
        if (uint64_t(s[c]->staged) + kMostRecords[i][c] > s[c]->staging.size()) return false;
        if (uint64_t(s[c]->residual_used) + kMostResidual[c] > residual_capacity_) return false;
    }
    return true;
}

HRESULT Dxva1MbSets::PrepareMacroblock() {
    for (uint32_t i = 0; i < 2; ++i) {
        const bool intra = i == 0;
        Set& set = sets_[i];
        if (!Fits(set, intra)) {
            if (set.mbs == 0) return E_FAIL;  // not even one macroblock fits
            // A full intra set takes the inter set along, so the second pass then finds that one
            // empty; a full inter set goes alone and the intra set stays staged.
            const HRESULT hr = SendGroup(true, intra);
            if (hr != S_OK) return hr;
        }
        for (Stream* s : {&set.luma, &set.chroma}) {
            const HRESULT hr = TakeResidual(s);
            if (hr != S_OK) return hr;
        }
    }
    return S_OK;
}

uint8_t* Dxva1MbSets::ResidualCursor(Dxva1MbStreamKind kind) {
    Stream& s = StreamOf(kind);
    return s.residual ? s.residual + s.residual_used : nullptr;
}

void Dxva1MbSets::AddResidual(Dxva1MbStreamKind kind, uint32_t bytes) { StreamOf(kind).residual_used += bytes; }

HRESULT Dxva1MbSets::SubmitMacroblock(const Dxva1MbInput& in, uint32_t address) {
    const Dxva1MbGrowth g = MeasureDxva1Macroblock(in, address);
    Set& set = sets_[g.intra ? 0 : 1];
    Dxva1MbStream luma{set.luma.staging.data(), uint32_t(set.luma.staging.size()), set.luma.staged};
    Dxva1MbStream chroma{set.chroma.staging.data(), uint32_t(set.chroma.staging.size()), set.chroma.staged};
    // PrepareMacroblock left room for any macroblock.
    if (!WriteDxva1Macroblock(in, address, &previous_intra_, &luma, &chroma)) return E_FAIL;
    // Stored only after both streams were written, so a failed write leaves the staged lengths
    // unchanged.
    set.luma.staged = luma.used;
    set.chroma.staged = chroma.used;
    // With threshold 3 the third macroblock of a set sends it; the two sets count separately.
    if (++set.mbs < threshold_) return S_OK;
    return SendGroup(true, g.intra);
}

HRESULT Dxva1MbSets::StageMacroblock(const Dxva1MbInput& in, uint32_t address, const int16_t* residual) {
    HRESULT hr = PrepareMacroblock();
    if (hr != S_OK) return hr;
    const Dxva1MbGrowth g = MeasureDxva1Macroblock(in, address);
    const auto luma = g.intra ? Dxva1MbStreamKind::kIntraLuma : Dxva1MbStreamKind::kInterLuma;
    const auto chroma = Dxva1MbStreamKind(uint32_t(luma) + 1);
    const uint32_t bytes[2] = {g.luma_residual, g.chroma_residual};
    const Dxva1MbStreamKind kinds[2] = {luma, chroma};
    for (uint32_t c = 0; c < 2; ++c) {
        uint8_t* at = ResidualCursor(kinds[c]);
        if (!bytes[c]) continue;
        if (!at) return E_FAIL;
        // Chroma starts 256 values, thus 512 bytes, into the block. The copy must come before
        // AddResidual, which moves the cursor past it.
        if (residual)
            std::memcpy(at, residual + (c ? kMbResidualChroma : 0), bytes[c]);
        else
            std::memset(at, 0, bytes[c]);
        AddResidual(kinds[c], bytes[c]);
    }
    // Must come last: it may send the set at once, and Flush takes the residual length from
    // residual_used.
    return SubmitMacroblock(in, address);
}

HRESULT Dxva1MbSets::PictureRecord() {
    // WriteDxva1Macroblock gets this value by pointer for every macroblock; each picture record
    // starts it again at 0.
    previous_intra_ = 0;
    void* p = nullptr;
    HRESULT hr = access_->GetBuffer(&p, DXVA_PICTURE_DECODE_BUFFER, true);
    if (hr != S_OK) return hr;
    std::memcpy(p, &picture_, sizeof(picture_));
    DXVA_BufferDescription d{};
    d.dwTypeIndex = DXVA_PICTURE_DECODE_BUFFER;
    d.dwDataSize = sizeof(picture_);
    hr = access_->Execute(&d, 1);
    access_->ReleaseBuffer(DXVA_PICTURE_DECODE_BUFFER);
    return hr;
}

HRESULT Dxva1MbSets::Flush(Set* set, bool intra) {
    // The routine gets the same address as source and destination, before the buffer is handed
    // over.
    if (intra && host_ && host_->context && host_->copy)
        for (Stream* s : {&set->luma, &set->chroma})
            if (s->residual) host_->copy(host_->context, s->residual, s->residual, s->residual_used);
    // Luma is sent completely before chroma. If chroma then fails, luma has already gone and holds
    // no buffer, so Discard releases only what is left.
    for (Stream* s : {&set->luma, &set->chroma}) {
        void* p = nullptr;
        uint32_t index = kNone;
        const HRESULT hr = access_->GetBufferLocked(&p, DXVA_MACROBLOCK_CONTROL_BUFFER, &index);
        if (hr != S_OK || s->residual_index == kNone) {
            // The set is lost: nothing of it is sent or released twice.
            if (hr == S_OK) access_->ReleaseBufferIdx(DXVA_MACROBLOCK_CONTROL_BUFFER, index);
            Discard(set);
            return hr != S_OK ? hr : E_FAIL;
        }
        std::memcpy(p, s->staging.data(), s->staged);
        DXVA_BufferDescription d[2] = {};
        d[0].dwTypeIndex = DXVA_MACROBLOCK_CONTROL_BUFFER;
        d[0].dwDataSize = s->staged;
        d[0].dwNumMBsInBuffer = set->mbs;
        d[1].dwTypeIndex = DXVA_RESIDUAL_DIFFERENCE_BUFFER;
        d[1].dwDataSize = s->residual_used;
        d[1].dwNumMBsInBuffer = set->mbs;
        // Entry by entry these belong to the descriptions in d: control first, then residual.
        const uint32_t indexes[2] = {index, s->residual_index};
        access_->ExecuteIdx(d, indexes, 2);
        access_->ReleaseBufferIdx(DXVA_MACROBLOCK_CONTROL_BUFFER, index);
        ReleaseResidual(s);
        s->staged = 0;
    }
    set->mbs = 0;
    // Sending gave both buffers away, so new ones are taken for the macroblocks that follow. A
    // failure here is reported although the set was sent.
    for (Stream* s : {&set->luma, &set->chroma}) {
        const HRESULT hr = TakeResidual(s);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT Dxva1MbSets::SendGroup(bool inter, bool intra) {
    CriticalSectionLock lock(*lock_);
    // Every group begins with a picture record, even at a slice's end with both sets empty.
    HRESULT hr = PictureRecord();
    if (hr != S_OK) return hr;
    // Intra prediction reads neighbouring samples that inter macroblocks may have produced, so the
    // inter set has to go first.
    if (inter && sets_[1].mbs) {
        hr = Flush(&sets_[1], false);
        if (hr != S_OK) return hr;
    }
    if (intra && sets_[0].mbs) hr = Flush(&sets_[0], true);
    return hr;
}

HRESULT Dxva1MbSets::EndSlice() {
    const HRESULT hr = SendGroup(true, true);
    // SendGroup dropped the lock on return; it is taken again for the releases, which include the
    // fresh buffers Flush took after sending.
    CriticalSectionLock lock(*lock_);
    // What a failure left unsent goes; every residual buffer is released.
    Discard(&sets_[0]);
    Discard(&sets_[1]);
    return hr;
}
