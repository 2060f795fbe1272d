#include <gtest/gtest.h>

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

TEST(Diagnostics, TheParsersWordsBecomeOurs) {
  const std::pair<const char*, const char*> cases[] = {
      {"--loops: 1 required N missing", "--loops needs a value"},
      {"--frames: 1 required UINT:UINT in [1 - 4294967295] missing", "--frames needs a value"},
      {"--frames: Value 0 not in range 1 to 4294967295",
       "--frames: 0 is not a number from 1 to 4294967295"},
      {"--rate: 3 not in {native,48000,44100}", "--rate: 3 is not one of native 48000 44100"},
      {"The following argument was not expected: --bogus",
       "not an option or a file expected here: --bogus"},
      {"--wav: At Most 1 required but received 2", "--wav is given 2 times; it takes one"},
      {"FILE is required", "FILE is required"},
  };
  for (const auto& [theirs, ours] : cases) EXPECT_EQ(usageInOurWords(theirs), ours);
}

}  // namespace
}  // namespace hostio
