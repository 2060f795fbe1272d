// The live audio device of every program that plays through one (the intro's window, fmplay):
// the samples, already at the device's rate, wait in a ring that the device's callback (on
// SDL's audio thread) drains. The program's thread is the only writer and the callback the
// only reader, so two atomic positions are all the locking.
//
// The device is the clock: the program asks how much is still waiting (queued()) and sleeps
// while that is above its target, so virtual time moves exactly as fast as the device plays
// and the two never drift apart.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sink.h"

namespace live {

// One producer, one consumer; positions count samples since the start and never wrap.
class SampleRing {
 public:
  explicit SampleRing(size_t capacityPow2);
  // Appends what fits; returns how many samples were taken.
  size_t push(const int16_t* samples, size_t count);
  // Takes up to `count` samples; returns how many.
  size_t pop(int16_t* out, size_t count);
  size_t queued() const {
    return static_cast<size_t>(write_.load(std::memory_order_acquire) -
                               read_.load(std::memory_order_acquire));
  }
  uint64_t written() const { return write_.load(std::memory_order_acquire); }
  uint64_t read() const { return read_.load(std::memory_order_acquire); }
  size_t capacity() const { return buffer_.size(); }
  // Forgets what is waiting; only while the reader is held (the device locked).
  void drop() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::vector<int16_t> buffer_;
  size_t mask_;
  std::atomic<uint64_t> write_{0}, read_{0};
};

// Gain of sample `position` for the ramps that keep the start and the end free of clicks: up
// from 0 over the first `ramp` samples, down to 0 over the last `ramp` before `end` (when the
// end is known; kNoEnd otherwise).
constexpr uint64_t kNoEnd = ~uint64_t{0};
float rampGain(uint64_t position, uint64_t ramp, uint64_t end);

struct AudioStats {
  uint64_t underruns = 0;       // callbacks that found fewer samples than the device wanted
  uint64_t missingSamples = 0;  // silence put in for them
  uint64_t overflows = 0;       // samples the ring had no room for
  uint64_t callbacks = 0;
  static constexpr int kTimes = 8;
  uint64_t underrunTimes[kTimes] = {};  // of the first underruns, ms after the device opened
};

class AudioOutput final : public audio::Sink {
 public:
  // Opens the default device (48,000 Hz asked for, the device's own rate taken), paused;
  // nullptr with the reason when there is none. The sound libraries' own lines about the
  // devices they tried are kept off standard error.
  static std::unique_ptr<AudioOutput> open(std::string* error);
  ~AudioOutput() override;

  int rate() const { return rate_; }
  // Samples the device takes at each callback: what it holds beyond the ring.
  int deviceBuffer() const { return bufferSamples_; }
  size_t queued() const { return ring_.queued(); }

  // audio::Sink: samples at the device rate, from the show's thread.
  void write(const int16_t* samples, size_t count) override;
  // No more samples: the last ones are faded out.
  void finish() override;

  // Starts playing (once enough is queued).
  void start();
  bool started() const { return started_; }
  // Holds the device still (nothing is taken from the ring, silence is heard) and lets it go.
  void pause(bool paused);
  // A new stream from here: what is still waiting is dropped, the end is forgotten, and the
  // next samples fade in. The device keeps its paused or playing state.
  void restart();
  // True once everything written has been played out (after finish()).
  bool drained() const;

  AudioStats stats() const;
  // Samples the device has taken from the ring so far.
  uint64_t played() const { return ring_.read(); }
  // How much is still to be heard, in samples: the ring, and what the device took at its last
  // callback less what it has played of that since (taken to play at the nominal rate). This
  // falls smoothly, where queued() drops a whole buffer at each callback.
  double unheard(int64_t steadyNowNs) const;

 private:
  AudioOutput();
  static void callback(void* self, Uint8* stream, int length);
  void fill(int16_t* out, size_t count);

  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  int bufferSamples_ = 0;
  SampleRing ring_;
  bool started_ = false;
  std::atomic<uint64_t> end_{kNoEnd};
  std::atomic<uint64_t> begin_{0};  // where the stream began: its fade-in counts from here
  uint64_t ramp_ = 0;
  // Written by the callback only.
  uint64_t openedMs_ = 0;
  std::atomic<int64_t> lastCallbackNs_{0};  // steady clock
  std::atomic<uint64_t> underrunTimes_[AudioStats::kTimes] = {};
  std::atomic<uint64_t> underruns_{0}, missing_{0}, callbacks_{0}, silentCallbacks_{0};
  uint64_t overflows_ = 0;
};

}  // namespace live
