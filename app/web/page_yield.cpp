#include "app/web/page_yield.h"

#include <emscripten.h>

// The page's side (snowfall.js) keeps the run's wake-up and decides when to call it.
EM_JS(void, snowPark, (double untilMs),
      { Asyncify.handleSleep(function(wakeUp) { Module.snowParked(untilMs, wakeUp); }); });

namespace web {

void sleepUntil(double untilMs) { snowPark(untilMs); }
double nowMs() { return emscripten_get_now(); }

}  // namespace web
