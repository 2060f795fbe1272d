#include "app/fmplay/audio_file.h"

#include <sndfile.h>

#include <cerrno>

#include "audio/file_error.h"
#include "audio/resampler.h"
#include "audio/wav_writer.h"

namespace fmplay {
namespace {

// 16-bit mono PCM into a WAV or FLAC file.
class SoundFileSink final : public audio::Sink {
 public:
  ~SoundFileSink() override {
    if (file_) sf_close(file_);
  }
  bool open(const std::string& path, AudioFormat format, int rate, std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = (format == AudioFormat::kWav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    errno = 0;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) error = audio::soundFileFault(errno);
    path_ = path;
    wav_ = format == AudioFormat::kWav;
    return file_ != nullptr;
  }
  void write(const int16_t* s, size_t n) override {
    if (!file_ || !error_.empty() || n == 0) return;
    errno = 0;
    if (sf_write_short(file_, s, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
      error_ = audio::soundFileFault(errno);
    frames_ += n;
  }
  void finish() override {
    if (!file_) return;
    errno = 0;
    const int e = sf_close(file_);
    file_ = nullptr;
    if (e != 0 && error_.empty()) error_ = audio::soundFileFault(errno);
    if (error_.empty() && wav_) audio::finishLargeWav(path_, frames_, error_);
  }
  const std::string& error() const { return error_; }
  uint64_t frames() const { return frames_; }

 private:
  SNDFILE* file_ = nullptr;
  std::string path_;
  bool wav_ = false;
  std::string error_;
  uint64_t frames_ = 0;
};

}  // namespace

struct AudioFile::Impl {
  std::string path;
  AudioFormat format;
  std::optional<uint32_t> rate;
  SoundFileSink file;
  std::unique_ptr<audio::ResamplingSink> resampler;
  audio::Sink* head = nullptr;
};

AudioFile::AudioFile(std::string path, AudioFormat format, std::optional<uint32_t> rate)
    : impl_(std::make_unique<Impl>(Impl{std::move(path), format, rate, {}, {}, nullptr})) {}

AudioFile::~AudioFile() = default;

uint32_t AudioFile::fileRate() const {
  return impl_->rate ? *impl_->rate : static_cast<uint32_t>(audio::kNativeWavRate);
}

uint64_t AudioFile::framesWritten() const { return impl_->file.frames(); }

bool AudioFile::open(std::string& error) {
  if (!impl_->file.open(impl_->path, impl_->format, static_cast<int>(fileRate()), error))
    return false;
  impl_->head = &impl_->file;
  if (impl_->rate) {
    impl_->resampler = std::make_unique<audio::ResamplingSink>(impl_->file, *impl_->rate);
    if (!impl_->resampler->ok()) {
      error = impl_->resampler->error();
      return false;
    }
    impl_->head = impl_->resampler.get();
  }
  return true;
}

void AudioFile::write(const int16_t* samples, size_t count) {
  if (impl_->head) impl_->head->write(samples, count);
}

bool AudioFile::close(std::string& error) {
  if (!impl_->head) return false;
  impl_->head->finish();  // the resampler finishes the file after it
  impl_->file.finish();
  const std::string& e = impl_->resampler && !impl_->resampler->error().empty()
                             ? impl_->resampler->error()
                             : impl_->file.error();
  if (!e.empty()) {
    error = e;
    return false;
  }
  return true;
}

}  // namespace fmplay
