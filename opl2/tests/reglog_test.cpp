#include <gtest/gtest.h>

#include "opl2/reglog.h"

namespace {

TEST(RegLog, ParsesWritesAndEnd) {
  opl2::RegLog log;
  std::string error;
  ASSERT_TRUE(opl2::parseRegLog("0 01 20\n5 a0 4F\n5 b0 2e\nend 10\n", log, error)) << error;
  ASSERT_EQ(log.writes.size(), 3u);
  EXPECT_EQ(log.writes[1].sample, 5u);
  EXPECT_EQ(log.writes[1].reg, 0xa0);
  EXPECT_EQ(log.writes[1].value, 0x4f);
  EXPECT_EQ(log.sampleCount, 10u);
}

TEST(RegLog, RejectsBadLinesNamingTheLine) {
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"0 01 20\n", "line 2: missing"},
      {"0 01 2g\nend 5\n", "line 1: bad value"},
      {"0 1 20\nend 5\n", "line 1: bad register"},
      {"x 01 20\nend 5\n", "line 1: bad sample index"},
      {"3 01 20\n2 01 20\nend 5\n", "line 2: sample index goes backwards"},
      {"3 01 20\nend 3\n", "line 2: a write lies at or past"},
      {"0 01 20\n\nend 3\n", "line 2: empty line"},
      {"end 3\n0 01 20\n", "line 2: text after"},
      {"0 01\nend 3\n", "line 1: expected"},
      {"end\n", "line 1: expected \"end"},
  };
  for (const Case& c : cases) {
    opl2::RegLog log;
    std::string error;
    EXPECT_FALSE(opl2::parseRegLog(c.text, log, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got \"" << error << "\" for " << c.text;
  }
}

TEST(RegLog, WritesSharingAnIndexApplyInFileOrder) {
  opl2::RegLog a, b;
  std::string error;
  // The second B0 write keys the note off before sample 100: the same as never keying it.
  ASSERT_TRUE(opl2::parseRegLog("0 63 f0\n0 83 0f\n0 a0 44\n100 b0 32\n100 b0 12\nend 400\n", a, error));
  ASSERT_TRUE(opl2::parseRegLog("0 63 f0\n0 83 0f\n0 a0 44\n100 b0 12\nend 400\n", b, error));
  opl2::Chip ca, cb;
  std::vector<int16_t> ra, rb;
  opl2::renderRegLog(a, ca, ra);
  opl2::renderRegLog(b, cb, rb);
  ASSERT_EQ(ra.size(), 400u);
  EXPECT_EQ(ra, rb);
}

}  // namespace
