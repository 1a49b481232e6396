// MD5 message digest (RFC 1321), for the host program's checksums of output pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
public:
    Md5();
    void Update(const uint8_t* data, size_t size);
    // Lower-case hex of the digest; the object is finished afterwards.
    std::string HexDigest();

private:
    void Block(const uint8_t* p);
    uint32_t h_[4];
    uint8_t buffer_[64];
    uint64_t length_ = 0;
};
