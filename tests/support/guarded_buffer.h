// A byte buffer placed right before an inaccessible page, so that any read past its end
// faults: proves that a reader stays inside the data it was given.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        data_pages_ = (bytes.size() + page_ - 1) / page_ + 1;
        size_t total = (data_pages_ + 1) * page_;
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + data_pages_ * page_, page_, PROT_NONE);
        data_ = base_ + data_pages_ * page_ - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    ~GuardedBuffer() { munmap(base_, (data_pages_ + 1) * page_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const uint8_t* data() const { return data_; }
    uint32_t size() const { return uint32_t(size_); }

private:
    size_t page_ = 0, data_pages_ = 0, size_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};
