// The show's run on a small program of our own: it tests the keyboard once a pass until Esc.
#include "vpcrun/show_run.h"

#include <gtest/gtest.h>

#include "platform/pc.h"

namespace vpcrun {
namespace {

int g_reloads = 0;
void reload() { ++g_reloads; }
// Each pass tests the keyboard, as the show does once a pass; the return code is the last scan
// code read before Esc.
void keyLoop() {
  uint8_t last = 0;
  for (;;) {
    const uint8_t scan = pc::readScanCode();
    if (scan == pc::kEscScanCode) pc::terminateProgram(last);
    last = scan;
  }
}
constexpr Program kKeyLoop{&reload, &keyLoop};

TEST(ShowRun, HooksEachFrameAndEndsAtTheEscAskedFor) {
  struct Case {
    const char* name;
    uint32_t escAtPass;
    uint32_t askedAtPass;  // escWhen says yes from this pass on (0: never)
    uint32_t lastPass;
  };
  const Case cases[] = {
      {"Esc at a pass", 5, 0, 5},
      {"asked before that pass", 5, 3, 3},
      {"asked after it", 5, 8, 5},
      {"asked alone", 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reloads = 0;
    ShowRun run(kKeyLoop, {});
    std::vector<uint32_t> passes;
    std::vector<vpc::Nanos> times;
    run.onFrame([&](const ShowFrame& f) {
      passes.push_back(f.pass);
      times.push_back(f.timeNs);
    });
    int asked = 0;
    run.escWhen([&] { return c.askedAtPass && ++asked >= static_cast<int>(c.askedAtPass); });
    run.addKeys({{1, 0x1E, 'a'}});
    run.escAtPass(c.escAtPass);
    EXPECT_EQ(run.run(), 0x1E);  // the key of pass 1 stays in the latch until Esc
    EXPECT_EQ(g_reloads, 1);
    ASSERT_EQ(passes.size(), c.lastPass);
    for (uint32_t i = 0; i < c.lastPass; ++i) EXPECT_EQ(passes[i], i + 1);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
    EXPECT_EQ(times.back(), run.machine().now() - vpc::kBusAccessNs);
  }
}

TEST(ShowRun, PutsTheCardWhereItIsAskedForOrNowhere) {
  ShowRun none(kKeyLoop, {.present = false});
  EXPECT_EQ(none.card(), nullptr);
  ShowRun moved(kKeyLoop, {.present = true, .port = 0x220});
  ASSERT_NE(moved.card(), nullptr);
  EXPECT_EQ(moved.card()->basePort(), 0x220);
  EXPECT_EQ(ShowRun(kKeyLoop, {}).card()->basePort(), pc::kDefaultOplPort);
}

}  // namespace
}  // namespace vpcrun
