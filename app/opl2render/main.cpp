// opl2render LOG OUT.wav: plays a register log on our OPL2 chip and writes what the chip
// outputs (after its DAC step) as a 16-bit mono WAV, at the chip's rate (labelled 49716 Hz)
// or resampled to 48000 or 44100 Hz.
//
// The log is either timed in chip samples (closed by "end <sample_count>", as the chip's golden
// cases are written) or in nanoseconds as captured by `intro --opl-log` and `fmplay --opl-log`
// (no end line; told apart by that, or forced with --ns-log). A captured log has no length of
// its own: it is rendered to one second past its last write (--tail), unless --seconds gives
// the length.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "audio/sound_file_writer.h"
#include "hostio/command_line.h"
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
// The longest render, as --seconds allows: 12 hours and more, gigabytes of WAV.
constexpr uint64_t kMaxSeconds = 86400;

}  // namespace

int runCommand(int argc, char** argv) {
  CLI::App app{"Render an OPL2 register log to a WAV file.", "opl2render"};
  std::string logPath, wavPath, rate = "native";
  app.add_option("LOG", logPath,
                 "register log, in either of two forms told apart by the end line: timed in "
                 "nanoseconds (\"<ns> <reg_hex> <value_hex>\" lines and no end line, as "
                 "intro --opl-log and fmplay --opl-log write it) or timed in chip samples "
                 "(\"<sample_index> <reg_hex> <value_hex>\" lines, then \"end <sample_count>\", "
                 "as the chip's golden cases are written)")
      ->required();
  app.add_option("OUT", wavPath, "WAV file to write (RF64 past 4 GiB)")->required();
  app.add_option("--rate", rate,
                 "output rate: native (the chip's 49716 Hz, the default) or 8000 to 192000 Hz")
      ->type_name("R|native");
  bool nsLog = false;
  std::string secondsText;
  app.add_flag(
      "--ns-log", nsLog,
      "the log is timed in nanoseconds (\"<ns> <reg_hex> <value_hex>\" lines, no end line)");
  app.add_option("--seconds", secondsText,
                 "render this many seconds from the start (default: the log's own length)")
      ->option_text("S");
  std::string tailText;
  app.add_option("--tail", tailText,
                 "for a log timed in nanoseconds: seconds rendered past its last write, for the "
                 "notes to die away (default: 1)")
      ->type_name("S");
  if (const auto end = hostio::parseCommandLine(app, argc, argv, kReport)) return *end;
  std::string error, text;
  double seconds = -1;
  if (app.count("--seconds") &&
      !hostio::parseDecimal("--seconds", secondsText, 0.001, kMaxSeconds, seconds, error))
    return kReport.usage(error);
  double tail = 1.0;
  if (app.count("--tail")) {
    if (app.count("--seconds"))
      return kReport.usage("--tail: --seconds gives the whole length; give one of the two");
    if (!hostio::parseDecimal("--tail", tailText, 0, kMaxSeconds, tail, error))
      return kReport.usage(error);
  }
  uint32_t outputRate = 0;
  if (!hostio::parseRate("--rate", rate, outputRate, error)) return kReport.usage(error);

  // The output is checked before the log is read: never the log itself, never a pipe.
  hostio::OutputSet files;
  files.addInput(logPath, "the log being rendered");
  files.add("OUT", wavPath, hostio::Streams::kNo);
  if (!files.open(error)) return kReport.fault(error);
  const hostio::StopSignals stop;

  opl2::RegLog log;
  if (!hostio::readInputFile(logPath, kLogLimit, text, error)) return kReport.fault(error);
  nsLog = nsLog || opl2::looksLikeNsRegLog(text);
  if (!nsLog && app.count("--tail"))
    return kReport.usage("--tail: " + logPath +
                         " is timed in chip samples, and its end line gives its length");
  if (!(nsLog ? opl2::parseNsRegLog(text, log, error) : opl2::parseRegLog(text, log, error)))
    return kReport.fault(logPath + ": " + error);
  text.clear();
  constexpr double kRate = double(opl2::kMasterClockHz) / opl2::kClocksPerSample;
  if (seconds >= 0) {
    log.sampleCount = static_cast<uint64_t>(std::llround(seconds * kRate));
    while (!log.writes.empty() && log.writes.back().sample >= log.sampleCount)
      log.writes.pop_back();
  } else if (nsLog) {
    log.sampleCount += static_cast<uint64_t>(std::llround(tail * kRate));
  }

  if (log.sampleCount > static_cast<uint64_t>(kMaxSeconds * kRate))
    return kReport.fault(
        logPath + ": lasts " +
        hostio::countOf(static_cast<uint64_t>(std::ceil(double(log.sampleCount) / kRate)),
                        "second") +
        ", more than the " + hostio::countOf(kMaxSeconds, "second") +
        " a render may last; --seconds renders its start");

  const int outRate = outputRate ? static_cast<int>(outputRate) : audio::kNativeWavRate;
  audio::SoundFileWriter wav(files.writePath(0), outRate);
  if (!wav.ok()) return kReport.fault(files.writeFault(0, wav.error()));
  std::optional<audio::ResamplingSink> resampler;
  if (outputRate) resampler.emplace(wav, outRate);
  audio::Sink& sink = resampler ? static_cast<audio::Sink&>(*resampler) : wav;
  // A block at a time: a long log takes no more memory than a short one, and a signal or a
  // full disk ends the render early. The writes are played between the spans that fill a
  // block, and the sink gets the whole block: a song's writes come a few hundred samples apart.
  opl2::Chip chip;
  std::vector<int16_t> block(1 << 16);
  size_t next = 0;
  for (uint64_t at = 0; at < log.sampleCount && wav.ok() && !hostio::StopSignals::pending();) {
    const uint64_t blockEnd = std::min<uint64_t>(log.sampleCount, at + block.size());
    size_t filled = 0;
    while (at < blockEnd) {
      for (; next < log.writes.size() && log.writes[next].sample <= at; ++next)
        chip.write(log.writes[next].reg, log.writes[next].value);
      uint64_t until = blockEnd;
      if (next < log.writes.size()) until = std::min(until, log.writes[next].sample);
      chip.render(block.data() + filled, until - at);
      filled += until - at;
      at = until;
    }
    sink.write(block.data(), filled);
  }
  if (hostio::StopSignals::pending())
    return kReport.stopped("stopped before the end; no file was written",
                           hostio::StopSignals::pending());
  sink.finish();
  if (!wav.ok()) return kReport.fault(files.writeFault(0, wav.error()));
  if (hostio::StopSignals::pending())
    return kReport.stopped("stopped before the end; no file was written",
                           hostio::StopSignals::pending());
  return files.commit(error) ? 0 : kReport.fault(error);
}

int main(int argc, char** argv) {
  return hostio::runGuarded(kReport, [&] { return runCommand(argc, argv); });
}
