/*
 * Writes chip samples to a sound file, through a resampler when a rate was asked for. open()
 * builds the chain and sets `head` to its first sink, write() feeds that sink, and close()
 * finishes the chain and collects its error. So open() has to come first.
 */
#include "app/fmplay/audio_file.h"

#include "audio/resampler.h"
#include "audio/sound_file_writer.h"

namespace fmplay {

struct AudioFile::Impl {
  std::string path;
  AudioFormat format;
  std::optional<uint32_t> rate;
  std::unique_ptr<audio::SoundFileWriter> file;
  // Built on a reference to `*file`, so it is declared after it: members are destroyed in reverse
  // order, and the resampler goes first.
  std::unique_ptr<audio::ResamplingSink> resampler;
  audio::Sink* head = nullptr;
};

AudioFile::AudioFile(std::string path, AudioFormat format, std::optional<uint32_t> rate)
    : impl_(std::make_unique<Impl>(Impl{std::move(path), format, rate, {}, {}, nullptr})) {}

AudioFile::~AudioFile() = default;

uint32_t AudioFile::fileRate() const {
  return impl_->rate ? *impl_->rate : static_cast<uint32_t>(audio::kNativeWavRate);
}

// Zero until open() has created the writer.
uint64_t AudioFile::framesWritten() const { return impl_->file ? impl_->file->framesWritten() : 0; }

bool AudioFile::open(std::string& error) {
  impl_->file = std::make_unique<audio::SoundFileWriter>(
      impl_->path, static_cast<int>(fileRate()),
      impl_->format == AudioFormat::kWav ? audio::SoundFormat::kWav : audio::SoundFormat::kFlac);
  if (!impl_->file->ok()) {
    error = impl_->file->error();
    return false;
  }
  impl_->head = impl_->file.get();
  if (impl_->rate) {
    impl_->resampler = std::make_unique<audio::ResamplingSink>(*impl_->file, *impl_->rate);
    if (!impl_->resampler->ok()) {
      error = impl_->resampler->error();
      return false;
    }
    impl_->head = impl_->resampler.get();
  }
  return true;
}

void AudioFile::write(const int16_t* samples, size_t count) {
  // Samples that come before open() are dropped.
  if (impl_->head) impl_->head->write(samples, count);
}

bool AudioFile::close(std::string& error) {
  if (!impl_->head) return false;
  impl_->head->finish();  // the resampler finishes the file after it
  impl_->file->finish();
  // The resampler's error takes precedence; the file's is used when there is no resampler or it
  // reports none.
  const std::string& e = impl_->resampler && !impl_->resampler->error().empty()
                             ? impl_->resampler->error()
                             : impl_->file->error();
  if (!e.empty()) {
    error = e;
    return false;
  }
  return true;
}

}  // namespace fmplay
