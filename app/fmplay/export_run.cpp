#include "app/fmplay/export_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/export/register_log.h"
#include "app/export/vgm_loop.h"
#include "app/export/vgm_writer.h"
#include "app/fmplay/audio_file.h"
#include "hostio/output_set.h"
#include "opl2/dac.h"
#include "vpcrun/play_run.h"
#ifdef SNOW_VIDEO
#include <unistd.h>

#include "app/fmplay/song_video.h"
#include "vpcrun/song_map.h"
#endif

namespace fmplay {
namespace {

class ExportHost : public vpcrun::PlayHost {
 public:
  ExportHost(std::span<const uint8_t> module, const ExportOptions& o) : module_(module), o_(o) {
    if (o.seconds) secondsEndNs_ = static_cast<uint64_t>(std::llround(*o.seconds * 1e9));
    if (o.passes) passesLimit_ = *o.passes;
    else if (!o.seconds) passesLimit_ = 1;
  }

  // Checks every output and opens the audio files; false with one line in `error`.
  bool open(std::string& error) {
    if (!o_.modulePath.empty()) files_.addInput(o_.modulePath, "the module being exported");
    const auto add = [&](const char* label, const std::string& path, hostio::Streams streams) {
      return path.empty() ? kNone : files_.add(label, path, streams);
    };
    wavAt_ = add("--wav", o_.wavPath, hostio::Streams::kNo);
    flacAt_ = add("--flac", o_.flacPath, hostio::Streams::kNo);
    vgmAt_ = add("--vgm", o_.vgmPath, hostio::Streams::kYes);
    logAt_ = add("--opl-log", o_.oplLogPath, hostio::Streams::kYes);
    // The containers write their index at the end: a video needs a file.
    videoAt_ = add("--video", o_.videoPath, hostio::Streams::kNo);
    if (wantsStems())
      for (int c = 0; c < opl2::kChannels; ++c)
        stemAt_[c] =
            files_.add("--stems", (std::filesystem::path(o_.stemsDir) / stemName(c)).string(),
                       hostio::Streams::kNo);
    if (!files_.open(error)) return false;
    if (wantsStems())
      for (int c = 0; c < opl2::kChannels; ++c)
        if (!openAudio(stems_[c], stemAt_[c], AudioFormat::kWav, error)) return false;
    return openAudio(wav_, wavAt_, AudioFormat::kWav, error) &&
           openAudio(flac_, flacAt_, AudioFormat::kFlac, error) && openVideo(error);
  }
  bool wantsAudio() const { return !o_.wavPath.empty() || !o_.flacPath.empty() || wantsVideo(); }
  bool wantsChannels() const { return wantsStems() || wantsVideo(); }
  bool wantsVideo() const { return videoAt_ != kNone; }
  bool wantsStems() const { return !o_.stemsDir.empty(); }

  Command idle(vpcrun::PlayRun& run) override {
    if (stopped()) return Command::kStop;
#ifdef SNOW_VIDEO
    // A video that cannot be written (a full disk) ends the run: finish() says why.
    if (video_ && !video_->ok()) return Command::kStop;
#endif
    if (o_.cancel && *o_.cancel && wantsVideo()) {
      // The video ends here in order, with every other file, as the intro's capture does.
      if (!mainEnded_) endMain(run, run.nowNs());
      if (wantsVgm() && !vgmSpan_) vgmSpan_ = exporters::cutSpan(run.nowNs());
      result.stoppedBySignal = true;
      return Command::kStop;
    }
    if (o_.cancel && *o_.cancel) {
      cancelled_ = true;
      result.cancelled = true;
      return Command::kStop;
    }
    const uint64_t next = run.nextTickNs();
    const bool passBegins = run.nextTickBeginsPass();
    // The passes complete once the next tick has come.
    const uint32_t passesAtNext = run.passes().passes() + (passBegins ? 1 : 0);
    const bool cut = secondsEndNs_ && next >= *secondsEndNs_;
    if (!mainEnded_) {
      if (cut) {
        if (!fading_ && o_.fadeSeconds) return startFade(*secondsEndNs_, run.passes().passes());
        endMain(run, *secondsEndNs_);
      } else if (passBegins && passesLimit_ && !fading_ && passesAtNext >= *passesLimit_) {
        if (o_.fadeSeconds) return startFade(next, passesAtNext);
        result.endedAtPass = true;
        endMain(run, next);
      }
    }
    // The VGM goes on to the pass that loops, when the others end before it (see
    // vgm_loop.h); a fade-out is a cut.
    if (wantsVgm() && !vgmSpan_) {
      if (fading_) {
        if (mainEnded_) vgmSpan_ = exporters::cutSpan(result.endNs);
      } else if (cut) {
        vgmSpan_ = exporters::cutSpan(*secondsEndNs_);
      } else if (passBegins && passesLimit_ &&
                 passesAtNext >= std::max(*passesLimit_, exporters::kPassesToLoop)) {
        vgmSpan_ = exporters::loopSpanBeforePass(run.passes(), next);
      }
    }
    if (stopped()) return Command::kStop;
    run.advanceToNextTick();
    return Command::kWait;
  }

  void onWrite(uint64_t t, uint8_t reg, uint8_t value) override {
    // The stop's writes are not part of the song.
    if (!mainEnded_) {
      ++result.writes;
      if (!o_.oplLogPath.empty()) log_.add(t, reg, value);
    }
    if (wantsVgm() && !vgmSpan_) vgm_.add(t, reg, value);
  }

  void onSamples(const int16_t* s, size_t n) override {
    if (mainEnded_) return;
    result.chipSamples += n;
    if (wav_) wav_->write(s, n);
    if (flac_) flac_->write(s, n);
#ifdef SNOW_VIDEO
    if (video_) video_->onSamples(s, n);
#endif
  }

  void onChannels(const int16_t* const* ch, size_t n) override {
    if (mainEnded_) return;
    if (!wantsAudio()) result.chipSamples += n;
#ifdef SNOW_VIDEO
    if (video_) video_->onChannels(ch, n);
#endif
    if (!wantsStems()) return;
    // A stem is the mix with its channel alone: the DAC's step of that channel's values.
    int16_t stem[1024];
    for (int c = 0; c < opl2::kChannels; ++c) {
      for (size_t at = 0; at < n; at += std::size(stem)) {
        const size_t m = std::min(n - at, std::size(stem));
        for (size_t i = 0; i < m; ++i) stem[i] = opl2::dacStep(ch[c][at + i]);
        stems_[c]->write(stem, m);
      }
    }
  }

  void onTick(const vpcrun::TickReport& r) override {
    if (!fading_ && !mainEnded_) result.passes = r.passes;
#ifdef SNOW_VIDEO
    if (video_ && !mainEnded_) video_->onTick(r);
#endif
  }

  // Writes every output whole and moves them into place together; false with one line in
  // `error`, and then none is kept.
  bool finish(std::string& error) {
    std::string reason;
#ifdef SNOW_VIDEO
    if (video_) {
      if (!video_->finish(result.endNs)) return videoFault(error);
      result.videoFrames = video_->frames();
    }
#endif
    if (wav_ && !wav_->close(reason)) return fail(wavAt_, reason, error);
    if (flac_ && !flac_->close(reason)) return fail(flacAt_, reason, error);
    for (int c = 0; c < opl2::kChannels; ++c)
      if (stems_[c] && !stems_[c]->close(reason)) return fail(stemAt_[c], reason, error);
    if (wantsVgm()) {
      exporters::Gd3Info tag;
      tag.trackName = o_.moduleName;
      tag.converter = "fmplay";
      if (o_.sauce) {
        // The record's title names the song better than its file does.
        if (!o_.sauce->title.empty()) tag.trackName = o_.sauce->title;
        tag.author = o_.sauce->author;
        tag.gameName = o_.sauce->group;
        tag.releaseDate = o_.sauce->date;
        for (const std::string& line : o_.sauce->comments)
          tag.notes += (tag.notes.empty() ? "" : "\n") + line;
      }
      if (!vgm_.save(files_.writePath(vgmAt_), vgmSpan_->endNs, vgmSpan_->loopStartNs, tag, reason))
        return fail(vgmAt_, reason, error);
    }
    if (logAt_ != kNone && !log_.save(files_.writePath(logAt_), reason))
      return fail(logAt_, reason, error);
    return files_.commit(error);
  }

  ExportResult result;

 private:
  bool wantsVgm() const { return vgmAt_ != kNone; }
  // Every output has its end, or the run was cancelled.
  bool stopped() const { return cancelled_ || (mainEnded_ && (!wantsVgm() || vgmSpan_)); }

  // The audio files, the log and the summary end here.
  void endMain(vpcrun::PlayRun& run, uint64_t endNs) {
    run.renderAudioTo(endNs);
    mainEnded_ = true;
    result.endNs = endNs;
    if (!fading_) result.passes = run.passes().passes() + (result.endedAtPass ? 1 : 0);
  }

  // The end is at `ns`, after `passes` passes: the fade begins with the next tick (the
  // player's fade steps with its ticks), and the run goes on to the fade's own end.
  Command startFade(uint64_t ns, uint32_t passes) {
    fading_ = true;
    result.passes = passes;
    secondsEndNs_ = ns + static_cast<uint64_t>(std::llround(*o_.fadeSeconds * 1e9));
    return Command::kFade;
  }

  static constexpr size_t kNone = ~size_t{0};

  bool openVideo(std::string& error) {
    if (!wantsVideo()) return true;
#ifdef SNOW_VIDEO
    SongVideoSetup setup;
    setup.container = *video::containerFor(o_.videoPath);
    setup.title = o_.displayName;
    if (o_.sauce) {
      if (!o_.sauce->title.empty()) setup.title = o_.sauce->title;
      std::vector<std::string> about = o_.sauce->fields();
      // The record's title is the picture's title; the rest goes under it.
      if (!o_.sauce->title.empty() && !about.empty()) about.erase(about.begin());
      for (const std::string& f : about) setup.about += (setup.about.empty() ? "" : " ") + f;
    }
    setup.map = vpcrun::mapSong(module_);
    setup.startNs = o_.startNs;
    setup.muted = o_.muted;
    setup.progress = isatty(STDERR_FILENO);
    video_ = std::make_unique<SongVideo>(files_.writePath(videoAt_), module_, setup);
    if (!video_->ok()) return videoFault(error);
    return true;
#else
    error = "--video: this fmplay was built without the ffmpeg libraries";
    return false;
#endif
  }

  bool openAudio(std::unique_ptr<AudioFile>& file, size_t at, AudioFormat format,
                 std::string& error) {
    if (at == kNone) return true;
    file = std::make_unique<AudioFile>(files_.writePath(at), format, o_.rate);
    std::string reason;
    return file->open(reason) || fail(at, reason, error);
  }
  bool fail(size_t at, const std::string& reason, std::string& error) {
    error = files_.writeFault(at, reason);
    return false;
  }
  // The video writer's faults say themselves what failed ("cannot write the header: ...").
  bool videoFault(std::string& error) {
    error = files_.fault(videoAt_, video_->error());
    return false;
  }

  std::span<const uint8_t> module_;
  const ExportOptions& o_;
  hostio::OutputSet files_;
  size_t wavAt_ = kNone, flacAt_ = kNone, vgmAt_ = kNone, logAt_ = kNone, videoAt_ = kNone;
  std::optional<uint64_t> secondsEndNs_;
  std::optional<uint32_t> passesLimit_;
  bool mainEnded_ = false;
  bool cancelled_ = false;
  std::optional<exporters::VgmSpan> vgmSpan_;  // once the VGM has its end
  bool fading_ = false;
  std::unique_ptr<AudioFile> wav_, flac_;
  size_t stemAt_[opl2::kChannels] = {};
  std::unique_ptr<AudioFile> stems_[opl2::kChannels];
  exporters::VgmWriter vgm_;
  exporters::RegisterLogWriter log_;
#ifdef SNOW_VIDEO
  std::unique_ptr<SongVideo> video_;
#endif
};

std::string formatSeconds(uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) / 1e9);
  return buf;
}

}  // namespace

std::string stemName(int channel) { return "channel-" + std::to_string(channel) + ".wav"; }

ExportResult runExport(std::span<const uint8_t> module, const ExportOptions& options) {
  ExportHost host(module, options);
  std::string error;
  if (!host.open(error)) return {.ok = false, .error = error};
  vpcrun::PlayRun run(module, {.renderAudio = host.wantsAudio(),
                               .channels = host.wantsChannels(),
                               .startNs = options.startNs,
                               .muted = options.muted});
  run.run(host);
  if (host.result.cancelled) {
    host.result.ok = false;
    host.result.error = "stopped before the end; no file was written";
    return host.result;  // the unfinished files go with their temporary names
  }
  if (options.startNs && host.result.endNs <= options.startNs) {
    host.result.ok = false;
    host.result.error = "--start " + formatSeconds(options.startNs) +
                        " lies past the end of the export (" + formatSeconds(host.result.endNs) +
                        "); no file was written";
    return host.result;
  }
  if (!host.finish(error)) {
    host.result.ok = false;
    host.result.error = error;
  }
  return host.result;
}

}  // namespace fmplay
