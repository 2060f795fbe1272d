#include "audio/resampler.h"

#include <soxr.h>

namespace audio {

ResamplingSink::ResamplingSink(Sink& downstream, double outputRate, double inputRate)
    : down_(downstream), out_(4096) {
  soxr_error_t err = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(inputRate, outputRate, 1, &err, &io, &q, nullptr);
  if (err) {
    error_ = std::string("cannot set up the resampler: ") + err;
    if (soxr_) soxr_delete(soxr_);
    soxr_ = nullptr;
  }
}

ResamplingSink::~ResamplingSink() {
  finish();
  if (soxr_) soxr_delete(soxr_);
}

void ResamplingSink::pass(const int16_t* in, size_t count) {
  // in == nullptr drains. soxr may need several calls to give all its output.
  for (;;) {
    size_t used = 0, made = 0;
    const soxr_error_t err = soxr_process(soxr_, in, count, &used, out_.data(), out_.size(), &made);
    if (err) {
      error_ = std::string("resampling failed: ") + err;
      return;
    }
    if (made) {
      down_.write(out_.data(), made);
      framesOut_ += made;
    }
    if (in) {
      in += used;
      count -= used;
      if (count == 0 && made < out_.size()) return;
    } else if (made == 0) {
      return;
    }
  }
}

void ResamplingSink::write(const int16_t* samples, size_t count) {
  if (!soxr_ || finished_ || count == 0) return;
  pass(samples, count);
}

void ResamplingSink::finish() {
  if (finished_) return;
  finished_ = true;
  if (soxr_) pass(nullptr, 0);
  down_.finish();
}

}  // namespace audio
