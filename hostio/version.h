// The project's version (from CMake's project()) and the commit the programs were built from,
// for every program's --version.
#pragma once

#include <string>

namespace hostio {

extern const char kProjectVersion[];  // "1.0.0"
extern const char kProjectCommit[];   // "67ad6d0c1f2e", "-dirty" after it for a changed tree

// "fmplay (Snowfall) 1.0.0, commit 67ad6d0c1f2e"
std::string versionLine(const std::string& program);

}  // namespace hostio
