/*
 * Chooses the path an export is written to, then renames the temporary file into place or removes
 * it. Callers write to writePath(), close the stream and only then commit, as writeWholeFile does.
 */
#include "app/export/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace exporters {

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  struct stat st {};
  // A target that does not exist yet fails stat and so gets a temporary file, like a regular one.
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    direct_ = true;
    writePath_ = target_;
  } else {
    writePath_ = target_ + ".part" + std::to_string(::getpid());
  }
}

OutputFile::~OutputFile() {
  if (!direct_ && !committed_) ::unlink(writePath_.c_str());
}

bool OutputFile::commit(std::string& error) {
  if (committed_) return true;
  if (!direct_ && std::rename(writePath_.c_str(), target_.c_str()) != 0) {
    error = target_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OutputFile out(path);
  std::FILE* f = std::fopen(out.writePath().c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(data, 1, size, f) == size;
  // Saved because fclose may change errno before the message is built.
  const int writeErrno = errno;
  if (std::fclose(f) != 0 || !written) {
    error = path + ": " + std::strerror(written ? errno : writeErrno);
    return false;
  }
  return out.commit(error);
}

}  // namespace exporters
