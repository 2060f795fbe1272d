/*
 * Checks that readInputFile() hands back a regular file's bytes unchanged, that it turns down
 * folders, pipes, devices, sockets and empty, oversized or missing files with an exact message,
 * and that readInputStream() gives up on a source that never ends. The files are made in a
 * TestFolder of each test's own, and a tiny limit lets a few bytes reach both sides of it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "hostio/input_file.h"
#include "hostio/tests/test_folder.h"

namespace hostio {
namespace {

// The limit is inclusive: the tests accept 16 bytes and refuse 17.
constexpr InputLimit kLimit{16, "a test file"};

TEST(InputFile, ReadsARegularFileWhole) {
  TestFolder dir;
  std::string bytes, error;
  // The explicit length keeps the zero byte, where a plain literal would end at x; reading must
  // not stop there either.
  ASSERT_TRUE(readInputFile(dir.write("a", std::string("x\0y", 3)), kLimit, bytes, error)) << error;
  EXPECT_EQ(bytes, std::string("x\0y", 3));
  ASSERT_TRUE(readInputFile(dir.write("b", std::string(16, 'z')), kLimit, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), 16u);
}

TEST(InputFile, OddFilesAreRefusedInOneLineWithoutReading) {
  TestFolder dir;
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // opening it must not wait for a writer
  dir.write("empty", "");
  dir.write("large", std::string(17, 'z'));
  ASSERT_EQ(::truncate(dir.write("huge", "").c_str(), off_t{10} << 30), 0);  // sparse, 10 GiB
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir / "sock";
  // Only a path that fits with its terminator is copied into sun_path; bind() then creates the
  // socket file.
  if (sockPath.size() < sizeof addr.sun_path) {
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  const std::string cases[][2] = {
      {dir / "folder", dir / "folder: is a folder, not a file"},
      {dir / "fifo", dir / "fifo: is a pipe, not a file"},
      {"/dev/zero", "/dev/zero: is a device, not a file"},
      {dir / "empty", dir / "empty: is empty"},
      {dir / "large", dir / "large: has 17 bytes; a test file has at most 16 bytes"},
      {dir / "huge", dir / "huge: has 10,737,418,240 bytes; a test file has at most 16 bytes"},
      {dir / "missing", dir / "missing: cannot read: No such file or directory"},
      {sockPath, sockPath + ": is a socket, not a file"},
  };
  for (const auto& [path, message] : cases) {
    std::string bytes, error;
    EXPECT_FALSE(readInputFile(path, kLimit, bytes, error)) << path;
    EXPECT_EQ(error, message);
  }
  ::close(sock);
}

TEST(InputFile, AStreamWithoutAnEndIsRefusedAtTheLimit) {
  const int fd = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string bytes, error;
  // By path /dev/zero is refused as a device, but here only a descriptor is given. The total is
  // unknown, so the message can say no more than that the limit was passed.
  EXPECT_FALSE(readInputStream(fd, "standard input", kLimit, bytes, error));
  EXPECT_EQ(error, "standard input: has more than 16 bytes; a test file has at most 16 bytes");
  ::close(fd);
}

}  // namespace
}  // namespace hostio
