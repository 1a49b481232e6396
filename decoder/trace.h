// Diagnostic lines of the bitstream layer. The levelled trace log lives with the front
// end; until it is part of the build, a weak no-op stands in for it.
#pragma once

#if __has_include("frontend/trace_log.h")
#include "frontend/trace_log.h"
#else
void TraceLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#endif
