#include "syntax/syntax_reader_factory.h"

#include <new>

#include "syntax/syntax_reader_cabac.h"
#include "syntax/syntax_reader_cavlc.h"

H264SyntaxReader* NewSyntaxReader(H264Decoder* owner, uint32_t kind) {
    switch (kind) {
        case 0: {
            H264SyntaxReader_cavlc* r = new (std::nothrow) H264SyntaxReader_cavlc(owner);
            if (r && !r->Usable()) {
                delete r;
                r = nullptr;
            }
            return r;
        }
        case 1: {
            H264SyntaxReader_cabac* r = new (std::nothrow) H264SyntaxReader_cabac(owner);
            if (r && !r->Usable()) {
                delete r;
                r = nullptr;
            }
            return r;
        }
        default:
            // The MBAFF readers come with their own builds.
            return nullptr;
    }
}
