// The host program's trace component: the library's log lines up to a level go to
// standard error, and the first line that says why something was refused is kept for
// the closing message. Installed in the in-process server registry before the library
// is loaded, the way a media host installs its own.
#pragma once

#include <cstdint>
#include <string>

// Lines of level <= print_level are printed (0: none). Lines of level 3 and below are
// always looked at for a refusal.
void InstallTracePrinter(uint32_t print_level);
// Once the library is unloaded.
void UninstallTracePrinter();

// The first level 3 (or more severe) line of the library, trimmed; "" when none came.
std::string FirstLibraryProblem();
