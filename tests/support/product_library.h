// Loads libQBH264Vid.so of this build with dlopen and finds its exports, as a host
// does. Unloads it when destroyed.
#pragma once

#include <string>

#include "include/qbh264vid.h"

class ProductLibrary {
public:
    ProductLibrary();
    ~ProductLibrary();
    ProductLibrary(const ProductLibrary&) = delete;
    ProductLibrary& operator=(const ProductLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& error() const { return error_; }
    CreateH264DecoderFn create = nullptr;
    H264CreateDecoderFn create_table = nullptr;

    static std::string Path();

private:
    void* module_ = nullptr;
    std::string error_;
};
