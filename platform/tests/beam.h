// The VGA beam as the tests see it, worked out from the timing constants alone: where it is at
// a virtual time, what input status register 1 reads there, and when the next vertical retrace
// begins. The virtual PC steps through spans of its own; the tests hold those to this.
#pragma once

#include <cstdint>

#include "platform/vpc/timing.h"

namespace vpc::test {

struct Beam {
  uint64_t frame;
  uint32_t line, dot;
};

inline Beam beamAt(Nanos t) {
  const uint64_t dot = dotAt(t);
  const auto inFrame = static_cast<uint32_t>(dot % kDotsPerFrame);
  return {dot / kDotsPerFrame, inFrame / kDotsPerLine, inFrame % kDotsPerLine};
}

// Bit 3 during the vertical retrace, bit 0 wherever the beam is outside the displayed dots.
inline uint8_t inputStatusAt(Nanos t) {
  const Beam b = beamAt(t);
  const bool retrace = b.line >= kRetraceFirstLine && b.line < kRetraceEndLine;
  const bool blanked = b.line >= kDisplayedLines || b.dot >= kDisplayedDots;
  return static_cast<uint8_t>((retrace ? 8 : 0) | (blanked ? 1 : 0));
}

// The first time after `t` at which the beam reaches line `line` of a frame.
inline Nanos nextLineStart(Nanos t, uint32_t line) {
  const uint64_t lineDot = uint64_t{line} * kDotsPerLine;
  const uint64_t dot = dotAt(t);
  uint64_t start = dot - dot % kDotsPerFrame + lineDot;
  if (start <= dot) start += kDotsPerFrame;
  return nanosAtDot(start);
}

// The first time after `t` at which a vertical retrace begins, and ends.
inline Nanos nextRetraceStart(Nanos t) { return nextLineStart(t, kRetraceFirstLine); }
inline Nanos nextRetraceEnd(Nanos t) { return nextLineStart(t, kRetraceEndLine); }

}  // namespace vpc::test
