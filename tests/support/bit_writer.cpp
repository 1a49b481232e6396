#include "support/bit_writer.h"

BitWriter& BitWriter::U(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) {
        if (bit_ == 0) bytes_.push_back(0);
        if ((v >> i) & 1) bytes_.back() |= uint8_t(0x80 >> bit_);
        bit_ = (bit_ + 1) & 7;
    }
    return *this;
}

BitWriter& BitWriter::Ue(uint32_t v) {
    uint64_t x = uint64_t(v) + 1;
    int bits = 0;
    while ((x >> bits) > 1) ++bits;
    U(bits, 0);
    for (int i = bits; i >= 0; --i) Bit(uint32_t(x >> i) & 1);
    return *this;
}

BitWriter& BitWriter::Se(int32_t v) {
    return Ue(v > 0 ? uint32_t(2 * int64_t(v) - 1) : uint32_t(-2 * int64_t(v)));
}

BitWriter& BitWriter::Trailing() {
    Bit(1);
    while (bit_ != 0) Bit(0);
    return *this;
}

std::vector<uint8_t> AnnexBNal(uint8_t header, const std::vector<uint8_t>& rbsp, bool four_byte_start) {
    std::vector<uint8_t> out;
    if (four_byte_start) out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    out.push_back(1);
    out.push_back(header);
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }
