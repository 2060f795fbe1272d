#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "hostio/diagnostics.h"

namespace hostio {
namespace {

TEST(Diagnostics, CountsSayOneByteAndGroupThousands) {
  EXPECT_EQ(countOf(0, "byte"), "0 bytes");
  EXPECT_EQ(countOf(1, "byte"), "1 byte");
  EXPECT_EQ(countOf(999, "byte"), "999 bytes");
  EXPECT_EQ(countOf(1048576, "byte"), "1,048,576 bytes");
  EXPECT_EQ(countOf(2, "pass", "passes"), "2 passes");
}

// On a terminal narrower than the line, a progress line is cut to the width (by characters,
// not bytes): one that wrapped would leave a line behind at every redraw.
TEST(Diagnostics, AProgressLineFitsTheTerminal) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 20;
  size.ws_row = 5;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::FILE* err = fdopen(slave, "w");
  const Diagnostics d("prog", err);
  d.progress("video 0:04, 240 frames");
  d.progress("vid\u00e9o \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
  d.endProgress();
  std::fclose(err);
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(master);
  EXPECT_EQ(shown,
            "\rprog: video 0:04, 2\033[K"
            "\rprog: vid\u00e9o \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\033[K"
            "\r\033[K");
}

TEST(Diagnostics, OneLinePrefixedByTheProgramWithTheCodeOfItsKind) {
  char buffer[256] = {};
  std::FILE* err = fmemopen(buffer, sizeof buffer, "w");
  const Diagnostics d("songc", err);
  EXPECT_EQ(d.fault("x.song: cannot read: Permission denied"), kExitFault);
  EXPECT_EQ(d.usage("compile: FILE is required"), kExitUsage);
  std::fclose(err);
  EXPECT_STREQ(buffer,
               "songc: x.song: cannot read: Permission denied\n"
               "songc: compile: FILE is required\n");
}

// What a user gave (a file name, a token) is shown, never obeyed by the terminal, and a word
// too long to read is cut with its size; printable UTF-8 stays as it is.
TEST(Diagnostics, LinesAreReadableWhateverTheyQuote) {
  const std::string huge(10000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"song.bin: is empty", "song.bin: is empty"},
      {"sn\xc3\xb6 \xe2\x9d\x84.bin", "sn\xc3\xb6 \xe2\x9d\x84.bin"},
      {"a\x1b[2Jb.bin: is empty", "a\\x1b[2Jb.bin: is empty"},
      {"two\nlines\r\t", "two\\x0alines\\x0d\\x09"},
      {std::string("nul\0cut", 7), "nul\\x00cut"},
      {"del\x7f c1\xc2\x9b bad\xff\xc3", "del\\x7f c1\\xc2\\x9b bad\\xff\\xc3"},
      {"a\\x1b stays", "a\\x1b stays"},  // an escaped name given again is kept
      {"`" + huge + "` is not a note",
       "`" + huge.substr(0, kLongestWord - 1) + "... (10,002 bytes) is not a note"},
      {std::string(kLongestWord, 'y'), std::string(kLongestWord, 'y')},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(readable(message), shown) << message;
  // A cut never splits a character.
  const std::string accents = std::string(kLongestWord - 1, 'e') + "\xc3\xa9\xc3\xa9";
  EXPECT_EQ(readable(accents), std::string(kLongestWord - 1, 'e') + "... (203 bytes)");

  char buffer[512] = {};
  std::FILE* err = fmemopen(buffer, sizeof buffer, "w");
  const Diagnostics d("fmplay", err);
  d.warn("x\x1b]0;t\x07.bin: 12 bytes of padding");
  d.located("a.song:3:1: error: `\x1b` is not a note");
  std::fclose(err);
  EXPECT_STREQ(buffer,
               "fmplay: x\\x1b]0;t\\x07.bin: 12 bytes of padding\n"
               "a.song:3:1: error: `\\x1b` is not a note\n");
}

TEST(Diagnostics, TheParsersWordsBecomeOurs) {
  const std::pair<const char*, const char*> cases[] = {
      {"--loops: 1 required N missing", "--loops needs a value"},
      {"--frames: 1 required UINT:UINT in [1 - 4294967295] missing", "--frames needs a value"},
      {"--frames: Value 0 not in range 1 to 4294967295",
       "--frames: 0 is not a number from 1 to 4294967295"},
      {"--rate: 3 not in {native,48000,44100}", "--rate: 3 is not one of native 48000 44100"},
      {"--fps:  not in {native,60}", "--fps: an empty value is not one of native 60"},
      {"The following argument was not expected: --bogus",
       "not an option or a file expected here: --bogus"},
      {"--wav: At Most 1 required but received 2", "--wav is given 2 times; it takes one"},
      {"FILE is required", "FILE is required"},
  };
  for (const auto& [theirs, ours] : cases) EXPECT_EQ(usageInOurWords(theirs), ours);
}

}  // namespace
}  // namespace hostio
