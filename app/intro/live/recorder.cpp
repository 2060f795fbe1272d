#include "app/intro/live/recorder.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/common/text_output.h"
#include "app/intro/report.h"
#include "audio/sound_file_writer.h"
#include "hostio/diagnostics.h"
#include "hostio/output_set.h"
#ifdef SNOW_VIDEO
#include "app/intro/video_capture.h"
#endif

namespace live {

struct Recorder::Item {
  enum class Kind { kStart, kPicture, kLeaveOut, kSamples, kStop, kEnd };
  explicit Item(Kind k) : kind(k) {}
  Kind kind;
  vpc::Nanos time = 0;  // the picture's; where frames are left out; the end; the program's end
  uint64_t frame = 0, sample = 0;  // kStart: the first frame, the next sample given
  vpc::Nanos until = 0;            // kEnd: the end of the end screen's hold
  bool cut = false;                // kStop: the encoder fell too far behind
  std::vector<uint8_t> indices;    // kStart, kPicture: the pass
  std::array<uint32_t, 256> colours{};
  std::vector<uint32_t> pixels;  // kEnd: the text screen
  std::vector<int16_t> samples;  // kSamples
};

#ifdef SNOW_VIDEO

namespace {

const char* codecsOf(const std::string& extension) {
  if (extension == "mkv") return "FFV1 and FLAC, lossless";
  if (extension == "webm") return "VP9 and Opus";
  return "H.264 and AAC";
}

// The first number free for every container, so that no two recordings share one.
std::string freeName(const std::string& folder, const std::string& extension, int* next) {
  namespace fs = std::filesystem;
  for (;; ++*next) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "intro-%04d.", *next);
    bool taken = false;
    std::error_code ec;
    for (const char* e : {"mkv", "mp4", "webm"})
      taken = taken || fs::exists(fs::path(folder) / (stem + std::string(e)), ec);
    if (!taken || *next >= 9999) return (fs::path(folder) / (stem + extension)).string();
  }
}

}  // namespace

struct Recorder::Encoding {
  std::string path;
  hostio::OutputSet files;
  std::unique_ptr<app::VideoCapture> capture;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(pc::kFrameBufferBytes);
  int number = 0;  // the recording's, for failed_

  void picture(const Item& item) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = item.colours[item.indices[i]] & 0xFFFFFF;
    capture->takePicture(item.time, pixels.data(), pc::kScreenWidth, pc::kScreenHeight);
  }
};

bool Recorder::available() { return true; }

#else

struct Recorder::Encoding {};

bool Recorder::available() { return false; }

#endif

std::string recorderReport(const RecorderFigures& f) {
  return hostio::printed(
      "recorded %s, %.1f s: encoded at %.1f times real time (its thread busy %.0f%% of it); "
      "at most %zu passes waiting, %llu frames left out",
      hostio::countOf(static_cast<uint64_t>(f.recordings), "file").c_str(), f.seconds,
      f.busySeconds > 0 ? f.seconds / f.busySeconds : 0.0,
      f.seconds > 0 ? 100.0 * f.busySeconds / f.seconds : 0.0, f.mostPicturesQueued,
      static_cast<unsigned long long>(f.framesLeftOut));
}

Recorder::Recorder(const RecordOptions& options, vpc::Opl2Card* card)
    : options_(options), card_(card) {
  thread_ = std::thread([this] { run(); });
}

Recorder::~Recorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Recorder::push(Item item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (item.kind == Item::Kind::kPicture || item.kind == Item::Kind::kStart) ++pictures_;
    sound_ += item.samples.size();
    figures_.mostPicturesQueued = std::max(figures_.mostPicturesQueued, pictures_);
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

// A recording that failed on the encoder's thread is forgotten here too; F10 starts anew.
bool Recorder::forgetFailed() {
  if (state_ == State::kIdle || failed_.load() != number_) return false;
  state_ = State::kIdle;
  return true;
}

void Recorder::toggle(vpc::Machine& m, const vpcrun::Frame& newest) {
  if (!available()) {
    app::kIntroReport.warn("F10: this intro was built without the ffmpeg libraries: no recordings");
    return;
  }
  forgetFailed();
  if (ended_) {
    app::kIntroReport.warn("F10: the show has ended; there is nothing more to record");
    return;
  }
  if (state_ == State::kRecording) {
    endAt(m.now(), false);
    atCheckpoint(m);
    return;
  }
  if (state_ == State::kEnding) return;  // ends within a frame
  // Every sample up to now is in: the recording's first is that of its first frame.
  if (card_) card_->advanceTo(m.now());
#ifdef SNOW_VIDEO
  const video::Rational fps = app::kVgaFrameRate;
  uint64_t first = app::firstFrameFrom(m.now(), fps);
  while (app::sampleAt(app::frameStartNs(first, fps), audio::kNativeWavRate) < heard_) ++first;
  Item start(Item::Kind::kStart);
  start.time = app::frameStartNs(first, fps);
  start.frame = first;
  start.sample = heard_;
  start.indices = newest.indices;
  std::copy(std::begin(newest.colours), std::end(newest.colours), start.colours.begin());
  push(std::move(start));
  state_ = State::kRecording;
  keeping_ = true;
  ++number_;
#else
  (void)newest;
#endif
}

void Recorder::endAt(vpc::Nanos t, bool cut) {
#ifdef SNOW_VIDEO
  const video::Rational fps = app::kVgaFrameRate;
  endNs_ = app::frameStartNs(app::firstFrameFrom(t, fps), fps);
  endSample_ = app::sampleAt(endNs_, audio::kNativeWavRate);
#endif
  cut_ = cut;
  state_ = State::kEnding;
}

void Recorder::atCheckpoint(vpc::Machine& m) {
  if (forgetFailed() || state_ != State::kEnding || m.now() < endNs_) return;
  // The last frame is complete; its sound, once the card has made it.
  if (card_) card_->advanceTo(m.now());
  if (card_ && heard_ < endSample_) return;
  Item stop(Item::Kind::kStop);
  stop.time = endNs_;
  stop.cut = cut_;
  push(std::move(stop));
  state_ = State::kIdle;
}

void Recorder::beforeKeyTest(vpc::Machine& m, uint32_t) {
  if (forgetFailed() || state_ == State::kIdle) return;
  const vpc::Vga& vga = m.vga();
  if (vga.mode() != 0x13 || (state_ == State::kEnding && m.now() >= endNs_)) return;
  bool room;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sound waiting tells how far behind the encoder is, in the show's time; the passes
    // waiting, how long it will take to catch up.
    room = pictures_ < kMaxPictures &&
           sound_ < static_cast<size_t>(kMaxPicturesBehindSeconds) * audio::kNativeWavRate &&
           static_cast<double>(pictures_) * pictureSeconds_ < kMaxPicturesBehindSeconds;
  }
  if (!room) {
    // The encoder is behind: this pass's frames are left out of the file, and the show does
    // not wait.
    if (keeping_) {
      Item gap(Item::Kind::kLeaveOut);
      gap.time = m.now();
      push(std::move(gap));
    }
    keeping_ = false;
    return;
  }
  Item picture(Item::Kind::kPicture);
  picture.time = m.now();
  picture.indices.assign(vga.frameBuffer(), vga.frameBuffer() + pc::kFrameBufferBytes);
  for (int i = 0; i < 256; ++i) {
    const vpc::Rgb6 c = vga.displayEnabled() ? vga.dac()[i] : vpc::Rgb6{0, 0, 0};
    picture.colours[i] =
        uint32_t{vpc::dacTo8(c.r)} << 16 | uint32_t{vpc::dacTo8(c.g)} << 8 | vpc::dacTo8(c.b);
  }
  push(std::move(picture));
  keeping_ = true;
}

void Recorder::write(const int16_t* samples, size_t count) {
  const uint64_t first = heard_;
  heard_ += count;
  if (state_ == State::kIdle || failed_.load() == number_) return;
  if (state_ == State::kEnding) {
    if (first >= endSample_) return;
    count = static_cast<size_t>(std::min<uint64_t>(count, endSample_ - first));
  }
  Item sound(Item::Kind::kSamples);
  sound.samples.assign(samples, samples + count);
  bool behind;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    behind = sound_ > static_cast<size_t>(kMaxSoundSeconds) * audio::kNativeWavRate;
  }
  push(std::move(sound));
  // So far behind that the sound would pile up without end: the recording ends here.
  if (behind && state_ == State::kRecording) endAt(vpc::Opl2Card::sampleTime(heard_), true);
}

void Recorder::showEnded(vpc::Machine& m, const uint32_t* textScreen) {
  ended_ = true;
  forgetFailed();
  if (state_ == State::kIdle) return;
  Item end(Item::Kind::kEnd);
  end.time = m.now();
#ifdef SNOW_VIDEO
  // As the headless capture holds it; an F10 just before the end ends the file as asked.
  end.until =
      state_ == State::kEnding ? std::max(endNs_, m.now()) : m.now() + app::kEndScreenHoldNs;
#endif
  end.pixels.assign(textScreen, textScreen + app::kTextPictureWidth * app::kTextPictureHeight);
  push(std::move(end));
  state_ = State::kIdle;
}

void Recorder::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An encoder still at work keeps the program a while: say why the terminal waits.
  if (pictures_ > 0 || !queue_.empty())
    app::kIntroReport.warn("writing the rest of the recording...");
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

RecorderFigures Recorder::figures() {
  std::lock_guard<std::mutex> lock(mutex_);
  return figures_;
}

void Recorder::run() {
#ifdef SYS_gettid
  // Behind the show's own thread when the processor is busy; the codecs' threads, started
  // from this one, inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // quit, nothing left
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.kind == Item::Kind::kPicture || item.kind == Item::Kind::kStart) --pictures_;
    sound_ -= item.samples.size();
    busy_ = true;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    const bool working = encoding_ != nullptr || item.kind == Item::Kind::kStart;
    encode(item);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lock.lock();
    if (working) figures_.busySeconds += took;
    if (working && item.kind == Item::Kind::kPicture)
      pictureSeconds_ = 0.9 * pictureSeconds_ + 0.1 * took;
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

void Recorder::encode(Item& item) {
#ifdef SNOW_VIDEO
  using Kind = Item::Kind;
  if (item.kind == Kind::kStart) {
    encoding_ = std::make_unique<Encoding>();
    Encoding& e = *encoding_;
    e.number = ++started_;
    e.path = freeName(options_.folder, options_.extension, &nextName_);
    const size_t at = e.files.add("F10", e.path, hostio::Streams::kNo);
    std::string error;
    if (!e.files.open(error)) return fail(error);
    app::VideoOptions vo;
    vo.path = e.path;
    vo.width = options_.width;
    vo.height = options_.height;
    vo.progress = false;
    e.capture = std::make_unique<app::VideoCapture>(vo, e.files.writePath(at),
                                                    audio::kNativeWavRate, item.frame, item.sample);
    if (!e.capture->ok()) return fail(e.path + ": " + e.capture->error());
    e.picture(item);
    app::kIntroReport.warn(hostio::printed("recording %s (%dx%d, %s); F10 ends it", e.path.c_str(),
                                           options_.width, options_.height,
                                           codecsOf(options_.extension)));
    return;
  }
  if (!encoding_) return;  // the rest of a recording that failed
  Encoding& e = *encoding_;
  bool ended = false, whole = true;
  switch (item.kind) {
    case Kind::kPicture: e.picture(item); break;
    case Kind::kLeaveOut: e.capture->leaveOut(item.time); break;
    case Kind::kSamples: e.capture->write(item.samples.data(), item.samples.size()); break;
    case Kind::kStop:
      ended = true;
      whole = e.capture->stop(item.time);
      break;
    case Kind::kEnd:
      ended = true;
      whole = e.capture->finishWithEndScreen(item.pixels.data(), item.time, item.until);
      break;
    case Kind::kStart: break;
  }
  if (!whole || !e.capture->ok()) return fail(e.path + ": " + e.capture->error());
  if (!ended) return;
  std::string error;
  if (!e.files.commit(error)) return fail(error);
  std::string line = "recorded " + e.path + ": " +
                     app::videoSummary(e.path, e.capture->seconds(), e.capture->frames());
  if (const uint64_t out = e.capture->framesLeftOut())
    line += ", " + hostio::countOf(out, "frame") + " left out (the encoder fell behind)";
  if (item.cut)
    line += hostio::printed("; ended there: the encoder fell %d s behind", kMaxSoundSeconds);
  app::kIntroReport.warn(line);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++figures_.recordings;
    figures_.seconds += e.capture->seconds();
    figures_.framesLeftOut += e.capture->framesLeftOut();
  }
  encoding_.reset();
#else
  (void)item;
#endif
}

void Recorder::fail(const std::string& error) {
  // What was written is removed with the output set; the program's thread stops feeding it.
  app::kIntroReport.warn("recording failed: " + error + "; nothing was kept");
  failed_.store(encoding_->number);
  encoding_.reset();
}

}  // namespace live
