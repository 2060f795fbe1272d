#include "app/intro/headless.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/common/png_file.h"
#include "app/common/text_output.h"
#include "app/intro/report.h"
#include "hostio/output_set.h"
#include "hostio/stop_signal.h"
#include "intro/assets/assets.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/vpc/machine.h"
#include "player/player.h"

namespace app {
namespace {

bool writeFile(const std::string& path, const void* data, size_t size, std::string* error) {
  return hostio::writeWholeFile(path, data, size, *error);
}

std::string framePath(const std::string& dir, uint32_t pass, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06u.%s", pass, extension);
  return (std::filesystem::path(dir) / name).string();
}

class DumpHooks : public vpc::MachineHooks {
 public:
  explicit DumpHooks(const HeadlessOptions& options) : options_(options) {}

  void beforeKeyTest(vpc::Machine& machine, uint32_t pass) override {
    if (options_.dumpDir.empty() || !options_.dumpFrames.count(pass) || !error_.empty()) return;
    const vpc::Vga& vga = machine.vga();
    std::string error;
    if (!writeFile(framePath(options_.dumpDir, pass, "raw"), vga.frameBuffer(), 64000, &error)) {
      error_ = error;
      return;
    }
    std::vector<uint8_t> rgb(320 * 200 * 3);
    vga.renderGraphics(rgb.data());
    if (!writePngRgb(framePath(options_.dumpDir, pass, "png"), 320, 200, rgb.data(), &error))
      error_ = error;
  }

  const std::string& error() const { return error_; }

 private:
  const HeadlessOptions& options_;
  std::string error_;
};

// A stop asked for by a signal becomes Esc at the next key test.
class StopHook : public vpc::MachineHooks {
 public:
  void beforeKeyTest(vpc::Machine& machine, uint32_t pass) override {
    if (signal_ || !hostio::StopSignals::pending()) return;
    signal_ = hostio::StopSignals::pending();
    machine.keyboard().addScript({{pass, 0x01, 0x1B}});
  }
  int signal() const { return signal_; }

 private:
  int signal_ = 0;
};

}  // namespace

bool dumpAssets(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct Block {
    const char* name;
    const uint8_t* data;
    size_t size;
  };
  const Block blocks[] = {
      {"palette.bin", assets::palette, sizeof assets::palette},
      {"picture.bin", assets::picture, sizeof assets::picture},
      {"strip.bin", assets::strip, sizeof assets::strip},
      {"logo.bin", assets::logoBitmap, sizeof assets::logoBitmap},
      {"font.bin", assets::font, sizeof assets::font},
      {"pagertext.bin", assets::pagerText, sizeof assets::pagerText},
      {"endscreen.bin", assets::endScreen, sizeof assets::endScreen},
      {"song.bin", assets::songModule, sizeof assets::songModule},
  };
  for (const Block& b : blocks)
    if (!writeFile((std::filesystem::path(dir) / b.name).string(), b.data, b.size, error))
      return false;
  return true;
}

HeadlessResult runHeadless(const HeadlessOptions& options) {
  HeadlessResult result;
  ShowMachine show(options.card);
  vpc::Machine& machine = show.machine();
  std::string error;
  const hostio::StopSignals stop;
  if (!show.record(options.recording, &error, options.inputs)) {
    kIntroReport.warn(error);
    result.ok = false;
    return result;
  }
  DumpHooks hooks(options);
  machine.addHooks(&hooks);
  StopHook stopHook;
  machine.addHooks(&stopHook);
  machine.keyboard().addScript(options.keys);
  if (options.frames > 0) machine.keyboard().addScript({{options.frames, 0x01, 0x1B}});

  result.returnCode = show.runIntro();
  result.stopSignal = stopHook.signal();
  error = hooks.error();
  if (error.empty()) show.finish(&error);
  // A signal may also come while the recordings are written (a pipe waiting for its reader).
  if (!result.stopSignal) result.stopSignal = hostio::StopSignals::pending();
  if (error.empty() && !options.dumpDir.empty()) {
    const vpc::Vga& vga = machine.vga();
    const auto dir = std::filesystem::path(options.dumpDir);
    std::vector<uint8_t> rgb(kTextPictureWidth * kTextPictureHeight * 3);
    renderTextScreen(vga, rgb.data());
    const std::string cursor =
        std::to_string(vga.cursorRow()) + " " + std::to_string(vga.cursorColumn()) + "\n";
    if (!writeFile((dir / "textscreen.raw").string(), vga.textScreen(), 4000, &error) ||
        !writePngRgb((dir / "textscreen.png").string(), kTextPictureWidth, kTextPictureHeight,
                     rgb.data(), &error) ||
        !writeFile((dir / "cursor.txt").string(), cursor.data(), cursor.size(), &error)) {
    }
  }
  if (!error.empty()) {
    kIntroReport.warn(error);
    result.ok = false;
  }
  if (options.printEndScreen && machine.vga().mode() == 0x03)
    std::cout << textScreenForTerminal(machine.vga().textScreen(), 0, 17, options.colourEndScreen)
              << std::flush;
  return result;
}

}  // namespace app
