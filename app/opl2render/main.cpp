// opl2render LOG OUT.wav: plays a register log on our OPL2 chip and writes what the chip
// outputs (after its DAC step) as a 16-bit mono WAV, at the chip's rate (labelled 49716 Hz)
// or resampled to 48000 or 44100 Hz.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "audio/wav_writer.h"
#include "opl2/opl2.h"
#include "opl2/reglog.h"

int main(int argc, char** argv) {
  CLI::App app{"Render an OPL2 register log to a WAV file."};
  std::string logPath, wavPath, rate = "native";
  app.add_option("LOG", logPath, "register log: \"<sample_index> <reg_hex> <value_hex>\" lines, then \"end <sample_count>\"")
      ->required();
  app.add_option("OUT", wavPath, "WAV file to write")->required();
  app.add_option("--rate", rate, "output rate: native (49716 Hz), 48000 or 44100")
      ->check(CLI::IsMember({"native", "48000", "44100"}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "opl2render: %s (try --help)\n", e.what());
    return 2;
  }

  opl2::RegLog log;
  std::string error;
  if (!opl2::readRegLog(logPath, log, error)) {
    std::fprintf(stderr, "opl2render: %s: %s\n", logPath.c_str(), error.c_str());
    return 1;
  }

  opl2::Chip chip;
  std::vector<int16_t> samples;
  opl2::renderRegLog(log, chip, samples);

  const int outRate = rate == "native" ? audio::kNativeWavRate : std::stoi(rate);
  audio::WavWriter wav(wavPath, outRate);
  if (!wav.ok()) {
    std::fprintf(stderr, "opl2render: %s\n", wav.error().c_str());
    return 1;
  }
  if (rate == "native") {
    wav.write(samples.data(), samples.size());
    wav.finish();
  } else {
    audio::ResamplingSink rs(wav, outRate);
    rs.write(samples.data(), samples.size());
    rs.finish();
  }
  if (!wav.ok()) {
    std::fprintf(stderr, "opl2render: %s\n", wav.error().c_str());
    return 1;
  }
  return 0;
}
