/*
 * Opens the library and looks up two exports; a missing export leaves its pointer null although
 * loaded() is true.
 */
#include "support/product_library.h"

#include <dlfcn.h>

std::string ProductLibrary::Path() { return QB_PRODUCT_LIBRARY; }

ProductLibrary::ProductLibrary() {
    module_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* e = dlerror();
        // dlerror may return null, which std::string cannot take.
        error_ = e ? e : "dlopen failed";
        return;
    }
    create = reinterpret_cast<CreateH264DecoderFn>(dlsym(module_, "CreateH264Decoder"));
    create_table = reinterpret_cast<H264CreateDecoderFn>(dlsym(module_, "H264CreateDecoder"));
}

ProductLibrary::~ProductLibrary() {
    if (module_) dlclose(module_);
}
