#include "app/fmplay/playlist.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fmplay {
namespace {

// The files a walk comes to, in turn: `refused` cannot be played, and each file played ends as
// the next of `ends` says (of itself once they are used up).
std::vector<size_t> visits(size_t files, const std::set<size_t>& refused,
                           std::vector<TrackEnd> ends) {
  PlaylistWalk walk(files);
  std::vector<size_t> seen;
  while (const auto at = walk.current()) {
    seen.push_back(*at);
    if (seen.size() > 50) break;  // a walk that never ends
    if (refused.count(*at)) {
      walk.refused();
      continue;
    }
    const TrackEnd end = ends.empty() ? TrackEnd::kDone : ends.front();
    if (!ends.empty()) ends.erase(ends.begin());
    walk.played(end);
  }
  return seen;
}

TEST(PlaylistWalk, GoesWhereTheUserWentSkippingWhatCannotPlay) {
  using E = TrackEnd;
  const struct {
    const char* name;
    size_t files;
    std::set<size_t> refused;
    std::vector<TrackEnd> ends;
    std::vector<size_t> visits;
  } cases[] = {
      {"each in turn", 3, {}, {}, {0, 1, 2}},
      {"next", 3, {}, {E::kNext, E::kNext}, {0, 1, 2}},
      {"previous", 3, {}, {E::kDone, E::kPrevious}, {0, 1, 0, 1, 2}},
      {"previous at the first starts it again", 2, {}, {E::kPrevious}, {0, 0, 1}},
      {"quit", 3, {}, {E::kDone, E::kQuit}, {0, 1}},
      {"a refused file skipped going on", 3, {1}, {}, {0, 1, 2}},
      {"a refused file skipped going back",
       4,
       {1},
       {E::kDone, E::kPrevious},
       {0, 1, 2, 1, 0, 1, 2, 3}},
      {"back past the first, on again", 3, {0}, {E::kPrevious}, {0, 1, 0, 1, 2}},
      {"none playable", 3, {0, 1, 2}, {}, {0, 1, 2}},
      {"one file, refused", 1, {0}, {}, {0}},
      {"the last refused ends it", 3, {2}, {}, {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(visits(c.files, c.refused, c.ends), c.visits) << c.name;
}

}  // namespace
}  // namespace fmplay
