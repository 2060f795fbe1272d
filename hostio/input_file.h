// Reading the files a front end is given: whole, bounded, and only from regular files. A
// folder, a device, a pipe or a socket is refused by name before anything is read (a device
// such as /dev/zero would never end), and so are an empty file and one larger than the
// reader's limit, which is checked against the file's size up front and again while reading
// (a file may grow). Every refusal is one line: "PATH: what is wrong".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostio {

struct InputLimit {
  size_t maxBytes;
  const char* what;  // what the file is meant to be, for the message: "a song module"
  // The message for a file past the limit, given its size (or, with `atLeast`, only that it
  // has more than maxBytes: a stream read up to the limit), where the file's own library words
  // it; else "has N bytes; <what> has at most".
  std::string (*tooLarge)(uint64_t size, bool atLeast) = nullptr;
};

// Reads the regular file at `path` whole into `bytes`. False with `error` set otherwise.
bool readInputFile(const std::string& path, const InputLimit& limit, std::string& bytes,
                   std::string& error);
bool readInputFile(const std::string& path, const InputLimit& limit, std::vector<uint8_t>& bytes,
                   std::string& error);

// Reads an open stream (standard input, a pipe) to its end, refusing it past the limit;
// `name` stands for it in messages.
bool readInputStream(int fd, const std::string& name, const InputLimit& limit, std::string& bytes,
                     std::string& error);

}  // namespace hostio
