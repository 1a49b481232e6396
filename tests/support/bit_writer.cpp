/*
 * Builds test bitstreams bit by bit, then escapes the finished RBSP and wraps it as a NAL unit
 * with an optional start code. The writing methods return the writer so that calls can be chained,
 * and all of them keep bits_ in step with bytes_.
 */
#include "support/bit_writer.h"

#include <stdexcept>

BitWriter& BitWriter::U(uint32_t n, uint64_t v) {
    for (uint32_t i = n; i-- > 0;) {
        // A byte is opened only when its first bit comes, so an unfinished one is already padded
        // with zeros.
        if ((bits_ & 7) == 0) bytes_.push_back(0);
        if ((v >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bits_ & 7));
        ++bits_;
    }
    return *this;
}

BitWriter& BitWriter::Ue(uint64_t v) {
    // For v = 3, x is 4 and len 2: two zeros, then 100.
    uint64_t x = v + 1;
    uint32_t len = 0;
    while ((x >> len) > 1) ++len;
    U(len, 0);
    return U(len + 1, x);
}

// Maps 1, -1, 2, -2 to 1, 2, 3, 4.
BitWriter& BitWriter::Se(int64_t v) { return Ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }

BitWriter& BitWriter::RawExpGolomb(uint32_t zeros, uint64_t suffix) {
    U(zeros, 0);
    U(1, 1);
    return U(zeros, suffix);
}

BitWriter& BitWriter::Bits(const std::string& s) {
    for (char c : s)
        if (c == '0' || c == '1') U(1, c == '1');
    return *this;
}

BitWriter& BitWriter::Bytes(const std::vector<uint8_t>& bytes) {
    if (!ByteAligned()) throw std::logic_error("BitWriter::Bytes at an unaligned position");
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bits_ += 8 * uint64_t(bytes.size());
    return *this;
}

BitWriter& BitWriter::Trailing() {
    U(1, 1);
    return AlignZero();
}

BitWriter& BitWriter::AlignZero() {
    while (bits_ & 7) U(1, 0);
    return *this;
}

std::vector<uint8_t> AddEmulationPrevention(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            // The inserted 03 breaks the run, so b starts a new count: four zero bytes become 00
            // 00 03 00 00 03.
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    if (zeros >= 2) out.push_back(3);
    return out;
}

std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& ebsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : ebsp) {
        // Drops the 03 whatever follows it, also at the end of the unit.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> NalUnit(uint8_t header, const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out{header};
    Append(out, AddEmulationPrevention(rbsp));
    return out;
}

std::vector<uint8_t> AnnexBNal(uint8_t header, const std::vector<uint8_t>& rbsp, bool four_byte_start) {
    std::vector<uint8_t> out;
    if (four_byte_start) out.push_back(0);
    Append(out, {0, 0, 1});
    Append(out, NalUnit(header, rbsp));
    return out;
}

// a and b must be different vectors, as insert may not read from the vector it grows.
void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }
