/*
 * Maps a kind word to one of four concrete readers and hands it out only if it reports itself
 * usable.
 */
#include "syntax/syntax_reader_factory.h"

#include <new>

#include "syntax/syntax_reader_cabac.h"
#include "syntax/syntax_reader_cabac_mbaff.h"
#include "syntax/syntax_reader_cavlc.h"
#include "syntax/syntax_reader_cavlc_mbaff.h"

namespace {

// A reader whose entropy parser could not be made is no reader.
template <class Reader>
H264SyntaxReader* NewReader(const KernelTable* kernels) {
    // With nothrow a failed allocation yields null, hence the test of r before Usable().
    Reader* r = new (std::nothrow) Reader(kernels);
    if (r && !r->Usable()) {
        delete r;
        r = nullptr;
    }
    return r;
}

}  // namespace

H264SyntaxReader* NewSyntaxReader(const KernelTable* kernels, uint32_t kind) {
    switch (kind) {
    case 0: return NewReader<H264SyntaxReader_cavlc>(kernels);
    case 1: return NewReader<H264SyntaxReader_cabac>(kernels);
    // CAVLC with MBAFF: 0 | 2 = 2; CABAC with it gives 1 | 2 = 3.
    case 2: return NewReader<H264SyntaxReader_cavlc_Mbaff>(kernels);
    case 3: return NewReader<H264SyntaxReader_cabac_Mbaff>(kernels);
    default: return nullptr;
    }
}
