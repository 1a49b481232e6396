/*
 * Runs the host program through a shell pipe and reads its output to the end before closing; a
 * pipe that fails to open leaves status -1.
 */
#include "support/host_program.h"

#include <sys/wait.h>

#include <cstdio>

HostRun RunHost(const std::string& args) {
    HostRun r;
    std::string cmd = std::string("'") + QB_HOST_PROGRAM + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
