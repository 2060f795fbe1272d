// The render loop: spans between timer events, each on the chip's chosen path.
#include <cstdlib>

#include "opl2/opl2.h"
#include "opl2/phase.h"
#include "opl2/vector_path.h"

namespace opl2 {

Path defaultPath() {
  if (std::getenv("OPL2_PER_SAMPLE")) return Path::kSample;
  return haveAvx2() ? Path::kVector : Path::kBlock;
}

void Chip::setPath(Path path) {
  path_ = path == Path::kVector && !haveAvx2() ? Path::kBlock : path;
}

void Chip::renderWith(int16_t* out, size_t count, const ChannelOutputs* channels) {
  // The paths move the channels' buffers on with the samples in a copy of their own.
  ChannelOutputs chan;
  if (channels) chan = *channels;
  while (count) {
    timerEvents();
    const uint64_t next = nextEvent();
    size_t n = count;
    if (next != UINT64_MAX && next - position_ < n) n = static_cast<size_t>(next - position_);
    renderSpan(out, n, channels ? &chan : nullptr);
    if (out) out += n;
    count -= n;
  }
}

void Chip::renderSpan(int16_t* out, size_t count, ChannelOutputs* chan) {
  if (path_ == Path::kSample) renderSamples(out, count, chan);
  else renderBlocks(out, count, chan, path_ == Path::kVector);
}

void Chip::catchUpNoise() {
  // The generator repeats every 2^23 - 1 steps; it moves 36 steps a sample.
  constexpr uint64_t kPeriod = 8388607;
  uint64_t steps = (noiseLag_ % kPeriod) * 36 % kPeriod;
  noiseLag_ = 0;
  for (; steps >= 9; steps -= 9) noise_ = noiseAdvance(noise_, 9);
  if (steps) noise_ = noiseAdvance(noise_, static_cast<unsigned>(steps));
}

}  // namespace opl2
