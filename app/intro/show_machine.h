// The virtual PC that the intro runs on, headless or live: the machine, the emulated sound
// card at its port (or none), and what is recorded of the run (audio, register log, VGM).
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

namespace app {

struct CardPlacement {
  bool present = true;
  uint16_t port = 0x388;
};

struct Recording {
  std::string wavPath;
  uint32_t rate = 0;  // hertz; 0: the chip's own rate
  std::string vgmPath;
  std::string oplLogPath;
};

class ShowMachine {
 public:
  explicit ShowMachine(const CardPlacement& card);
  ~ShowMachine();

  vpc::Machine& machine() { return machine_; }
  // The card, or nullptr when the run has none.
  vpc::Opl2Card* card() { return card_.get(); }

  // Checks and opens the recordings asked for, before the show runs; false with a message
  // when one cannot be made. `inputs` are files the run reads, which no recording may replace.
  // Audio for the live device is added with addAudioSink.
  bool record(const Recording& recording, std::string* error,
              const std::vector<std::string>& inputs = {});
  // A further sink for the card's native-rate samples (the live audio device).
  void addAudioSink(audio::Sink* sink);

  // Runs the intro from program load to its end; returns its return code.
  uint8_t runIntro();
  // Renders the card up to the machine's time and writes the recordings; they are moved into
  // place together when every one is whole, else none is kept. False with a message.
  bool finish(std::string* error);

 private:
  class Fanout;
  class PassWatch;
  void connectSinks();

  vpc::Machine machine_;
  std::unique_ptr<vpc::Opl2Card> card_;
  Recording recording_;
  hostio::OutputSet files_;
  size_t wavAt_ = 0, vgmAt_ = 0, logAt_ = 0;
  std::unique_ptr<audio::SoundFileWriter> wav_;
  std::unique_ptr<audio::ResamplingSink> resampler_;
  std::unique_ptr<Fanout> fanout_;
  std::unique_ptr<PassWatch> passWatch_;
  exporters::RegisterLogWriter log_;
  exporters::VgmWriter vgm_;
  bool logging_ = false;
};

}  // namespace app
