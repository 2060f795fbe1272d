// Handing the thread back to the browser from deep inside a run: the run's stack is put
// aside (Asyncify) and taken up again where it stopped when the page wakes it.
#pragma once

namespace web {

// Sleeps until the page's wall clock (performance.now(), in ms) reaches `untilMs`, or until
// the page wakes the run sooner (a display refresh, a key, the show going on after a hidden
// tab). A time in the past still lets the browser run its pending tasks first.
void sleepUntil(double untilMs);
// The page's wall clock, in ms.
double nowMs();

}  // namespace web
