#include "syntax/syntax_reader_factory.h"

#include <new>

#include "syntax/syntax_reader_cavlc.h"
#include "syntax/syntax_reader_cavlc_mbaff.h"

namespace {

// A CAVLC reader whose parser tables could not be made is no reader.
template <class Reader>
H264SyntaxReader* NewCavlcReader(H264Decoder* owner) {
    Reader* r = new (std::nothrow) Reader(owner);
    if (r && !r->Usable()) {
        delete r;
        r = nullptr;
    }
    return r;
}

}  // namespace

H264SyntaxReader* NewSyntaxReader(H264Decoder* owner, uint32_t kind) {
    switch (kind) {
        case 0: return NewCavlcReader<H264SyntaxReader_cavlc>(owner);
        case 2: return NewCavlcReader<H264SyntaxReader_cavlc_Mbaff>(owner);
        default:
            // The CABAC readers come with their own builds.
            return nullptr;
    }
}
