/*
 * Keeps TraceLog calls linking when the front end's header is absent.
 */
#include "decoder/trace.h"

#if !__has_include("frontend/trace_log.h")
// Weak: a strong definition replaces it at link time.
__attribute__((weak)) void TraceLog(int, const char*, ...) {}
#endif
