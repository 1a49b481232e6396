#include "syntax/syntax_reader_factory.h"

#include <new>

#include "syntax/syntax_reader_cabac.h"
#include "syntax/syntax_reader_cabac_mbaff.h"
#include "syntax/syntax_reader_cavlc.h"
#include "syntax/syntax_reader_cavlc_mbaff.h"

namespace {

// A reader whose entropy parser could not be made is no reader.
template <class Reader>
H264SyntaxReader* NewReader(H264Decoder* owner) {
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
        case 0: return NewReader<H264SyntaxReader_cavlc>(owner);
        case 1: return NewReader<H264SyntaxReader_cabac>(owner);
        case 2: return NewReader<H264SyntaxReader_cavlc_Mbaff>(owner);
        case 3: return NewReader<H264SyntaxReader_cabac_Mbaff>(owner);
        default: return nullptr;
    }
}
