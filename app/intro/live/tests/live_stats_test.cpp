/*
 * Checks the lines statsReport makes of a run's figures, first for a silent run, then for a copy
 * of it with a sound device and underruns added.
 */
#include "app/intro/live/live_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace live {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(LiveStats, SoundLinesOnlyWithADeviceAndTheFirstUnderrunTimes) {
  LiveStats silent;
  silent.renderer = "software";
  silent.refreshHz = 60;
  silent.wallSeconds = 10;
  silent.processorSeconds = 0.25;
  const std::vector<std::string> quietLines = statsReport(silent);
  const std::string quiet = joined(quietLines);
  EXPECT_EQ(quietLines.size(), 3u) << quiet;
  EXPECT_EQ(quiet.find("sound"), std::string::npos) << quiet;
  // 0.25 s of processor time over 10 s of wall time.
  EXPECT_NE(quiet.find("2.5% of one core"), std::string::npos) << quiet;

  LiveStats heard = silent;
  heard.deviceRate = 48000;
  heard.deviceBuffer = 256;
  // More underruns than there are slots for their times: the report may list only the stored ones.
  heard.audio.underruns = AudioStats::kTimes + 3;
  for (int i = 0; i < AudioStats::kTimes; ++i) heard.audio.underrunTimes[i] = 1000 * (i + 1);
  const std::vector<std::string> loudLines = statsReport(heard);
  const std::string loud = joined(loudLines);
  EXPECT_EQ(loudLines.size(), 5u) << loud;
  // Times are kept in milliseconds (1000 prints as 1.00 s); the newline proves nothing follows the
  // last.
  EXPECT_NE(loud.find("underruns at 1.00 s 2.00 s 3.00 s 4.00 s 5.00 s 6.00 s 7.00 s 8.00 s\n"),
            std::string::npos)
      << loud;
  EXPECT_NE(loud.find("sound 48000 Hz, device buffer 256 samples"), std::string::npos) << loud;
}

}  // namespace
}  // namespace live
