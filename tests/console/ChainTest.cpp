// Back to back: every end of a play switches its deck's timer off and shows red "Stop"; a ticked
// chain box then starts the next deck, whose first sample follows the last one of the deck before.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "forms/About1.h"
#include "support/ConsoleRig.h"
#include "support/EventLoop.h"
#include "support/QtPrint.h"

namespace {

constexpr float kLevel[4] = {0.0f, 0.25f, 0.5f, 0.75f};  // deck d's sound holds kLevel[d]

class Chain : public ::testing::Test {
 protected:
  ConsoleRig rig;

  // Loads all three decks with sounds of the given lengths.
  void loadAll(int ms1 = 500, int ms2 = 400, int ms3 = 300) {
    const int ms[4] = {0, ms1, ms2, ms3};
    for (int d = 1; d <= 3; ++d) rig.load(d, rig.writeLevel(QStringLiteral("deck%1.wav").arg(d), ms[d], kLevel[d]));
    ASSERT_TRUE(rig.errors().isEmpty());
  }
  void expectStopped(int deck) {
    EXPECT_EQ(rig.lamp(deck)->Color(), clRed) << deck;
    EXPECT_EQ(rig.lamp(deck)->Caption(), QStringLiteral("Stop")) << deck;
    EXPECT_EQ(rig.lamp(deck)->FontColor(), clWhite) << deck;
    EXPECT_FALSE(rig.timer(deck)->Enabled()) << deck;
  }
};

TEST_F(Chain, BothBoxesTickedPlaysTheThreeDecksBackToBackWithoutAGap) {
  loadAll();
  rig.form->CheckBox2->setChecked(true);
  rig.form->CheckBox3->setChecked(true);
  rig.device.clearOutput();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(1400);
  ASSERT_TRUE(rig.waitForNotifications(3, 1));
  rig.advance(100);
  for (int d = 1; d <= 3; ++d) expectStopped(d);
  EXPECT_EQ(rig.notifications(1), 1);
  EXPECT_EQ(rig.notifications(2), 1);
  EXPECT_EQ(rig.notifications(3), 1);

  // The three sounds touch: deck 1's 24,000 frames, then deck 2's 19,200, then deck 3's 14,400.
  const std::vector<float> out = rig.rendered();
  const std::size_t start = firstFrameAt(out, kLevel[1]);
  ASSERT_LT(start, out.size());
  EXPECT_TRUE(holdsLevel(out, start, start + 24000, kLevel[1]));
  EXPECT_TRUE(holdsLevel(out, start + 24000, start + 43200, kLevel[2]));
  EXPECT_TRUE(holdsLevel(out, start + 43200, start + 57600, kLevel[3]));
  EXPECT_TRUE(holdsLevel(out, start + 57600, out.size(), 0.0f));
  EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
}

TEST_F(Chain, OnlyTheThirdBoxTickedDeckOnesEndStartsNothing) {
  loadAll();
  rig.form->CheckBox3->setChecked(true);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(700);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.advance(300);
  expectStopped(1);
  EXPECT_EQ(rig.lamp(2)->Caption(), QStringLiteral("Ready"));
  EXPECT_FALSE(rig.player(2)->IsPlaying());
  EXPECT_FALSE(rig.player(3)->IsPlaying());
}

TEST_F(Chain, DeckTwoByHandChainsToThreeButNothingEverStartsDeckOne) {
  loadAll();
  rig.form->CheckBox2->setChecked(true);
  rig.form->CheckBox3->setChecked(true);
  rig.click(rig.form->MMSpeedButton3);
  rig.advance(800);
  ASSERT_TRUE(rig.waitForNotifications(3, 1));
  rig.advance(100);
  expectStopped(2);
  expectStopped(3);
  EXPECT_EQ(rig.notifications(1), 0);
  EXPECT_EQ(rig.lamp(1)->Caption(), QStringLiteral("Ready"));
}

TEST_F(Chain, TheBoxCountsWhenTheEndComesNotWhenThePlayStarted) {
  loadAll(500, 300, 300);
  // Ticked while deck 1 plays: deck 2 follows.
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(200);
  rig.form->CheckBox2->setChecked(true);
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.settle();
  EXPECT_TRUE(rig.player(2)->IsPlaying());
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(2, 1));

  // Unticked before the end: nothing follows, and nothing of deck 2 is heard.
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(200);
  rig.form->CheckBox2->setChecked(false);
  rig.device.clearOutput();
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 2));
  rig.advance(300);
  EXPECT_FALSE(rig.player(2)->IsPlaying());
  const std::vector<float> out = rig.rendered();
  EXPECT_EQ(firstFrameAt(out, kLevel[2]), out.size());

  // Ticked after deck 1 has ended: nothing starts.
  rig.form->CheckBox2->setChecked(true);
  rig.advance(300);
  EXPECT_FALSE(rig.player(2)->IsPlaying());
  EXPECT_EQ(rig.notifications(2), 1);
}

TEST_F(Chain, StopOnDeckOneWithTheBoxTickedStartsDeckTwo) {
  loadAll(2000, 300, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(300);
  rig.click(rig.form->MMSpeedButton2);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.settle();
  expectStopped(1);
  EXPECT_TRUE(rig.player(2)->IsPlaying());
  EXPECT_EQ(rig.lamp(2)->Caption(), QStringLiteral("Play"));
  EXPECT_TRUE(rig.timer(2)->Enabled());
}

// Stop on deck 2 in the very moment deck 1 ends with deck 2's box ticked: deck 1's end is already on
// its way to the window when the click comes. Deck 2 is stopped, then started by the chain; its lamp
// must end as its player is (green "Play", timer on), not red over a playing deck.
TEST_F(Chain, StopOnTheNextDeckAsTheDeckBeforeEndsLeavesItsLampAsItsPlayerIs) {
  loadAll(300, 2000, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.click(rig.form->MMSpeedButton3);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(100);
  // Deck 1 runs out; its end is handed to the window, which has not handled it yet.
  rig.device.render(ConsoleRig::kRate / 4);
  rig.click(rig.form->MMSpeedButton4);
  rig.settle();
  fixtures::drainEvents(100);
  expectStopped(1);
  EXPECT_EQ(rig.notifications(2), 1) << "Stop answered deck 2's first play";
  ASSERT_TRUE(rig.player(2)->IsPlaying()) << "the chain started deck 2 again";
  EXPECT_EQ(rig.lamp(2)->Color(), clGreen);
  EXPECT_EQ(rig.lamp(2)->Caption(), QStringLiteral("Play"));
  EXPECT_TRUE(rig.timer(2)->Enabled());
}

TEST_F(Chain, AChainIntoAnEmptyDeckStopsThereWithTheErrorAndDeckThreeStaysSilent) {
  rig.load(1, rig.writeLevel("deck1.wav", 300, kLevel[1]));
  rig.load(3, rig.writeLevel("deck3.wav", 300, kLevel[3]));
  rig.form->CheckBox2->setChecked(true);
  rig.form->CheckBox3->setChecked(true);
  rig.device.clearOutput();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(500);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.advance(400);
  expectStopped(1);
  EXPECT_EQ(rig.errors(), QStringList{"No MCI device open."});
  EXPECT_EQ(rig.lamp(2)->Color(), clGray);
  EXPECT_FALSE(rig.timer(2)->Enabled());
  EXPECT_FALSE(rig.player(3)->IsPlaying());
  const std::vector<float> out = rig.rendered();
  EXPECT_EQ(firstFrameAt(out, kLevel[3]), out.size());
}

TEST_F(Chain, AChainIntoADeckStoppedPartWayResumesThereAndOnePlayedOutStartsAgain) {
  loadAll(300, 1000, 300);
  rig.click(rig.form->MMSpeedButton3);
  rig.advance(400);
  rig.click(rig.form->MMSpeedButton4);
  rig.advance(50);  // the sound fades out over a few milliseconds
  const int halted = rig.player(2)->Position();
  ASSERT_NEAR(halted, 400, 20);
  rig.form->CheckBox2->setChecked(true);
  rig.device.clearOutput();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.settle();
  EXPECT_TRUE(rig.player(2)->IsPlaying());
  EXPECT_NEAR(rig.player(2)->Position(), halted + 100, 30);
  // Deck 2 sounded only for the rest of its sound after deck 1: 600 ms, not its whole second.
  rig.advance(900);
  ASSERT_TRUE(rig.waitForNotifications(2, 2));
  const std::vector<float> out = rig.rendered();
  const std::size_t from = firstFrameAt(out, kLevel[2]);
  std::size_t frames = 0;
  for (std::size_t i = from; i < out.size() && std::abs(out[i] - kLevel[2]) < 1e-3f; ++i) ++frames;
  EXPECT_NEAR(static_cast<double>(frames), 0.6 * ConsoleRig::kRate, 0.02 * ConsoleRig::kRate);

  // Played out, it is chained into from its start again.
  rig.device.clearOutput();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(1400);
  ASSERT_TRUE(rig.waitForNotifications(2, 3));
  const std::vector<float> again = rig.rendered();
  const std::size_t start = firstFrameAt(again, kLevel[2]);
  EXPECT_TRUE(holdsLevel(again, start, start + ConsoleRig::kRate, kLevel[2]));
}

TEST_F(Chain, ClearAndLoadOnAPlayingDeckEndInRedStopAndChain) {
  loadAll(2000, 300, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(200);
  rig.click(rig.form->MMSpeedButton13);
  EXPECT_EQ(rig.lamp(1)->Color(), clGray);  // Clear's look at once...
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  expectStopped(1);  // ...then the end of the play it cut short
  EXPECT_TRUE(rig.player(2)->IsPlaying());
  rig.advance(500);
  ASSERT_TRUE(rig.waitForNotifications(2, 1));

  rig.click(rig.form->MMSpeedButton3);
  rig.advance(100);
  rig.load(2, rig.writeLevel("other.wav", 500, 0.6f));
  EXPECT_EQ(rig.lamp(2)->Caption(), QStringLiteral("Ready"));
  ASSERT_TRUE(rig.waitForNotifications(2, 2));
  expectStopped(2);
  EXPECT_EQ(rig.cart(2)->Caption(), QStringLiteral("other.wav"));
}

TEST_F(Chain, PlayOnAPlayingDeckPlaysOnUnderItsGreenLampAndChainsOnce) {
  loadAll(600, 300, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(200);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(100);
  EXPECT_EQ(rig.lamp(1)->Caption(), QStringLiteral("Play"));
  EXPECT_TRUE(rig.timer(1)->Enabled());
  EXPECT_EQ(rig.notifications(1), 0);
  EXPECT_FALSE(rig.player(2)->IsPlaying());
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.advance(500);
  ASSERT_TRUE(rig.waitForNotifications(2, 1));
  rig.advance(200);
  EXPECT_EQ(rig.notifications(1), 1);
  EXPECT_EQ(rig.notifications(2), 1);
}

TEST_F(Chain, ExitWhileDeckOnePlaysLetsItsEndRunAndMeetTheClosedDeckTwo) {
  loadAll(2000, 300, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(200);
  rig.form->Exit1->trigger();
  EXPECT_FALSE(rig.player(1)->IsOpen());
  EXPECT_FALSE(rig.player(2)->IsOpen());
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  expectStopped(1);
  EXPECT_EQ(rig.errors(), QStringList{"No MCI device open."});
}

TEST_F(Chain, ADeckEndsAndChainsWhileAnotherDecksLoadDialogIsOpen) {
  loadAll(300, 300, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.click(rig.form->MMSpeedButton1);
  // Deck 3's dialog stays up (in its own event loop) while deck 1 runs out and deck 2 follows.
  bool startedUnderTheDialog = false;
  TOpenDialog::setRunner([&](TOpenDialog&) -> std::optional<QString> {
    rig.advance(400);
    startedUnderTheDialog = rig.waitForNotifications(1, 1) && rig.player(2)->IsPlaying();
    return std::nullopt;
  });
  rig.click(rig.form->MMSpeedButton9);
  EXPECT_TRUE(startedUnderTheDialog);
  expectStopped(1);
  EXPECT_EQ(rig.lamp(2)->Caption(), QStringLiteral("Play"));
}

// The about window and the error box run event loops of their own; decks end and chain behind them.
TEST_F(Chain, DecksChainBehindTheAboutWindowAndBehindTheErrorBox) {
  loadAll(300, 300, 300);
  rig.form->CheckBox2->setChecked(true);
  rig.form->CheckBox3->setChecked(true);
  TAboutBox about;
  AboutBox = &about;
  bool chainedBehindAbout = false;
  rig.click(rig.form->MMSpeedButton1);
  QTimer::singleShot(0, &about, [&] {
    rig.advance(400);
    chainedBehindAbout = rig.waitForNotifications(1, 1) && rig.player(2)->IsPlaying();
    about.OKButton->click();
  });
  rig.form->About1->trigger();
  AboutBox = nullptr;
  EXPECT_TRUE(chainedBehindAbout);

  // Deck 2 is playing now. A refused Load on deck 1 opens the real error box; deck 2 ends and deck 3
  // follows while it is up.
  Application().setErrorBoxHook({});
  bool chainedBehindBox = false;
  QString boxText;
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    boxText = box->text();
    rig.advance(400);
    chainedBehindBox = rig.waitForNotifications(2, 1) && rig.player(3)->IsPlaying();
    box->button(QMessageBox::Ok)->click();
  });
  rig.load(1, QStringLiteral("/nonexistent/next.wav"));
  EXPECT_TRUE(boxText.contains(QStringLiteral("/nonexistent/next.wav"))) << boxText.toStdString();
  EXPECT_TRUE(chainedBehindBox);
  EXPECT_EQ(rig.lamp(3)->Caption(), QStringLiteral("Play"));
}

}  // namespace
