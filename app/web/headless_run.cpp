// snowfall.headless(): a whole run in virtual time, as fast as it goes, with the same data as
// `intro --headless --frames N --keys K --dump-frames ... --wav F --rate native`. The page runs
// it in a worker (headless-worker.js), with an instance of the module of its own, so neither
// the page's thread nor its live show is touched.
#include <emscripten.h>

#include <cstring>
#include <set>
#include <vector>

#include "app/web/page_machine.h"
#include "audio/sink.h"

namespace {

struct DumpedFrame {
  uint32_t pass;
  std::vector<uint8_t> indices, dac;
};

class HeadlessHooks final : public vpc::MachineHooks {
 public:
  explicit HeadlessHooks(std::set<uint32_t> dumps) : dumps_(std::move(dumps)) {}

  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override {
    if (!dumps_.count(pass)) return;
    const vpc::Vga& vga = m.vga();
    DumpedFrame f{pass, std::vector<uint8_t>(vga.frameBuffer(), vga.frameBuffer() + 64000), {}};
    f.dac.reserve(768);
    for (int i = 0; i < 256; ++i) {
      f.dac.push_back(vga.dac()[i].r);
      f.dac.push_back(vga.dac()[i].g);
      f.dac.push_back(vga.dac()[i].b);
    }
    frames.push_back(std::move(f));
  }

  std::vector<DumpedFrame> frames;

 private:
  std::set<uint32_t> dumps_;
};

struct Result {
  std::vector<DumpedFrame> frames;
  uint8_t text[4000] = {};
  int cursor = 0;
  audio::BufferSink samples;
};
Result* gResult = nullptr;  // the last run's, kept for the page to copy out

}  // namespace

extern "C" {

// `keys` holds keyCount triples (pass, scan code, character); `dumps` the passes to keep.
// Returns the program's return code.
EMSCRIPTEN_KEEPALIVE int snow_headless(uint32_t frames, const uint32_t* keys, int keyCount,
                                       const uint32_t* dumps, int dumpCount, int withAudio) {
  delete gResult;
  gResult = new Result;
  web::PageMachine pc;
  vpc::Machine& m = pc.machine();
  HeadlessHooks hooks(std::set<uint32_t>(dumps, dumps + dumpCount));
  m.addHooks(&hooks);
  std::vector<vpc::Keyboard::ScriptEvent> script;
  for (int i = 0; i < keyCount; ++i)
    script.push_back({keys[3 * i], static_cast<uint8_t>(keys[3 * i + 1]),
                      static_cast<uint8_t>(keys[3 * i + 2])});
  m.keyboard().addScript(script);
  if (frames > 0) m.keyboard().addScript({{frames, 0x01, 0x1B}});
  if (withAudio) pc.card().setSink(&gResult->samples);

  const uint8_t code = pc.runIntro();
  pc.card().advanceTo(m.now());
  gResult->samples.finish();
  gResult->frames = std::move(hooks.frames);
  std::memcpy(gResult->text, m.vga().textScreen(), 4000);
  gResult->cursor = m.vga().cursorRow() << 8 | m.vga().cursorColumn();
  return code;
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
