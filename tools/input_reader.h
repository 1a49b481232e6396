// The host program's input: a file or standard input, read in pieces so that memory
// does not grow with the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class InputReader {
public:
    ~InputReader();
    // path "-" is standard input. False with error() set when it cannot be opened.
    bool Open(const std::string& path);
    // Up to n bytes into buf; 0 at the end or on an error (then error() is set).
    size_t Read(uint8_t* buf, size_t n);
    // The system's reason for the last failure, "" when none.
    const std::string& error() const { return error_; }
    // Bytes of the input when it is a regular file, else 0.
    uint64_t size() const { return size_; }
    uint64_t consumed() const { return consumed_; }

private:
    FILE* file_ = nullptr;
    bool own_ = false;
    uint64_t size_ = 0;
    uint64_t consumed_ = 0;
    std::string error_;
};
