// The timer: when its ticks come after it is enabled, and that a failing tick handler neither escapes
// nor stops it. Times are measured from the moment of enabling; bounds are generous on the late side.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <vector>

#include "components/Exceptions.h"
#include "components/TApplication.h"
#include "components/TTimer.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timer.setEnabled(false);
    timer.OnTimer = [this](QObject* sender) {
      EXPECT_EQ(sender, &timer);
      ticks.push_back(clock.elapsed());
    };
  }
  void TearDown() override { Application().setErrorBoxHook({}); }
  // Runs the event loop until `count` ticks have come or `limitMs` has passed.
  bool waitForTicks(std::size_t count, int limitMs = 3000) {
    return QTest::qWaitFor([&] { return ticks.size() >= count; }, limitMs);
  }
  TTimer timer;
  QElapsedTimer clock;
  std::vector<qint64> ticks;
};

TEST_F(TimerTest, SwitchedOffBeforeTheEventLoopRunsItNeverTicks) {
  TTimer fresh;
  int count = 0;
  fresh.OnTimer = [&](QObject*) { ++count; };
  EXPECT_TRUE(fresh.Enabled());
  fresh.setInterval(10);
  fresh.setEnabled(false);
  QTest::qWait(80);
  EXPECT_EQ(count, 0);
}

TEST_F(TimerTest, CreatedEnabledItTicks) {
  TTimer fresh;
  int count = 0;
  fresh.OnTimer = [&](QObject*) { ++count; };
  fresh.setInterval(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return count >= 2; }, 3000));
}

TEST_F(TimerTest, FirstTickComesOneIntervalAfterEnabling) {
  timer.setInterval(100);
  clock.start();
  timer.setEnabled(true);
  ASSERT_TRUE(waitForTicks(3));
  EXPECT_GE(ticks[0], 99);
  // Counted from the enabling, not from the first tick: a first tick that a busy machine delivers late
  // brings the second no later, so the gap between them may be short.
  EXPECT_GE(ticks[1], 199);
}

TEST_F(TimerTest, EnablingAnEnabledTimerDoesNotPutOffItsNextTick) {
  timer.setInterval(300);
  clock.start();
  timer.setEnabled(true);
  QTest::qWait(200);
  ASSERT_TRUE(ticks.empty());
  timer.setEnabled(true);  // as Play pressed on a playing deck
  ASSERT_TRUE(waitForTicks(1));
  // A restarted period would end at 500 ms or later.
  EXPECT_LT(ticks[0], 480);
}

TEST_F(TimerTest, EnablingADisabledTimerStartsAFreshPeriod) {
  timer.setInterval(300);
  clock.start();
  timer.setEnabled(true);
  QTest::qWait(200);
  timer.setEnabled(false);
  timer.setEnabled(true);
  ASSERT_TRUE(waitForTicks(1));
  EXPECT_GE(ticks[0], 200 + 299);
}

TEST_F(TimerTest, DisablingStopsTheTicks) {
  timer.setInterval(20);
  clock.start();
  timer.setEnabled(true);
  ASSERT_TRUE(waitForTicks(1));
  timer.setEnabled(false);
  const std::size_t seen = ticks.size();
  QTest::qWait(100);
  EXPECT_EQ(ticks.size(), seen);
}

TEST_F(TimerTest, AnErrorInTheTickHandlerIsShownAndTheTimerKeepsRunning) {
  QStringList shown;
  Application().setErrorBoxHook([&](const QString& text, const QString&) { shown << text; });
  int count = 0;
  timer.OnTimer = [&](QObject*) {
    ++count;
    throw EMCIDeviceError(QStringLiteral("The device is not ready"));
  };
  timer.setInterval(20);
  timer.setEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return count >= 3; }, 3000));
  EXPECT_TRUE(timer.Enabled());
  ASSERT_GE(shown.size(), 3);
  EXPECT_EQ(shown.front(), QStringLiteral("The device is not ready."));
}

}  // namespace
