// A small host of the loaded product library for the tests of what it promises a host:
// one decoder object reached through its exports, samples fed, pictures asked for and
// read whole, held until given back. Every call may come from any thread; the host's
// own bookkeeping (pictures held, faults) is guarded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/qbh264vid.h"
#include "support/product_library.h"

struct HostPicture {
    uint32_t id = 0;
    uint32_t result = 0;  // 1 shown, 2 skipped
    int32_t width = 0, height = 0, pitch = 0;
    uint8_t* planes[3] = {};
};

// MD5 of the cropped 8-bit planes Y, Cb, Cr (every row read, as a renderer copies them).
std::string PictureMd5(const HostPicture& p);

class ExportsHost {
public:
    struct Setup {
        bool function_table = false;  // the function table instead of IVideoDecoder
        bool full_quality = true;
        int32_t decode_mode = -1;  // -1: SetDecodeMode not called
        bool mvc = false;
    };
    ExportsHost(const ProductLibrary& lib, const Setup& setup);
    ExportsHost(const ProductLibrary& lib) : ExportsHost(lib, Setup{}) {}
    // Gives back every picture still held, then Close and Delete (unless Deleted).
    ~ExportsHost();
    ExportsHost(const ExportsHost&) = delete;
    ExportsHost& operator=(const ExportsHost&) = delete;

    IVideoDecoder* decoder() const { return dec_; }
    bool made() const { return dec_ != nullptr; }
    void Configure();

    // DecodeSample's answer; the output record in *out when given.
    int32_t Data(const uint8_t* data, size_t size, int64_t time, int32_t skip_level = 0, SampleOutput* out = nullptr);
    // One request (1, 2 or 3): true and the picture (held from now on) when one came.
    bool Request(uint32_t request, HostPicture* got = nullptr, int32_t skip_level = 0);
    // Requests until none comes; the pictures taken, all held.
    std::vector<HostPicture> RequestAll(uint32_t request, int32_t skip_level = 0);
    // End of stream, then drained to the last picture; every picture taken, held.
    std::vector<HostPicture> Finish(int32_t skip_level = 0);
    void GiveBack(uint32_t id);
    void GiveBackAll();
    size_t held();
    int32_t frames_waiting() const { return waiting_; }
    void Delete();  // the object goes away with pictures still held

    int32_t ReSetDecoder(uint32_t keep);
    int32_t FlushDecoder(uint32_t begin);
    int32_t SetParameter(uint32_t id, uint32_t value);

    // What the library did wrong as the host saw it ("" when nothing).
    std::string fault();

private:
    void Fault(const std::string& what);

    DecoderFunctionTable table_{};
    IVideoDecoder* dec_ = nullptr;
    Setup setup_;
    std::mutex mutex_;
    std::vector<uint32_t> held_;
    std::string fault_;
    int32_t waiting_ = 0;
};
