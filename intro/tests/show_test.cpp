// The show as a whole: what the screen holds at the passes whose facts are fixed, and how the
// program ends.
#include <gtest/gtest.h>

#include "intro/assets/assets.h"
#include "intro/intro.h"
#include "intro/tests/show_run.h"

namespace intro::testing {
namespace {

constexpr vpc::Keyboard::ScriptEvent esc(uint32_t pass) { return {pass, 0x01, 0x1B}; }

uint8_t px(const PassSnapshot& s, int row, int column) { return s.screen[row * 320 + column]; }

bool logoDrawnAt(const PassSnapshot& s, int column) {
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 151; ++c)
      if (px(s, 1 + r, column + c) != assets::logoBitmap[r * 151 + c]) return false;
  return true;
}

// The ink of pager character n (1-38) of the line that starts at `line`, or -1 if all paper.
int pagerInkOf(const PassSnapshot& s, uint16_t line, int n) {
  const int glyph = assets::pagerText[line + n - 1] - 65;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 8; ++c) {
      const uint8_t v = px(s, 190 + r, 8 * n + c);
      if (assets::font[glyph * 56 + r * 8 + c] == 1) return v;
      EXPECT_EQ(v, kPagerPaper);
    }
  return -1;
}

int firstInkedCharacter(uint16_t line) {
  for (int n = 1; n <= 38; ++n) {
    const int glyph = assets::pagerText[line + n - 1] - 65;
    for (int i = 0; i < 56; ++i)
      if (assets::font[glyph * 56 + i] == 1) return n;
  }
  return 0;
}

class LongShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new ShowRun(
        runShow({esc(4186)}, {1, 2, 160, 161, 164, 165, 166, 332, 333, 334, 322, 4185, 4186}));
  }
  static void TearDownTestSuite() { delete run_; }
  static ShowRun* run_;
};
ShowRun* LongShow::run_ = nullptr;

TEST_F(LongShow, FirstPassDrawsEachEffectOneStepOn) {
  const PassSnapshot& f = run_->passes.at(1);
  EXPECT_EQ(px(f, 11, 2), kInk) << "flake 0 falls from row 10 to 11";
  EXPECT_EQ(px(f, 10, 2), kBackground);
  EXPECT_TRUE(logoDrawnAt(f, 6));
  EXPECT_EQ(f.logoOffset, 326);
  const int n = firstInkedCharacter(0);
  ASSERT_NE(n, 0);
  EXPECT_EQ(pagerInkOf(f, 0, n), 65);
}

TEST_F(LongShow, StillPartsOfTheScreen) {
  for (uint32_t pass : {1u, 322u, 4186u}) {
    const PassSnapshot& f = run_->passes.at(pass);
    for (int row = 146; row <= 178; ++row)
      for (int col = 0; col < 320; ++col) {
        const uint8_t v = px(f, row, col);
        ASSERT_TRUE(v == kBackground || v == kInk) << "row " << row << " col " << col;
      }
    for (int col = 0; col < 320; ++col)
      ASSERT_EQ(px(f, 185, col), assets::strip[6 * 320 + col]) << "row 185 is the strip's last";
    for (int row = 186; row <= 199; ++row)
      for (int col = 0; col < 320; ++col) {
        if (row >= 190 && row <= 196 && col >= 8 && col <= 311) continue;
        ASSERT_EQ(px(f, row, col), kBand) << "row " << row << " col " << col;
      }
  }
}

TEST_F(LongShow, LogoRestsOneFrameAtEachEnd) {
  struct Case {
    uint32_t pass;
    int column;
  } cases[] = {{164, 169}, {165, 169}, {166, 168}, {332, 2}, {333, 2}, {334, 3}};
  for (const Case& c : cases) {
    const PassSnapshot& f = run_->passes.at(c.pass);
    EXPECT_EQ(f.logoOffset, 320 + c.column) << "pass " << c.pass;
    EXPECT_TRUE(logoDrawnAt(f, c.column)) << "pass " << c.pass;
  }
  // Moving right the old left edge shows background; the right end reaches column 319.
  EXPECT_EQ(px(run_->passes.at(166), 4, 168 + 151), kBackground);
  EXPECT_EQ(px(run_->passes.at(2), 4, 6), kBackground);
}

TEST_F(LongShow, PagerFadesLineByLineAndStartsOver) {
  EXPECT_EQ(run_->passes.at(160).pagerInk, 224);
  EXPECT_EQ(run_->passes.at(160).pagerLine, 0);
  EXPECT_EQ(run_->passes.at(161).pagerInk, 64);
  EXPECT_EQ(run_->passes.at(161).pagerLine, 38);
  EXPECT_EQ(run_->passes.at(4185).pagerLine, 950);
  EXPECT_EQ(run_->passes.at(4185).pagerInk, 224);
  EXPECT_EQ(run_->passes.at(4186).pagerLine, 0);
  EXPECT_EQ(run_->passes.at(4186).pagerInk, 64);
  const int n = firstInkedCharacter(38);
  ASSERT_NE(n, 0);
  EXPECT_EQ(pagerInkOf(run_->passes.at(161), 38, n), 64);
}

TEST_F(LongShow, EndsInTextModeWithTheEndScreenAndCodeFour) {
  EXPECT_EQ(run_->keyTests, 4186u);
  EXPECT_EQ(run_->returnCode, 4);
  EXPECT_EQ(run_->mode, 0x03);
  EXPECT_EQ(run_->textScreen, std::vector<uint8_t>(assets::endScreen, assets::endScreen + 4000));
  EXPECT_EQ(run_->cursorRow, 18);
  EXPECT_EQ(run_->cursorColumn, 1);
  EXPECT_TRUE(run_->queueAfter.empty());
}

TEST(Keys, OnlyTheEscMakeCodeEndsTheShowAndOneCharacterIsTaken) {
  const ShowRun held = runShow({esc(1)}, {});
  EXPECT_EQ(held.keyTests, 1u) << "Esc held at the start: exactly one pass";

  // Other keys and the Esc release never end it; typed characters queue up and the shutdown
  // takes only the oldest.
  const ShowRun run = runShow({{2, 0x1E, 'a'},
                               {3, 0x9E, 0},
                               {4, 0x81, 0},
                               {5, 0x30, 'b'},
                               {6, 0x01, 0x1B},
                               {6, 0x81, 0},
                               {9, 0x01, 0x1B}},
                              {});
  EXPECT_EQ(run.keyTests, 9u) << "Esc pressed and released before a key test goes unseen";
  EXPECT_EQ(run.returnCode, 4);
  EXPECT_EQ(run.queueAfter, (std::vector<uint8_t>{'b', 0x1B, 0x1B}));
}

// The snow over a whole show: no flake ever takes a pixel of the picture with it (a flake that
// falls onto solid ground, or is drawn beside itself onto it, would leave background there for
// good), and the flakes that run off the picture's shapes keep falling through the dark rows
// under it down to the strip, rather than all coming to rest on the picture.
class WholeShowWatch : public vpc::MachineHooks {
 public:
  void beforeKeyTest(vpc::Machine& m, uint32_t) override {
    const uint8_t* fb = m.vga().frameBuffer();
    for (int i = 0; i < 32000; ++i) {
      const uint8_t v = fb[46 * 320 + i], want = assets::picture[i];
      if (v != want && !(v == kInk && want == kBackground) && firstHarmed < 0) firstHarmed = i;
    }
    for (int i = 146 * 320; i < 179 * 320; ++i) flakesUnderThePicture += fb[i] == kInk;
    ++passes;
  }
  int firstHarmed = -1;
  uint64_t flakesUnderThePicture = 0;
  uint32_t passes = 0;
};

void wholeShow() { runIntro(); }

TEST(Snow, RunsDownThePictureToTheStripAndLeavesItWhole) {
  WholeShowWatch watch;
  vpc::Machine m;
  m.addHooks(&watch);
  m.keyboard().addScript({esc(15190)});
  restoreLoadState();
  m.run(&wholeShow);
  ASSERT_EQ(watch.passes, 15190u);
  EXPECT_EQ(watch.firstHarmed, -1) << "picture pixel (" << watch.firstHarmed % 320 << ", "
                                   << watch.firstHarmed / 320 << ") changed";
  // About five flakes are below the picture at any time; none ever were in the old picture.
  EXPECT_GT(watch.flakesUnderThePicture, 3u * watch.passes);
}

}  // namespace
}  // namespace intro::testing
