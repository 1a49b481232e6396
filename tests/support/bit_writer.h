// A tiny bitstream writer for fixtures: u(n), ue(v), se(v), RBSP trailing bits, and
// NAL units wrapped for an Annex B stream (emulation prevention, start code).
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
public:
    BitWriter& U(int n, uint32_t v);  // n <= 32
    BitWriter& Bit(uint32_t b) { return U(1, b); }
    BitWriter& Ue(uint32_t v);
    BitWriter& Se(int32_t v);
    BitWriter& Trailing();  // rbsp_stop_one_bit and alignment zeros
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bit_ = 0;  // bits used in the last byte
};

// 00 00 01, the header byte, then the RBSP with emulation-prevention bytes inserted.
std::vector<uint8_t> AnnexBNal(uint8_t header, const std::vector<uint8_t>& rbsp,
                               bool four_byte_start = false);

// Appends b to a.
void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
