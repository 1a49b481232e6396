// Module load and unload of libQBH264Vid.so: the only work done at load time is
// connecting to the trace component.
#include "common/trace_log.h"

__attribute__((constructor)) static void ModuleAttach() {
    TraceInit();
    TraceLog(4, " Load QBH264Vid.dll ");
}

__attribute__((destructor)) static void ModuleDetach() {
    TraceLog(4, " Unload QBH264Vid.dll ");
    TraceRelease();
}
