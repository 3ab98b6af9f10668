#include "connection/link_timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>
#include <vector>

namespace ahrs {
namespace {

struct Tick {
  qint64 startMs;
  qint64 endMs;
};

void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class LinkTimersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "link_timers_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
};

TEST_F(LinkTimersTest, AcquisitionTicksNeitherOverlapNorCatchUpAfterAnOverrun) {
  QElapsedTimer clock;
  clock.start();
  std::vector<Tick> ticks;
  LinkTimers timers({[&] {
                       Tick tick{clock.elapsed(), 0};
                       // The second tick overruns by almost three periods.
                       if (ticks.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(140));
                       tick.endMs = clock.elapsed();
                       ticks.push_back(tick);
                     },
                     {}, {}});
  timers.SwitchAcquisition(true);
  RunEventLoopFor(420);
  timers.SwitchAcquisition(false);

  ASSERT_GE(ticks.size(), 4u);
  EXPECT_GE(ticks[0].startMs, 45);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    // Never early, never before the previous handling plus a period had passed when it
    // overran: the missed ticks are dropped, not delivered in a burst.
    EXPECT_GE(ticks[i].startMs - ticks[i - 1].startMs, 45);
    EXPECT_GE(ticks[i].startMs, ticks[i - 1].endMs);
  }
  EXPECT_GE(ticks[2].startMs - ticks[1].endMs, 45);
  // About (420 - 140) / 50 ticks fit, not 420 / 50: no catching up.
  EXPECT_LE(ticks.size(), 7u);
}

TEST_F(LinkTimersTest, AcquisitionSwitchedOffDuringATickIsNotRearmed) {
  int count = 0;
  LinkTimers* self = nullptr;
  LinkTimers timers({[&] {
                       if (++count == 2) self->SwitchAcquisition(false);
                     },
                     {}, {}});
  self = &timers;
  timers.SwitchAcquisition(true);
  RunEventLoopFor(300);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(timers.acquisitionOn());
}

TEST_F(LinkTimersTest, FadeAndWatchdogRunAtTheirPeriods) {
  int fades = 0;
  int watchdogs = 0;
  LinkTimers timers({{}, [&] { ++watchdogs; }, [&] { ++fades; }});
  timers.SwitchFade(true);
  timers.SwitchWatchdog(true);
  RunEventLoopFor(1100);
  EXPECT_EQ(watchdogs, 1);
  EXPECT_GE(fades, 40);   // 55 at exactly 20 ms; a loaded machine delivers fewer
  EXPECT_LE(fades, 55);
  timers.SwitchFade(false);
  EXPECT_FALSE(timers.fadeOn());
}

}  // namespace
}  // namespace ahrs
