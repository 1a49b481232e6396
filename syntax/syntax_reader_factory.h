// The syntax reader class of a slice: CAVLC or CABAC, with or without MBAFF.
#pragma once

#include <cstdint>

struct KernelTable;
class H264SyntaxReader;

// Kind word of a reader: entropy_coding_mode_flag | (MBAFF << 1).
inline uint32_t SyntaxReaderKind(uint32_t entropy_coding_mode_flag, uint32_t mbaff) {
    return (entropy_coding_mode_flag ? 1u : 0u) | (mbaff ? 2u : 0u);
}

// A new reader of that kind owned by the caller (deleted through its virtual
// destructor), or null when it cannot be made (memory, or a class not in the build).
H264SyntaxReader* NewSyntaxReader(const KernelTable* kernels, uint32_t kind);
