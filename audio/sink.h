// Where audio samples go: signed 16-bit mono blocks, in order. Header-only so that devices
// (the OPL2 card) depend on the interface alone, not on the file and resampling libraries.
//
// Sinks for the chip's output, native rate 3,579,545 / 72 Hz (about 49,716 Hz):
//   audio::NullSink        discards; a card given one does not synthesise at all
//   audio::BufferSink      keeps every sample in memory (tests, tools)
//   audio::SoundFileWriter 16-bit PCM mono WAV or FLAC via libsndfile, buffered
//                          (audio/sound_file_writer.h)
//   audio::ResamplingSink  libsoxr high quality to 48,000 or 44,100 Hz,
//                          passing the result on to another sink           (audio/resampler.h)
// An `intro --wav FILE --rate 48000` chain is
//   SoundFileWriter wav(FILE, 48000); ResamplingSink rs(wav, 48000); card.setSink(&rs);
//   ... run ...; card.advanceTo(end); rs.finish(); wav.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

class Sink {
 public:
  virtual ~Sink() = default;
  // Takes the next `count` samples.
  virtual void write(const int16_t* samples, size_t count) = 0;
  // No more samples will come: flush what is buffered (and drain filters). Calling it again
  // does nothing.
  virtual void finish() {}
  // True for a sink that throws everything away; producers may then skip the work.
  virtual bool discards() const { return false; }
};

class NullSink final : public Sink {
 public:
  void write(const int16_t*, size_t) override {}
  bool discards() const override { return true; }
};

class BufferSink final : public Sink {
 public:
  void write(const int16_t* samples, size_t count) override {
    data_.insert(data_.end(), samples, samples + count);
  }
  const std::vector<int16_t>& samples() const { return data_; }
  void clear() { data_.clear(); }

 private:
  std::vector<int16_t> data_;
};

}  // namespace audio
