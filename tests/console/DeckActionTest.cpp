// Every operator action from every condition of a deck: the condition it leaves, the looks, the
// end-of-play notification that answers a play it cut short, and the error box.
#include <gtest/gtest.h>

#include <cstdio>

#include "desktop/FileNames.h"
#include "support/ConsoleRig.h"
#include "support/QtPrint.h"

namespace {

enum class Condition { Empty, Named, Ready, Playing };
enum class Action { LoadChosen, LoadCancel, Play, Stop, Rew, Clear };

const char* name(Condition c) {
  const char* n[] = {"empty", "named", "ready", "playing"};
  return n[static_cast<int>(c)];
}
const char* name(Action a) {
  const char* n[] = {"Load (file chosen)", "Load (Cancel)", "Play", "Stop", "Rew", "Clear"};
  return n[static_cast<int>(a)];
}

// What the deck shows and does once the action and any notification it caused have been handled.
struct Outcome {
  Condition after;
  const char* file;     // the cart label's caption: "first.wav", "second.wav", "" (empty) or " " (blank)
  TColor lamp;
  const char* caption;  // the lamp's caption
  bool timerOn;
  int notifications;    // end-of-play notifications the action caused
  const char* error;    // start of the error box's text, or nullptr for none
};

struct Case {
  Condition from;
  Action action;
  Outcome expect;
};

const char* kNoDevice = "No MCI device open.";
const char* kNoName = "No file name given";

// The deck starts from `from`: empty is never loaded, named was loaded and cleared, ready is loaded,
// playing is loaded and playing for half a second of its 4 seconds. `first.wav` is the deck's file.
const Case kCases[] = {
    {Condition::Empty, Action::LoadChosen, {Condition::Ready, "second.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Empty, Action::LoadCancel, {Condition::Empty, " ", clGray, " ", false, 0, kNoName}},
    {Condition::Empty, Action::Play, {Condition::Empty, " ", clGray, " ", false, 0, kNoDevice}},
    {Condition::Empty, Action::Stop, {Condition::Empty, " ", clGray, " ", false, 0, kNoDevice}},
    {Condition::Empty, Action::Rew, {Condition::Empty, " ", clGray, " ", false, 0, kNoDevice}},
    {Condition::Empty, Action::Clear, {Condition::Empty, "", clGray, "", false, 0, nullptr}},

    {Condition::Named, Action::LoadChosen, {Condition::Ready, "second.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Named, Action::LoadCancel, {Condition::Ready, "first.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Named, Action::Play, {Condition::Named, "", clGray, "", false, 0, kNoDevice}},
    {Condition::Named, Action::Stop, {Condition::Named, "", clGray, "", false, 0, kNoDevice}},
    {Condition::Named, Action::Rew, {Condition::Named, "", clGray, "", false, 0, kNoDevice}},
    {Condition::Named, Action::Clear, {Condition::Named, "", clGray, "", false, 0, nullptr}},

    {Condition::Ready, Action::LoadChosen, {Condition::Ready, "second.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Ready, Action::LoadCancel, {Condition::Ready, "first.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Ready, Action::Play, {Condition::Playing, "first.wav", clGreen, "Play", true, 0, nullptr}},
    {Condition::Ready, Action::Stop, {Condition::Ready, "first.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Ready, Action::Rew, {Condition::Ready, "first.wav", clYellow, "Ready", false, 0, nullptr}},
    {Condition::Ready, Action::Clear, {Condition::Named, "", clGray, "", false, 0, nullptr}},

    // Every end of a play, however it comes, shows red "Stop" and switches the timer off.
    {Condition::Playing, Action::LoadChosen, {Condition::Ready, "second.wav", clRed, "Stop", false, 1, nullptr}},
    {Condition::Playing, Action::LoadCancel, {Condition::Ready, "first.wav", clRed, "Stop", false, 1, nullptr}},
    // A deck that is playing plays on under its green lamp.
    {Condition::Playing, Action::Play, {Condition::Playing, "first.wav", clGreen, "Play", true, 0, nullptr}},
    {Condition::Playing, Action::Stop, {Condition::Ready, "first.wav", clRed, "Stop", false, 1, nullptr}},
    {Condition::Playing, Action::Rew, {Condition::Ready, "first.wav", clRed, "Stop", false, 1, nullptr}},
    {Condition::Playing, Action::Clear, {Condition::Named, "", clRed, "Stop", false, 1, nullptr}},
};

class DeckAction : public ::testing::TestWithParam<Case> {
 protected:
  ConsoleRig rig;
  QString first, second;

  void SetUp() override {
    first = rig.writeLevel("first.wav", 4000, 0.25f);
    second = rig.writeLevel("second.wav", 3000, 0.5f);
  }

  void reach(Condition c) {
    if (c == Condition::Empty) return;
    rig.load(1, first);
    if (c == Condition::Named) rig.click(rig.form->MMSpeedButton13);
    if (c == Condition::Playing) {
      rig.click(rig.form->MMSpeedButton1);
      rig.advance(500);
    }
    rig.settle();
    ASSERT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
  }

  void act(Action a) {
    switch (a) {
      case Action::LoadChosen:
        rig.load(1, second);
        break;
      case Action::LoadCancel:
        rig.answerDialog(std::nullopt);
        rig.click(rig.form->MMSpeedButton7);
        break;
      case Action::Play:
        rig.click(rig.form->MMSpeedButton1);
        break;
      case Action::Stop:
        rig.click(rig.form->MMSpeedButton2);
        break;
      case Action::Rew:
        rig.click(rig.form->MMSpeedButton10);
        break;
      case Action::Clear:
        rig.click(rig.form->MMSpeedButton13);
        break;
    }
  }
};

Condition conditionOf(const TMediaPlayer& p) {
  if (p.IsPlaying()) return Condition::Playing;
  if (p.IsOpen()) return Condition::Ready;
  return p.FileName().isEmpty() ? Condition::Empty : Condition::Named;
}

TEST_P(DeckAction, LeavesTheConditionLooksAndNotificationsItShould) {
  const Case& c = GetParam();
  reach(c.from);
  const int before = rig.notifications(1);
  act(c.action);
  if (c.expect.notifications) {
    ASSERT_TRUE(rig.waitForNotifications(1, before + c.expect.notifications));
  }
  rig.advance(200);  // long enough for any notification that should not come

  const Outcome& e = c.expect;
  EXPECT_EQ(rig.notifications(1) - before, e.notifications);
  EXPECT_EQ(conditionOf(*rig.player(1)), e.after) << name(conditionOf(*rig.player(1)));
  EXPECT_EQ(rig.cart(1)->Caption(), QString::fromLatin1(e.file));
  const bool loadedLook = QString::fromLatin1(e.file).endsWith(".wav");
  EXPECT_EQ(rig.cart(1)->Color(), loadedLook ? clWhite : clBlack);
  EXPECT_EQ(rig.cart(1)->Bevel().BevelInner(), loadedLook ? TBevelCut::bvRaised : TBevelCut::bvNone);
  EXPECT_EQ(rig.cart(1)->Bevel().BevelInnerWidth(), loadedLook ? 3 : 1);
  EXPECT_EQ(rig.lamp(1)->Color(), e.lamp);
  EXPECT_EQ(rig.lamp(1)->Caption(), QString::fromLatin1(e.caption));
  EXPECT_EQ(rig.timer(1)->Enabled(), e.timerOn);
  if (e.error) {
    ASSERT_EQ(rig.errors().size(), 1);
    EXPECT_TRUE(rig.errors()[0].startsWith(QString::fromLatin1(e.error))) << rig.errors()[0].toStdString();
    EXPECT_TRUE(rig.errors()[0].endsWith('.'));
  } else {
    EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
  }
  // Decks that nothing was done to stay as they were.
  for (int other : {2, 3}) {
    EXPECT_EQ(rig.lamp(other)->Color(), clGray);
    EXPECT_EQ(rig.notifications(other), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryActionFromEveryCondition, DeckAction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string n = std::string(name(param.param.from)) + "_" + name(param.param.action);
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Positions: where the sound goes on after each action, heard in the rendered output.
class DeckPosition : public ::testing::Test {
 protected:
  ConsoleRig rig;
};

TEST_F(DeckPosition, StopResumesWhereItHaltedRewAndTheEndGoBackToTheStart) {
  rig.load(1, rig.writeLevel("a.wav", 2000, 0.25f));
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(600);
  rig.click(rig.form->MMSpeedButton2);
  rig.advance(50);  // the sound fades out over a few milliseconds
  const int halted = rig.player(1)->Position();
  EXPECT_NEAR(halted, 600, 20);
  rig.advance(300);
  EXPECT_EQ(rig.player(1)->Position(), halted);

  rig.click(rig.form->MMSpeedButton1);
  rig.advance(100);
  EXPECT_NEAR(rig.player(1)->Position(), halted + 100, 20);

  rig.click(rig.form->MMSpeedButton10);
  rig.settle();
  EXPECT_EQ(rig.player(1)->Position(), 0);
  EXPECT_FALSE(rig.player(1)->IsPlaying());

  // Played to its end, the next Play starts again from the beginning.
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(2100);
  ASSERT_TRUE(rig.waitForNotifications(1, 3));
  EXPECT_EQ(rig.player(1)->Position(), 2000);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(100);
  EXPECT_NEAR(rig.player(1)->Position(), 100, 20);
  EXPECT_TRUE(rig.errors().isEmpty());
}

TEST_F(DeckPosition, ReadyIsBlackUntilTheDeckHasShownPlayOrStopAndWhiteAfterEvenPastClear) {
  const QString file = rig.writeLevel("a.wav", 300, 0.25f);
  rig.load(1, file);
  EXPECT_EQ(rig.lamp(1)->FontColor(), clBlack);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.click(rig.form->MMSpeedButton13);
  rig.answerDialog(std::nullopt);  // Cancel reopens the cleared file
  rig.click(rig.form->MMSpeedButton7);
  EXPECT_EQ(rig.lamp(1)->Caption(), QStringLiteral("Ready"));
  EXPECT_EQ(rig.lamp(1)->FontColor(), clWhite);
  EXPECT_EQ(rig.cart(1)->Caption(), QStringLiteral("a.wav"));
}

TEST_F(DeckPosition, ARefusedLoadKeepsTheOldLooksWithNoSoundOpen) {
  rig.load(1, rig.writeLevel("a.wav", 1000, 0.25f));
  rig.gauge(1)->setProgress(500);
  rig.load(1, QStringLiteral("/nonexistent/b.wav"));
  ASSERT_EQ(rig.errors().size(), 1);
  EXPECT_TRUE(rig.errors()[0].contains(QStringLiteral("/nonexistent/b.wav"))) << rig.errors()[0].toStdString();
  EXPECT_EQ(rig.player(1)->FileName(), QStringLiteral("/nonexistent/b.wav"));
  EXPECT_FALSE(rig.player(1)->IsOpen());
  EXPECT_EQ(rig.cart(1)->Caption(), QStringLiteral("a.wav"));
  EXPECT_EQ(rig.lamp(1)->Caption(), QStringLiteral("Ready"));
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 1000);
  rig.click(rig.form->MMSpeedButton1);
  EXPECT_EQ(rig.errors().last(), QStringLiteral("No MCI device open."));
}

TEST_F(DeckPosition, ClearKeepsTheMaximumAndBothFileNamesAndLoadLowersTheProgress) {
  rig.load(1, rig.writeLevel("long.wav", 3000, 0.25f));
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(2500);
  rig.form->Play1TimerTimer(rig.form->Play1Timer);
  EXPECT_NEAR(rig.gauge(1)->Progress(), 2500, 20);
  // A shorter sound lowers the progress to its length: 100 %.
  rig.load(1, rig.writeLevel("short.wav", 1000, 0.5f));
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 1000);
  EXPECT_EQ(rig.gauge(1)->Progress(), 1000);
  EXPECT_EQ(rig.gauge(1)->PercentDone(), 100);
  rig.click(rig.form->MMSpeedButton13);
  EXPECT_EQ(rig.gauge(1)->Progress(), 0);
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 1000);
  EXPECT_TRUE(rig.player(1)->FileName().endsWith(QStringLiteral("short.wav")));
  EXPECT_TRUE(rig.form->OpenDialog1->FileName().endsWith(QStringLiteral("short.wav")));
}

// A file whose name is not UTF-8, as older systems wrote names on shares: its bytes reach the open as
// they are, and the cart label and the error box show the name with each byte that cannot be decoded
// marked, not dropped.
TEST_F(DeckPosition, ANameThatIsNotUtf8LoadsAndShowsItsUndecodableBytesMarked) {
  const QString written = rig.writeLevel("written.wav", 500, 0.25f);
  const QByteArray folder = fileNameToBytes(written.left(written.lastIndexOf(QLatin1Char('/'))));
  const QByteArray latin1 = folder + "/caf\xE9 cr\xE8me.wav";  // "café crème.wav" in Latin-1
  ASSERT_EQ(std::rename(fileNameToBytes(written).constData(), latin1.constData()), 0);
  rig.load(1, fileNameFromBytes(latin1));
  ASSERT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
  EXPECT_EQ(rig.cart(1)->Caption(), QStringLiteral("caf\uFFFD cr\uFFFDme.wav"));
  EXPECT_EQ(rig.lamp(1)->Caption(), QStringLiteral("Ready"));
  EXPECT_EQ(rig.gauge(1)->MaxValue(), 500);
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(600);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  EXPECT_EQ(rig.player(1)->NotifyValue(), TMPNotifyValue::nvSuccessful);

  // One that is not a sound file: refused, and named the same way.
  const QByteArray text = folder + "/notes \xE0 lire.wav";
  std::FILE* f = std::fopen(text.constData(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("running order\n", f);
  std::fclose(f);
  rig.load(2, fileNameFromBytes(text));
  ASSERT_EQ(rig.errors().size(), 1);
  EXPECT_TRUE(rig.errors()[0].contains(QStringLiteral("/notes \uFFFD lire.wav\": not a sound file")))
      << rig.errors()[0].toStdString();
  rig.click(rig.form->MMSpeedButton13);
  // Qt cannot see these to remove them with their folder.
  std::remove(latin1.constData());
  std::remove(text.constData());
}

}  // namespace
