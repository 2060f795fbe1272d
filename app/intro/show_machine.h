// The intro's run on the run core (vpcrun/show_run.h: the machine, the emulated sound card at
// its port or none), with what is recorded of it (audio, register log, VGM), headless or live.
#pragma once

#include <memory>
#include <string>

#include "app/export/register_log.h"
#include "app/export/vgm_loop.h"
#include "app/export/vgm_writer.h"
#include "audio/resampler.h"
#include "audio/sink.h"
#include "audio/sound_file_writer.h"
#include "hostio/output_set.h"
#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "vpcrun/show_run.h"

namespace app {

using CardPlacement = vpcrun::CardPlacement;

struct Recording {
  std::string wavPath;
  uint32_t rate = 0;  // hertz; 0: the chip's own rate
  std::string vgmPath;
  std::string oplLogPath;
  std::string videoPath;  // written by its own writer at videoWritePath(), kept with the rest
};

class ShowMachine {
 public:
  explicit ShowMachine(const CardPlacement& card);
  ~ShowMachine();

  vpcrun::ShowRun& run() { return run_; }
  vpc::Machine& machine() { return run_.machine(); }
  // The card, or nullptr when the run has none.
  vpc::Opl2Card* card() { return run_.card(); }

  // Checks and opens the recordings asked for, before the show runs; false with a message
  // when one cannot be made. `inputs` are files the run reads, which no recording may replace.
  // Audio for the live device is added with addAudioSink.
  bool record(const Recording& recording, std::string* error,
              const std::vector<std::string>& inputs = {});
  // Where the video is to be written until finish() moves it into place. Only after record().
  const std::string& videoWritePath() const { return files_.writePath(videoAt_); }
  // A further sink for the card's native-rate samples (the live audio device, the video).
  void addAudioSink(audio::Sink* sink);

  // Runs the intro from program load to its end; returns its return code.
  uint8_t runIntro() { return run_.run(); }
  // Writes the recordings; they are moved into place together when every one is whole, else
  // none is kept. False with a message.
  bool finish(std::string* error);

 private:
  class Fanout;
  void connectSinks();

  vpcrun::ShowRun run_;
  Recording recording_;
  hostio::OutputSet files_;
  size_t wavAt_ = 0, vgmAt_ = 0, logAt_ = 0, videoAt_ = 0;
  std::unique_ptr<audio::SoundFileWriter> wav_;
  std::unique_ptr<audio::ResamplingSink> resampler_;
  std::unique_ptr<Fanout> fanout_;
  exporters::RegisterLogWriter log_;
  exporters::VgmWriter vgm_;
  bool logging_ = false;
};

}  // namespace app
