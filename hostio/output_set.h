// The files a run writes, all checked before any work begins and kept only when every one is
// whole. Each output is written to a temporary file beside its target and renamed into place
// by commit(), which a front end calls when every writer has finished without a fault; a run
// that fails or is stopped leaves the targets as they were and no temporary file behind.
//
// The checks, by file identity (device and inode), not by spelling: an output's folder exists
// and takes a new file; no output is an input of the run or another output; a target that is
// a folder is refused. Pipes, terminals and devices are written directly, and only by formats
// that are written front to back in one pass: WAV and FLAC complete their headers at the end,
// so they need a file (or a device that can seek, such as /dev/null).
//
// A target that is a symbolic link stays a link: the file it names is the one replaced. A link
// through /proc (/dev/stdout, /dev/fd/N) names a file this process already has open, such as
// the shell's `> out.wav`, and is written in place, where that file stands: an appended file
// (`>> all.log`) is appended to, never truncated. "-" is standard output, for a format that
// streams; one that does not is refused.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hostio {

enum class Streams { kNo, kYes };  // whether the format can go to a pipe or a terminal

// The output name that stands for standard output.
constexpr char kStandardOutput[] = "-";

class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();  // removes every temporary file that commit() has not moved into place
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // A file the run reads, which no output may replace; `what` names it ("the module").
  void addInput(const std::string& path, const std::string& what);
  // An output; `label` names it in messages ("--wav"). Returns its index.
  size_t add(const std::string& label, const std::string& path, Streams streams);

  // Checks every output and creates the temporary files; false with one line in `error`
  // ("--wav: ...") if any output cannot be written, and then nothing has been created.
  bool open(std::string& error);
  // Where output `i` is to be written: its temporary file, or the target itself for a pipe
  // or device. Only after open().
  const std::string& writePath(size_t i) const { return outputs_[i].writePath; }
  // "--wav: PATH: cannot write: <reason>", for a write that failed.
  std::string writeFault(size_t i, const std::string& reason) const {
    return fault(i, "cannot write: " + reason);
  }
  // "--video: PATH: <what>", for a writer whose own words already say what failed.
  std::string fault(size_t i, const std::string& what) const {
    return where(outputs_[i]) + ": " + what;
  }
  size_t size() const { return outputs_.size(); }

  // Moves every temporary file into place; call only when every output is whole.
  bool commit(std::string& error);
  // Removes the temporary files now.
  void discard();

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // for a file that does not exist yet: its name in that folder
    bool operator==(const Identity&) const = default;
  };
  struct Output {
    std::string label, target, writePath;
    std::string replaces;  // the file the temporary one is renamed onto: target, links followed
    Streams streams;
    bool direct = false;     // a pipe or device, written in place
    bool device = false;     // a character device: several outputs may share it (/dev/null)
    bool temporary = false;  // writePath is ours to remove
    mode_t mode = 0;         // the mode the file gets when moved into place
    Identity identity;
  };
  struct Input {
    std::string what;
    Identity identity;
  };
  static std::string where(const Output& o);  // "--wav: PATH", for messages
  bool check(Output& o, std::string& error) const;
  bool createTemporary(Output& o, std::string& error) const;

  std::vector<Input> inputs_;
  std::vector<Output> outputs_;
};

// Writes `size` bytes to exactly `path` (an output's writePath()); false with the reason
// ("No space left on device") in `error`.
bool writeFile(const std::string& path, const void* data, size_t size, std::string& error);

// Writes `size` bytes to `path` whole, through an OutputSet of its own; `error` names the path.
bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace hostio
