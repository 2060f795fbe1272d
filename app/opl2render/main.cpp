// opl2render LOG OUT.wav: plays a register log on our OPL2 chip and writes what the chip
// outputs (after its DAC step) as a 16-bit mono WAV, at the chip's rate (labelled 49716 Hz)
// or resampled to 48000 or 44100 Hz.
//
// The log is either timed in chip samples (closed by "end <sample_count>") or in nanoseconds
// as captured by `intro --opl-log` and `fmplay --opl-log` (no end line; told apart by that,
// or forced with --ns-log). A captured log is rendered to one second past its last write,
// unless --seconds gives the length.
#include <CLI/CLI.hpp>

#include <cmath>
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
  bool nsLog = false;
  double seconds = -1;
  app.add_flag("--ns-log", nsLog, "the log is timed in nanoseconds (\"<ns> <reg_hex> <value_hex>\" lines, no end line)");
  app.add_option("--seconds", seconds, "render this many seconds from the start (default: the log's own length)")
      ->check(CLI::Range(0.0, 86400.0));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "opl2render: %s (try --help)\n", e.what());
    return 2;
  }

  opl2::RegLog log;
  std::string error, text;
  if (!opl2::readTextFile(logPath, text, error)) {
    std::fprintf(stderr, "opl2render: %s\n", error.c_str());
    return 1;
  }
  nsLog = nsLog || opl2::looksLikeNsRegLog(text);
  if (!(nsLog ? opl2::parseNsRegLog(text, log, error) : opl2::parseRegLog(text, log, error))) {
    std::fprintf(stderr, "opl2render: %s: %s\n", logPath.c_str(), error.c_str());
    return 1;
  }
  text.clear();
  constexpr double kRate = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;
  if (seconds >= 0) {
    log.sampleCount = static_cast<uint64_t>(std::llround(seconds * kRate));
    while (!log.writes.empty() && log.writes.back().sample >= log.sampleCount) log.writes.pop_back();
  } else if (nsLog) {
    log.sampleCount += static_cast<uint64_t>(std::llround(kRate));  // a second past the last write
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
