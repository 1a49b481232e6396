#include "support/bit_writer.h"

#include <stdexcept>

BitWriter& BitWriter::U(uint32_t n, uint64_t value) {
    for (uint32_t i = n; i-- > 0;) {
        if ((bits_ & 7) == 0) data_.push_back(0);
        if ((value >> i) & 1) data_.back() |= uint8_t(0x80 >> (bits_ & 7));
        ++bits_;
    }
    return *this;
}

BitWriter& BitWriter::Ue(uint64_t value) {
    uint64_t x = value + 1;
    uint32_t len = 0;
    while ((x >> len) > 1) ++len;
    U(len, 0);
    return U(len + 1, x);
}

BitWriter& BitWriter::Se(int64_t value) {
    return Ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value));
}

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
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    bits_ += 8 * uint64_t(bytes.size());
    return *this;
}

BitWriter& BitWriter::TrailingBits() {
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
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    if (zeros >= 2) out.push_back(3);  // cabac_zero_word style ending
    return out;
}

std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& ebsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < ebsp.size(); ++i) {
        uint8_t b = ebsp[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> NalUnit(uint8_t nal_ref_idc, uint8_t nal_unit_type,
                             const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out{uint8_t((nal_ref_idc & 3) << 5 | (nal_unit_type & 31))};
    std::vector<uint8_t> esc = AddEmulationPrevention(rbsp);
    out.insert(out.end(), esc.begin(), esc.end());
    return out;
}

std::vector<uint8_t> AnnexBUnit(uint8_t nal_ref_idc, uint8_t nal_unit_type,
                                const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out{0, 0, 0, 1};
    std::vector<uint8_t> nal = NalUnit(nal_ref_idc, nal_unit_type, rbsp);
    out.insert(out.end(), nal.begin(), nal.end());
    return out;
}
