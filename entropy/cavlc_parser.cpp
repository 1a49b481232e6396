#include "entropy/cavlc_parser.h"

#include <algorithm>

#include "common/aligned_memory.h"
#include "entropy/cavlc_nc.h"
#include "entropy/cavlc_tables.h"

CAVLC_Parser::CAVLC_Parser() { InitTables(); }

CAVLC_Parser::~CAVLC_Parser() {
    for (VlcTable& t : coeff_token) AlignedFree(t.entries);
    AlignedFree(chroma_dc_coeff_token.entries);
}

void CAVLC_Parser::InitTables() {
    bool ok = BuildVlcTable(&chroma_dc_coeff_token, 8, ChromaDcCoeffTokenCodeTable.lengths,
                            ChromaDcCoeffTokenCodeTable.codes, 20);
    for (int c = 0; c < 4; ++c)
        ok &= BuildVlcTable(&coeff_token[c], 8, CoeffTokenCodeTable.lengths[c],
                            CoeffTokenCodeTable.codes[c], 68);
    for (int n = 0; n < 256; ++n) token_by_count_sum_[n] = TokenEntries(TotalCoeffPredictorOfSum(n));
    tables_ready_ = ok;
}

const VlcEntry* CAVLC_Parser::TokenEntries(int nC) const {
    return coeff_token[NcClassTable[std::min(uint32_t(nC), 17u)]].entries;
}

// Two-level table: the first `width` bits index the first level; codes longer than that
// continue in a sub-table per prefix, sized for the longest code behind the prefix.
bool CAVLC_Parser::BuildVlcTable(VlcTable* table, uint32_t width, const uint8_t* lengths,
                                 const uint8_t* codes, uint32_t symbols) {
    const uint32_t first = 1u << width;
    uint8_t sub_bits[1u << 9] = {};  // per prefix: the most bits any code has after it
    for (uint32_t s = 0; s < symbols; ++s) {
        uint32_t len = lengths[s];
        if (len > width) {
            uint32_t prefix = uint32_t(codes[s]) >> (len - width);
            sub_bits[prefix] = uint8_t(std::max<uint32_t>(sub_bits[prefix], len - width));
        }
    }
    uint32_t total = first;
    for (uint32_t p = 0; p < first; ++p)
        if (sub_bits[p]) total += 1u << sub_bits[p];

    VlcEntry* e = reinterpret_cast<VlcEntry*>(AlignedAlloc(uint32_t(total * sizeof(VlcEntry))));
    table->width = int32_t(width);
    table->entries = e;
    table->used = 0;
    if (!e) return false;
    for (uint32_t i = 0; i < total; ++i) e[i] = VlcEntry{-1, 0};

    for (uint32_t s = 0; s < symbols; ++s) {
        uint32_t len = lengths[s];
        if (len == 0 || len > width) continue;
        uint32_t base = uint32_t(codes[s]) << (width - len);
        for (uint32_t k = 0; k < (1u << (width - len)); ++k)
            e[base + k] = VlcEntry{int16_t(s), int16_t(len)};
    }

    uint32_t used = first;
    for (uint32_t p = 0; p < first; ++p) {
        uint32_t n = sub_bits[p];
        if (!n) continue;
        e[p] = VlcEntry{int16_t(used), int16_t(-int32_t(n))};
        for (uint32_t s = 0; s < symbols; ++s) {
            uint32_t len = lengths[s];
            if (len <= width || (uint32_t(codes[s]) >> (len - width)) != p) continue;
            uint32_t rest = len - width;
            uint32_t base = (uint32_t(codes[s]) & ((1u << rest) - 1)) << (n - rest);
            for (uint32_t k = 0; k < (1u << (n - rest)); ++k)
                e[used + base + k] = VlcEntry{int16_t(s), int16_t(rest)};
        }
        used += 1u << n;
    }
    table->used = int32_t(used);
    return true;
}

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
    return reader->cache == 0x80000000u ? 1 : 0;
}
