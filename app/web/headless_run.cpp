// snowfall.headless(): a whole run in virtual time, as fast as it goes, with the same data as
// `intro --headless --frames N --keys K --dump-frames ... --wav F --rate native`. The page runs
// it in a worker (headless-worker.js), with an instance of the module of its own, so neither
// the page's thread nor its live show is touched.
#include <emscripten.h>

#include <cstring>
#include <set>
#include <vector>

#include "app/common/key_script.h"
#include "app/intro/intro_program.h"
#include "audio/sink.h"

namespace {

struct DumpedFrame {
  uint32_t pass;
  std::vector<uint8_t> indices, dac;
};

struct Result {
  std::vector<DumpedFrame> frames;
  uint8_t text[pc::kTextScreenBytes] = {};
  int cursor = 0;
  audio::BufferSink samples;
};
Result* gResult = nullptr;  // the last run's, kept for the page to copy out

// `count` triples (pass, scan code, character).
std::vector<vpc::Keyboard::ScriptEvent> scriptOf(const uint32_t* keys, int count) {
  std::vector<vpc::Keyboard::ScriptEvent> script;
  for (int i = 0; i < count; ++i)
    script.push_back({keys[3 * i], static_cast<uint8_t>(keys[3 * i + 1]),
                      static_cast<uint8_t>(keys[3 * i + 2])});
  return script;
}

}  // namespace

extern "C" {

// `keys` holds keyCount triples (pass, scan code, character); `dumps` the passes to keep.
// Returns the program's return code.
EMSCRIPTEN_KEEPALIVE int snow_headless(uint32_t frames, const uint32_t* keys, int keyCount,
                                       const uint32_t* dumps, int dumpCount, int withAudio) {
  delete gResult;
  gResult = new Result;
  vpcrun::ShowRun run(app::kIntroProgram, {});
  const std::set<uint32_t> wanted(dumps, dumps + dumpCount);
  run.onFrame([&wanted](const vpcrun::ShowFrame& f) {
    if (!wanted.count(f.pass)) return;
    const uint8_t* indices = f.vga.frameBuffer();
    DumpedFrame d{f.pass, std::vector<uint8_t>(indices, indices + pc::kFrameBufferBytes), {}};
    d.dac.reserve(768);
    for (const vpc::Rgb6& c : f.vga.dac()) d.dac.insert(d.dac.end(), {c.r, c.g, c.b});
    gResult->frames.push_back(std::move(d));
  });
  run.addKeys(scriptOf(keys, keyCount));
  run.escAtPass(frames);
  if (withAudio) run.card()->setSink(&gResult->samples);

  const uint8_t code = run.run();
  gResult->samples.finish();
  const vpc::Vga& vga = run.machine().vga();
  std::memcpy(gResult->text, vga.textScreen(), pc::kTextScreenBytes);
  gResult->cursor = vga.cursorRow() << 8 | vga.cursorColumn();
  return code;
}

// 1 when `keyCount` triples at `keys` end the show by themselves, by the native intro's rule
// for --keys without --frames.
EMSCRIPTEN_KEEPALIVE int snow_headless_keys_end_show(const uint32_t* keys, int keyCount) {
  return app::keyScriptEndsShow(scriptOf(keys, keyCount)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int snow_headless_frame_count() {
  return static_cast<int>(gResult->frames.size());
}
EMSCRIPTEN_KEEPALIVE uint32_t snow_headless_frame_pass(int i) { return gResult->frames[i].pass; }
EMSCRIPTEN_KEEPALIVE const uint8_t* snow_headless_frame_indices(int i) {
  return gResult->frames[i].indices.data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* snow_headless_frame_dac(int i) {
  return gResult->frames[i].dac.data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* snow_headless_text() { return gResult->text; }
EMSCRIPTEN_KEEPALIVE int snow_headless_cursor() { return gResult->cursor; }
EMSCRIPTEN_KEEPALIVE const int16_t* snow_headless_samples() {
  return gResult->samples.samples().data();
}
EMSCRIPTEN_KEEPALIVE int snow_headless_sample_count() {
  return static_cast<int>(gResult->samples.samples().size());
}

}  // extern "C"
