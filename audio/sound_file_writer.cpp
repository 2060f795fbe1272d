/*
 * Encodes sample blocks with libsndfile, whose bytes go through virtual file callbacks into a
 * BufferedOutput. The first failure is kept and stops later writes, but finishing still closes
 * both layers.
 */
#include "audio/sound_file_writer.h"

#include <sndfile.h>

#include <cerrno>

#include "audio/file_error.h"
#include "audio/rf64.h"

namespace audio {

SoundFileWriter::SoundFileWriter(const std::string& path, int rate, SoundFormat format)
    : path_(path), format_(format) {
  if (!out_.open(path)) {
    error_ = soundFileFault(errno);
    return;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = (format == SoundFormat::kWav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
  SF_VIRTUAL_IO io = BufferedOutput::soundFileIo();
  file_ = sf_open_virtual(&io, SFM_WRITE, &info, &out_);
  if (!file_) noteFault();
}

SoundFileWriter::~SoundFileWriter() { finish(); }

// The system's reason when the file refused the bytes, else the library's own failure.
void SoundFileWriter::noteFault() {
  if (error_.empty()) error_ = soundFileFault(out_.fault());
}

void SoundFileWriter::write(const int16_t* samples, size_t count) {
  if (!file_ || !error_.empty() || count == 0) return;
  const sf_count_t n = sf_write_short(file_, samples, static_cast<sf_count_t>(count));
  frames_ += static_cast<uint64_t>(n > 0 ? n : 0);
  if (n != static_cast<sf_count_t>(count)) noteFault();
}

void SoundFileWriter::finish() {
  if (!file_) return;
  // The order matters: sf_close may still write through out_, so out_ closes after it, and the
  // RF64 step reopens the file by path and needs every byte there.
  if (sf_close(file_) != 0) noteFault();
  // A null handle turns a second call, such as the destructor's, into a no-op.
  file_ = nullptr;
  if (!out_.close()) noteFault();
  if (error_.empty() && format_ == SoundFormat::kWav) finishLargeWav(path_, frames_, error_);
}

}  // namespace audio
