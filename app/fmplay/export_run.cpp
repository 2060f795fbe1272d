#include "app/fmplay/export_run.h"

#include <cmath>
#include <memory>

#include "app/export/register_log.h"
#include "app/export/vgm_writer.h"
#include "app/fmplay/audio_file.h"
#include "app/fmplay/song_run.h"
#include "hostio/output_set.h"

namespace fmplay {
namespace {

class ExportHost : public RunHost {
 public:
  ExportHost(const ExportOptions& o) : o_(o) {
    if (o.seconds) secondsEndNs_ = static_cast<uint64_t>(std::llround(*o.seconds * 1e9));
    if (o.loops) loopsLimit_ = *o.loops;
    else if (!o.seconds) loopsLimit_ = 1;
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
    if (!files_.open(error)) return false;
    return openAudio(wav_, wavAt_, AudioFormat::kWav, error) &&
           openAudio(flac_, flacAt_, AudioFormat::kFlac, error);
  }
  bool wantsAudio() const { return !o_.wavPath.empty() || !o_.flacPath.empty(); }

  Command idle(SongRun& run) override {
    if (ended_) return Command::kStop;
    if (o_.cancel && *o_.cancel) {
      ended_ = true;
      result.cancelled = true;
      return Command::kStop;
    }
    const uint64_t next = run.nextTickNs();
    if (secondsEndNs_ && next >= *secondsEndNs_) {
      if (!fading_ && o_.fadeSeconds) return startFade(*secondsEndNs_, run.loops());
      end(run, *secondsEndNs_);
      return Command::kStop;
    }
    if (loopsLimit_ && !fading_ && run.nextTickLoops() && run.loops() + 1 >= *loopsLimit_) {
      if (o_.fadeSeconds) return startFade(next, run.loops() + 1);
      result.endedAtLoop = true;
      loopStartNs_ = run.loopStartNs();
      end(run, next);
      return Command::kStop;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }

  void onWrite(uint64_t t, uint8_t reg, uint8_t value) override {
    if (ended_) return;  // the stop's writes are not part of the song
    ++result.writes;
    if (!o_.vgmPath.empty()) vgm_.add(t, reg, value);
    if (!o_.oplLogPath.empty()) log_.add(t, reg, value);
  }

  void onSamples(const int16_t* s, size_t n) override {
    if (ended_) return;
    result.chipSamples += n;
    if (wav_) wav_->write(s, n);
    if (flac_) flac_->write(s, n);
  }

  void onTick(const TickReport& r) override {
    if (!fading_) result.loops = r.loops;
  }

  // Writes every output whole and moves them into place together; false with one line in
  // `error`, and then none is kept.
  bool finish(std::string& error) {
    std::string reason;
    if (wav_ && !wav_->close(reason)) return fail(wavAt_, reason, error);
    if (flac_ && !flac_->close(reason)) return fail(flacAt_, reason, error);
    if (vgmAt_ != kNone) {
      exporters::Gd3Info tag;
      tag.trackName = o_.moduleName;
      tag.systemName = "IBM PC with an OPL2 card";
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
      if (!vgm_.save(files_.writePath(vgmAt_), result.endNs, loopStartNs_, tag, reason))
        return fail(vgmAt_, reason, error);
    }
    if (logAt_ != kNone && !log_.save(files_.writePath(logAt_), reason))
      return fail(logAt_, reason, error);
    return files_.commit(error);
  }

  ExportResult result;

 private:
  void end(SongRun& run, uint64_t endNs) {
    run.renderAudioTo(endNs);
    ended_ = true;
    result.endNs = endNs;
    if (!fading_) result.loops = run.loops() + (result.endedAtLoop ? 1 : 0);
  }

  // The end is at `ns`, after `passes` passes: the fade begins with the next tick (the
  // player's fade steps with its ticks), and the run goes on to the fade's own end.
  Command startFade(uint64_t ns, uint32_t passes) {
    fading_ = true;
    result.loops = passes;
    secondsEndNs_ = ns + static_cast<uint64_t>(std::llround(*o_.fadeSeconds * 1e9));
    return Command::kFade;
  }

  static constexpr size_t kNone = ~size_t{0};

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

  const ExportOptions& o_;
  hostio::OutputSet files_;
  size_t wavAt_ = kNone, flacAt_ = kNone, vgmAt_ = kNone, logAt_ = kNone;
  std::optional<uint64_t> secondsEndNs_;
  std::optional<uint32_t> loopsLimit_;
  std::optional<uint64_t> loopStartNs_;
  bool ended_ = false;
  bool fading_ = false;
  std::unique_ptr<AudioFile> wav_, flac_;
  exporters::VgmWriter vgm_;
  exporters::RegisterLogWriter log_;
};

}  // namespace

ExportResult runExport(std::span<const uint8_t> module, const ExportOptions& options) {
  ExportHost host(options);
  std::string error;
  if (!host.open(error)) return {.ok = false, .error = error};
  SongRun run(module, host.wantsAudio());
  run.run(host);
  if (host.result.cancelled) {
    host.result.ok = false;
    host.result.error = "stopped before the end; no file was written";
    return host.result;  // the unfinished files go with their temporary names
  }
  if (!host.finish(error)) {
    host.result.ok = false;
    host.result.error = error;
  }
  return host.result;
}

}  // namespace fmplay
