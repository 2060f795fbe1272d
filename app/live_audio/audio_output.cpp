/*
 * Carries 16-bit mono samples from the program's thread to SDL's audio thread. write() pushes them
 * into the ring; fill(), reached through the static callback, pops them, applies the fades and
 * pads with silence. Stream positions tie the two sides together: finish() stores where the sound
 * ends, restart() where a new stream begins, and fill() judges fades, underruns and the played-out
 * state by them. The device opens paused, so nothing leaves the ring until start() or
 * pause(false).
 */
#include "app/live_audio/audio_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "hostio/quiet_stderr.h"

namespace live {

// The capacity must be a power of two: the mask then turns an ever-growing position into a slot,
// as position 10 in a ring of 8 gives slot 2.
SampleRing::SampleRing(size_t capacityPow2) : buffer_(capacityPow2), mask_(capacityPow2 - 1) {}

size_t SampleRing::push(const int16_t* samples, size_t count) {
  const uint64_t w = write_.load(std::memory_order_relaxed);
  // Acquire pairs with the release in pop(), so a slot is reused only after its old sample was
  // copied out. With capacity 8, w = 10 and r = 4, two slots are free and a push of 6 takes 2.
  const uint64_t r = read_.load(std::memory_order_acquire);
  const size_t n = std::min(count, buffer_.size() - static_cast<size_t>(w - r));
  for (size_t i = 0; i < n; ++i) buffer_[(w + i) & mask_] = samples[i];
  write_.store(w + n, std::memory_order_release);
  return n;
}

size_t SampleRing::pop(int16_t* out, size_t count) {
  const uint64_t r = read_.load(std::memory_order_relaxed);
  const uint64_t w = write_.load(std::memory_order_acquire);
  const size_t n = std::min(count, static_cast<size_t>(w - r));
  for (size_t i = 0; i < n; ++i) out[i] = buffer_[(r + i) & mask_];
  read_.store(r + n, std::memory_order_release);
  return n;
}

float rampGain(uint64_t position, uint64_t ramp, uint64_t end) {
  // Checked first, so that end - position below cannot wrap round.
  if (end != kNoEnd && position >= end) return 0.0f;
  if (ramp == 0) return 1.0f;
  float g = 1.0f;
  if (position < ramp) g = static_cast<float>(position) / static_cast<float>(ramp);
  if (end != kNoEnd) {
    const uint64_t left = end - position;
    if (left < ramp) g = std::min(g, static_cast<float>(left) / static_cast<float>(ramp));
  }
  return g;
}

// About 0.7 s at 48 kHz: far more than the show ever keeps queued.
AudioOutput::AudioOutput() : ring_(32768) {}

std::unique_ptr<AudioOutput> AudioOutput::open(std::string* error) {
  // The programs' own stop-signal handlers end them in order; SDL's would make a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const hostio::QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AudioOutput> out(new AudioOutput());
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  // 512 samples (10.7 ms) a callback, any sound server takes it. The device's thread wakes
  // once a callback, and a wake costs some 30 microseconds of processor time on a virtual
  // machine: 256 samples (5.3 ms, about 15 ms less latency in the window) woke it 190 times a
  // second, 0.6 % of a core.
  want.samples = 512;
  want.callback = &AudioOutput::callback;
  want.userdata = out.get();
  // Only the rate may differ from what was asked; SDL converts the rest, so fill() can rely on
  // 16-bit mono.
  out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (out->device_ == 0) {
    *error = SDL_GetError();
    // The destructor skips its cleanup when device_ is 0, so the subsystem is released here.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  out->openedMs_ = SDL_GetTicks64();
  out->rate_ = have.freq;
  out->bufferSamples_ = have.samples;
  out->ramp_ = static_cast<uint64_t>(have.freq / 200);  // 5 ms
  return out;
}

AudioOutput::~AudioOutput() {
  if (device_) {
    const hostio::QuietStderr quiet;
    // Closing ends the callbacks before the ring they read is destroyed.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void AudioOutput::write(const int16_t* samples, size_t count) {
  if (end_.load(std::memory_order_relaxed) != kNoEnd) return;
  const size_t taken = ring_.push(samples, count);
  overflows_ += count - taken;
}

void AudioOutput::finish() {
  // The first call fixes the end; later calls leave it, and write() then discards its samples
  // without counting overflows.
  if (end_.load(std::memory_order_relaxed) == kNoEnd)
    end_.store(ring_.written(), std::memory_order_release);
}

void AudioOutput::start() {
  if (started_) return;
  started_ = true;
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::pause(bool paused) {
  started_ = !paused;
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::restart() {
  // The lock keeps fill() out while the read position and the stream's bounds change together.
  // Positions run on rather than return to zero, hence begin_.
  SDL_LockAudioDevice(device_);
  ring_.drop();
  begin_.store(ring_.written(), std::memory_order_relaxed);
  end_.store(kNoEnd, std::memory_order_relaxed);
  silentCallbacks_.store(0, std::memory_order_relaxed);
  SDL_UnlockAudioDevice(device_);
}

bool AudioOutput::drained() const {
  // Two callbacks of silence after the last real sample: the device (and SDL's own buffer
  // behind it) has played that sample out.
  return silentCallbacks_.load(std::memory_order_acquire) >= 2;
}

AudioStats AudioOutput::stats() const {
  AudioStats s;
  s.underruns = underruns_.load();
  s.missingSamples = missing_.load();
  s.callbacks = callbacks_.load();
  s.overflows = overflows_;
  for (int i = 0; i < AudioStats::kTimes; ++i) s.underrunTimes[i] = underrunTimes_[i].load();
  return s;
}

void AudioOutput::callback(void* self, Uint8* stream, int length) {
  static_cast<AudioOutput*>(self)->fill(reinterpret_cast<int16_t*>(stream),
                                        static_cast<size_t>(length) / sizeof(int16_t));
}

double AudioOutput::unheard(int64_t steadyNowNs) const {
  const int64_t last = lastCallbackNs_.load(std::memory_order_acquire);
  const double queued = static_cast<double>(ring_.queued());
  if (last == 0) return queued;
  // At 48000 Hz, 5 ms after a callback of 512 samples, 240 have played and 272 are added to the
  // queue. The time must come from the steady clock, as in fill().
  const double played = static_cast<double>(steadyNowNs - last) * 1e-9 * rate_;
  return queued + std::max(0.0, bufferSamples_ - played);
}

void AudioOutput::fill(int16_t* out, size_t count) {
  lastCallbackNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count(),
                        std::memory_order_release);
  callbacks_.fetch_add(1, std::memory_order_relaxed);
  // Read before pop() moves it: this is the position of out[0].
  const uint64_t position = ring_.read();
  const size_t got = ring_.pop(out, count);
  const uint64_t end = end_.load(std::memory_order_acquire);
  const uint64_t begin = begin_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < got; ++i) {
    const float g = rampGain(position + i - begin, ramp_, end == kNoEnd ? kNoEnd : end - begin);
    if (g < 1.0f) out[i] = static_cast<int16_t>(std::lround(out[i] * g));
  }
  std::fill(out + got, out + count, int16_t{0});
  // Running short at the known end is no underrun.
  if (got < count && (end == kNoEnd || position + got < end)) {
    const uint64_t n = underruns_.fetch_add(1, std::memory_order_relaxed);
    if (n < AudioStats::kTimes) underrunTimes_[n].store(SDL_GetTicks64() - openedMs_);
    missing_.fetch_add(count - got, std::memory_order_relaxed);
  }
  // A callback that still got samples does not count as silent.
  if (end != kNoEnd && position + got >= end && got == 0)
    silentCallbacks_.fetch_add(1, std::memory_order_release);
}

}  // namespace live
