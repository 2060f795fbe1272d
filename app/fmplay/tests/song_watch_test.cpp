// --watch's new versions: made ready beside the play, on a thread of their own, and played on
// from the next row with no gap, exactly as a play of the new version from its start sounds
// there; a save while a version is being made, and a fault after a good save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/fmplay/song_watch.h"
#include "platform/vpc/opl2_card.h"
#include "tools/songc/songnotation.h"
#include "vpcrun/live_steps.h"
#include "vpcrun/play_run.h"

namespace fmplay {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSecond = 1'000'000'000;

// The intro's song, with its bass's carrier at another level: every version differs from the
// song's first note on, and each takes a few tenths of a second to index.
std::string introSong(const std::string& bassLevel) {
  std::ifstream in(SNOWFALL_SONG, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const std::string from = "ksl 0 level 4";
  const size_t at = s.find(from);
  if (at == std::string::npos) return s;
  return s.replace(at, from.size(), "ksl 0 level " + bassLevel);
}

// Plays a module from `startNs` to `endNs`, keeping the mix.
struct Keeper : vpcrun::PlayHost {
  uint64_t endNs = 0;
  std::vector<int16_t> mix;
  Command idle(vpcrun::PlayRun& run) override {
    if (run.nextTickNs() > endNs) {
      run.renderAudioTo(endNs);
      return Command::kStop;
    }
    run.advanceToNextTick();
    return Command::kWait;
  }
  void onSamples(const int16_t* s, size_t n) override { mix.insert(mix.end(), s, s + n); }
  bool quietUntil(uint64_t ns, uint32_t) const override { return ns < endNs; }
};

std::vector<int16_t> play(const Bytes& m, uint64_t startNs, uint64_t endNs,
                          vpcrun::SeekIndex* index) {
  Keeper k;
  k.endNs = endNs;
  vpcrun::PlayRun run(m, {.renderAudio = true, .startNs = startNs, .index = index});
  run.run(k);
  return std::move(k.mix);
}

// Live play's steps up to `askNs`, then on to the next row, where play goes over to another
// version; keeps what it made.
struct HandingOver : vpcrun::PlayHost {
  uint64_t askNs = 0;
  vpcrun::LiveSteps steps{{}};
  bool handedOver = false;  // what the stop renders is not heard
  std::vector<int16_t> mix;
  Command idle(vpcrun::PlayRun& run) override {
    if (run.nowNs() >= askNs) steps.handOverAtNextRow();
    steps.makeAudio(run);
    handedOver = steps.handedOver().has_value();
    return handedOver ? Command::kStop : Command::kWait;
  }
  void onTick(const vpcrun::TickReport& r) override { steps.onTick(r); }
  void onSamples(const int16_t* s, size_t n) override {
    if (!handedOver) mix.insert(mix.end(), s, s + n);
  }
};

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("fmplay-watch-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void save(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string file() const { return (dir_ / "tune.song").string(); }

  // Polls the watch for up to `wait`, adding what it says to `said`, until `enough(said)`.
  template <typename Enough>
  static void listen(SongWatch& watch, const Bytes& playing, std::vector<SongWatch::Change>& said,
                     std::chrono::milliseconds wait, Enough enough) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && !enough(said)) {
      if (auto c = watch.poll(playing)) said.push_back(std::move(*c));
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  fs::path dir_;
};

using Said = std::vector<SongWatch::Change>;
const auto kAll = [](const Said&) { return false; };

// The versions handed on, in order.
std::vector<Bytes> versions(const Said& said) {
  std::vector<Bytes> made;
  for (const auto& c : said)
    if (c.version) made.push_back(c.version->module.bytes);
  return made;
}

// Old version A plays to one minute and hands over at the next row; B goes on from that row of
// its own, from the index the watch made: its audio follows A's last sample, and is what a play
// of B from its start hands on there.
TEST_F(Watch, ANewVersionGoesOnAtTheNextRowWithoutAGap) {
  const Bytes a = songnotation::compile(introSong("4")), b = songnotation::compile(introSong("9"));
  ASSERT_NE(a, b);
  save(introSong("4"));
  Playlist list({file()});
  SongWatch watch(list, 0);
  save(introSong("9"));
  Said said;
  listen(watch, a, said, std::chrono::seconds(30), [](const Said& s) { return !s.empty(); });
  ASSERT_EQ(said.size(), 1u);
  ASSERT_TRUE(said.back().version) << said.back().notice;
  SongWatch::Version& v = *said.back().version;
  EXPECT_EQ(v.module.bytes, b);
  EXPECT_TRUE(v.index.complete());
  EXPECT_EQ(v.map.passNs, vpcrun::mapSong(b).passNs);

  HandingOver old;
  old.askNs = 60 * kSecond;
  vpcrun::PlayRun run(a, {.renderAudio = true});
  run.run(old);
  ASSERT_TRUE(old.steps.handedOver());
  const SongPlace row{old.steps.handedOver()->orderPosition, old.steps.handedOver()->row};
  // A's audio ends just before its tick of that row.
  EXPECT_EQ(old.mix.size(), vpc::Opl2Card::sampleAtOrAfter(SongPlaces(a).find(row).ns));
  const PlaceFound at = v.places.find(row);
  EXPECT_EQ(at.place.position, row.position);
  EXPECT_EQ(at.place.row, row.row);
  const size_t index = v.index.size();
  const auto after = play(b, at.ns, at.ns + kSecond, &v.index);
  EXPECT_EQ(v.index.size(), index);  // begun at a snapshot, not played from the start
  EXPECT_EQ(after, play(b, at.ns, at.ns + kSecond, nullptr));
  ASSERT_FALSE(after.empty());
}

// A save while a version is made: a newer good one takes its place; a faulty one is shown, and
// the version being made is still handed on. Whatever the timing, the last good save plays.
TEST_F(Watch, ASaveWhileAVersionIsMade) {
  const std::string levels[] = {"4", "5", "6", "7"};
  Bytes v[4];
  for (int i = 0; i < 4; ++i) v[i] = songnotation::compile(introSong(levels[i]));
  save(introSong(levels[0]));
  Playlist list({file()});
  SongWatch watch(list, 0);
  // Two good saves, the second a look or two after the first is taken.
  save(introSong(levels[1]));
  Said said;
  listen(watch, v[0], said, std::chrono::milliseconds(250), kAll);
  save(introSong(levels[2]));
  listen(watch, v[0], said, std::chrono::seconds(30),
         [&](const Said& s) { return !versions(s).empty() && versions(s).back() == v[2]; });
  auto made = versions(said);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.back(), v[2]);
  if (made.size() > 1) {
    EXPECT_EQ(made.front(), v[1]);
  }
  EXPECT_LE(made.size(), 2u);

  // A good save, then a fault while it is made (or after): the fault is shown, and the good
  // one is handed on all the same, once; the last word is the fault, the file as it stands.
  said.clear();
  save(introSong(levels[3]));
  listen(watch, v[0], said, std::chrono::milliseconds(250), kAll);
  save("order 0 loop*50\nbogus\n");
  const auto faultShown = [](const Said& s) {
    return std::ranges::any_of(s, [](const SongWatch::Change& c) { return !c.faults.empty(); });
  };
  listen(watch, v[0], said, std::chrono::seconds(30),
         [&](const Said& s) { return faultShown(s) && !versions(s).empty(); });
  listen(watch, v[0], said, std::chrono::milliseconds(300), kAll);  // nothing more comes
  EXPECT_TRUE(faultShown(said));
  EXPECT_EQ(versions(said), std::vector<Bytes>{v[3]});
  ASSERT_FALSE(said.empty());
  EXPECT_FALSE(said.back().faults.empty()) << said.back().notice;
  for (const auto& c : said) {
    if (!c.faults.empty()) {
      EXPECT_EQ(c.notice.rfind(file() + ":2:1: error: ", 0), 0u) << c.notice;
    }
  }
}

}  // namespace
}  // namespace fmplay
