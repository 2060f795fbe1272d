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

}  // namespace
}  // namespace hostio
