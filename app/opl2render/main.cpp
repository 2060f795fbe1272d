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
#include "hostio/diagnostics.h"
#include "hostio/input_file.h"
#include "hostio/number_option.h"
#include "hostio/output_set.h"
#include "hostio/stop_signal.h"
#include "opl2/opl2.h"
#include "opl2/reglog.h"

namespace {

const hostio::Diagnostics kReport("opl2render", stderr);
// A log of every write of a whole show takes a few megabytes; this is far beyond any capture.
constexpr hostio::InputLimit kLogLimit{256 << 20, "a register log"};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Render an OPL2 register log to a WAV file.", "opl2render"};
  std::string logPath, wavPath, rate = "native";
  app.add_option("LOG", logPath, "register log: \"<sample_index> <reg_hex> <value_hex>\" lines, then \"end <sample_count>\"")
      ->required();
  app.add_option("OUT", wavPath, "WAV file to write (RF64 past 4 GiB)")->required();
  app.add_option("--rate", rate, "output rate: native (49716 Hz), 48000 or 44100")
      ->check(CLI::IsMember({"native", "48000", "44100"}));
  bool nsLog = false;
  std::string secondsText;
  app.add_flag("--ns-log", nsLog, "the log is timed in nanoseconds (\"<ns> <reg_hex> <value_hex>\" lines, no end line)");
  app.add_option("--seconds", secondsText, "render this many seconds from the start (default: the log's own length)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return kReport.usage(e.what());
  }
  std::string error, text;
  double seconds = -1;
  if (app.count("--seconds") && !hostio::parseDecimal("--seconds", secondsText, 0.001, 86400, seconds, error))
    return kReport.usage(error);

  // The output is checked before the log is read: never the log itself, never a pipe.
  hostio::OutputSet files;
  files.addInput(logPath, "the log being rendered");
  files.add("OUT", wavPath, hostio::Streams::kNo);
  if (!files.open(error)) return kReport.fault(error);
  const hostio::StopSignals stop;

  opl2::RegLog log;
  if (!hostio::readInputFile(logPath, kLogLimit, text, error)) return kReport.fault(error);
  nsLog = nsLog || opl2::looksLikeNsRegLog(text);
  if (!(nsLog ? opl2::parseNsRegLog(text, log, error) : opl2::parseRegLog(text, log, error)))
    return kReport.fault(logPath + ": " + error);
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
  if (hostio::StopSignals::pending()) return hostio::exitCodeForSignal(hostio::StopSignals::pending());
  audio::WavWriter wav(files.writePath(0), outRate);
  if (!wav.ok()) return kReport.fault(files.writeFault(0, wav.error()));
  if (rate == "native") {
    wav.write(samples.data(), samples.size());
    wav.finish();
  } else {
    audio::ResamplingSink rs(wav, outRate);
    rs.write(samples.data(), samples.size());
    rs.finish();
  }
  if (!wav.ok()) return kReport.fault(files.writeFault(0, wav.error()));
  if (hostio::StopSignals::pending()) return hostio::exitCodeForSignal(hostio::StopSignals::pending());
  return files.commit(error) ? 0 : kReport.fault(error);
}
