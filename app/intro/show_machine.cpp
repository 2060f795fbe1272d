/*
 * Runs the show and collects its recordings on the way. Samples go from the card through one
 * fan-out to the WAV writer, by way of a resampler if a rate was asked for, and to sinks added
 * from outside. Register writes gather in memory for the log and the VGM. record() opens the
 * outputs before the show, and finish() saves and commits them after it.
 */
#include "app/intro/show_machine.h"

#include <utility>
#include <vector>

#include "app/intro/intro_program.h"
#include "audio/resampler.h"
#include "audio/sound_file_writer.h"

namespace app {

// The card has one sink; recordings and the live device may each want the samples.
class ShowMachine::Fanout final : public audio::Sink {
 public:
  // The sink is not owned and has to outlive the last write and finish().
  void add(audio::Sink* s) { sinks_.push_back(s); }
  bool empty() const { return sinks_.empty(); }
  void write(const int16_t* samples, size_t count) override {
    for (audio::Sink* s : sinks_) s->write(samples, count);
  }
  void finish() override {
    for (audio::Sink* s : sinks_) s->finish();
  }

 private:
  std::vector<audio::Sink*> sinks_;
};

ShowMachine::ShowMachine(const CardPlacement& card)
    : run_(kIntroProgram, card), fanout_(std::make_unique<Fanout>()) {}

// Defined here because the unique_ptr can only delete a Fanout where that class is complete.
ShowMachine::~ShowMachine() = default;

bool ShowMachine::record(const Recording& recording, std::string* error,
                         const std::vector<std::string>& inputs) {
  // Kept as a copy because the write observer and finish() consult the paths long after this call.
  recording_ = recording;
  for (const std::string& in : inputs) files_.addInput(in, "read by this run");
  if (!recording.wavPath.empty())
    wavAt_ = files_.add("--wav", recording.wavPath, hostio::Streams::kNo);
  if (!recording.vgmPath.empty())
    vgmAt_ = files_.add("--vgm", recording.vgmPath, hostio::Streams::kYes);
  if (!recording.oplLogPath.empty())
    logAt_ = files_.add("--opl-log", recording.oplLogPath, hostio::Streams::kYes);
  if (!recording.videoPath.empty())
    videoAt_ = files_.add("--video", recording.videoPath, hostio::Streams::kNo);
  if (!files_.open(*error)) return false;
  if (!recording.wavPath.empty()) {
    const int rate = recording.rate ? static_cast<int>(recording.rate) : audio::kNativeWavRate;
    auto wav = std::make_unique<audio::SoundFileWriter>(files_.writePath(wavAt_), rate);
    if (!wav->ok()) {
      *error = files_.writeFault(wavAt_, wav->error());
      return false;
    }
    if (!recording.rate) {
      fanout_->add(wav.get());
    } else {
      // The resampler holds a reference to the writer itself. Moving the unique_ptr into wav_
      // later leaves that object where it is.
      auto rs = std::make_unique<audio::ResamplingSink>(*wav, rate);
      if (!rs->ok()) {
        *error = files_.writeFault(wavAt_, rs->error());
        return false;
      }
      fanout_->add(rs.get());
      resampler_ = std::move(rs);
    }
    wav_ = std::move(wav);
  }
  logging_ = !recording.oplLogPath.empty() || !recording.vgmPath.empty();
  connectSinks();
  return true;
}

void ShowMachine::addAudioSink(audio::Sink* sink) {
  fanout_->add(sink);
  connectSinks();
}

// Runs again after each change of the sinks, so an empty fan-out is never connected. Without a
// card there is nothing to connect.
void ShowMachine::connectSinks() {
  vpc::Opl2Card* card = run_.card();
  if (!card) return;
  card->setSink(fanout_->empty() ? nullptr : fanout_.get());
  if (logging_)
    card->setWriteObserver([this](vpc::Nanos t, uint8_t reg, uint8_t value) {
      if (!recording_.oplLogPath.empty()) log_.add(t, reg, value);
      if (!recording_.vgmPath.empty()) vgm_.add(t, reg, value);
    });
}

bool ShowMachine::finish(std::string* error) {
  // The sinks finish before the WAV is checked, so an error in their last samples still counts.
  fanout_->finish();
  std::string e;
  if (wav_ && !wav_->ok()) {
    *error = files_.writeFault(wavAt_, wav_->error());
    return false;
  }
  if (!recording_.oplLogPath.empty() && !log_.save(files_.writePath(logAt_), e)) {
    *error = files_.writeFault(logAt_, e);
    return false;
  }
  if (!recording_.vgmPath.empty()) {
    exporters::Gd3Info tag;
    tag.trackName = "Snowfall";
    tag.gameName = "Snowfall intro";
    tag.author = "The Snowfall team";
    tag.converter = "intro --vgm";
    // The song's whole passes, the last looping, once the show has played two; else the whole
    // recording without a loop.
    const exporters::VgmSpan span = exporters::loopSpan(run_.passes(), run_.machine().now());
    if (!vgm_.save(files_.writePath(vgmAt_), span.endNs, span.loopStartNs, tag, e)) {
      *error = files_.writeFault(vgmAt_, e);
      return false;
    }
  }
  // Reached only when each recording asked for was saved; an earlier return leaves them all
  // uncommitted.
  return files_.commit(*error);
}

}  // namespace app
