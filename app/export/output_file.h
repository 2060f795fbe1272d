// Output files that appear whole or not at all. An export writes to a temporary file beside
// its target and renames it into place only when everything is written, so a failed or
// interrupted run never leaves half a file under the name the user asked for. Targets that
// are not regular files (/dev/null, a pipe, /dev/stdout) are written directly.
#pragma once

#include <cstddef>
#include <string>

namespace exporters {

class OutputFile {
 public:
  explicit OutputFile(std::string target);
  ~OutputFile();  // removes the temporary file unless commit() succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& target() const { return target_; }
  // The path to write to: a temporary name beside the target, or the target itself when it
  // is not a regular file.
  const std::string& writePath() const { return writePath_; }
  // Moves the written file into place. On failure, `error` says why.
  bool commit(std::string& error);

 private:
  std::string target_;
  std::string writePath_;
  bool direct_ = false;
  bool committed_ = false;
};

// Writes `size` bytes to `path` through an OutputFile.
bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace exporters
