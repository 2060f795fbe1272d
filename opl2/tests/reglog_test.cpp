/*
 * Checks the two text forms of a register log: one timed in sample numbers and closed by an end
 * line, the other timed in nanoseconds without one. Short literals go through the parsers, and the
 * writes, the sample count or the start of the error message are compared. One test also renders
 * two logs on separate chips, so that write order is judged by the sound it gives.
 */
#include <gtest/gtest.h>

#include "opl2/reglog.h"

namespace {

TEST(RegLog, ParsesWritesAndEnd) {
  opl2::RegLog log;
  std::string error;
  // Sample numbers are decimal, while register and value are two hex digits in either case: 4F and
  // 2e both pass.
  ASSERT_TRUE(opl2::parseRegLog("0 01 20\n5 a0 4F\n5 b0 2e\nend 10\n", log, error)) << error;
  ASSERT_EQ(log.writes.size(), 3u);
  EXPECT_EQ(log.writes[1].sample, 5u);
  EXPECT_EQ(log.writes[1].reg, 0xa0);
  EXPECT_EQ(log.writes[1].value, 0x4f);
  EXPECT_EQ(log.sampleCount, 10u);
}

TEST(RegLog, RejectsBadLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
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
    // rfind from position 0 can match at the start alone, so this is a prefix test and the rest of
    // the message is free to change.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got \"" << error << "\" for " << c.text;
  }
}

TEST(RegLog, WritesSharingAnIndexApplyInFileOrder) {
  opl2::RegLog a, b;
  std::string error;
  // The second B0 write keys the note off before sample 100: the same as never keying it.
  ASSERT_TRUE(
      opl2::parseRegLog("0 63 f0\n0 83 0f\n0 a0 44\n100 b0 32\n100 b0 12\nend 400\n", a, error));
  ASSERT_TRUE(opl2::parseRegLog("0 63 f0\n0 83 0f\n0 a0 44\n100 b0 12\nend 400\n", b, error));
  opl2::Chip ca, cb;
  std::vector<int16_t> ra, rb;
  opl2::renderRegLog(a, ca, ra);
  opl2::renderRegLog(b, cb, rb);
  // Checked first, since two empty renders would also compare equal below.
  ASSERT_EQ(ra.size(), 400u);
  EXPECT_EQ(ra, rb);
}

TEST(NsRegLog, TimesBecomeTheFirstSampleAtOrAfterThem) {
  // Sample k lies at k * 72e9 / 3579545 ns: sample 1 at 20114.4 ns, sample 49716 at 1000001955.6
  // ns.
  EXPECT_EQ(opl2::sampleAtOrAfterNs(0), 0u);
  EXPECT_EQ(opl2::sampleAtOrAfterNs(1), 1u);
  EXPECT_EQ(opl2::sampleAtOrAfterNs(20114), 1u);
  EXPECT_EQ(opl2::sampleAtOrAfterNs(20115), 2u);
  EXPECT_EQ(opl2::sampleAtOrAfterNs(1000000000), 49716u);
  EXPECT_EQ(opl2::sampleAtOrAfterNs(1000001955), 49716u);
  EXPECT_EQ(opl2::sampleAtOrAfterNs(1000001956), 49717u);
  // This time needs more than 32 bits, so a narrower parameter would show here.
  EXPECT_EQ(opl2::sampleAtOrAfterNs(219086837000ull), 10892100u);

  const char* text = "0 01 20\n20114 a0 44\n20115 b0 32\n20115 b0 12\n";
  std::vector<opl2::TimedWrite> timed;
  std::string error;
  ASSERT_TRUE(opl2::parseNsLog(text, timed, error)) << error;
  EXPECT_EQ(timed,
            (std::vector<opl2::TimedWrite>{
                {0, 0x01, 0x20}, {20114, 0xa0, 0x44}, {20115, 0xb0, 0x32}, {20115, 0xb0, 0x12}}));
  opl2::RegLog log;
  ASSERT_TRUE(opl2::parseNsRegLog(text, log, error)) << error;
  ASSERT_EQ(log.writes.size(), 4u);
  EXPECT_EQ(log.writes[1].sample, 1u);
  EXPECT_EQ(log.writes[2].sample, 2u);
  EXPECT_EQ(log.writes[3].value, 0x12);
  EXPECT_EQ(log.sampleCount, 3u);  // up to the last write's own sample
  // The log still holds the result above, so the count must come back from 3 to 0.
  ASSERT_TRUE(opl2::parseNsRegLog("", log, error));
  EXPECT_EQ(log.sampleCount, 0u);
}

TEST(NsRegLog, RejectsBadLinesAndToldApartFromSampleLogs) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"500 01 20\n400 a0 44\n", "line 2: time goes backwards"},
      {"0 01 20\nend 5\n", "line 2: an end line"},
      {"0 01 20\n\n5 a0 44\n", "line 2: empty line"},
      {"-1 01 20\n", "line 1: bad time"},
      {"18446744073709551616 01 20\n", "line 1: bad time"},  // past 64 bits
      {"0 a0\n", "line 1: expected"},
  };
  for (const Case& c : cases) {
    opl2::RegLog log;
    std::string error;
    EXPECT_FALSE(opl2::parseNsRegLog(c.text, log, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got \"" << error << "\" for " << c.text;
  }
  // An end line marks a sample log, even with CRLF, leading spaces or a trailing blank line around
  // it.
  EXPECT_FALSE(opl2::looksLikeNsRegLog("0 01 20\nend 10\n"));
  EXPECT_FALSE(opl2::looksLikeNsRegLog("0 01 20\r\n  end 10\r\n\n"));
  EXPECT_TRUE(opl2::looksLikeNsRegLog("228267000 01 20\n228303000 08 40\n"));
  EXPECT_FALSE(opl2::looksLikeNsRegLog(""));
  // A write after the end line: a sample log with a fault, not a nanosecond log.
  EXPECT_FALSE(opl2::looksLikeNsRegLog("0 01 20\nend 10\n5 01 20\n"));
}

}  // namespace
