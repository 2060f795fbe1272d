#include "audio/resampler.h"

#include <soxr.h>

namespace audio {

ResamplingSink::ResamplingSink(Sink& downstream, double outputRate, double inputRate, Blocks blocks)
    : down_(downstream), ratio_(outputRate / inputRate), out_(4096) {
  soxr_error_t err = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // The library dithers 16-bit output from a time-based seed; that would make two renders of
  // one song differ, so the output is rounded, the same on every run and every front end.
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  if (blocks == Blocks::kLive) {
    rt.log2_min_dft_size = 8;
    rt.log2_large_dft_size = 10;
  }
  soxr_ = soxr_create(inputRate, outputRate, 1, &err, &io, &q, &rt);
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
      framesIn_ += used;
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

double ResamplingSink::held() const {
  const double d = static_cast<double>(framesIn_) * ratio_ - static_cast<double>(framesOut_);
  return d > 0 ? d : 0;
}

void ResamplingSink::finish() {
  if (finished_) return;
  finished_ = true;
  if (soxr_) pass(nullptr, 0);
  down_.finish();
}

}  // namespace audio
