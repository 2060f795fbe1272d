/*
 * Joins a program's name, the project version and the commit into one line.
 */
#include "hostio/version.h"

namespace hostio {

std::string versionLine(const std::string& program) {
  return program + " (Snowfall) " + kProjectVersion + ", commit " + kProjectCommit;
}

}  // namespace hostio
