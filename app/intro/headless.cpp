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
#include "platform/pc.h"
#include "platform/vpc/machine.h"
#include "vpcrun/show_run.h"
#ifdef SNOW_VIDEO
#include "app/intro/video_capture.h"
#include "app/video/video_writer.h"
#endif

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

// The passes asked for, as the raw indices and a PNG, and at the end the text screen; the
// first fault is kept. The dumps are a set: when one cannot be written (a full disk), those
// written before it are removed, so that no partial set is taken for a whole one.
class FrameDumps {
 public:
  explicit FrameDumps(const HeadlessOptions& options) : options_(options) {}
  ~FrameDumps() {
    if (error_.empty()) return;
    std::error_code ec;
    for (const std::string& path : written_) std::filesystem::remove(path, ec);
  }

  void take(const vpcrun::ShowFrame& frame) {
    if (options_.dumpDir.empty() || !options_.dumpFrames.count(frame.pass) || !error_.empty())
      return;
    if (!file(framePath(options_.dumpDir, frame.pass, "raw"), frame.vga.frameBuffer(),
              pc::kFrameBufferBytes))
      return;
    std::vector<uint8_t> rgb(pc::kFrameBufferBytes * 3);
    frame.vga.renderGraphics(rgb.data());
    picture(framePath(options_.dumpDir, frame.pass, "png"), pc::kScreenWidth, pc::kScreenHeight,
            rgb.data());
  }

  bool file(const std::string& path, const void* data, size_t size) {
    return kept(path, writeFile(path, data, size, &error_));
  }
  bool picture(const std::string& path, int width, int height, const uint8_t* rgb) {
    return kept(path, writePngRgb(path, width, height, rgb, &error_));
  }

  // The first fault, with what became of the dumps written before it.
  std::string error() const {
    if (error_.empty() || written_.empty()) return error_;
    return error_ + "; the " + hostio::countOf(written_.size(), "dump") +
           " written before it were removed";
  }

 private:
  bool kept(const std::string& path, bool ok) {
    if (ok) written_.push_back(path);
    return ok;
  }

  const HeadlessOptions& options_;
  std::string error_;
  std::vector<std::string> written_;
};

// The dump folder, made before the recordings are checked, so that one named as it is refused
// as a folder; the levels of it the run made go again when the run is refused before it
// starts, so that a refused run leaves nothing behind.
class DumpFolder {
 public:
  ~DumpFolder() {
    std::error_code ec;
    for (const std::filesystem::path& p : made_) std::filesystem::remove(p, ec);  // deepest first
  }
  bool make(const std::string& dir, std::string* error) {
    if (dir.empty()) return true;
    for (std::filesystem::path p = dir; !p.empty() && !exists(p); p = p.parent_path()) {
      made_.push_back(p);
      if (p == p.parent_path()) break;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && std::filesystem::is_directory(dir)) return true;
    *error =
        "--dump-dir: " + dir + ": cannot create: " + (ec ? ec.message() : "it is not a folder");
    return false;
  }
  void keep() { made_.clear(); }

 private:
  static bool exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
  }
  std::vector<std::filesystem::path> made_;
};

}  // namespace

std::string videoSizeProblem(int width, int height) {
  if (width == pc::kScreenWidth && height == pc::kScreenHeight) return {};
  if (width * 3 != height * 4) return "the picture is 4:3 (such as 1440x1080), or exactly 320x200";
  if (width < 320) return "at least 320x240";
  if (width > 7680) return "at most 7680x5760";
  if (width % 2 || height % 2) return "even numbers of pixels across and down";
  return {};
}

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
  DumpFolder folder;  // before the recordings, so that it goes after their temporary files
  ShowMachine show(options.card);
  vpc::Machine& machine = show.machine();
  std::string error;
  const hostio::StopSignals stop;
  if (!folder.make(options.dumpDir, &error) ||
      !show.record(options.recording, &error, options.inputs)) {
    kIntroReport.warn(error);
    result.ok = false;
    return result;
  }
  vpcrun::ShowRun& run = show.run();
  FrameDumps dumps(options);
  run.onFrame([&dumps](const vpcrun::ShowFrame& f) { dumps.take(f); });
#ifdef SNOW_VIDEO
  std::unique_ptr<VideoCapture> video;
  if (!options.recording.videoPath.empty()) {
    VideoOptions vo{options.recording.videoPath, options.videoWidth, options.videoHeight,
                    options.videoNativeRate};
    video = std::make_unique<VideoCapture>(vo, show.videoWritePath(), audio::kNativeWavRate);
    if (!video->ok()) {
      kIntroReport.warn("--video: " + options.recording.videoPath + ": " + video->error());
      result.ok = false;
      return result;
    }
    run.onFrame([&video](const vpcrun::ShowFrame& f) { video->take(f); });
    show.addAudioSink(video.get());
  }
#endif
  folder.keep();
  // A stop asked for by a signal becomes Esc at the next key test.
  run.escWhen([&result] {
    if (!result.stopSignal) result.stopSignal = hostio::StopSignals::pending();
    return result.stopSignal != 0;
  });
  run.addKeys(options.keys);
  run.escAtPass(options.frames);

  result.returnCode = show.runIntro();
  error = dumps.error();
#ifdef SNOW_VIDEO
  if (video && error.empty() && !video->finish(machine.vga(), machine.now()))
    error = "--video: " + options.recording.videoPath + ": " + video->error();
#endif
  if (error.empty()) show.finish(&error);
#ifdef SNOW_VIDEO
  if (video && error.empty())
    kIntroReport.warn("wrote " + options.recording.videoPath + ": " +
                      videoSummary(options.recording.videoPath, video->seconds(), video->frames()));
#endif
  // A signal may also come while the recordings are written (a pipe waiting for its reader).
  if (!result.stopSignal) result.stopSignal = hostio::StopSignals::pending();
  if (error.empty() && !options.dumpDir.empty()) {
    const vpc::Vga& vga = machine.vga();
    const auto dir = std::filesystem::path(options.dumpDir);
    std::vector<uint8_t> rgb(kTextPictureWidth * kTextPictureHeight * 3);
    renderTextScreen(vga, rgb.data());
    const std::string cursor =
        std::to_string(vga.cursorRow()) + " " + std::to_string(vga.cursorColumn()) + "\n";
    if (!dumps.file((dir / "textscreen.raw").string(), vga.textScreen(), pc::kTextScreenBytes) ||
        !dumps.picture((dir / "textscreen.png").string(), kTextPictureWidth, kTextPictureHeight,
                       rgb.data()) ||
        !dumps.file((dir / "cursor.txt").string(), cursor.data(), cursor.size()))
      error = dumps.error();
  }
  if (!error.empty()) {
    kIntroReport.warn(error);
    result.ok = false;
  }
  // The end screen says the run went as asked; after a fault the one line above is the end.
  if (result.ok && options.printEndScreen && machine.vga().mode() == 0x03)
    std::cout << textScreenForTerminal(machine.vga().textScreen(), 0, 17, options.colourEndScreen)
              << std::flush;
  return result;
}

}  // namespace app
