/*
 * Names loaded modules through dladdr and shortens paths.
 */
#include "platform/module_path.h"

#include <dlfcn.h>

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

std::string ModuleFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    // A path without a slash is already the bare name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
