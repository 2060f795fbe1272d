// INTRO.EXE: the intro from the same sources as on our virtual PC, on the DOS platform.
#include "intro/intro.h"
#include "platform/dos/dos.h"

void dosProgram() { intro::runIntro(); }
