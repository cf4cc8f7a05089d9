// The window tells what the listener hears, not what the mixer has rendered: the output holds some
// of it still (a sound server's queue), so a deck's end, its red lamp and the chained deck's green
// lamp come when its last sample has been played, within one period and never before, and its
// position is the one heard. The chain itself stays sample-exact.
#include <QCheckBox>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/ConsoleRig.h"
#include "support/QtPrint.h"

namespace {

constexpr float kLevel1 = 0.25f, kLevel2 = 0.5f;
constexpr long long kEndFrames = 24000;  // deck 1's 500 ms

class WhatIsHeard : public ::testing::TestWithParam<int> {
 protected:
  ConsoleRig rig;
  long long delay() const { return GetParam(); }

  // Deck 1 holds 500 ms, deck 2 400 ms, deck 2's chain box is ticked; deck 1 plays. Returns the
  // rendered frame (counted from the Play) at which deck 1's first sample lies.
  long long playDeck1() {
    rig.device.setHeardDelay(static_cast<int>(delay()));
    rig.load(1, rig.writeLevel("one.wav", 500, kLevel1));
    rig.load(2, rig.writeLevel("two.wav", 400, kLevel2));
    EXPECT_TRUE(rig.errors().isEmpty());
    rig.form->CheckBox2->setChecked(true);
    rig.device.clearOutput();
    rig.click(rig.form->MMSpeedButton1);
    rig.advanceFrames(ConsoleRig::kPeriod);
    return static_cast<long long>(firstFrameAt(rig.rendered(), kLevel1));
  }
  // How many frames of deck 1's sound have been heard.
  long long heardOfDeck1(long long start) const {
    return static_cast<long long>(rig.device.framesRendered()) - delay() - start;
  }
};

TEST_P(WhatIsHeard, TheEndTheLampsAndTheGaugeFollowWhatIsHeard) {
  const long long start = playDeck1();
  ASSERT_LT(start, ConsoleRig::kPeriod) << "deck 1 started in the first period";
  long long toldAt = -1;
  while (heardOfDeck1(start) < kEndFrames + delay() + 4 * ConsoleRig::kPeriod) {
    rig.advanceFrames(ConsoleRig::kPeriod);
    const long long heard = heardOfDeck1(start);
    if (rig.notifications(1) == 0) {
      ASSERT_LT(heard, kEndFrames) << "deck 1's end was told before its last sample was heard";
      EXPECT_EQ(rig.lamp(1)->Color(), clGreen) << "at " << heard;
      EXPECT_NE(rig.lamp(2)->Color(), clGreen) << "deck 2's lamp went green before deck 2 was heard, at " << heard;
      // The position heard, to the period, and never the end while the end is not heard.
      const std::int32_t position = rig.player(1)->Position();
      EXPECT_LE(position, std::max<long long>(0, heard) * 1000 / ConsoleRig::kRate) << "at " << heard;
      EXPECT_GE(position, (heard - ConsoleRig::kPeriod) * 1000 / ConsoleRig::kRate - 1) << "at " << heard;
      EXPECT_LT(position, 500);
    } else if (toldAt < 0) {
      toldAt = heard;
      EXPECT_EQ(rig.lamp(1)->Color(), clRed);
      EXPECT_EQ(rig.lamp(2)->Color(), clGreen);
    }
  }
  ASSERT_GE(toldAt, kEndFrames) << "deck 1's end was never told";
  EXPECT_LT(toldAt, kEndFrames + ConsoleRig::kPeriod) << "told more than a period after it was heard";
  EXPECT_EQ(rig.notifications(1), 1);

  // Back to back as ever: deck 2's first frame follows deck 1's last.
  rig.advance(500);
  const std::vector<float> out = rig.rendered();
  const std::size_t s = static_cast<std::size_t>(start);
  EXPECT_TRUE(holdsLevel(out, s, s + kEndFrames, kLevel1));
  EXPECT_TRUE(holdsLevel(out, s + kEndFrames, s + kEndFrames + 19200, kLevel2));
  EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
}

// A Stop between the end being rendered and being heard ends the play once, as a Stop (the end that
// comes after it is not told again), and the ticked chain goes on from there: deck 2 sounds at once.
// Devices that hold more than a period between rendered and heard.
class WhatIsHeardBehindAQueue : public WhatIsHeard {};

TEST_P(WhatIsHeardBehindAQueue, AStopBeforeTheEndIsHeardIsTheOneAnswer) {
  const long long start = playDeck1();
  // Past the end as rendered, not yet as heard.
  while (static_cast<long long>(rig.device.framesRendered()) - start < kEndFrames + ConsoleRig::kPeriod)
    rig.advanceFrames(ConsoleRig::kPeriod);
  ASSERT_LT(heardOfDeck1(start), kEndFrames);
  ASSERT_EQ(rig.notifications(1), 0);
  rig.click(rig.form->MMSpeedButton2);  // Stop
  rig.settle();
  EXPECT_EQ(rig.notifications(1), 1);
  EXPECT_EQ(rig.player(1)->NotifyValue(), TMPNotifyValue::nvAborted);
  EXPECT_EQ(rig.lamp(1)->Color(), clRed);
  EXPECT_EQ(rig.lamp(2)->Color(), clGreen);
  rig.advance(1000);
  EXPECT_EQ(rig.notifications(1), 1) << "the end heard after the Stop was told as well";
  EXPECT_EQ(rig.notifications(2), 1) << "deck 2 played to its end";
  EXPECT_EQ(rig.player(2)->NotifyValue(), TMPNotifyValue::nvSuccessful);
  const std::vector<float> out = rig.rendered();
  const std::size_t s = static_cast<std::size_t>(start);
  EXPECT_TRUE(holdsLevel(out, s + kEndFrames, s + kEndFrames + 19200, kLevel2)) << "deck 2 did not run on";
  EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
}

// On an output that rewrites what it has not played yet, the same Stop halts deck 1 where it is
// heard: its last samples, rendered already, are never heard, the end that was rendered is taken
// back (one notification: the Stop's), and the ticked chain starts deck 2 from there, from its start.
TEST_P(WhatIsHeardBehindAQueue, AStopBeforeTheEndIsHeardHaltsTheSoundWhereItIsHeard) {
  const long long start = playDeck1();
  while (static_cast<long long>(rig.device.framesRendered()) - start < kEndFrames + ConsoleRig::kPeriod)
    rig.advanceFrames(ConsoleRig::kPeriod);
  const long long heardAtStop = heardOfDeck1(start);
  ASSERT_LT(heardAtStop, kEndFrames);
  rig.click(rig.form->MMSpeedButton2);  // Stop
  ASSERT_GT(rig.device.rewrite(static_cast<int>(delay())), 0);
  rig.settle();  // the Stop's notification: deck 2 is played by the chain
  EXPECT_EQ(rig.lamp(2)->Color(), clGreen);
  rig.device.rewrite(static_cast<int>(delay()));
  rig.advance(1000);
  EXPECT_EQ(rig.notifications(1), 1) << "the end taken back was told as well";
  EXPECT_EQ(rig.player(1)->NotifyValue(), TMPNotifyValue::nvAborted);
  EXPECT_EQ(rig.notifications(2), 1);
  const std::vector<float> out = rig.rendered();
  const std::size_t stopAt = static_cast<std::size_t>(start + heardAtStop);
  const std::size_t second = firstFrameAt(out, kLevel2);
  EXPECT_LE(second, stopAt + 2 * ConsoleRig::kPeriod) << "deck 2 did not start where the Stop was heard";
  // Deck 2 starts while deck 1 fades out over its 5 ms ramp.
  EXPECT_TRUE(holdsLevel(out, second, second + 19200 - ConsoleRig::kPeriod, kLevel2))
      << "deck 2 did not play from its start, alone";
  EXPECT_TRUE(holdsLevel(out, static_cast<std::size_t>(start), stopAt, kLevel1)) << "deck 1 was not heard up to the Stop";
  EXPECT_EQ(firstFrameAt(out, kLevel1, second + 8), out.size()) << "deck 1's rendered end was heard after the Stop";
  EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
}

// The output goes away while deck 1 plays: what it still held was never heard, so the gauge stands
// where deck 1 was heard, and once the output is back the next Play goes on from there, not from
// where the mixer had rendered to.
TEST_P(WhatIsHeardBehindAQueue, AfterTheOutputIsLostTheDeckGoesOnFromWhereItWasHeard) {
  rig.device.setHeardDelay(static_cast<int>(delay()));
  rig.load(1, rig.writeLevel("one.wav", 500, kLevel1));
  ASSERT_TRUE(rig.errors().isEmpty());
  rig.device.clearOutput();
  rig.click(rig.form->MMSpeedButton1);
  rig.advanceFrames(ConsoleRig::kPeriod);
  const long long start = static_cast<long long>(firstFrameAt(rig.rendered(), kLevel1));
  ASSERT_LT(start, ConsoleRig::kPeriod);
  rig.advance(200);
  const long long heard = heardOfDeck1(start);
  ASSERT_GT(heard, 0);
  ASSERT_LT(heard + delay(), kEndFrames) << "the fixture needs deck 1 rendered short of its end";

  rig.device.vanish();
  ASSERT_TRUE(rig.waitForNotifications(1, 1)) << "deck 1 was not told that the output went";
  EXPECT_EQ(rig.player(1)->NotifyValue(), TMPNotifyValue::nvFailure);
  const long long slack = 2 * ConsoleRig::kPeriod;
  EXPECT_NEAR(static_cast<double>(rig.player(1)->Position()), static_cast<double>(heard * 1000 / ConsoleRig::kRate),
              static_cast<double>(slack * 1000 / ConsoleRig::kRate + 1))
      << "the gauge does not stand where deck 1 was heard";

  rig.device.restore();
  rig.clearErrors();
  rig.device.clearOutput();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(700);
  ASSERT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
  const std::vector<float> out = rig.rendered();
  const auto played = std::count_if(out.begin(), out.end(), [](float v) { return std::abs(v - kLevel1) < 1e-3f; });
  EXPECT_NEAR(static_cast<double>(played), static_cast<double>(kEndFrames - heard), static_cast<double>(slack))
      << "deck 1 did not go on from where it was heard (" << heard << " of " << kEndFrames << " frames heard)";
}

// No delay (a device that cannot tell), a short one, a sound server's 100 ms queue.
INSTANTIATE_TEST_SUITE_P(Delays, WhatIsHeard, ::testing::Values(0, 1000, 4800),
                         [](const auto& param) { return "Frames" + std::to_string(param.param); });
INSTANTIATE_TEST_SUITE_P(Delays, WhatIsHeardBehindAQueue, ::testing::Values(1000, 4800),
                         [](const auto& param) { return "Frames" + std::to_string(param.param); });

}  // namespace
