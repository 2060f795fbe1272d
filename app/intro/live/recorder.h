// F10 in the window: the show recorded to a video file while it plays, intro-NNNN.mp4 (or
// .mkv, .webm) in the current folder beside the screenshots. A recording is the same frames
// and samples as the headless capture of the same stretch of the show: every pass in virtual
// time at the VGA's rate, blown up sharply to the file's size, and the card's samples.
//
// Encoding takes far longer than a frame's drawing, so it runs on a thread of its own. The
// program's thread only copies each pass (its palette indices and colours) and the card's
// samples into a bounded queue and never waits for the encoder. When the encoder falls
// behind (the queue holds kMaxPictures passes, or kMaxPicturesBehindSeconds of the show),
// the next passes are not kept: their frames are left out of the file (the picture before
// stays on view for them) and counted. The sound is never left out: the live sound does not
// pass through here, and the recording's is whole; an encoder so far behind that
// kMaxSoundSeconds of sound wait (one that has stopped) ends the recording there, whole.
//
// A recording ends with F10, or with the program's end (Esc, the window's close or a stop
// signal, which all end the show in order): then the end screen is held as in the headless
// capture. Either way the file is completed (its index written) before it is moved into
// place; one that fails leaves nothing. A line on standard error says when each starts and
// ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/sink.h"
#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"
#include "vpcrun/show_pacer.h"

namespace live {

struct RecordOptions {
  std::string extension = "mp4";  // mp4, mkv or webm
  int width = 960, height = 720;
  std::string folder = ".";
};

// What --stats says of the recordings.
struct RecorderFigures {
  int recordings = 0;
  double seconds = 0;      // of video written
  double busySeconds = 0;  // the encoder's thread at work (not waiting for passes)
  uint64_t framesLeftOut = 0;
  size_t mostPicturesQueued = 0;
};

// The --stats line of the recordings.
std::string recorderReport(const RecorderFigures& figures);

class Recorder final : public vpc::MachineHooks, public audio::Sink {
 public:
  static constexpr size_t kMaxPictures = 140;  // two seconds of passes, 9 MB
  // No pass is queued while the encoder is this far behind the show: what it writes stays
  // within that of the show, the frames between left out.
  static constexpr int kMaxPicturesBehindSeconds = 2;
  static constexpr int kMaxSoundSeconds = 10;

  // `card` (may be null: the recordings are silent) is the show's; the recorder is to be
  // the card's sink from the start, so that it knows each sample's place in time.
  Recorder(const RecordOptions& options, vpc::Opl2Card* card);
  // Waits for the encoder to complete what it has been given.
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Whether this build can record (it has the ffmpeg libraries).
  static bool available();

  // F10: starts a recording at the machine's time, from the newest complete frame, or ends
  // the one under way. Returns at once.
  void toggle(vpc::Machine& m, const vpcrun::Frame& newest);
  // The program has ended at m.now() with the text screen on view (`textScreen`, 720x400
  // 0x00RRGGBB): a recording under way holds it and ends.
  void showEnded(vpc::Machine& m, const uint32_t* textScreen);
  // Waits until every recording given is written and reported.
  void flush();
  bool recording() const { return state_ != State::kIdle; }

  RecorderFigures figures();

  // vpc::MachineHooks, on the program's thread.
  void beforeKeyTest(vpc::Machine& m, uint32_t pass) override;
  void atCheckpoint(vpc::Machine& m) override;
  // audio::Sink: the card's samples.
  void write(const int16_t* samples, size_t count) override;

 private:
  struct Item;
  enum class State { kIdle, kRecording, kEnding };

  void push(Item item);
  // Ends the recording at the first frame boundary from t, once that frame is complete.
  void endAt(vpc::Nanos t, bool cut);
  bool forgetFailed();
  void run();  // the encoder's thread
  void encode(Item& item);
  void fail(const std::string& error);

  RecordOptions options_;
  vpc::Opl2Card* card_;

  // The program's thread.
  State state_ = State::kIdle;
  uint64_t heard_ = 0;      // the index of the card's next sample
  vpc::Nanos endNs_ = 0;    // kEnding: the end of the last frame
  uint64_t endSample_ = 0;  // kEnding: the sample at that time
  bool keeping_ = true;     // the last pass was queued, not left out
  bool cut_ = false;        // kEnding: because the encoder fell too far behind
  bool ended_ = false;      // the program has ended
  int number_ = 0;          // of the recording under way, counted from 1

  // Shared with the encoder's thread.
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Item> queue_;
  size_t pictures_ = 0, sound_ = 0;  // queued
  double pictureSeconds_ = 0;        // how long the encoder takes for a pass, lately
  bool busy_ = false, quit_ = false;
  std::atomic<int> failed_{0};  // the number of the last recording that failed
  RecorderFigures figures_;

  // The encoder's thread.
  struct Encoding;
  std::unique_ptr<Encoding> encoding_;
  int started_ = 0;   // recordings begun
  int nextName_ = 1;  // the number to try first for the next file's name
  std::thread thread_;
};

}  // namespace live
