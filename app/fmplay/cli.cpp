#include "app/fmplay/cli.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <filesystem>

#include "app/fmplay/export_run.h"
#include "app/fmplay/live.h"
#include "app/fmplay/playlist.h"
#include "app/fmplay/status_view.h"

namespace fmplay {
namespace {

// Each file of a playlist fades out over the player's fade (63 ticks, 3.46 s) and a moment of
// quiet before the next begins.
constexpr double kPlaylistFadeSeconds = 4.0;

volatile sig_atomic_t g_cancelExport = 0;
void onExportSignal(int) { g_cancelExport = 1; }

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CLI::App cli{
      "Plays a song module for the OPL2 FM chip through the audio device, or exports it.\n"
      "Keys while playing: f fade out, space pause, n next file, p previous file, q or Esc "
      "stop.",
      "fmplay"};
  std::vector<std::string> files;
  std::string rate = "native";
  std::optional<uint32_t> loops;
  std::optional<double> seconds, fade;
  ExportOptions ex;
  cli.add_option("FILE", files,
                 "The song modules, played one after another; - reads one from standard input")
      ->required()
      ->type_name("");
  cli.add_option("--loops", loops, "End after N passes through the song (exports: 1)")
      ->check(CLI::Range(1u, 1000000u))
      ->type_name("N");
  cli.add_option("--seconds", seconds, "End after S seconds")
      ->check(CLI::Range(0.001, 1e7))
      ->type_name("S");
  cli.add_option("--fade", fade,
                 "At the end (--loops, --seconds), fade out (the player's own fade, 3.5 s) and "
                 "end S seconds later")
      ->check(CLI::Range(0.001, 3600.0))
      ->type_name("S");
  cli.add_option("--wav", ex.wavPath, "Export to a 16-bit WAV file")->type_name("FILE");
  cli.add_option("--flac", ex.flacPath, "Export to a 16-bit FLAC file")->type_name("FILE");
  cli.add_option("--rate", rate, "Rate of the WAV and FLAC files: native (the chip's 49716 Hz, "
                                 "the default) or 8000 to 192000 Hz")
      ->type_name("R|native");
  cli.add_option("--vgm", ex.vgmPath, "Export the register stream as VGM 1.51")->type_name("FILE");
  cli.add_option("--opl-log", ex.oplLogPath,
                 "Export the register stream as a log: <time in ns> <register> <value>")
      ->type_name("FILE");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(cli.help().c_str(), out);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(err, "fmplay: %s\nRun fmplay --help for the options.\n", e.what());
    return kExitUsage;
  }
  if (rate != "native") {
    char* end = nullptr;
    const unsigned long r = std::strtoul(rate.c_str(), &end, 10);
    if (rate.empty() || *end || r < 8000 || r > 192000) {
      std::fprintf(err, "fmplay: --rate: %s is neither native nor a rate from 8000 to 192000\n",
                   rate.c_str());
      return kExitUsage;
    }
    ex.rate = static_cast<uint32_t>(r);
  }
  const bool exporting = !ex.wavPath.empty() || !ex.flacPath.empty() || !ex.vgmPath.empty() ||
                         !ex.oplLogPath.empty();
  {
    // Two exports into one file would leave only the one written last (devices such as
    // /dev/null may take several).
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--wav", &ex.wavPath}, {"--flac", &ex.flacPath}, {"--vgm", &ex.vgmPath},
        {"--opl-log", &ex.oplLogPath}};
    for (size_t i = 0; i < std::size(outputs); ++i)
      for (size_t j = i + 1; j < std::size(outputs); ++j) {
        const std::string& a = *outputs[i].second;
        const std::string& b = *outputs[j].second;
        std::error_code ec;
        const bool device = std::filesystem::exists(a, ec) && !std::filesystem::is_regular_file(a, ec);
        if (!a.empty() && !b.empty() && !device &&
            std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec)) {
          std::fprintf(err, "fmplay: %s and %s name the same file\n", outputs[i].first,
                       outputs[j].first);
          return kExitUsage;
        }
      }
  }
  if (rate != "native" && ex.wavPath.empty() && ex.flacPath.empty()) {
    std::fprintf(err, "fmplay: --rate needs --wav or --flac\n");
    return kExitUsage;
  }
  if (std::count(files.begin(), files.end(), "-") > 1) {
    std::fprintf(err, "fmplay: - (standard input) can be named once\n");
    return kExitUsage;
  }
  if (exporting && files.size() > 1) {
    std::fprintf(err, "fmplay: an export takes one module, and %zu were named\n", files.size());
    return kExitUsage;
  }

  Playlist list(files);
  if (!exporting) {
    LiveOptions live;
    live.loops = loops;
    live.seconds = seconds;
    live.fadeSeconds = fade;
    // Several files: each plays once and fades out, unless the limits are given.
    if (files.size() > 1 && !loops && !seconds) {
      live.loops = 1;
      if (!fade) live.fadeSeconds = kPlaylistFadeSeconds;
    }
    return playLive(list, live, err);
  }

  std::string error;
  const auto module = list.load(0, error);
  if (!module) {
    std::fprintf(err, "%s\n", escapeName(error).c_str());
    return kExitRefused;
  }
  if (!module->warning.empty())
    std::fprintf(err, "fmplay: %s: %s\n", list.displayName(0).c_str(), module->warning.c_str());
  // The GD3 tag names the file; a module from standard input has no name.
  ex.moduleName = files[0] == "-" ? std::string() : list.displayName(0);
  ex.sauce = module->sauce;
  ex.loops = loops;
  ex.seconds = seconds;
  ex.fadeSeconds = fade;
  // Ctrl+C during an export stops it in order, so that no temporary file stays behind.
  g_cancelExport = 0;
  ex.cancel = &g_cancelExport;
  struct sigaction action {}, oldInt {}, oldTerm {};
  action.sa_handler = onExportSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  const ExportResult r = runExport(module->bytes, ex);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  if (r.cancelled) {
    std::fprintf(err, "fmplay: %s\n", r.error.c_str());
    return 128 + SIGINT;
  }
  if (!r.ok) {
    std::fprintf(err, "fmplay: %s\n", r.error.c_str());
    return kExitRefused;
  }
  // The summary is for the user: into a pipe or a file (which may be one of the exports, as
  // in --vgm /dev/stdout > x.vgm) it goes to stderr.
  std::FILE* summary = isatty(fileno(out)) ? out : err;
  const double s = static_cast<double>(r.endNs) / 1e9;
  std::string fadeNote;
  if (fade) {
    char buf[64];
    std::snprintf(buf, sizeof buf, ", then a fade-out of %g s", *fade);
    fadeNote = buf;
  }
  // What the file's SAUCE record says of the song, after its name.
  const std::string about = module->sauce ? module->sauce->summary() : "";
  std::fprintf(summary, "%s%s%s%s: %d:%06.3f, %u pass%s%s%s, %llu register writes\n",
               escapeName(list.displayName(0)).c_str(), about.empty() ? "" : " (",
               escapeName(about).c_str(), about.empty() ? "" : ")", static_cast<int>(s / 60),
               std::fmod(s, 60.0), r.loops, r.loops == 1 ? "" : "es",
               r.endedAtLoop ? " (ends where the song loops)" : "", fadeNote.c_str(),
               static_cast<unsigned long long>(r.writes));
  return 0;
}

}  // namespace fmplay
