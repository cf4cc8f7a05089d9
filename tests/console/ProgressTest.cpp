// The progress display through real plays: each tick hands the player's position to the gauge,
// which shows the whole percentage and redraws only when that changes.
#include <gtest/gtest.h>

#include "support/ConsoleRig.h"

namespace {

// Calls the timer's handler directly, so the test decides at which position the gauge is updated.
void tick(ConsoleRig& rig) { rig.form->Play1TimerTimer(rig.form->Play1Timer); }

TEST(Progress, ShowsTheWholePercentagePlayedAndKeepsItAfterStopAndRew) {
  ConsoleRig rig;
  rig.load(1, rig.writeLevel("five.wav", 5000, 0.25f));
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 5000);
  rig.click(rig.form->MMSpeedButton1);
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 0);  // nothing moves before the first tick
  rig.advanceFrames(1234 * 48);  // exactly 1,234 ms
  tick(rig);
  EXPECT_EQ(rig.gauge(1)->Progress(), 1234);
  // 1,234 of 5,000 is 24.68 percent, and the fraction is dropped, not rounded up to 25.
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 24);
  rig.advanceFrames((4999 - 1234) * 48);
  tick(rig);
  // One millisecond short of the end is 99.98 percent; rounding would show 100 before the sound is
  // over.
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 99);
  rig.click(rig.form->MMSpeedButton2);
  rig.settle();
  tick(rig);
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 99);
  rig.click(rig.form->MMSpeedButton10);
  rig.settle();
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 99);  // Rew leaves the gauge until the next tick
  EXPECT_EQ(rig.player(1)->Position(), 0);
}

TEST(Progress, SixHoursDoNotWrapTheArithmetic) {
  ConsoleRig rig(1000);
  // At 1,000 Hz one frame is one millisecond, so six hours need only 21.6 million frames.
  rig.load(1, rig.writeSilence("six-hours.wav", 21'600'000, 1000));
  ASSERT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 21'600'000);
  rig.click(rig.form->MMSpeedButton1);
  rig.advanceFrames(21'599'999);
  tick(rig);
  EXPECT_EQ(rig.player(1)->Position(), 21'599'999);
  // 21,599,999 times 100 is 2,159,999,900, past the signed 32-bit limit of 2,147,483,647, so a
  // percentage computed in 32 bits would wrap.
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 99);
}

TEST(Progress, AZeroLengthSoundShowsNoPercentWhateverHappens) {
  ConsoleRig rig;
  rig.load(1, rig.writeLevel("empty.wav", 0, 0.25f));
  ASSERT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 0);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(100);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  tick(rig);
  // Position and maximum are both 0 here, so a plain division would be by zero.
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 0);
  EXPECT_EQ(rig.lamp(1)->Caption(), QStringLiteral("Stop"));
}

TEST(Progress, AFullPlayRedrawsTheGaugeAboutAHundredTimesWhateverItsLength) {
  for (int seconds : {12, 60}) {
    ConsoleRig rig(8000);
    rig.load(1, rig.writeLevel("sound.wav", seconds * 1000, 0.25f));
    // Redraws made while loading are taken off, so only those of the play count.
    const int before = rig.gauge(1)->RedrawCount();
    rig.click(rig.form->MMSpeedButton1);
    for (int t = 0; t < seconds * 10; ++t) {
      rig.advanceFrames(800);  // 100 ms
      tick(rig);
    }
    const int redraws = rig.gauge(1)->RedrawCount() - before;
    // The 12 s sound gets 120 ticks and the 60 s one 600. Whole percentages run from 0 to 100, so
    // 101 redraws at most, where one per tick would break the upper bound.
    EXPECT_GE(redraws, 95) << seconds;
    EXPECT_LE(redraws, 101) << seconds;
  }
}

}  // namespace
