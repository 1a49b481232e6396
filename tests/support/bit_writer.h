// A tiny bitstream writer for fixtures: u(n), ue(v), se(v), RBSP trailing bits, the
// emulation prevention that turns an RBSP into NAL unit payload (and back), and NAL
// units wrapped for an Annex B stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BitWriter {
public:
    BitWriter& U(uint32_t n, uint64_t v);  // n <= 64, most significant bit first
    BitWriter& Bit(uint64_t b) { return U(1, b ? 1 : 0); }
    BitWriter& Ue(uint64_t v);  // any value below 2^32 (and a bit beyond)
    BitWriter& Se(int64_t v);
    // zeros zero bits, a one, and zeros suffix bits: Exp-Golomb-shaped codes of any
    // length, also longer than any value fits.
    BitWriter& RawExpGolomb(uint32_t zeros, uint64_t suffix);
    BitWriter& Bits(const std::string& zeros_and_ones);   // e.g. "0010 1" (spaces ignored)
    BitWriter& Bytes(const std::vector<uint8_t>& bytes);  // at a byte boundary only
    BitWriter& Trailing();                                // rbsp_stop_one_bit and alignment zeros
    BitWriter& AlignZero();                               // zero bits to a byte boundary

    uint64_t BitCount() const { return bits_; }
    bool ByteAligned() const { return (bits_ & 7) == 0; }
    // The bytes written; a partial last byte is padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

// Inserts emulation-prevention bytes: 00 00 followed by 00..03 becomes 00 00 03 xx, and
// an RBSP ending in 00 00 gets a 03 appended.
std::vector<uint8_t> AddEmulationPrevention(const std::vector<uint8_t>& rbsp);
// Removes them again, as H.264 clause 7.3.1 reads a NAL unit.
std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& ebsp);

// The header byte, then the RBSP with emulation-prevention bytes inserted.
std::vector<uint8_t> NalUnit(uint8_t header, const std::vector<uint8_t>& rbsp);
// 00 00 01 (00 00 00 01) and NalUnit(header, rbsp).
std::vector<uint8_t> AnnexBNal(uint8_t header, const std::vector<uint8_t>& rbsp,
                               bool four_byte_start = false);

// Appends b to a.
void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
