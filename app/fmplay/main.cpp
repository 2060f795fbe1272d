// fmplay: plays or exports a song module for the OPL2 FM chip. See docs/fmplay.md.
#include <cstdio>

#include "app/fmplay/cli.h"
#include "hostio/diagnostics.h"

int main(int argc, char** argv) {
  return hostio::runGuarded(hostio::Diagnostics("fmplay", stderr),
                            [&] { return fmplay::runCommandLine(argc, argv, stdout, stderr); });
}
