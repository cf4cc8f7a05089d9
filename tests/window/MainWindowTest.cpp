// The main window as its definition lays it out: places, parents, start-up looks, hints, focus, menu.
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

#include "audio/engine/Engine.h"
#include "forms/Norrick1.h"
#include "support/QtPrint.h"
#include "support/SilentDevice.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own engine and an
// untouched form. The engine stands before the form because members are built in that order and
// destroyed in reverse.
class MainWindowTest : public ::testing::Test {
 protected:
  audio::Engine engine{std::make_unique<SilentDevice>()};
  TMainForm form{engine};

  // Searches the whole tree below the form by object name. ASSERT_NE cannot be used in a function
  // that returns a value, so a missing name is reported here and null is still returned; the
  // placement test asserts again before using the pointer.
  QWidget* named(const char* name) const {
    auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

// Both names are Qt object names, and the rectangle is relative to the parent, not to the window.
// Cart1 at (20, 6) in MMPanel4 at (10, 8) in MMPanel1 at (16, 20) thus lies at (46, 34) in the
// client area.
struct Placement {
  const char* name;
  const char* parent;
  QRect rect;
};

// Every visible component: its parent and its place in that parent.
const Placement kPlacements[] = {
    {"MMBorder1", "ClientArea", {0, 0, 350, 397}},
    {"MMPanel1", "ClientArea", {16, 20, 317, 89}},
    {"MMPanel2", "ClientArea", {16, 133, 317, 89}},
    {"MMPanel3", "ClientArea", {14, 248, 317, 89}},
    {"MMPanel4", "MMPanel1", {10, 8, 189, 33}},
    {"MMPanel5", "MMPanel2", {10, 8, 189, 35}},
    {"MMPanel6", "MMPanel3", {10, 8, 191, 33}},
    {"Cart1", "MMPanel4", {20, 6, 147, 21}},
    {"Cart2", "MMPanel5", {18, 6, 153, 23}},
    {"Cart3", "MMPanel6", {20, 6, 147, 21}},
    {"Cart1LED", "MMPanel1", {242, 40, 59, 39}},
    {"Cart2LED", "MMPanel2", {240, 38, 61, 41}},
    {"Cart3LED", "MMPanel3", {242, 40, 59, 39}},
    {"MMSpeedButton1", "MMPanel1", {14, 52, 55, 27}},
    {"MMSpeedButton2", "MMPanel1", {78, 52, 55, 27}},
    {"MMSpeedButton10", "MMPanel1", {142, 52, 55, 27}},
    {"MMSpeedButton7", "MMPanel1", {222, 8, 43, 25}},
    {"MMSpeedButton13", "MMPanel1", {268, 8, 43, 25}},
    {"MMSpeedButton3", "MMPanel2", {14, 52, 57, 27}},
    {"MMSpeedButton4", "MMPanel2", {78, 52, 57, 27}},
    {"MMSpeedButton11", "MMPanel2", {140, 52, 57, 27}},
    {"MMSpeedButton8", "MMPanel2", {222, 8, 43, 25}},
    {"MMSpeedButton14", "MMPanel2", {268, 8, 41, 25}},
    {"MMSpeedButton5", "MMPanel3", {14, 52, 57, 27}},
    {"MMSpeedButton6", "MMPanel3", {78, 52, 57, 27}},
    {"MMSpeedButton12", "MMPanel3", {142, 52, 57, 27}},
    {"MMSpeedButton9", "MMPanel3", {224, 10, 43, 25}},
    {"MMSpeedButton15", "MMPanel3", {270, 10, 43, 25}},
    {"CheckBox2", "MMPanel2", {216, 52, 17, 17}},
    {"CheckBox3", "MMPanel3", {216, 54, 17, 17}},
    {"Gauge1", "ClientArea", {16, 116, 317, 13}},
    {"Gauge2", "ClientArea", {14, 228, 317, 13}},
    {"Gauge3", "ClientArea", {14, 342, 317, 13}},
};

// The form is not shown here, so the places checked are those set while it was built.
TEST_F(MainWindowTest, EveryComponentStandsWhereTheDefinitionPutsIt) {
  for (const Placement& p : kPlacements) {
    QWidget* w = named(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent)) << p.name;
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
  }
  // The credit line sits at its place, sized to its one line of text.
  QWidget* credit = named("Label1");
  EXPECT_EQ(credit->pos(), QPoint(68, 366));
  EXPECT_EQ(credit->height(), 13);
  // The width follows the font in use, so anything from 156 to 236 passes; the position and height
  // are exact.
  EXPECT_NEAR(credit->width(), 196, 40);
}

// The form is shown first because isVisible() is false for children of a hidden window. Only
// siblings are compared, as only their rectangles share one coordinate system. MMBorder1 is left
// out because it fills the client area and would cross everything in it.
TEST_F(MainWindowTest, NoTwoVisibleComponentsOverlapButTheFrame) {
  form.show();
  QList<QWidget*> parents{form.ClientArea()};
  for (const char* n : {"MMPanel1", "MMPanel2", "MMPanel3", "MMPanel4", "MMPanel5", "MMPanel6"}) parents << named(n);
  for (QWidget* parent : parents) {
    QList<QWidget*> kids;
    for (QWidget* k : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (k->isVisible() && k->objectName() != "MMBorder1") kids << k;
    // Starting j after i takes each pair once and never compares a control with itself.
    for (int i = 0; i < kids.size(); ++i)
      for (int j = i + 1; j < kids.size(); ++j)
        EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
            << kids[i]->objectName().toStdString() << " overlaps " << kids[j]->objectName().toStdString();
  }
}

// The 350 by 397 belongs to the client area alone; the menu bar adds its height above it, which
// the check on y() confirms.
TEST_F(MainWindowTest, ClientAreaBelowTheMenuBarIsTheDefinedSize) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.ClientArea()->size(), QSize(350, 397));
  EXPECT_EQ(form.ClientArea()->y(), form.menuBar()->height());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("\"Norrick\" by Velmar"));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindowTest, MaximisedOnlyTheFrameGrows) {
  form.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The larger size can arrive after the window is exposed, so this waits for the client area to
  // outgrow its defined 350 before anything is compared.
  QTRY_VERIFY(form.ClientArea()->width() > 350);
  // The frame must follow the client area, while the panel, gauge and credit line keep the very
  // places they have at normal size.
  EXPECT_EQ(named("MMBorder1")->geometry(), form.ClientArea()->rect());
  EXPECT_EQ(named("MMPanel1")->geometry(), QRect(16, 20, 317, 89));
  EXPECT_EQ(named("Gauge3")->geometry(), QRect(14, 342, 317, 13));
  EXPECT_EQ(named("Label1")->pos(), QPoint(68, 366));
}

// Looks at the form as constructed, with no window shown and no events run. An empty deck's
// caption is a single space, not an empty string, on both the cart panel and its lamp.
TEST_F(MainWindowTest, EveryDeckStartsEmpty) {
  for (TMMPanel* cart : {form.Cart1, form.Cart2, form.Cart3}) {
    EXPECT_EQ(cart->Color(), clBlack);
    EXPECT_EQ(cart->Caption(), QStringLiteral(" "));
    EXPECT_EQ(cart->Bevel().BevelInner(), TBevelCut::bvNone);
    EXPECT_EQ(cart->Bevel().BevelInnerWidth(), 1);
  }
  for (TMMPanel* lamp : {form.Cart1LED, form.Cart2LED, form.Cart3LED}) {
    EXPECT_EQ(lamp->Color(), clGray);
    EXPECT_EQ(lamp->Caption(), QStringLiteral(" "));
    EXPECT_EQ(lamp->FontColor(), clBlack);
  }
  for (TGauge* gauge : {form.Gauge1, form.Gauge2, form.Gauge3}) {
    EXPECT_EQ(gauge->MinValue(), 0);
    EXPECT_EQ(gauge->MaxValue(), 100);
    EXPECT_EQ(gauge->Progress(), 0);
    EXPECT_EQ(gauge->ForeColor(), clRed);
    EXPECT_EQ(gauge->BackColor(), clBlack);
  }
  // The timers are defined running; FormCreate has switched them off before any event loop runs.
  for (TTimer* timer : {form.Play1Timer, form.Play2Timer, form.Play3Timer}) {
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 100);
  }
  for (TMediaPlayer* player : {form.MediaPlayer1, form.MediaPlayer2, form.MediaPlayer3}) {
    EXPECT_FALSE(player->IsOpen());
    EXPECT_TRUE(player->FileName().isEmpty());
  }
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.CheckBox3->isChecked());
}

// A glyph is expected on Play, Stop and Rew, and none on Load and Clear. The table covers the
// first and third decks; from the second, only the Play glyph is compared, with the first deck's.
// NoFocus means that neither a click nor Tab moves the focus to a button.
TEST_F(MainWindowTest, ButtonsCarryTheirCaptionsAndGlyphs) {
  struct Row {
    TMMSpeedButton* button;
    const char* caption;
    bool glyph;
  };
  const Row rows[] = {
      {form.MMSpeedButton1, "Play", true},   {form.MMSpeedButton2, "Stop", true},   {form.MMSpeedButton10, "Rew", true},
      {form.MMSpeedButton7, "Load", false},  {form.MMSpeedButton13, "Clear", false}, {form.MMSpeedButton5, "Play", true},
      {form.MMSpeedButton6, "Stop", true},   {form.MMSpeedButton12, "Rew", true},   {form.MMSpeedButton9, "Load", false},
      {form.MMSpeedButton15, "Clear", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.button->Caption(), QString::fromLatin1(r.caption));
    EXPECT_EQ(!r.button->Glyph().isNull(), r.glyph) << r.caption;
    EXPECT_EQ(r.button->Bevel(), TButtonBevel::bsLowered);
    EXPECT_EQ(r.button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(form.MMSpeedButton3->Glyph(), form.MMSpeedButton1->Glyph());
}

TEST_F(MainWindowTest, OnlyThreeControlsShowHints) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // A tool tip fades out slowly, so each control starts from a marker tip that only a hint replaces.
  const QString marker = QStringLiteral("(no hint)");
  QStringList hinted;
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QPoint inside(w->width() / 2, w->height() / 2);
    // The marker is put up anew for each control, so a hint left over from the previous one cannot
    // be counted again.
    QToolTip::showText(w->mapToGlobal(inside), marker, w);
    // The event is sent straight to the control instead of hovering and waiting for Qt's tool tip
    // delay. A control without a hint leaves the marker standing.
    QHelpEvent rest(QEvent::ToolTip, inside, w->mapToGlobal(inside));
    QApplication::sendEvent(w, &rest);
    if (QToolTip::isVisible() && QToolTip::text() != marker) hinted << w->objectName() + "=" + QToolTip::text();
  }
  QToolTip::hideText();
  // Sorting frees the result from the order of the widget tree. It goes by characters, so
  // MMSpeedButton13 comes before MMSpeedButton7.
  hinted.sort();
  EXPECT_EQ(hinted, QStringList({"CheckBox2=Check checkboxes to sequence decks back to back",
                                 "MMSpeedButton13=Click here to empty player",
                                 "MMSpeedButton7=Click load buttons to load a file for playback"}));
}

TEST_F(MainWindowTest, FocusStartsOnTheFirstChainBoxAndTabMovesBetweenTheTwo) {
  form.show();
  // Qt gives keyboard focus only within the active window, so the form is activated and waited for
  // before focusWidget() means anything.
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTRY_COMPARE(QApplication::focusWidget(), form.CheckBox2);
  // Each key goes to whatever holds the focus at that moment, so a wrong Tab stop shows at once.
  // The second Tab wraps round from CheckBox3 to CheckBox2, which proves there is no third stop.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(form.CheckBox2->isChecked());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.CheckBox3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.CheckBox2);
}

// The ampersands mark the menu mnemonics and are part of the text. Whole action lists are
// compared, so an added item or separator fails too.
TEST_F(MainWindowTest, MenuHoldsFileExitAndHelpAbout) {
  EXPECT_EQ(form.File1->title(), QStringLiteral("&File"));
  EXPECT_EQ(form.Exit1->text(), QStringLiteral("E&xit"));
  EXPECT_EQ(form.Help1->title(), QStringLiteral("&Help"));
  EXPECT_EQ(form.About1->text(), QStringLiteral("&About"));
  EXPECT_EQ(form.File1->actions(), QList<QAction*>{form.Exit1});
  EXPECT_EQ(form.Help1->actions(), QList<QAction*>{form.About1});
  EXPECT_TRUE(form.Exit1->shortcut().isEmpty());
}

// Only the forward slash separates: colons and backslashes stay, so "/srv/c:\audio\id.wav" shows
// "c:\audio\id.wav". A path without a slash is shown whole, and an empty one stays empty.
TEST(CartCaption, ShowsWhatFollowsTheLastSlashCutTo255) {
  struct Case {
    QString path, shown;
  };
  // At 300 characters the name is past the limit even without its folder, so its first 255 must
  // remain.
  const QString longName(300, QLatin1Char('x'));
  const Case cases[] = {
      {"/home/op/audio/jingle.wav", "jingle.wav"},
      {"/home/op/audio/10:00 news.wav", "10:00 news.wav"},
      {"/srv/c:\\audio\\id.wav", "c:\\audio\\id.wav"},
      {"plain.wav", "plain.wav"},
      {"/home/op/" + longName, longName.left(255)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cartCaption(c.path), c.shown) << c.path.toStdString();
}

}  // namespace
