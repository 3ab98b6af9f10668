#include "connection/status_overlay.h"

#include <gtest/gtest.h>

namespace ahrs {
namespace {

// Records what the overlay asks of its view.
struct FadeTimerProbe : StatusOverlayObserver {
  void StatusOverlayChanged() override { ++changes; }
  void SwitchFadeTimer(bool on) override {
    running = on;
    if (on) ++starts;
  }
  int changes = 0;
  int starts = 0;
  bool running = false;
};

// Runs fade ticks while the timer runs; answers how many it took to hide the text.
int TicksUntilHidden(StatusOverlay& overlay, FadeTimerProbe& probe, int limit = 10000) {
  int ticks = 0;
  while (probe.running && ticks < limit) {
    overlay.FadeTick();
    ++ticks;
  }
  return ticks;
}

class StatusOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override { overlay.SetObserver(&probe); }
  StatusOverlay overlay;
  FadeTimerProbe probe;
};

TEST_F(StatusOverlayTest, StartsWhiteOpaqueVisibleAndEmpty) {
  EXPECT_EQ(overlay.text(), "");
  EXPECT_TRUE(overlay.visible());
  EXPECT_EQ(overlay.colour().red, 1.0f);
  EXPECT_EQ(overlay.colour().opacity, 1.0f);
  EXPECT_FALSE(overlay.fadeTimerRunning());
}

TEST_F(StatusOverlayTest, FadeLastsAboutDurationOverTwentyTicks) {
  struct Case {
    int durationMs;
    int ticks;
  };
  // 1/250 and 1/150 are not exact in binary32, so the last step may land a hair above
  // zero and take one more tick.
  for (Case c : {Case{5000, 250}, Case{3000, 150}}) {
    SCOPED_TRACE(c.durationMs);
    overlay.ShowStatus(c.durationMs);
    EXPECT_FLOAT_EQ(overlay.fadeStep(), 20.0f / static_cast<float>(c.durationMs));
    EXPECT_TRUE(probe.running);
    int ticks = TicksUntilHidden(overlay, probe);
    EXPECT_GE(ticks, c.ticks);
    EXPECT_LE(ticks, c.ticks + 1);
    EXPECT_FALSE(overlay.visible());
    EXPECT_EQ(overlay.colour().opacity, 0.0f);
    EXPECT_FALSE(overlay.fadeTimerRunning());
  }
}

TEST_F(StatusOverlayTest, OpacityFallsByOneStepPerTick) {
  overlay.ShowStatus(3000);
  overlay.FadeTick();
  overlay.FadeTick();
  EXPECT_FLOAT_EQ(overlay.colour().opacity, 1.0f - 2.0f * (20.0f / 3000.0f));
  EXPECT_TRUE(overlay.visible());
}

TEST_F(StatusOverlayTest, SteadyShowStopsAFade) {
  overlay.ShowStatus(3000);
  for (int i = 0; i < 100; ++i) overlay.FadeTick();
  overlay.ShowStatus(-1);
  EXPECT_FALSE(probe.running);
  EXPECT_FALSE(overlay.fadeTimerRunning());
  EXPECT_EQ(overlay.colour().opacity, 1.0f);
  EXPECT_TRUE(overlay.visible());
}

TEST_F(StatusOverlayTest, ColourChangeMidFadeRestartsTheDescent) {
  overlay.ShowStatus(3000);
  for (int i = 0; i < 75; ++i) overlay.FadeTick();
  const int startsBefore = probe.starts;
  overlay.SetStatusColour(0x40FF40);
  EXPECT_EQ(overlay.colour().opacity, 1.0f);
  EXPECT_FLOAT_EQ(overlay.colour().red, 64.0f / 255.0f);
  EXPECT_EQ(overlay.colour().green, 1.0f);
  EXPECT_FLOAT_EQ(overlay.colour().blue, 64.0f / 255.0f);
  // The timer was neither stopped nor restarted; a full 3000 ms remain.
  EXPECT_EQ(probe.starts, startsBefore);
  int ticks = TicksUntilHidden(overlay, probe);
  EXPECT_GE(ticks, 150);
  EXPECT_LE(ticks, 151);
}

TEST_F(StatusOverlayTest, TextWrittenWhileHiddenStaysHiddenUntilShown) {
  overlay.ShowStatus(0);  // hidden at the first tick
  overlay.FadeTick();
  ASSERT_FALSE(overlay.visible());
  overlay.SetStatusText("\r\n\r\n\r\n");
  overlay.AppendStatus({"Connecting to ", "/dev/ttyUSB0", "... "});
  EXPECT_FALSE(overlay.visible());
  EXPECT_EQ(overlay.text(), "\r\n\r\n\r\nConnecting to /dev/ttyUSB0... ");
  overlay.ShowStatus(-1);
  EXPECT_TRUE(overlay.visible());
  EXPECT_EQ(overlay.colour().opacity, 1.0f);
}

}  // namespace
}  // namespace ahrs
