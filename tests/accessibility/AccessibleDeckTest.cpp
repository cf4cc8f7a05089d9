// A deck worked and followed as a screen reader does: the lamps' and cart labels' names follow their
// captions, and the buttons' press action is the mouse's click, run after the screen reader's call has
// returned. (That each change is told as it happens needs the platform's bridge: the end-to-end test
// over AT-SPI shows it.)
#include <QAccessible>
#include <gtest/gtest.h>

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

}  // namespace
