#include "connection/link_timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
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

constexpr int kSlackMs = 5;  // timer and clock granularity
constexpr int kOverrunMs = 140;

// Runs the event loop until `done` holds, at most `limitMs`.
void RunEventLoopUntil(const std::function<bool()>& done, int limitMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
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

// The promise: a tick is due a period after the previous one became due; ticks never
// overlap; after an overrun the next one is due a period after the handling ended, and the
// missed ones are dropped, not delivered in a burst. A loaded machine may start any tick
// late (so two ticks can be closer than a period), but never early.
TEST_F(LinkTimersTest, AcquisitionTicksNeitherOverlapNorCatchUpAfterAnOverrun) {
  struct Case {
    const char* name;
    std::function<void()> overrun;
  };
  const Case cases[] = {
      {"busy handler", [] { std::this_thread::sleep_for(std::chrono::milliseconds(kOverrunMs)); }},
      // As a message box opened inside the tick: the timer's own event loop runs meanwhile.
      {"nested event loop", [] { RunEventLoopFor(kOverrunMs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QElapsedTimer clock;
    clock.start();
    std::vector<Tick> ticks;
    LinkTimers timers({[&] {
                         ticks.push_back({clock.elapsed(), -1});
                         const std::size_t index = ticks.size() - 1;
                         if (index == 1) c.overrun();  // the second tick overruns
                         ticks[index].endMs = clock.elapsed();
                       },
                       {},
                       {}});
    timers.SwitchAcquisition(true);
    RunEventLoopUntil([&] { return ticks.size() >= 5; }, 3000);
    timers.SwitchAcquisition(false);

    ASSERT_GE(ticks.size(), 5u);
    // Due at 50 and 100 ms after the switch (which came after the clock's start).
    EXPECT_GE(ticks[0].startMs, kAcquisitionPeriodMs - kSlackMs);
    EXPECT_GE(ticks[1].startMs, 2 * kAcquisitionPeriodMs - kSlackMs);
    EXPECT_GE(ticks[1].endMs - ticks[1].startMs, kOverrunMs - kSlackMs);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(ticks[i - 1].endMs, 0) << "a tick started inside the previous one";
      EXPECT_GE(ticks[i].startMs, ticks[i - 1].endMs);
      if (i >= 2) {
        // The new phase counts from the end of the overrun: no burst of missed ticks.
        EXPECT_GE(ticks[i].startMs - ticks[1].endMs,
                  static_cast<qint64>(i - 1) * kAcquisitionPeriodMs - kSlackMs);
      }
    }
  }
}

TEST_F(LinkTimersTest, AcquisitionSwitchedOffDuringATickIsNotRearmed) {
  int count = 0;
  LinkTimers* self = nullptr;
  LinkTimers timers({[&] {
                       if (++count == 2) self->SwitchAcquisition(false);
                     },
                     {},
                     {}});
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
  EXPECT_GE(fades, 40);  // 55 at exactly 20 ms; a loaded machine delivers fewer
  EXPECT_LE(fades, 55);
  timers.SwitchFade(false);
  EXPECT_FALSE(timers.fadeOn());
}

}  // namespace
}  // namespace ahrs
