// A tiny bitstream writer for test fixtures: u(n), ue(v), se(v), rbsp trailing bits,
// and the emulation prevention that turns an RBSP into NAL unit payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BitWriter {
public:
    BitWriter& U(uint32_t n, uint64_t value);  // n <= 64, most significant bit first
    BitWriter& Flag(bool b) { return U(1, b ? 1 : 0); }
    BitWriter& Ue(uint64_t value);              // any value below 2^32 (and a bit beyond)
    BitWriter& Se(int64_t value);
    // A ue(v)-shaped run of `zeros` zero bits, a one and `zeros` suffix bits (the suffix
    // given), to build codes longer than any value fits.
    BitWriter& RawExpGolomb(uint32_t zeros, uint64_t suffix);
    BitWriter& Bits(const std::string& zeros_and_ones);  // e.g. "0010 1" (spaces ignored)
    BitWriter& Bytes(const std::vector<uint8_t>& bytes);  // must be byte-aligned
    BitWriter& TrailingBits();                            // stop bit, then zero to a byte
    BitWriter& AlignZero();                               // zero bits to a byte boundary

    uint64_t BitCount() const { return bits_; }
    bool ByteAligned() const { return (bits_ & 7) == 0; }
    // The bytes written; a partial last byte is padded with zero bits.
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    std::vector<uint8_t> data_;
    uint64_t bits_ = 0;
};

// Inserts emulation-prevention bytes: 00 00 followed by 00..03 becomes 00 00 03 xx, and
// a payload ending in 00 gets a 03 appended after 00 00.
std::vector<uint8_t> AddEmulationPrevention(const std::vector<uint8_t>& rbsp);
// Removes them again (the reverse, as H.264 clause 7.3.1 reads a NAL unit).
std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& ebsp);

// One NAL unit: header byte, escaped RBSP.
std::vector<uint8_t> NalUnit(uint8_t nal_ref_idc, uint8_t nal_unit_type,
                             const std::vector<uint8_t>& rbsp);
// The same preceded by the four-byte start code 00 00 00 01.
std::vector<uint8_t> AnnexBUnit(uint8_t nal_ref_idc, uint8_t nal_unit_type,
                                const std::vector<uint8_t>& rbsp);
