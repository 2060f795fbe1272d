// The keys of live play from the bytes a terminal sends (and the page hands over): what each
// decodes to, a stop first, a burst's repeats once, and where the seek keys go.
#include "vpcrun/live_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vpcrun {
namespace {

using K = LiveKeys;

// The keys taken from `typed`, one a call as a front end takes them, with the channel of each
// mute or solo.
std::vector<std::pair<K::Key, int>> taken(const std::string& typed) {
  LiveKeys keys;
  keys.add(typed);
  std::vector<std::pair<K::Key, int>> out;
  for (int calls = 0; calls < 50 && !keys.empty(); ++calls)
    if (const K::Key k = keys.next(); k != K::kNone)
      out.emplace_back(k, k == K::kMute || k == K::kSolo ? keys.channel() : -1);
  return out;
}

TEST(LiveKeys, DecodesWhatATerminalSends) {
  const struct {
    const char* name;
    std::string typed;
    std::vector<std::pair<K::Key, int>> keys;
  } cases[] = {
      {"arrows, both forms",
       "\x1b[C\x1b[D\x1bOA\x1b[B",
       {{K::kSeekForward, -1}, {K::kSeekBack, -1}, {K::kPositionNext, -1}, {K::kPositionBack, -1}}},
      {"Home in its three forms", "\x1b[H\x1b[1~x\x1b[7~", {{K::kHome, -1}, {K::kHome, -1}}},
      {"channels, solo, all",
       "03s4a",
       {{K::kMute, 0}, {K::kMute, 3}, {K::kSolo, 4}, {K::kAll, -1}}},
      {"9 is no channel", "9", {}},
      {"a mute repeated is taken each time", "33", {{K::kMute, 3}, {K::kMute, 3}}},
      {"files, fade, pause, volume, views",
       "n>p<f +=-_vV",
       {{K::kNext, -1},
        {K::kPrevious, -1},
        {K::kFade, -1},
        {K::kPause, -1},
        {K::kVolumeUp, -1},
        {K::kVolumeDown, -1},
        {K::kView, -1}}},
      {"a burst's repeats count once",
       "\x1b[C\x1b[C\x1b[Cf",
       {{K::kSeekForward, -1}, {K::kFade, -1}}},
      {"a stop behind a burst first, the rest dropped", "nnnn0q3", {{K::kStop, -1}}},
      {"Esc alone is a stop", "\x1b", {{K::kStop, -1}}},
      {"Ctrl+C", "f\x03", {{K::kStop, -1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(taken(c.typed), c.keys) << c.name;
}

TEST(LiveKeys, SeekTargetsAndTheVolumeSteps) {
  SongMap map;
  map.passNs = 60'000'000'000;
  map.loopNs = 0;
  map.positionNs = {0, 20'000'000'000, 40'000'000'000};
  EXPECT_EQ(seekTarget(K::kSeekBack, 3'000'000'000, map), 0u);
  EXPECT_EQ(seekTarget(K::kSeekBack, 8'000'000'000, map), 3'000'000'000u);
  EXPECT_EQ(seekTarget(K::kSeekForward, 8'000'000'000, map), 13'000'000'000u);
  EXPECT_EQ(seekTarget(K::kPositionNext, 8'000'000'000, map), 20'000'000'000u);
  EXPECT_EQ(seekTarget(K::kHome, 8'000'000'000, map), 0u);
  EXPECT_EQ(seekTarget(K::kFade, 8'000'000'000, map), std::nullopt);
  EXPECT_EQ(volumeAfter(K::kVolumeUp, 95), 100);
  EXPECT_EQ(volumeAfter(K::kVolumeDown, 5), 0);
  EXPECT_EQ(volumeAfter(K::kVolumeDown, 60), 50);
  EXPECT_EQ(volumeAfter(K::kPause, 60), 60);
}

}  // namespace
}  // namespace vpcrun
