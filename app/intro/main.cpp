// intro: the show. With no arguments it opens a window; --headless runs it in virtual time
// for tests and captures.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/common/key_script.h"
#include "app/intro/headless.h"
#include "app/intro/live.h"
#include "app/intro/report.h"
#include "app/video/container.h"
#include "hostio/command_line.h"
#include "hostio/diagnostics.h"
#include "hostio/input_file.h"
#include "hostio/number_option.h"
#include "hostio/output_set.h"
#include "player/chip.h"

namespace {

// The help's headings of the options that belong to a headless run and to its recordings.
constexpr const char* kHeadlessGroup = "Headless";
// optionConflict tests only the other heading, so an option under this one works with the window
// as well as headless. The video options stand under the headless heading instead.
constexpr const char* kRecordingGroup = "Recording";
const hostio::Diagnostics& kReport = app::kIntroReport;

// Prints the one line and hands back the exit code of a bad command line, 2, so a caller can
// return the call itself.
int usageError(const std::string& message) { return kReport.usage(message); }

// The passes land in a set, so they come out sorted and without repeats, and the last one is at
// rbegin(), where runCommand looks for it. An item that is not a whole number fails the whole
// list: "1,,2" stops at its empty second item. The items before it stay in `out`, so a caller has
// to drop the set on false.
bool parseFrameList(const std::string& text, std::set<uint32_t>* out) {
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    uint64_t v = 0;
    // Passes count from 1. The upper bound is the largest 32-bit number, which keeps the cast
    // below from losing digits.
    if (std::string error; !hostio::parseWhole("--dump-frames", item, 1, 0xFFFFFFFFu, v, error))
      return false;
    out->insert(static_cast<uint32_t>(v));
  }
  // An empty text gives the loop no item at all, so it gets past the test inside and has to be
  // refused here.
  return !out->empty();
}

// Whether standard output is a file or pipe that one of `paths` also names (`--vgm /dev/stdout
// > x.vgm`): the end screen printed there would be appended to the recording.
bool standardOutputIsOneOf(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (path == hostio::kStandardOutput) return true;
  struct stat out {};
  // Only a file or a pipe can take the end screen in behind a recording. A terminal or /dev/null
  // keeps nothing, so sharing one of those does not count.
  if (::fstat(STDOUT_FILENO, &out) != 0 || !(S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode)))
    return false;
  // Device and inode tell the same file whatever name or link leads to it, which comparing the
  // paths as text would miss. A name that does not exist yet fails the stat, and cannot be the
  // file standard output already has open.
  for (const std::string& path : paths) {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == out.st_dev &&
        st.st_ino == out.st_ino)
      return true;
  }
  return false;
}

// The text is hexadecimal, with or without 0x: "388" is port 0x388. The card is changed only when
// the text is accepted.
bool parseCardPort(const std::string& text, app::CardPlacement* card) {
  if (text == "none") {
    card->present = false;
    return true;
  }
  // strtoul alone would take " 388", "+388" and a negative number that wraps round to 388.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  // The value stays an unsigned long up to the comparison with the ports. Cut to 16 bits, "10388"
  // would pass for 388. A number too large even for this type shows in errno, which strtoul sets
  // but never clears, hence the zero before it.
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || errno) return false;
  // The card can sit at any port the player's detection tries.
  for (uint16_t p : player::candidatePorts)
    if (p == v) {
      card->port = p;
      return true;
    }
  return false;
}

// A video's WxH; "" or the usage error.
std::string parseVideoSize(const std::string& option, const std::string& text, int* width,
                           int* height) {
  int w = 0, h = 0;
  // Catches anything after the height. "1440x1080" converts two fields, "1440x1080p" converts
  // three and "1440x" only one, so a result of exactly 2 means the whole text was a size.
  char rest = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w <= 0 || h <= 0)
    return option + ": " + text + " is not a size such as 1440x1080";
  // The caller's width and height are written only once both checks have passed, so an error
  // leaves them as they were.
  if (const std::string problem = app::videoSizeProblem(w, h); !problem.empty())
    return option + ": " + text + ": " + problem;
  *width = w;
  *height = h;
  return {};
}

std::string cardPortChoices() {
  std::string list;
  // Room for the widest 16-bit port: four digits, the space and the closing zero make six.
  char hex[8];
  for (uint16_t p : player::candidatePorts) {
    std::snprintf(hex, sizeof hex, "%X ", p);
    list += hex;
  }
  return list + "none";
}

// Which options go together. An option that would change nothing in the run asked for is
// refused, whatever it is, so that no run quietly ignores a part of its command line: one
// rule, and the message says what the option needs. Empty: the options go together.
std::string optionConflict(const CLI::App& cli, bool noCard) {
  // Counts what was typed, not what the value is: "--rate native" without --wav is refused
  // although it equals the default, while a default left alone passes.
  auto given = [&](const std::string& name) { return cli.count(name) > 0; };
  // An empty name (`--wav "$OUT"` with OUT unset) would quietly record or dump nothing.
  if (std::string fault = hostio::emptyNameFault(cli); !fault.empty()) return fault;
  if (given("--dump-assets"))
    for (const CLI::Option* o : cli.get_options())
      if (o->count() && o->get_name() != "--dump-assets")
        return o->get_name() +
               " has no use with --dump-assets, which writes the asset blocks and ends";
  const bool headless = given("--headless");
  // The help's headings double as the rule here, so moving an option to another group also changes
  // the runs that accept it. This loop comes before the pairs below, so --fps without --headless
  // is told about --headless first and not about --video.
  for (const CLI::Option* o : cli.get_options()) {
    if (!o->count()) continue;
    if (!headless && o->get_group() == kHeadlessGroup) return o->get_name() + " needs --headless";
    if (headless && o->get_group() == app::kWindowGroup)
      return o->get_name() + " is for the window; it has no use with --headless";
  }
  // Without a card no write reaches a chip: each recording would be empty.
  for (const char* sound : {"--wav", "--vgm", "--opl-log"})
    if (noCard && given(sound))
      return std::string(sound) +
             ": with --opl-port none there is no card, so there is no sound to record";
  if (given("--rate") && !given("--wav")) return "--rate needs --wav";
  for (const char* videoOption : {"--video-size", "--fps"})
    if (given(videoOption) && !given("--video")) return std::string(videoOption) + " needs --video";
  // The reverse is allowed: --dump-dir alone still has the text screen and the cursor to write.
  if (given("--dump-frames") && !given("--dump-dir")) return "--dump-frames needs --dump-dir";
  return {};
}

}  // namespace

int runCommand(int argc, char** argv) {
  CLI::App cli{"A winter screen intro with FM music, on our own virtual PC.", "intro"};
  bool headless = false;
  uint32_t frames = 0;
  std::string dumpFrames, dumpDir, dumpAssetsDir, keysPath, endScreen = "auto", cardPort = "388";
  app::HeadlessOptions options;
  app::LiveOptions live;
  cli.footer("The show ends with the program's own exit code: 4 when Esc ends it.");

  cli.add_flag("--headless", headless, "Run in virtual time as fast as possible, no window");
  cli.add_option("--dump-assets", dumpAssetsDir, "Write the eight asset blocks to DIR and end")
      ->option_text("DIR");
  cli.add_option("--end-screen", endScreen,
                 "How to print the end screen: ansi colours, plain text or none; auto (the "
                 "default) is ansi on a terminal and plain otherwise; none when a recording "
                 "goes to standard output")
      ->check(CLI::IsMember({"auto", "ansi", "plain", "none"}))
      ->option_text("auto|ansi|plain|none");
  cli.add_option("--opl-port", cardPort, "Port of the emulated card (" + cardPortChoices() + ")")
      ->option_text("PORT");
  std::string framesText;
  cli.add_option("--frames", framesText, "Esc is pressed at the key test of pass N")
      ->option_text("N")
      ->group(kHeadlessGroup);
  cli.add_option("--dump-frames", dumpFrames,
                 "Passes to dump into the --dump-dir, e.g. 1,164,165,4186")
      ->option_text("LIST")
      ->group(kHeadlessGroup);
  cli.add_option("--dump-dir", dumpDir, "Folder for frame, text screen and cursor dumps")
      ->option_text("DIR")
      ->group(kHeadlessGroup);
  cli.add_option("--keys", keysPath, "Key script FILE (lines of: pass scancode character)")
      ->option_text("FILE")
      ->group(kHeadlessGroup);
  cli.add_option("--wav", options.recording.wavPath, "Write the show's audio to a WAV FILE")
      ->option_text("FILE")
      ->group(kRecordingGroup);
  std::string rate = "native";
  cli.add_option("--rate", rate,
                 "The WAV's rate: native (the chip's 49716 Hz, the default) or 8000 to 192000 Hz")
      ->option_text("R|native")
      ->group(kRecordingGroup);
  cli.add_option("--vgm", options.recording.vgmPath, "Write the register stream as a VGM FILE")
      ->option_text("FILE")
      ->group(kRecordingGroup);
  cli.add_option("--opl-log", options.recording.oplLogPath,
                 "Write every chip register write to a log FILE")
      ->option_text("FILE")
      ->group(kRecordingGroup);
  cli.add_option("--video", options.recording.videoPath,
                 "Write the show as a video FILE: .mkv (lossless), .mp4 (H.264 and AAC) or "
                 ".webm (VP9 and Opus)")
      ->option_text("FILE")
      ->group(kHeadlessGroup);
  std::string videoSize = "1440x1080", fps = "native";
  cli.add_option("--video-size", videoSize,
                 "The video's size, 4:3 (default 1440x1080), or 320x200 for the VGA's own pixels")
      ->option_text("WxH")
      ->group(kHeadlessGroup);
  cli.add_option("--fps", fps,
                 "The video's frame rate: native (the VGA's 70.086, the default) or 60")
      ->check(CLI::IsMember({"native", "60"}))
      ->option_text("native|60")
      ->group(kHeadlessGroup);
  // These have to be declared before the parse. optionConflict knows them by their heading,
  // app::kWindowGroup.
  addLiveOptions(cli, live);

  // A value here means the run is over already, as after --help (code 0) or an unknown option
  // (code 2). Without one the variables above hold what was typed or their defaults.
  if (const auto end = hostio::parseCommandLine(cli, argc, argv, kReport)) return *end;
  // Read as every program reads a number: " 7" or 0x10 is refused, not taken for 7 or 16.
  if (uint64_t n = 0; cli.count("--frames")) {
    // Zero is refused, which leaves `frames` at 0 free to mean that --frames was not given.
    if (std::string error; !hostio::parseWhole("--frames", framesText, 1, 0xFFFFFFFFu, n, error))
      return usageError(error);
    frames = static_cast<uint32_t>(n);
  }

  // Has to come before optionConflict, which needs to know whether there is a card.
  if (!parseCardPort(cardPort, &options.card))
    return usageError("--opl-port: " + (cardPort.empty() ? "an empty value" : cardPort) +
                      " is not one of " + cardPortChoices());
  if (const std::string conflict = optionConflict(cli, !options.card.present); !conflict.empty())
    return usageError(conflict);
  if (std::string error; !hostio::parseRate("--rate", rate, options.recording.rate, error))
    return usageError(error);
  if (const std::string& v = options.recording.videoPath; !v.empty()) {
    // A build that lacks the libraries is a fault of the run, code 1, while a wrong file name or
    // size below is a usage error, code 2.
    if (!video::available())
      return kReport.fault("--video: this intro was built without the ffmpeg libraries");
    if (!video::containerFor(v))
      return usageError("--video: " + v + ": the name ends in .mkv, .mp4 or .webm");
    if (const std::string e =
            parseVideoSize("--video-size", videoSize, &options.videoWidth, &options.videoHeight);
        !e.empty())
      return usageError(e);
    // The option's check lets only two values through, so false means 60.
    options.videoNativeRate = fps == "native";
  }
  if (cli.count("--record-format") || cli.count("--record-size")) {
    if (!video::available())
      return kReport.fault(
          "--record-format, --record-size: this intro was built without the "
          "ffmpeg libraries, so F10 cannot record");
    if (const std::string e =
            parseVideoSize("--record-size", live.recordSize, &live.recordWidth, &live.recordHeight);
        !e.empty())
      return usageError(e);
  }
  if (!dumpAssetsDir.empty()) {
    std::string error;
    if (!app::dumpAssets(dumpAssetsDir, &error)) return kReport.fault("--dump-assets: " + error);
    return 0;
  }
  const app::Recording& rec = options.recording;
  // This outranks even an explicit --end-screen ansi. Paths left empty match nothing, and the
  // window's frame log counts like a recording.
  options.printEndScreen =
      endScreen != "none" && !standardOutputIsOneOf({rec.wavPath, rec.vgmPath, rec.oplLogPath,
                                                     rec.videoPath, live.frameLog});
  options.colourEndScreen = endScreen == "ansi" || (endScreen == "auto" && isatty(STDOUT_FILENO));

  // Everything below serves the headless run alone. optionConflict has refused its options for the
  // window, so none is dropped silently here.
  if (!headless) {
    live.recording = options.recording;
    live.card = options.card;
    live.printEndScreen = options.printEndScreen;
    live.colourEndScreen = options.colourEndScreen;
    return app::runLive(live);
  }

  options.frames = frames;
  if (!keysPath.empty()) {
    std::string text, error;
    // A script that cannot be read is a fault of the run; one that reads but does not parse is a
    // usage error.
    if (!hostio::readInputFile(keysPath, {1 << 20, "a key script"}, text, error))
      return kReport.fault("--keys: " + error);
    if (!app::parseKeyScript(text, keysPath, &options.keys, &error))
      return usageError("--keys: " + error);
    // With --frames the show ends at pass N anyway, so only a script on its own has to press Esc.
    if (frames == 0 && !app::keyScriptEndsShow(options.keys))
      return usageError("--keys: " + keysPath +
                        " never presses Esc (a line such as `700 0x01 0x1b`), so the show "
                        "would not end; add one or give --frames N");
    // ShowMachine::record takes such a list so that no recording can replace a file the run reads.
    options.inputs.push_back(keysPath);
  }
  if (frames == 0 && keysPath.empty())
    return usageError("--headless needs --frames N or a --keys script, or the show never ends");
  if (cli.count("--dump-frames") && !parseFrameList(dumpFrames, &options.dumpFrames))
    return usageError("--dump-frames: expected pass numbers from 1, like 1,164,165");
  // The show ends at pass N of --frames at the latest (a key script may end it sooner).
  if (frames && !options.dumpFrames.empty() && *options.dumpFrames.rbegin() > frames)
    return usageError("--dump-frames: pass " + std::to_string(*options.dumpFrames.rbegin()) +
                      " comes after the show ends at pass " + std::to_string(frames) +
                      " (--frames)");
  options.dumpDir = dumpDir;

  const app::HeadlessResult result = app::runHeadless(options);
  // The signal is looked at first, so a stopped run exits with the signal's code whatever `ok`
  // says. After that the show's own return code is passed on, 4 when Esc ended it.
  if (result.stopSignal) return hostio::exitCodeForSignal(result.stopSignal);
  if (!result.ok) return hostio::kExitFault;  // said by runHeadless
  return result.returnCode;
}

int main(int argc, char** argv) {
  return hostio::runGuarded(kReport, [&] { return runCommand(argc, argv); });
}
