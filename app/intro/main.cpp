// intro: the show. With no arguments it opens a window; --headless runs it in virtual time
// for tests and captures.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/common/key_script.h"
#include "app/intro/headless.h"
#include "app/intro/live.h"
#include "player/chip.h"

namespace {

constexpr int kUsageError = 2;

int usageError(const std::string& message) {
  std::cerr << "intro: " << message << "\n";
  return kUsageError;
}

bool parseFrameList(const std::string& text, std::set<uint32_t>* out) {
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::stoull(item);
    if (v == 0 || v > 0xFFFFFFFFull) return false;
    out->insert(static_cast<uint32_t>(v));
  }
  return !out->empty();
}

bool parseCardPort(const std::string& text, app::CardPlacement* card) {
  if (text == "none") {
    card->present = false;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end != '\0' || errno) return false;
  // The card can sit at any port the player's detection tries.
  for (uint16_t p : player::candidatePorts)
    if (p == v) {
      card->port = p;
      return true;
    }
  return false;
}

std::string cardPortChoices() {
  std::string list;
  char hex[8];
  for (uint16_t p : player::candidatePorts) {
    std::snprintf(hex, sizeof hex, "%X ", p);
    list += hex;
  }
  return list + "none";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"A winter screen intro with FM music, on our own virtual PC.", "intro"};
  bool headless = false;
  uint32_t frames = 0;
  std::string dumpFrames, dumpDir, dumpAssetsDir, keysPath, endScreen = "ansi", cardPort = "388";
  app::HeadlessOptions options;
  app::LiveOptions live;

  cli.add_flag("--headless", headless, "Run in virtual time as fast as possible, no window");
  cli.add_option("--frames", frames, "Headless: Esc is pressed at the key test of pass N")
      ->check(CLI::Range(1u, 0xFFFFFFFFu));
  cli.add_option("--dump-frames", dumpFrames, "Headless: passes to dump, e.g. 1,164,165,4186");
  cli.add_option("--dump-dir", dumpDir, "Headless: folder for frame, text screen and cursor dumps");
  cli.add_option("--dump-assets", dumpAssetsDir, "Write the eight asset blocks to DIR and exit");
  cli.add_option("--keys", keysPath, "Headless: key script (lines of: pass scancode character)");
  cli.add_option("--end-screen", endScreen, "How to print the end screen: ansi, plain or none")
      ->check(CLI::IsMember({"ansi", "plain", "none"}));
  cli.add_option("--wav", options.recording.wavPath, "Write the show's audio to a WAV file");
  cli.add_option("--rate", options.recording.rate, "WAV rate: native (49716 Hz), 48000 or 44100")
      ->check(CLI::IsMember({"native", "48000", "44100"}));
  cli.add_option("--vgm", options.recording.vgmPath, "Write the register stream as a VGM file");
  cli.add_option("--opl-log", options.recording.oplLogPath, "Write every chip register write to a log");
  cli.add_option("--opl-port", cardPort, "Port of the emulated card (218..288, 388) or none");
  addLiveOptions(cli, live);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }

  if (!parseCardPort(cardPort, &options.card))
    return usageError("--opl-port: " + cardPort + " is not one of " + cardPortChoices());
  if (!dumpAssetsDir.empty()) {
    std::string error;
    if (!app::dumpAssets(dumpAssetsDir, &error)) return usageError("--dump-assets: " + error);
    return 0;
  }
  options.printEndScreen = endScreen != "none";
  options.colourEndScreen = endScreen == "ansi";

  if (!headless) {
    if (frames || !dumpFrames.empty() || !dumpDir.empty() || !keysPath.empty())
      return usageError("--frames, --dump-frames, --dump-dir and --keys need --headless");
    live.recording = options.recording;
    live.card = options.card;
    live.printEndScreen = options.printEndScreen;
    live.colourEndScreen = options.colourEndScreen;
    return app::runLive(live);
  }

  options.frames = frames;
  if (!keysPath.empty()) {
    std::ifstream in(keysPath);
    if (!in) return usageError("--keys: cannot read " + keysPath);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!app::parseKeyScript(text.str(), keysPath, &options.keys, &error))
      return usageError("--keys: " + error);
  }
  if (frames == 0 && options.keys.empty())
    return usageError("--headless needs --frames N or a --keys script, or the show never ends");
  if (!dumpFrames.empty() && !parseFrameList(dumpFrames, &options.dumpFrames))
    return usageError("--dump-frames: expected pass numbers from 1, like 1,164,165");
  if (!options.dumpFrames.empty() && dumpDir.empty())
    return usageError("--dump-frames needs --dump-dir");
  if (!dumpDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dumpDir, ec);
    if (ec || !std::filesystem::is_directory(dumpDir))
      return usageError("--dump-dir: cannot create " + dumpDir);
  }
  options.dumpDir = dumpDir;

  const app::HeadlessResult result = app::runHeadless(options);
  if (!result.ok) return 1;
  return result.returnCode;
}
