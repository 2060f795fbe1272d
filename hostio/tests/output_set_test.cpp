/*
 * Drives OutputSet through its whole life on real files: add() the targets, open() to check them
 * and create temporaries, write to writePath(), then commit() or let the destructor drop them.
 * Listings of the test folder show whether a temporary or an early target was left behind. Pipes,
 * devices, links and a redirected standard output cover the outputs that are written in place, and
 * refusals are compared word for word.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostio/output_set.h"
#include "hostio/tests/test_folder.h"

namespace hostio {
namespace {

// Writes where the set says, not to the target, so open() must have succeeded first.
bool writeTo(const OutputSet& set, size_t i, const std::string& text) {
  std::string error;
  return writeFile(set.writePath(i), text.data(), text.size(), error);
}

TEST(OutputSet, TargetsAppearOnlyOnCommitAndAllTogether) {
  TestFolder dir;
  dir.write("a.wav", "precious");
  {
    // The block ends without commit(), so the destructor has to remove both temporaries before the
    // folder is listed.
    OutputSet set;
    set.add("--wav", dir / "a.wav", Streams::kNo);
    set.add("--vgm", dir / "b.vgm", Streams::kYes);
    std::string error;
    ASSERT_TRUE(set.open(error)) << error;
    ASSERT_TRUE(writeTo(set, 0, "new audio"));
    ASSERT_TRUE(writeTo(set, 1, "new vgm"));
    // Not committed: the run failed or was stopped.
  }
  EXPECT_EQ(dir.read("a.wav"), "precious");
  EXPECT_EQ(dir.list(), "a.wav");
  OutputSet set;
  set.add("--wav", dir / "a.wav", Streams::kNo);
  set.add("--vgm", dir / "b.vgm", Streams::kYes);
  std::string error;
  ASSERT_TRUE(set.open(error)) << error;
  ASSERT_TRUE(writeTo(set, 0, "new audio"));
  ASSERT_TRUE(writeTo(set, 1, "new vgm"));
  ASSERT_TRUE(set.commit(error)) << error;
  EXPECT_EQ(dir.read("a.wav"), "new audio");
  EXPECT_EQ(dir.read("b.vgm"), "new vgm");
  EXPECT_EQ(dir.list(), "a.wav b.vgm");
}

TEST(OutputSet, ANewFileGetsTheUsualModeAndAReplacedOneKeepsItsOwn) {
  TestFolder dir;
  const std::string kept = dir.write("kept", "x");
  ::chmod(kept.c_str(), 0640);
  OutputSet set;
  set.add("a", dir / "new", Streams::kYes);
  set.add("b", kept, Streams::kYes);
  std::string error;
  // Nothing is written in between: an empty output is still moved into place, and only its mode
  // counts here.
  ASSERT_TRUE(set.open(error) && set.commit(error)) << error;
  // The mask can only be read by setting it, so it is set to 0 and put straight back. With a mask
  // of 022 the new file should get 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputSet, EveryFaultIsFoundBeforeAnythingIsCreated) {
  TestFolder dir;
  const std::string input = dir.write("song.bin", "module");
  // Both links lead to the input's inode, so comparing the spelling of paths would miss them.
  ASSERT_EQ(::link(input.c_str(), (dir / "hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink(input.c_str(), (dir / "soft.bin").c_str()), 0);
  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("file", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string d = dir.path().string();
  // Where two spellings of x are given, the file does not exist yet, so they can only be matched
  // by their folder's identity and the name in it.
  const struct {
    std::vector<std::pair<std::string, Streams>> outputs;  // labelled --a, --b, ...
    std::string message;
  } cases[] = {
      {{{d + "/song.bin", Streams::kNo}},
       "--a: " + d + "/song.bin: is the module; write to another file"},
      {{{d + "/sub/../hard.bin", Streams::kYes}},
       "--a: " + d + "/sub/../hard.bin: is the module; write to another file"},
      {{{d + "/soft.bin", Streams::kYes}},
       "--a: " + d + "/soft.bin: is the module; write to another file"},
      {{{d + "/x", Streams::kNo}, {d + "/./sub/../x", Streams::kYes}},
       "--a and --b name the same file, " + d + "/./sub/../x"},
      {{{d + "/ok", Streams::kYes}, {d + "/nodir/x", Streams::kYes}},
       "--b: " + d + "/nodir/x: cannot write: there is no folder " + d + "/nodir"},
      {{{d + "/file/x", Streams::kYes}},
       "--a: " + d + "/file/x: cannot write: " + d + "/file is not a folder"},
      {{{d + "/sub", Streams::kYes}}, "--a: " + d + "/sub: is a folder"},
      {{{d + "/sub/", Streams::kYes}}, "--a: " + d + "/sub/: names a folder, not a file"},
      {{{d + "/fifo", Streams::kNo}},
       "--a: " + d +
           "/fifo: is a pipe or terminal, and this format is completed at its start when it ends, "
           "so it needs a file"},
  };
  for (const auto& c : cases) {
    OutputSet set;
    set.addInput(input, "the module");
    // An array, not a pointer to a literal, because the loop counts its last letter up: --a, then
    // --b.
    char label[] = "--a";
    for (const auto& [path, streams] : c.outputs) {
      set.add(label, path, streams);
      ++label[2];
    }
    std::string error;
    EXPECT_FALSE(set.open(error)) << c.message;
    EXPECT_EQ(error, c.message);
    // The set is still alive, so its destructor cannot have tidied up. In the nodir case the first
    // output, ok, is fine by itself and must not appear either.
    EXPECT_EQ(dir.list(), "fifo file hard.bin soft.bin song.bin sub") << c.message;
  }
}

TEST(OutputSet, PipesTakeStreamsAndDevicesMayBeShared) {
  TestFolder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  OutputSet set;
  // Nothing reads this pipe, so opening it for writing in blocking mode during open() or commit()
  // would hang the test.
  set.add("--vgm", dir / "fifo", Streams::kYes);
  set.add("--wav", "/dev/null", Streams::kNo);  // it can seek
  set.add("--flac", "/dev/null", Streams::kNo);
  std::string error;
  ASSERT_TRUE(set.open(error)) << error;
  EXPECT_EQ(set.writePath(0), dir / "fifo");
  EXPECT_EQ(set.writePath(1), "/dev/null");
  ASSERT_TRUE(set.commit(error)) << error;
  EXPECT_EQ(dir.list(), "fifo");
}

TEST(OutputSet, ALinkStaysALinkAndAnOpenFileIsWrittenInPlace) {
  TestFolder dir;
  std::filesystem::create_directory(dir.path() / "music");
  dir.write("music/song.wav", "old");
  ASSERT_EQ(::symlink("music/song.wav", (dir / "song.wav").c_str()), 0);
  // As /dev/stdout after the shell's `> out.wav`: a link through /proc to an open file.
  const std::string shell = dir.write("out.wav", "");
  // Stays open until after commit(), since the link below names this descriptor.
  const int fd = ::open(shell.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string stdoutLink = dir / "stdout";
  ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), stdoutLink.c_str()), 0);
  OutputSet set;
  set.add("--wav", dir / "song.wav", Streams::kNo);
  set.add("--flac", stdoutLink, Streams::kNo);
  std::string error;
  ASSERT_TRUE(set.open(error)) << error;
  EXPECT_EQ(set.writePath(1), stdoutLink);
  ASSERT_TRUE(writeTo(set, 0, "new"));
  ASSERT_TRUE(writeTo(set, 1, "audio"));
  ASSERT_TRUE(set.commit(error)) << error;
  ::close(fd);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "song.wav"));
  EXPECT_EQ(dir.read("music/song.wav"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(stdoutLink));
  EXPECT_EQ(dir.read("out.wav"), "audio");
  EXPECT_EQ(dir.list(), "music out.wav song.wav stdout");
}

// "-" is standard output for a format that streams, refused for one that does not; standard
// output on an appended file (`>> all.log`), by either name, is added to, never truncated.
TEST(OutputSet, StandardOutputIsWrittenWhereItStands) {
  TestFolder dir;
  const std::string all = dir.write("all.log", "old\n");
  std::string error;
  {
    OutputSet set;
    set.add("--wav", "-", Streams::kNo);
    EXPECT_FALSE(set.open(error));
    EXPECT_EQ(error,
              "--wav: -: standard output cannot take this format, which is completed at its start "
              "when it ends; name a file");
  }
  // Text still buffered for the real standard output would otherwise land in the log.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_EQ(::dup2(::open(all.c_str(), O_WRONLY | O_APPEND), STDOUT_FILENO), STDOUT_FILENO);
  // Results are gathered rather than asserted, because an assertion that returned early would
  // leave standard output pointing at the log.
  bool written = true;
  // Each round opens and commits a set of its own, and the second must add after the first: old,
  // then -, then /dev/stdout, on three lines.
  for (const char* name : {"-", "/dev/stdout"}) {
    OutputSet set;
    set.add("--opl-log", name, Streams::kYes);
    written = written && set.open(error) && writeTo(set, 0, std::string(name) + "\n") &&
              set.commit(error);
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(written) << error;
  EXPECT_EQ(dir.read("all.log"), "old\n-\n/dev/stdout\n");
}

TEST(OutputSet, AFullDeviceReportsTheReason) {
  std::string error;
  // /dev/full can be opened, but writes to it fail with ENOSPC, so the reason comes from the write
  // and not from the checks.
  EXPECT_FALSE(writeWholeFile("/dev/full", "x", 1, error));
  EXPECT_EQ(error, "/dev/full: cannot write: No space left on device");
}

}  // namespace
}  // namespace hostio
