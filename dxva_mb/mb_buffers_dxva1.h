// The DXVA1 macroblock buffers of one worker: an intra and an inter set, each a luma and
// a chroma stream of control records staged in host memory and a residual buffer of
// the accelerator that the parsers write into. A set is sent (a picture record, then
// per stream one Execute of its control and residual buffers) when it holds the flush
// threshold of macroblocks, when the next macroblock might not fit one of its buffers,
// and at the end of a slice; inter macroblocks always reach the accelerator before the
// intra macroblocks written after them.
#pragma once

#include <cstdint>
#include <vector>

#include "dxva/dxva1_access.h"
#include "dxva_mb/mb_records_dxva1.h"
#include "include/qbh264vid.h"
#include "platform/critical_section.h"

// The streams of the two sets.
enum class Dxva1MbStreamKind : uint32_t { kIntraLuma = 0,
                                          kIntraChroma = 1,
                                          kInterLuma = 2,
                                          kInterChroma = 3 };

class Dxva1MbSets {
public:
    // access: the decoder's DXVA1 calls; lock: the decoder's macroblock-buffer lock, held
    // around every picture record and the flushes after it, so the workers' submission
    // groups never interleave; threshold: macroblocks per set (0: every macroblock);
    // host: its copy routine sees the intra residual buffers before they are sent (may
    // be null).
    void Configure(Dxva1Access* access, CriticalSection* lock, uint32_t threshold, const HostCallbackTable* host);
    // The picture the following macroblocks belong to.
    void SetPicture(const Dxva1MbPictureRecord& picture) { picture_ = picture; }

    // At a slice's start: the four residual buffers. A failure releases what it got.
    HRESULT BeginSlice();
    // Before a macroblock is parsed: every stream has room for the largest macroblock,
    // sending a set early when it has not. E_FAIL when a buffer cannot hold even one.
    HRESULT PrepareMacroblock();
    // Where the parsers write a macroblock's residual in a stream, and how much they wrote.
    uint8_t* ResidualCursor(Dxva1MbStreamKind kind);
    void AddResidual(Dxva1MbStreamKind kind, uint32_t bytes);
    // After a macroblock: its records, and the set sent when it is full.
    HRESULT SubmitMacroblock(const Dxva1MbInput& in, uint32_t address);
    // The three steps for one macroblock whose residual block (luma from value 0,
    // chroma from value kMbResidualChroma) is at residual; null: a macroblock without
    // samples of its own, whose records still take zeros.
    HRESULT StageMacroblock(const Dxva1MbInput& in, uint32_t address, const int16_t* residual);
    // At a slice's end: a picture record, the pending sets (inter, then intra), and the
    // residual buffers released. Every buffer held is released whatever fails.
    HRESULT EndSlice();

    uint32_t macroblocks(bool intra) const { return sets_[intra ? 0 : 1].mbs; }

private:
    struct Stream {
        std::vector<uint8_t> staging;
        uint32_t staged = 0;
        uint8_t* residual = nullptr;
        uint32_t residual_index = kNone;
        uint32_t residual_used = 0;
    };
    struct Set {
        Stream luma, chroma;
        uint32_t mbs = 0;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    Stream& StreamOf(Dxva1MbStreamKind kind);
    HRESULT TakeResidual(Stream* s);
    void ReleaseResidual(Stream* s);
    void Discard(Set* set);
    // A picture record, then the inter set when it holds macroblocks, then the intra set
    // when intra is true (and it holds macroblocks).
    HRESULT SendGroup(bool inter, bool intra);
    HRESULT PictureRecord();
    HRESULT Flush(Set* set, bool intra);
    bool Fits(const Set& set, bool intra) const;

    Dxva1Access* access_ = nullptr;
    CriticalSection* lock_ = nullptr;
    const HostCallbackTable* host_ = nullptr;
    uint32_t threshold_ = 0;
    uint32_t residual_capacity_ = 0;
    Dxva1MbPictureRecord picture_{};
    Set sets_[2];  // intra, inter
    uint32_t previous_intra_ = 0;
};
