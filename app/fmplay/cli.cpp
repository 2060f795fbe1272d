/*
 * Turns the arguments into one live play or one export and returns the exit code. The option texts
 * are parsed first, then turned into numbers and masks, and combinations that make no sense are
 * refused before a song is read or an output opened. If no output was named, the playlist goes to
 * playLive() and its result is returned. Otherwise the one module is loaded, ExportOptions is
 * completed from it, and runExport() does the work. Its result is then sorted into cancelled,
 * failed, cut short by a signal or complete, and a summary is printed for the last two.
 */
#include "app/fmplay/cli.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/fmplay/export_run.h"
#include "app/fmplay/live.h"
#include "app/fmplay/playlist.h"
#include "app/fmplay/status_view.h"
#include "app/video/container.h"
#include "hostio/command_line.h"
#include "hostio/diagnostics.h"
#include "hostio/number_option.h"
#include "hostio/output_set.h"
#include "hostio/stop_signal.h"
#include "tools/songc/song_source.h"
#include "vpcrun/channel_mute.h"
#include "vpcrun/live_steps.h"

namespace fmplay {
namespace {

// Decimal units, not powers of 1024: 1,234,567 bytes give "1.2 MB" and 45,300 give "45.3 kB". The
// choice is made before rounding, so 999,999 bytes still read "1000.0 kB".
std::string sizeText(uintmax_t bytes) {
  char text[32];
  if (bytes >= 1'000'000)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  else std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  return text;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const hostio::Diagnostics report("fmplay", err);
  CLI::App cli{
      "Plays a song module for the OPL2 FM chip through the audio device, or exports it.\n"
      "Keys while playing: f fade out, space pause, n or > next file, p or < previous file, "
      "arrows seek (5 s, an order position), Home start, 0-8 mute, s0-8 solo, a all, +/- "
      "volume, q or Esc "
      "stop.",
      "fmplay"};
  std::vector<std::string> files;
  // Numbers are taken as text and parsed further down, so that hostio's parsers check the ranges
  // and word the faults. The optionals stay empty for an option not given, which the export and
  // live play treat differently from a value.
  std::string rate = "native", loopsText, secondsText, fadeText;
  std::optional<uint32_t> loops;
  std::optional<double> seconds, fade;
  // Filled in for live play too: the start time and the mute mask are parsed into it and copied to
  // LiveOptions later.
  ExportOptions ex;
  cli.add_option("FILE", files,
                 "The song modules (or song notation, compiled as songc compiles it), played one "
                 "after another; - reads one from standard input")
      ->required()
      ->type_name("");
  cli.add_option(
         "--loops", loopsText,
         "End after N passes through the song (exports and several files: 1 by default; one "
         "file live: no limit)")
      ->type_name("N");
  cli.add_option("--seconds", secondsText, "End after S seconds of music")->type_name("S");
  cli.add_option("--fade", fadeText,
                 "At the end (--loops, --seconds), fade out (the player's own fade, 3.5 s) and "
                 "end S seconds later")
      ->type_name("S");
  // The output paths go straight into ExportOptions, where an empty string means that this output
  // was not asked for.
  cli.add_option("--wav", ex.wavPath, "Export to a 16-bit PCM mono WAV file (RF64 past 4 GiB)")
      ->type_name("FILE");
  cli.add_option("--flac", ex.flacPath, "Export to a 16-bit FLAC file")->type_name("FILE");
  cli.add_option("--rate", rate,
                 "Rate of the WAV and FLAC files: native (the chip's own 49,716 Hz, 3,579,545 / "
                 "72; the default) or 8000 to 192000 Hz, resampled with libsoxr at its high "
                 "quality")
      ->type_name("R|native");
  std::string startText, muteText, soloText;
  cli.add_option("--start", startText,
                 "Begin the audio files (and live play) at S seconds of the song, exactly as a "
                 "play from the start sounds there; --seconds still counts from the song's start")
      ->type_name("S");
  cli.add_option("--mute", muteText,
                 "Leave these channels (0 to 8, as the song notation numbers them: 0,4) out of "
                 "the mix of the audio files and live play; the song plays on unchanged")
      ->type_name("LIST");
  cli.add_option("--solo", soloText, "Hear only these channels (0 to 8: 2, or 1,3)")
      ->type_name("LIST");
  cli.add_option("--stems", ex.stemsDir,
                 "Export nine WAV files into the folder DIR, channel-0.wav to channel-8.wav, "
                 "each exactly what --solo of that channel exports")
      ->type_name("DIR");
  cli.add_option("--vgm", ex.vgmPath, "Export the register stream as VGM 1.51 (may be a pipe)")
      ->type_name("FILE");
  cli.add_option("--opl-log", ex.oplLogPath,
                 "Export the register stream as a log, the intro's format: lines of time in ns, "
                 "register, value (may be a pipe; opl2render renders it)")
      ->type_name("FILE");
  cli.add_option("--video", ex.videoPath,
                 "Export a video of the player, 1920x1080 at 60 frames a second: the title, the "
                 "time, the scopes, the meters and the tracker view over the sound; .mkv "
                 "(lossless: FFV1 and FLAC at the chip's rate), .mp4 (H.264 and AAC) or .webm "
                 "(VP9 and Opus)")
      ->type_name("FILE");
  bool watch = false;
  cli.add_flag("--watch", watch,
               "Live play of one file: read it again whenever it is saved (notation compiled "
               "anew) and play on from the same order position and row; a fault is shown and "
               "play goes on with the last good version");
  // A value here means that the run ends now with that exit code; without one the options are
  // filled and the checks go on.
  if (const auto end = hostio::parseCommandLine(cli, argc, argv, report, out)) return *end;
  // An empty name (`--wav "$OUT"` with OUT unset) would quietly turn an export into play.
  if (const std::string fault = hostio::emptyNameFault(cli); !fault.empty())
    return report.usage(fault);
  std::string error;
  // The limit of 1,000,000 makes the narrowing to 32 bits lossless. Left empty, an export ends
  // after one pass, unless --seconds gives the end instead.
  if (cli.count("--loops")) {
    uint64_t n = 0;
    if (!hostio::parseWhole("--loops", loopsText, 1, 1000000, n, error)) return report.usage(error);
    loops = static_cast<uint32_t>(n);
  }
  // Each row holds the option's name, its text, where the number goes and the largest value
  // allowed. Zero is refused, the least being 0.001 s.
  for (auto [name, text, value, most] : {std::tuple{"--seconds", &secondsText, &seconds, 1e7},
                                         {"--fade", &fadeText, &fade, 3600.0}}) {
    if (!cli.count(name)) continue;
    double v = 0;
    if (!hostio::parseDecimal(name, *text, 0.001, most, v, error)) return report.usage(error);
    *value = v;
  }
  if (cli.count("--start")) {
    double v = 0;
    if (!hostio::parseDecimal("--start", startText, 0, 1e7, v, error)) return report.usage(error);
    // Zero is allowed here and equals no --start at all. The upper limit of 1e7 s is 1e16 ns, well
    // inside 64 bits; 2.5 becomes 2,500,000,000.
    ex.startNs = static_cast<uint64_t>(std::llround(v * 1e9));
  }
  if (cli.count("--mute") && cli.count("--solo"))
    return report.usage("--mute and --solo: give one of them");
  // At most one of the two was given, so the second turn cannot overwrite the first one's mask. A
  // solo list is turned into the mask of what to silence: --solo 2 mutes the other eight channels,
  // and the code after this knows only muting.
  for (auto [name, text] : {std::pair{"--mute", &muteText}, {"--solo", &soloText}}) {
    if (!cli.count(name)) continue;
    const auto mask = vpcrun::parseChannelList(*text, error);
    if (!mask) return report.usage(std::string(name) + ": " + error);
    ex.muted = std::string_view(name) == "--mute" ? *mask : vpcrun::ChannelMute::soloMask(*mask);
  }
  if (!ex.stemsDir.empty() && (cli.count("--mute") || cli.count("--solo")))
    return report.usage("--stems writes each channel alone: --mute and --solo do not apply");
  // The values are tested, not the options' presence, so --start 0 may go with --vgm. When both a
  // start and a mask are set, the message names --start.
  if ((ex.startNs || ex.muted) && (!ex.vgmPath.empty() || !ex.oplLogPath.empty()))
    return report.usage(std::string(ex.startNs            ? "--start"
                                    : cli.count("--solo") ? "--solo"
                                                          : "--mute") +
                        " shapes the audio files; the register stream (--vgm, --opl-log) always "
                        "has every channel from the song's start: export it apart");
  // If r stays 0, ex.rate keeps its default, the chip's own rate.
  if (uint32_t r = 0; !hostio::parseRate("--rate", rate, r, error)) {
    return report.usage(error);
  } else if (r) {
    ex.rate = r;
  }
  // Checked before the song is loaded. The export later dereferences containerFor() for this path
  // without a test, so it relies on an unknown ending being refused here.
  if (!ex.videoPath.empty()) {
    if (!video::available())
      return report.fault("--video: this fmplay was built without the ffmpeg libraries");
    if (!video::containerFor(ex.videoPath))
      return report.usage("--video: " + hostio::escapeControls(ex.videoPath) +
                          ": the name ends in .mkv, .mp4 or .webm");
  }
  const bool exporting = !ex.wavPath.empty() || !ex.flacPath.empty() || !ex.stemsDir.empty() ||
                         !ex.vgmPath.empty() || !ex.oplLogPath.empty() || !ex.videoPath.empty();
  // Compares the text, so an explicit "--rate native" passes without an audio file. --video does
  // not count, as its sound does not follow --rate.
  if (rate != "native" && ex.wavPath.empty() && ex.flacPath.empty() && ex.stemsDir.empty())
    return report.usage("--rate needs --wav, --flac or --stems");
  // The first read would use standard input up, leaving nothing for a second.
  if (std::count(files.begin(), files.end(), "-") > 1)
    return report.usage("- (standard input) can be named once");
  if (exporting && files.size() > 1)
    return report.usage("an export takes one module, and " + std::to_string(files.size()) +
                        " were named");

  if (watch && exporting)
    return report.usage("--watch is for live play; an export reads its file once");
  if (watch && files.size() > 1)
    return report.usage("--watch follows one file, and " + std::to_string(files.size()) +
                        " were named");
  // FILE is required, so there is a first name, and the check above has left just that one.
  if (watch && files[0] == "-")
    return report.usage("--watch needs a file to watch, not standard input");

  Playlist list(files);
  if (!exporting) {
    LiveOptions live;
    // Several files: each plays once and fades out, unless the limits are given.
    live.limits = vpcrun::LiveLimits{loops, seconds, fade}.forFiles(files.size());
    live.startNs = ex.startNs;
    live.muted = ex.muted;
    live.watch = watch;
    return playLive(list, live, report);
  }

  // A null module has two causes: faults in the notation, which are printed as a list, or any
  // other failure, which is the one line in `error`. The list is tested first.
  std::vector<songnotation::Diagnostic> compileFaults;
  const auto module = list.load(0, error, &compileFaults);
  if (!module && !compileFaults.empty()) {
    songnotation::printDiagnostics(report, compileFaults, "fault");
    return hostio::kExitFault;
  }
  if (!module) return report.fault(error);
  songnotation::printDiagnostics(report, module->compileWarnings, "warning");
  if (!module->warning.empty()) report.warn(list.displayName(0) + ": " + module->warning);
  // The GD3 tag names the file; a module from standard input has no name. Notation is named
  // for the module songc makes of it, so that its files are that module's, byte for byte.
  ex.moduleName = files[0] == "-"    ? std::string()
                  : module->compiled ? songnotation::moduleNameFor(list.displayName(0))
                                     : list.displayName(0);
  ex.sauce = module->sauce;
  // Standard input may be a file too (`- < song.bin`), which no output may replace.
  ex.modulePath = files[0] == "-" ? "/dev/stdin" : files[0];
  ex.displayName = list.displayName(0);
  // With both limits set, whichever is reached first ends the song, and the fade, if given, starts
  // from there.
  ex.passes = loops;
  ex.seconds = seconds;
  ex.fadeSeconds = fade;
  // Ctrl+C, kill or a closed terminal stop the export in order: no file is kept, and no
  // temporary file stays behind.
  const hostio::StopSignals stop;
  // The export looks at this flag before each tick. Without a video, a signal cancels the run;
  // with one, all outputs are closed at the current time and kept, and stoppedBySignal is set.
  ex.cancel = hostio::StopSignals::flag();
  // The export's host holds a reference to `ex` and a view of the module's bytes, so both must
  // stay alive and unchanged until this returns.
  const ExportResult r = runExport(module->bytes, ex);
  // Tested before r.ok, since a cancelled run has ok false as well and would otherwise be reported
  // as a fault.
  if (r.cancelled) {
    report.warn(r.error);
    return hostio::exitCodeForSignal(hostio::StopSignals::pending());
  }
  // The run failed without noticing the flag itself, but a signal is pending, so it ends with the
  // signal's exit code and not as a fault.
  if (!r.ok && hostio::StopSignals::pending()) {  // a pipe waiting for its reader, say
    report.warn(r.error);
    return hostio::exitCodeForSignal(hostio::StopSignals::pending());
  }
  if (!r.ok) return report.fault(r.error);
  // The summary is for the user: into a pipe or a file (which may be one of the exports, as
  // in --vgm /dev/stdout > x.vgm) it goes to stderr.
  const bool exportToStandardOutput =
      ex.vgmPath == hostio::kStandardOutput || ex.oplLogPath == hostio::kStandardOutput;
  std::FILE* summary = isatty(fileno(out)) && !exportToStandardOutput ? out : err;
  std::string fadeNote;
  if (fade) {
    char buf[64];
    // %g drops needless zeros: "5 s", "2.5 s".
    std::snprintf(buf, sizeof buf, ", then a fade-out of %g s", *fade);
    fadeNote = buf;
  }
  // What the file's SAUCE record says of the song, after its name.
  const std::string about = module->sauce ? module->sauce->summary() : "";
  // The length includes the fade, while the passes stop counting where it begins: two passes of 30
  // s with --fade 5 read "1:05.000, 2 passes, then a fade-out of 5 s".
  std::fprintf(summary, "%s%s%s%s: %s, %s%s%s, %s\n", escapeName(list.displayName(0)).c_str(),
               about.empty() ? "" : " (", escapeName(about).c_str(), about.empty() ? "" : ")",
               formatLength(r.endNs, 3).c_str(),
               hostio::countOf(r.passes, "pass", "passes").c_str(),
               r.endedAtPass ? " (ends where the song loops)" : "", fadeNote.c_str(),
               hostio::countOf(r.writes, "register write").c_str());
  if (!ex.videoPath.empty()) {
    std::error_code ec;
    // If the size cannot be read, `ec` is set, `bytes` is meaningless and the line leaves the size
    // out; the export still counts as done.
    const uintmax_t bytes = std::filesystem::file_size(ex.videoPath, ec);
    char line[160];
    // The length comes from the frames at 60 a second: 90 frames give "0:01.5". The joined size
    // text is a temporary, but it lives until snprintf returns.
    std::snprintf(line, sizeof line, "%s%s, %s", ec ? "" : (sizeText(bytes) + ", ").c_str(),
                  formatLength(r.videoFrames * 1000000000 / 60, 1).c_str(),
                  hostio::countOf(r.videoFrames, "frame").c_str());
    std::fprintf(summary, "fmplay: wrote %s: %s\n", escapeName(ex.videoPath).c_str(), line);
  }
  // The files were finished and kept, so the summary is printed first; the exit code still tells
  // the caller that the song was cut short.
  if (r.stoppedBySignal) {
    report.warn("stopped by a signal at " + formatLength(r.endNs, 3) + "; the files end there");
    return hostio::exitCodeForSignal(hostio::StopSignals::pending());
  }
  return 0;
}

}  // namespace fmplay
