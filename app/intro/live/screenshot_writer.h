// Screenshots of the window, written on a thread of their own: scaling a picture and packing
// two PNG files takes tens of milliseconds, longer than the sound queued ahead of the device,
// so on the program's thread every F12 left the device short.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/intro/live/geometry.h"

namespace live {

class ScreenshotWriter {
 public:
  // Files go to `folder` as intro-NNNN.png and intro-NNNN-4x3.png, numbered on from the
  // highest there.
  explicit ScreenshotWriter(std::string folder = ".");
  // Writes what is still waiting, then ends the thread.
  ~ScreenshotWriter();
  ScreenshotWriter(const ScreenshotWriter&) = delete;
  ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

  // Takes a copy of the picture (XRGB, `size` pixels) and returns at once; the names are
  // printed on standard error once the files are written.
  void take(const uint32_t* picture, Size size);
  // Blocks until every screenshot taken so far is written.
  void flush();

 private:
  struct Job {
    std::vector<uint32_t> picture;
    Size size;
    int number;
  };
  void run();
  void write(const Job& job);

  std::string folder_;
  int next_ = 0;  // the number of the next screenshot; 0 until the folder has been looked at
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace live
