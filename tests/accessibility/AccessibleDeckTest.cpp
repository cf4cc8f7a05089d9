// A deck worked and followed as a screen reader does: the lamps' and cart labels' names follow their
// captions, and the buttons' press action is the mouse's click, run after the screen reader's call has
// returned. (That each change is told as it happens needs the platform's bridge: the end-to-end test
// over AT-SPI shows it.)
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include "components/Accessible.h"
#include "support/ConsoleRig.h"
#include "support/QtPrint.h"

namespace {

class AccessibleDeckTest : public ::testing::Test {
 protected:
  static QString nameOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
  }
  static void press(QObject* button) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }

  ConsoleRig rig;
};

TEST_F(AccessibleDeckTest, LampAndCartLabelAreReadByWhatTheyShow) {
  const QString path = rig.writeLevel(QStringLiteral("station ident.wav"), 300, 0.25f);
  rig.load(1, path);
  EXPECT_EQ(nameOf(rig.cart(1)), "station ident.wav");
  EXPECT_EQ(nameOf(rig.lamp(1)), "Ready");

  rig.click(rig.form->MMSpeedButton1);
  EXPECT_EQ(nameOf(rig.lamp(1)), "Play");
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  EXPECT_EQ(nameOf(rig.lamp(1)), "Stop");

  rig.click(rig.form->MMSpeedButton13);
  EXPECT_EQ(nameOf(rig.lamp(1)), "empty");
  EXPECT_EQ(nameOf(rig.cart(1)), "no file");

  EXPECT_EQ(nameOf(rig.lamp(2)), "empty");
}

TEST_F(AccessibleDeckTest, PressIsTheClickRunAfterTheCallReturns) {
  const QString path = rig.writeLevel(QStringLiteral("jingle.wav"), 2000, 0.5f);
  rig.load(2, path);
  ASSERT_EQ(nameOf(rig.lamp(2)), "Ready");

  press(rig.form->MMSpeedButton3);  // deck 2 Play
  // Nothing has run yet: the click waits for the event loop, so the call answers at once.
  EXPECT_EQ(nameOf(rig.lamp(2)), "Ready");
  EXPECT_FALSE(rig.timer(2)->Enabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(nameOf(rig.lamp(2)), "Play");
  EXPECT_TRUE(rig.timer(2)->Enabled());
  rig.advance(200);
  EXPECT_LT(firstFrameAt(rig.rendered(), 0.5f), rig.rendered().size());

  // Stop, then Load through the chooser the test answers: the same handlers the mouse reaches.
  press(rig.form->MMSpeedButton4);
  QCoreApplication::processEvents();
  ASSERT_TRUE(rig.waitForNotifications(2, 1));
  EXPECT_EQ(nameOf(rig.lamp(2)), "Stop");
  rig.answerDialog(rig.writeLevel(QStringLiteral("second.wav"), 500, 0.1f));
  press(rig.form->MMSpeedButton8);
  QCoreApplication::processEvents();
  EXPECT_EQ(nameOf(rig.cart(2)), "second.wav");
  EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join(' ').toStdString();
}

TEST_F(AccessibleDeckTest, PressOnAnEmptyDeckReachesTheErrorBoxThroughTheGuard) {
  QObject* buttons[] = {rig.form->MMSpeedButton5, rig.form->MMSpeedButton6, rig.form->MMSpeedButton12};
  for (QObject* button : buttons) {
    rig.clearErrors();
    press(button);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.errors(), QStringList{"No MCI device open."}) << button->objectName().toStdString();
  }
  EXPECT_EQ(nameOf(rig.lamp(3)), "empty");
}

// What the window says by itself: the notifications it has put up, oldest first, as a screen reader
// finds them (Qt's bridge tells each as it shows, which Orca speaks off the focus: the end-to-end test
// with Orca hears it). Checked as notifications under the window, each named by its words.
class SpokenDeckTest : public AccessibleDeckTest {
 protected:
  // The messages put up since the last markSaid(), oldest first.
  QStringList said() {
    QStringList words;
    auto* voice = rig.form->findChild<TSpokenStatus*>();
    EXPECT_NE(voice, nullptr);
    if (!voice) return words;
    for (QObject* message : voice->children()) {
      if (std::any_of(seen_.begin(), seen_.end(), [message](const QPointer<QObject>& p) { return p == message; }))
        continue;
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(message);
      EXPECT_NE(iface, nullptr);
      if (!iface) continue;
      EXPECT_EQ(iface->role(), QAccessible::Notification);
      EXPECT_EQ(iface->parent()->object(), rig.form.get());
      words << iface->text(QAccessible::Name);
    }
    return words;
  }
  void markSaid() {
    if (auto* voice = rig.form->findChild<TSpokenStatus*>())
      for (QObject* message : voice->children()) seen_ << message;
  }

 private:
  QList<QPointer<QObject>> seen_;
};

TEST_F(SpokenDeckTest, EveryChangeOfADeckIsToldWithItsNumber) {
  rig.load(1, rig.writeLevel(QStringLiteral("one.wav"), 300, 0.25f));
  rig.load(2, rig.writeLevel(QStringLiteral("two.wav"), 300, 0.5f));
  rig.form->CheckBox2->setChecked(true);
  EXPECT_EQ(said(), (QStringList{"Deck 1 ready", "Deck 2 ready"}));
  markSaid();

  rig.click(rig.form->MMSpeedButton1);
  EXPECT_EQ(said(), QStringList{"Deck 1 playing"});
  // Deck 1 ends and leads on to deck 2, which ends in its turn.
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(2, 1));
  EXPECT_EQ(said(), (QStringList{"Deck 1 playing", "Deck 1 stopped", "Deck 2 playing", "Deck 2 stopped"}));
  markSaid();

  rig.click(rig.form->MMSpeedButton13);
  EXPECT_EQ(said(), QStringList{"Deck 1 empty"});
}

TEST_F(SpokenDeckTest, AChainedStartThatFailsNamesTheDeckThatDidNotStart) {
  rig.load(1, rig.writeLevel(QStringLiteral("one.wav"), 300, 0.25f));
  rig.load(3, rig.writeLevel(QStringLiteral("three.wav"), 300, 0.5f));
  rig.form->CheckBox2->setChecked(true);  // deck 2 is empty
  rig.form->CheckBox3->setChecked(true);
  markSaid();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.errors(), QStringList{"No MCI device open."});
  EXPECT_EQ(said(), (QStringList{"Deck 1 playing", "Deck 1 stopped", "Deck 2 did not start"}));
  // A chain that works says nothing of the kind.
  rig.load(2, rig.writeLevel(QStringLiteral("two.wav"), 300, 0.5f));
  rig.form->CheckBox3->setChecked(false);
  markSaid();
  rig.click(rig.form->MMSpeedButton1);
  rig.advance(400);
  ASSERT_TRUE(rig.waitForNotifications(1, 2));
  QCoreApplication::processEvents();
  EXPECT_EQ(said(), (QStringList{"Deck 1 playing", "Deck 1 stopped", "Deck 2 playing"}));
}

TEST_F(SpokenDeckTest, APlayThatFailsIsToldAsAFailureOfItsDeck) {
  rig.load(3, rig.writeLevel(QStringLiteral("three.wav"), 2000, 0.25f));
  rig.click(rig.form->MMSpeedButton5);
  rig.advance(100);
  markSaid();
  rig.device.vanish();  // the sound output goes away under the playing deck
  rig.advance(100);
  ASSERT_TRUE(rig.waitForNotifications(3, 1));
  EXPECT_EQ(said(), QStringList{"Deck 3 failed"});
  EXPECT_EQ(rig.lamp(3)->Caption(), "Stop");
  EXPECT_FALSE(rig.errors().isEmpty());
}

TEST_F(AccessibleDeckTest, NoPressWhileAModalWindowIsOpen) {
  rig.load(1, rig.writeLevel(QStringLiteral("ident.wav"), 400, 0.25f));
  QAccessibleActionInterface* play = QAccessible::queryAccessibleInterface(rig.form->MMSpeedButton1)->actionInterface();
  ASSERT_NE(play, nullptr);
  QDialog modal;
  modal.setModal(true);
  QStringList offered;
  QTimer::singleShot(0, &modal, [&] {
    offered = play->actionNames();
    // Asked anyway, as a screen reader that read the actions before the box opened would.
    play->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    modal.accept();
  });
  modal.exec();
  QCoreApplication::processEvents();
  EXPECT_EQ(offered, QStringList{});
  EXPECT_EQ(rig.lamp(1)->Caption(), "Ready");
  EXPECT_FALSE(rig.timer(1)->Enabled());
  // A press made just before a modal window opens does not reach the deck either.
  play->doAction(QAccessibleActionInterface::pressAction());
  QDialog late;
  late.setModal(true);
  QTimer::singleShot(0, &late, [&] {
    QCoreApplication::processEvents();
    late.accept();
  });
  late.exec();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.lamp(1)->Caption(), "Ready");
  // Once the window is closed, the press works again.
  EXPECT_EQ(play->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  play->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.lamp(1)->Caption(), "Play");
}

}  // namespace
