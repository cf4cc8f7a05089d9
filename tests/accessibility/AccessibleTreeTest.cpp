// What a screen reader reads of the main window and the about window: every control's role, name and
// description, asked through Qt's accessibility interfaces as the platform's bridge asks them.
#include <QAccessible>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <memory>

#include "audio/engine/Engine.h"
#include "forms/About1.h"
#include "forms/Norrick1.h"
#include "support/QtPrint.h"
#include "support/SilentDevice.h"

namespace {

class AccessibleTreeTest : public ::testing::Test {
 protected:
  audio::Engine engine{std::make_unique<SilentDevice>()};
  TMainForm form{engine};

  static QAccessibleInterface* node(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr) << object->objectName().toStdString();
    return iface;
  }
};

struct Expected {
  const char* object;
  QAccessible::Role role;
  const char* name;
  const char* description;
};

const Expected kControls[] = {
    {"MMPanel1", QAccessible::Grouping, "Deck 1", ""},
    {"MMPanel2", QAccessible::Grouping, "Deck 2", ""},
    {"MMPanel3", QAccessible::Grouping, "Deck 3", ""},
    {"Cart1LED", QAccessible::StatusBar, "empty", ""},
    {"Cart3LED", QAccessible::StatusBar, "empty", ""},
    {"Cart1", QAccessible::StaticText, "no file", ""},
    {"Cart2", QAccessible::StaticText, "no file", ""},
    {"MMSpeedButton1", QAccessible::Button, "Play", "Deck 1"},
    {"MMSpeedButton2", QAccessible::Button, "Stop", "Deck 1"},
    {"MMSpeedButton10", QAccessible::Button, "Rew", "Deck 1"},
    {"MMSpeedButton7", QAccessible::Button, "Load", "Deck 1. Click load buttons to load a file for playback"},
    {"MMSpeedButton13", QAccessible::Button, "Clear", "Deck 1. Click here to empty player"},
    {"MMSpeedButton3", QAccessible::Button, "Play", "Deck 2"},
    {"MMSpeedButton8", QAccessible::Button, "Load", "Deck 2"},
    {"MMSpeedButton12", QAccessible::Button, "Rew", "Deck 3"},
    {"MMSpeedButton15", QAccessible::Button, "Clear", "Deck 3"},
    {"CheckBox2", QAccessible::CheckBox, "Follows deck 1", "Check checkboxes to sequence decks back to back"},
    {"CheckBox3", QAccessible::CheckBox, "Follows deck 2", ""},
    {"Gauge1", QAccessible::ProgressBar, "Deck 1 progress", ""},
    {"Gauge3", QAccessible::ProgressBar, "Deck 3 progress", ""},
    {"Label1", QAccessible::StaticText, "Freeware for radio from Velmar", ""},
    // The frame and the label wells are filler: nothing to read, not even a caption never seen.
    {"MMBorder1", QAccessible::Client, "", ""},
    {"MMPanel4", QAccessible::Client, "", ""},
    {"MMPanel5", QAccessible::Client, "", ""},
};

TEST_F(AccessibleTreeTest, EveryControlHasItsRoleNameAndDescription) {
  for (const Expected& e : kControls) {
    auto* object = form.findChild<QWidget*>(QString::fromLatin1(e.object));
    ASSERT_NE(object, nullptr) << e.object;
    QAccessibleInterface* iface = node(object);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), e.role) << e.object;
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(e.name)) << e.object;
    EXPECT_EQ(iface->text(QAccessible::Description), QString::fromUtf8(e.description)) << e.object;
  }
}

TEST_F(AccessibleTreeTest, EachDeckGroupHoldsItsButtonsLampAndCartLabel) {
  QWidget* decks[] = {form.MMPanel1, form.MMPanel2, form.MMPanel3};
  for (QWidget* deck : decks) {
    QAccessibleInterface* group = node(deck);
    ASSERT_NE(group, nullptr);
    QStringList buttons;
    int lamps = 0, carts = 0;
    for (int i = 0; i < group->childCount(); ++i) {
      QAccessibleInterface* child = group->child(i);
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(child->parent()->object(), deck);
      if (child->role() == QAccessible::Button) buttons << child->text(QAccessible::Name);
      if (child->role() == QAccessible::StatusBar) ++lamps;
      // The cart label stands in its well, one level down.
      for (int j = 0; j < child->childCount(); ++j) carts += child->child(j)->role() == QAccessible::StaticText;
    }
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Clear", "Load", "Play", "Rew", "Stop"})) << deck->objectName().toStdString();
    EXPECT_EQ(lamps, 1);
    EXPECT_EQ(carts, 1);
  }
}

TEST_F(AccessibleTreeTest, SpeedButtonsOfferOnlyThePressActionAndNeverTheFocus) {
  QAccessibleInterface* play = node(form.MMSpeedButton1);
  ASSERT_NE(play, nullptr);
  ASSERT_NE(play->actionInterface(), nullptr);
  EXPECT_EQ(play->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  EXPECT_FALSE(play->state().focusable);
  EXPECT_EQ(form.MMSpeedButton1->focusPolicy(), Qt::NoFocus);
  // The chain boxes are the controls that take the focus, as before.
  EXPECT_TRUE(node(form.CheckBox2)->state().focusable);
}

TEST_F(AccessibleTreeTest, GaugeIsAProgressBarFromZeroToOneHundredThatOnlyTheDeckMoves) {
  QAccessibleInterface* gauge = node(form.Gauge2);
  ASSERT_NE(gauge, nullptr);
  QAccessibleValueInterface* value = gauge->valueInterface();
  ASSERT_NE(value, nullptr);
  form.Gauge2->setMaxValue(5000);
  form.Gauge2->setProgress(1234);
  EXPECT_EQ(value->currentValue().toInt(), 24);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  EXPECT_EQ(gauge->text(QAccessible::Value), "24%");
  // Qt's bridge offers Increase and Decrease on every value; they must not move the gauge.
  value->setCurrentValue(90);
  EXPECT_EQ(form.Gauge2->Progress(), 1234);
}

TEST_F(AccessibleTreeTest, WhatOnlyShowsIsReadOnlyAndTheFixedFrameIsNotResizable) {
  QObject* shown[] = {form.Cart1LED, form.Cart3LED, form.Cart2, form.Gauge1, form.Gauge3};
  for (QObject* object : shown) EXPECT_TRUE(node(object)->state().readOnly) << object->objectName().toStdString();
  // What the operator works is not read-only.
  EXPECT_FALSE(node(form.MMSpeedButton1)->state().readOnly);
  EXPECT_FALSE(node(form.CheckBox2)->state().readOnly);
  // The frame cannot be dragged to another size; the window can still be maximised.
  form.show();
  EXPECT_FALSE(node(&form)->state().sizeable);
  EXPECT_EQ(node(&form)->role(), QAccessible::Window);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(AccessibleTreeTest, TheWindowsLastChildIsTheDecksStatusBar) {
  // A screen reader's "speak status bar" takes the window's last status bar: all three lamps, not
  // deck 3's alone.
  QAccessibleInterface* window = node(&form);
  ASSERT_GT(window->childCount(), 1);
  QAccessibleInterface* status = window->child(window->childCount() - 1);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->parent()->object(), &form);
  EXPECT_EQ(window->indexOfChild(status), window->childCount() - 1);
  EXPECT_EQ(status->text(QAccessible::Name), "Deck 1 empty, Deck 2 empty, Deck 3 empty");
  form.Cart1LED->setCaption(QStringLiteral("Play"));
  form.Cart3LED->setCaption(QStringLiteral("Ready"));
  EXPECT_EQ(status->text(QAccessible::Name), "Deck 1 Play, Deck 2 empty, Deck 3 Ready");
  // The window's own children are all still there before it.
  EXPECT_EQ(window->child(0)->object()->parent(), &form);
}

TEST_F(AccessibleTreeTest, AChainBoxControlsNoOtherControl) {
  for (QObject* box : {static_cast<QObject*>(form.CheckBox2), static_cast<QObject*>(form.CheckBox3)}) {
    const auto relations = node(box)->relations(QAccessible::Controlled);
    EXPECT_TRUE(relations.isEmpty()) << box->objectName().toStdString() << " claims to control "
                                     << (relations.isEmpty() ? "" : relations.first().first->text(QAccessible::Name).toStdString());
  }
  // Ticking it still arms the chain: the box works the deck players, not the window.
  form.CheckBox2->setChecked(true);
  EXPECT_TRUE(form.CheckBox2->isChecked());
}

TEST(AccessibleAboutTest, TheWindowDescribesItselfWithAllItsLines) {
  TAboutBox about;
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&about)->text(QAccessible::Description),
            "Norrick. Cart Machine. Copyright \u00A9 2026 Velmar. Velmar Broadcast Software. www.velmar.example.");
  // Each line is the picture panel's label, so that a screen reader reads it in that description and
  // does not pick the longer ones out on their own.
  QAccessibleInterface* groove = QAccessible::queryAccessibleInterface(about.Panel1);
  for (QLabel* label : {about.ProductName, about.Version, about.Copyright, about.Comments, about.Label1}) {
    const auto relations = QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Labelled);
    ASSERT_EQ(relations.size(), 1) << label->objectName().toStdString();
    EXPECT_EQ(relations.first().first->object(), groove->object()) << label->objectName().toStdString();
  }
}

TEST(AccessibleAboutTest, PictureNotesLabelsAndOkAreReadable) {
  TAboutBox about;
  QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(about.ProgramIcon);
  EXPECT_EQ(picture->role(), QAccessible::Graphic);
  EXPECT_EQ(picture->text(QAccessible::Name), "Norrick picture");
  QAccessibleInterface* notes = QAccessible::queryAccessibleInterface(about.Memo1);
  EXPECT_EQ(notes->role(), QAccessible::EditableText);
  EXPECT_EQ(notes->text(QAccessible::Name), "Notes");
  ASSERT_NE(notes->textInterface(), nullptr);
  EXPECT_TRUE(notes->textInterface()->text(0, 58).startsWith("Norrick is given free of charge"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(about.ProductName)->text(QAccessible::Name), "Norrick");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(about.Version)->text(QAccessible::Name), "Cart Machine");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(about.OKButton)->text(QAccessible::Name), "OK");
  // The groove around the labels is filler.
  QAccessibleInterface* groove = QAccessible::queryAccessibleInterface(about.Panel1);
  EXPECT_EQ(groove->role(), QAccessible::Client);
  EXPECT_EQ(groove->text(QAccessible::Name), "");
}

}  // namespace
