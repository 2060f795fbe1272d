/*
 * Writes sample blocks to a path through libsndfile, keeping the first failure as text and taking
 * no samples after it.
 */
#include "audio/wav_writer.h"

#include <sndfile.h>

namespace audio {

WavWriter::WavWriter(const std::string& path, int rate) : path_(path) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) error_ = "cannot create " + path + ": " + sf_strerror(nullptr);
}

WavWriter::~WavWriter() { finish(); }

void WavWriter::write(const int16_t* samples, size_t count) {
  if (!file_ || !error_.empty() || count == 0) return;
  const sf_count_t n = sf_write_short(file_, samples, static_cast<sf_count_t>(count));
  // After a short write, the samples that were accepted still count.
  frames_ += static_cast<uint64_t>(n > 0 ? n : 0);
  if (n != static_cast<sf_count_t>(count)) error_ = "cannot write " + path_ + ": " + sf_strerror(file_);
}

void WavWriter::finish() {
  if (!file_) return;
  if (sf_close(file_) != 0 && error_.empty()) error_ = "cannot close " + path_;
  // sf_close has released the handle; clearing it lets the destructor call this again.
  file_ = nullptr;
}

}  // namespace audio
