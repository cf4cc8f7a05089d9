// The keys of the decks through the real window: each key clicks exactly its button, so its handler
// runs through the application's guard; no key reaches a deck while a modal window is open; the keys
// the window already has (Space and Tab on the chain boxes, Return, Escape) and a screen reader's own
// (Insert, the keypad) click nothing.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "support/ConsoleRig.h"
#include "support/QtPrint.h"

namespace {

class DeckKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TMMSpeedButton* button : buttons()) {
      auto handler = button->OnClick;
      button->OnClick = [this, handler](QObject* sender) {
        clicked << sender->objectName();
        handler(sender);
      };
    }
    rig.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.form.get()));
  }

  QList<TMMSpeedButton*> buttons() const { return rig.form->findChildren<TMMSpeedButton*>(); }

  // A key pressed and let go as the keyboard does: to the widget with the focus, else the window.
  static void press(QKeyCombination key) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    QCoreApplication::processEvents();
  }

  // Runs `body` inside a modal window's own event loop, as the error box, the chooser and the about
  // window hold the program.
  static void insideModal(const std::function<void(QDialog&)>& body) {
    QDialog modal;
    modal.setModal(true);
    QTimer::singleShot(0, &modal, [&] {
      body(modal);
      modal.accept();
    });
    modal.exec();
  }

  ConsoleRig rig;
  QStringList clicked;
};

struct KeyCase {
  QKeyCombination key;
  const char* button;  // the button the key clicks
};

const KeyCase kKeys[] = {
    {Qt::Key_F1, "MMSpeedButton1"},   // deck 1 Play
    {Qt::Key_F2, "MMSpeedButton2"},   // deck 1 Stop
    {Qt::Key_F3, "MMSpeedButton10"},  // deck 1 Rew
    {Qt::Key_F4, "MMSpeedButton7"},   // deck 1 Load
    {Qt::ShiftModifier | Qt::Key_F4, "MMSpeedButton13"},  // deck 1 Clear
    {Qt::Key_F5, "MMSpeedButton3"},   // deck 2 Play
    {Qt::Key_F6, "MMSpeedButton4"},   // deck 2 Stop
    {Qt::Key_F7, "MMSpeedButton11"},  // deck 2 Rew
    {Qt::Key_F8, "MMSpeedButton8"},   // deck 2 Load
    {Qt::ShiftModifier | Qt::Key_F8, "MMSpeedButton14"},  // deck 2 Clear
    {Qt::Key_F9, "MMSpeedButton5"},   // deck 3 Play
    {Qt::Key_F10, "MMSpeedButton6"},  // deck 3 Stop
    {Qt::Key_F11, "MMSpeedButton12"},  // deck 3 Rew
    {Qt::Key_F12, "MMSpeedButton9"},  // deck 3 Load
    {Qt::ShiftModifier | Qt::Key_F12, "MMSpeedButton15"},  // deck 3 Clear
};

TEST_F(DeckKeysTest, EachKeyClicksItsButtonAndNoOther) {
  for (const KeyCase& k : kKeys) {
    clicked.clear();
    rig.clearErrors();
    press(k.key);
    EXPECT_EQ(clicked, QStringList{QString::fromLatin1(k.button)}) << QKeySequence(k.key).toString().toStdString();
  }
}

TEST_F(DeckKeysTest, AKeyRunsTheHandlerThroughTheGuardAndItsErrorBox) {
  // Deck 3 is empty: its Play, Stop and Rew keys meet "No MCI device open", shown as a click shows it.
  for (Qt::Key key : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F11}) {
    rig.clearErrors();
    press(key);
    EXPECT_EQ(rig.errors(), QStringList{"No MCI device open."}) << QKeySequence(key).toString().toStdString();
  }
  rig.clearErrors();
  // Load by key runs the chooser; Play by key starts the deck the way the button does.
  rig.answerDialog(rig.writeLevel(QStringLiteral("ident.wav"), 400, 0.25f));
  press(Qt::Key_F4);
  EXPECT_EQ(rig.cart(1)->Caption(), "ident.wav");
  EXPECT_EQ(rig.lamp(1)->Caption(), "Ready");
  press(Qt::Key_F1);
  EXPECT_EQ(rig.lamp(1)->Caption(), "Play");
  EXPECT_TRUE(rig.timer(1)->Enabled());
  rig.advance(100);
  EXPECT_LT(firstFrameAt(rig.rendered(), 0.25f), rig.rendered().size());
  // Stop by key: the end-of-play notification follows, as after a click.
  press(Qt::Key_F2);
  ASSERT_TRUE(rig.waitForNotifications(1, 1));
  EXPECT_EQ(rig.lamp(1)->Caption(), "Stop");
  // Shift with the Load key clears; Load alone does not.
  press(Qt::ShiftModifier | Qt::Key_F4);
  EXPECT_EQ(rig.cart(1)->Caption(), "");
  EXPECT_EQ(rig.lamp(1)->Caption(), "");
  EXPECT_EQ(rig.errors(), QStringList{}) << rig.errors().join(' ').toStdString();
}

TEST_F(DeckKeysTest, AHeldKeyClicksOnce) {
  // A held key repeats: a second Play would replace the first's request and turn the lamp red.
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QTest::simulateEvent(target, true, Qt::Key_F1, Qt::NoModifier, QString(), false);
  for (int i = 0; i < 3; ++i) QTest::simulateEvent(target, true, Qt::Key_F1, Qt::NoModifier, QString(), true);
  QTest::simulateEvent(target, false, Qt::Key_F1, Qt::NoModifier, QString(), false);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicked, QStringList{"MMSpeedButton1"});
}

TEST_F(DeckKeysTest, TheWindowsOwnKeysAndAScreenReadersClickNothing) {
  ASSERT_EQ(QApplication::focusWidget(), rig.form->CheckBox2);
  // Space still ticks the focused chain box, and again unticks it.
  press(Qt::Key_Space);
  EXPECT_TRUE(rig.form->CheckBox2->isChecked());
  press(Qt::Key_Space);
  EXPECT_FALSE(rig.form->CheckBox2->isChecked());
  // Tab still moves between the chain boxes.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rig.form->CheckBox3);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rig.form->CheckBox2);
  const QKeyCombination others[] = {
      Qt::Key_Return, Qt::Key_Escape, Qt::Key_Insert, Qt::Key_CapsLock,
      // the keypad, a screen reader's own, with and without Num Lock
      Qt::KeypadModifier | Qt::Key_1, Qt::KeypadModifier | Qt::Key_5, Qt::KeypadModifier | Qt::Key_Plus,
      Qt::KeypadModifier | Qt::Key_Enter, Qt::KeypadModifier | Qt::Key_Home,
      // the number row and the letters of the menu without Alt
      Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_F, Qt::Key_X, Qt::Key_H, Qt::Key_A,
  };
  for (QKeyCombination key : others) press(key);
  EXPECT_EQ(clicked, QStringList{});
  EXPECT_EQ(rig.errors(), QStringList{});
}

TEST_F(DeckKeysTest, NothingWhileAModalWindowIsOpen) {
  rig.load(1, rig.writeLevel(QStringLiteral("ident.wav"), 400, 0.25f));
  clicked.clear();
  insideModal([&](QDialog& modal) {
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    for (const KeyCase& k : kKeys) {
      // Pressed in the modal window, and sent straight to the main window as though the window
      // manager had handed the focus back to it.
      QTest::keyClick(&modal, k.key.key(), k.key.keyboardModifiers());
      QTest::keyClick(rig.form.get(), k.key.key(), k.key.keyboardModifiers());
    }
    QCoreApplication::processEvents();
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(clicked, QStringList{});
  EXPECT_EQ(rig.lamp(1)->Caption(), "Ready");
  EXPECT_EQ(rig.errors(), QStringList{});
  // Once it has closed, the keys work again.
  rig.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.form.get()));
  press(Qt::Key_F1);
  EXPECT_EQ(clicked, QStringList{"MMSpeedButton1"});
}

TEST_F(DeckKeysTest, EachButtonTellsAScreenReaderItsKey) {
  for (const KeyCase& k : kKeys) {
    auto* button = rig.form->findChild<TMMSpeedButton*>(QString::fromLatin1(k.button));
    ASSERT_NE(button, nullptr) << k.button;
    QAccessibleActionInterface* action = QAccessible::queryAccessibleInterface(button)->actionInterface();
    ASSERT_NE(action, nullptr) << k.button;
    // The accelerator part of "<mnemonic>;<full path>;<accelerator>".
    const QString key = QKeySequence(k.key.key()).toString();
    const QString expected = k.key.keyboardModifiers() & Qt::ShiftModifier ? ";;<Shift>" + key : ";;" + key;
    EXPECT_EQ(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{expected})
        << k.button;
  }
}

}  // namespace
