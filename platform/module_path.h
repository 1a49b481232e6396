// The file a code address belongs to (the library itself, a host program, ...).
#pragma once

#include <string>

// Full path of the module holding address; empty when it cannot be found.
std::string ModulePathOf(const void* address);

// The part after the last '/'.
std::string ModuleFileName(const std::string& path);
