/*
 * Implements the short CAVLC reads outside residual blocks, thin wrappers over the class's inline
 * routines apart from the end-of-slice test.
 */
#include "entropy/cavlc_parser.h"

#include "entropy/cavlc_tables.h"

uint32_t CAVLC_Parser::ReadCbpIntraMe(StreamReader* reader, uint32_t chroma_row) {
    return ReadCbpMe(reader, chroma_row, 0);
}

uint32_t CAVLC_Parser::ReadCbpInterMe(StreamReader* reader, uint32_t chroma_row) {
    return ReadCbpMe(reader, chroma_row, 1);
}

int CAVLC_Parser::ReadIntraPredModeCavlc(StreamReader* reader) {
    uint32_t length;
    const int32_t v = DecodeIntraPredMode(reader->cache >> 28, &length);
    Consume(reader, length);
    return v;
}

int CAVLC_Parser::IsEndOfSliceCavlc(const StreamReader* reader) {
    // next may lie past the end on damaged data: compare as integers.
    uintptr_t loaded = uintptr_t(reader->next) - uintptr_t(reader->start);
    if (loaded < reader->length) return 0;
    // Unread bits start at bit 31, so this value is a lone 1 with zeros below it.
    return reader->cache == 0x80000000u ? 1 : 0;
}
