/*
 * Saves pictures as pairs of PNG files on a worker thread. The caller's thread copies the pixels
 * and picks the number in take, then queues a job; run takes jobs oldest first and hands each to
 * write, which saves the picture at its own size and again scaled to 1280x960. The mutex guards
 * the queue and the two flags, and is free while files are written.
 */
#include "app/intro/live/screenshot_writer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/common/png_file.h"
#include "app/intro/report.h"

namespace live {
namespace {

constexpr Size kWide{1280, 960};  // the 4:3 picture as shown

std::string shotName(int number, const char* suffix) {
  char name[40];
  std::snprintf(name, sizeof name, "intro-%04d%s.png", number, suffix);
  return name;
}

std::vector<uint8_t> rgbOf(const std::vector<uint32_t>& px) {
  std::vector<uint8_t> rgb(px.size() * 3);
  // The top byte is dropped: 0x00FF8040 becomes the bytes FF, 80, 40.
  for (size_t i = 0; i < px.size(); ++i)
    rgb[3 * i] = px[i] >> 16 & 0xFF, rgb[3 * i + 1] = px[i] >> 8 & 0xFF,
            rgb[3 * i + 2] = px[i] & 0xFF;
  return rgb;
}

}  // namespace

ScreenshotWriter::ScreenshotWriter(std::string folder) : folder_(std::move(folder)) {
  // Started in the body, when the queue, mutex and flags that run uses are already built.
  thread_ = std::thread([this] { run(); });
}

ScreenshotWriter::~ScreenshotWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ScreenshotWriter::take(const uint32_t* picture, Size size) {
  namespace fs = std::filesystem;
  if (next_ == 0) {
    // The first free number, looked for once; later shots count on from it.
    next_ = 1;
    std::error_code ec;
    while (next_ < 10000 && (fs::exists(fs::path(folder_) / shotName(next_, ""), ec) ||
                             fs::exists(fs::path(folder_) / shotName(next_, "-4x3"), ec)))
      ++next_;
  }
  // next_ is used outside the mutex, so take must be called from one thread at a time.
  Job job{std::vector<uint32_t>(picture, picture + static_cast<size_t>(size.w) * size.h), size,
          next_++};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ScreenshotWriter::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void ScreenshotWriter::run() {
#ifdef SYS_gettid
  // Behind the show's own thread when the processor is busy.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // The queue is tested rather than stop_, so jobs still waiting at destruction are written
    // first.
    if (jobs_.empty()) return;  // stopped, nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the pop; otherwise flush could see an empty queue and return with
    // this job unwritten.
    busy_ = true;
    lock.unlock();
    write(job);
    lock.lock();
    busy_ = false;
    done_.notify_all();
  }
}

void ScreenshotWriter::write(const Job& job) {
  const std::string raw = (std::filesystem::path(folder_) / shotName(job.number, "")).string();
  const std::string wide = (std::filesystem::path(folder_) / shotName(job.number, "-4x3")).string();
  std::vector<uint32_t> scaled(static_cast<size_t>(kWide.w) * kWide.h);
  SharpScaler scaler;
  scaler.configure(job.size, kWide);
  scaler.scale(job.picture.data(), scaled.data(), kWide.w);
  std::string error;
  // If the first file fails, the second is not tried.
  if (!app::writePngRgb(raw, job.size.w, job.size.h, rgbOf(job.picture).data(), &error) ||
      !app::writePngRgb(wide, kWide.w, kWide.h, rgbOf(scaled).data(), &error)) {
    app::kIntroReport.warn("screenshot failed: " + error);
    return;
  }
  app::kIntroReport.warn(hostio::printed("screenshot %s (%dx%d) and %s (%dx%d, 4:3)", raw.c_str(),
                                         job.size.w, job.size.h, wide.c_str(), kWide.w, kWide.h));
}

}  // namespace live
