#include "audio/resampler.h"

#include <soxr.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace audio {
namespace {

// A file's input goes to the filter in blocks of this many samples (1.3 s of sound): the
// hand-over between the threads costs nothing beside the filtering of one.
constexpr size_t kFileBlock = size_t{1} << 16;
// Blocks that may wait for the filter: the renderer goes no further ahead than this.
constexpr size_t kBlocksAhead = 4;

// Runs `count` samples (nullptr: the drain at the end) through the filter, appending what it
// gives to `out`. soxr may need several calls to give all its output. False with the reason.
bool filter(soxr_t soxr, const int16_t* in, size_t count, std::vector<int16_t>& out,
            std::string& error) {
  constexpr size_t kStep = 4096;
  for (;;) {
    const size_t at = out.size();
    out.resize(at + kStep);
    size_t used = 0, made = 0;
    const soxr_error_t err = soxr_process(soxr, in, count, &used, out.data() + at, kStep, &made);
    out.resize(at + made);
    if (err) {
      error = std::string("resampling failed: ") + err;
      return false;
    }
    if (in) {
      in += used;
      count -= used;
      if (count == 0 && made < kStep) return true;
    } else if (made == 0) {
      return true;
    }
  }
}

}  // namespace

// The filter of a file's resampler on a thread of its own: blocks of input in, blocks of
// output back, in order. Only this thread touches soxr once it has started.
class ResamplingSink::FilterThread {
 public:
  explicit FilterThread(soxr_t soxr) : soxr_(soxr), thread_([this] { run(); }) {}
  ~FilterThread() {
    if (thread_.joinable()) {
      put({});
      thread_.join();
    }
  }

  // Hands a block to the filter (an empty one drains it and ends the thread), waiting while
  // the filter is kBlocksAhead behind. Then takes the output made so far.
  void put(std::vector<int16_t> block, std::vector<int16_t>* made = nullptr) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.size() < kBlocksAhead; });
    jobs_.push_back(std::move(block));
    changed_.notify_all();
    if (made) take(*made);
  }
  // Drains the filter, waits for its thread to end, and gives the rest of the output and the
  // reason if the filter failed.
  void drain(std::vector<int16_t>& made, std::string& error) {
    put({});
    thread_.join();
    take(made);
    error = error_;
  }

 private:
  void take(std::vector<int16_t>& made) {
    for (std::vector<int16_t>& b : done_) made.insert(made.end(), b.begin(), b.end());
    done_.clear();
  }
  void run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty(); });
      std::vector<int16_t> block = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      const bool last = block.empty();
      std::vector<int16_t> out;
      out.reserve(block.size() + block.size() / 8 + 4096);
      std::string error;
      const bool good =
          error_.empty() && filter(soxr_, last ? nullptr : block.data(), block.size(), out, error);
      lock.lock();
      done_.push_back(std::move(out));
      if (!good && error_.empty()) error_ = error;
      changed_.notify_all();
      if (last) return;
    }
  }

  soxr_t soxr_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<int16_t>> jobs_, done_;
  std::string error_;  // the filter's first failure
  std::thread thread_;
};

ResamplingSink::ResamplingSink(Sink& downstream, double outputRate, double inputRate, Blocks blocks)
    : down_(downstream), ratio_(outputRate / inputRate) {
  soxr_error_t err = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // The library dithers 16-bit output from a time-based seed; that would make two renders of
  // one song differ, so the output is rounded, the same on every run and every front end.
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  if (blocks == Blocks::kLive) {
    rt.log2_min_dft_size = 8;
    rt.log2_large_dft_size = 10;
  }
  soxr_ = soxr_create(inputRate, outputRate, 1, &err, &io, &q, &rt);
  if (err) {
    error_ = std::string("cannot set up the resampler: ") + err;
    if (soxr_) soxr_delete(soxr_);
    soxr_ = nullptr;
    return;
  }
  // The samples come out the same however the input is cut into blocks.
  if (blocks == Blocks::kFile) {
    in_.reserve(kFileBlock);
    thread_ = std::make_unique<FilterThread>(soxr_);
  }
}

ResamplingSink::~ResamplingSink() {
  finish();
  thread_.reset();
  if (soxr_) soxr_delete(soxr_);
}

void ResamplingSink::write(const int16_t* samples, size_t count) {
  if (!soxr_ || finished_ || count == 0) return;
  framesIn_ += count;
  if (!thread_) {
    if (!filter(soxr_, samples, count, out_, error_)) return;
  } else {
    while (count > 0) {
      const size_t n = std::min(count, kFileBlock - in_.size());
      in_.insert(in_.end(), samples, samples + n);
      samples += n, count -= n;
      if (in_.size() < kFileBlock) break;
      std::vector<int16_t> block = std::move(in_);
      in_ = {};
      in_.reserve(kFileBlock);
      thread_->put(std::move(block), &out_);
    }
  }
  if (!out_.empty()) {
    down_.write(out_.data(), out_.size());
    framesOut_ += out_.size();
    out_.clear();
  }
}

double ResamplingSink::held() const {
  const double d = static_cast<double>(framesIn_) * ratio_ - static_cast<double>(framesOut_);
  return d > 0 ? d : 0;
}

void ResamplingSink::finish() {
  if (finished_) return;
  finished_ = true;
  if (soxr_) {
    if (thread_) {
      if (!in_.empty()) thread_->put(std::move(in_));
      std::string error;
      thread_->drain(out_, error);
      thread_.reset();
      if (error_.empty()) error_ = error;
    } else {
      filter(soxr_, nullptr, 0, out_, error_);
    }
    if (!out_.empty()) {
      down_.write(out_.data(), out_.size());
      framesOut_ += out_.size();
      out_.clear();
    }
  }
  down_.finish();
}

}  // namespace audio
