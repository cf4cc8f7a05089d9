// The speed button: its engraved and sunken faces, where glyph and caption stand, and which mouse
// gestures click it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include "Pixels.h"
#include "components/Exceptions.h"
#include "components/Graphics.h"
#include "components/TApplication.h"
#include "components/TMMSpeedButton.h"
#include "resources/Images.h"

namespace {

unsigned face() { return rgbOf(systemColor(SystemColor::clBtnFace)); }
unsigned light() { return rgbOf(systemColor(SystemColor::clBtnHighlight)); }
unsigned shadow() { return rgbOf(systemColor(SystemColor::clBtnShadow)); }

// Every pixel against an oracle; a few mismatches are named.
template <typename Oracle>
void expectPixels(const QImage& image, Oracle expected) {
  int wrong = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (rgbAt(image, x, y) != expected(x, y) && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << hex(rgbAt(image, x, y)) << ", expected "
                      << hex(expected(x, y));
  EXPECT_EQ(wrong, 0);
}

class SpeedButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button.resize(55, 27);
    button.setBevel(TButtonBevel::bsLowered);
    button.OnClick = [this](QObject* sender) {
      EXPECT_EQ(sender, &button);
      ++clicks;
    };
  }
  TMMSpeedButton button;
  int clicks = 0;
};

// At rest: a black outline whose right and bottom sides sit one pixel in from the button's edges, a
// light line inside its top and left sides, and a light line along the button's right and bottom edges.
unsigned engraved(int x, int y, int w, int h) {
  if (x == w - 1 || y == h - 1) return light();
  if (x == 0 || y == 0 || x == w - 2 || y == h - 2) return 0x000000;
  if (x == 1 || y == 1) return light();
  return face();
}

// Pressed: black then shadow on the top and left, light on the bottom and right. The shadow ring's
// own far corners belong to its bottom and right sides, which keep the face.
unsigned sunken(int x, int y, int w, int h) {
  if (x == w - 1 || y == h - 1) return light();
  if (x == 0 || y == 0) return 0x000000;
  if ((x == 1 && y <= h - 3) || (y == 1 && x <= w - 3)) return shadow();
  return face();
}

TEST_F(SpeedButtonTest, AtRestLooksEngraved) {
  expectPixels(grabImage(button), [](int x, int y) { return engraved(x, y, 55, 27); });
}

TEST_F(SpeedButtonTest, HeldDownLooksSunken) {
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 10));
  expectPixels(grabImage(button), [](int x, int y) { return sunken(x, y, 55, 27); });
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 10));
  expectPixels(grabImage(button), [](int x, int y) { return engraved(x, y, 55, 27); });
}

// The glyph alone is centred both ways; its white ground (its bottom-left pixel's colour) shows the
// face; pressed, it moves one pixel right and one down.
TEST_F(SpeedButtonTest, GlyphIsCentredTransparentAndMovesWhenPressed) {
  const QImage glyph = images::playGlyph().convertToFormat(QImage::Format_RGB32);
  button.setGlyph(images::playGlyph());
  for (const bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "pressed" : "at rest");
    if (pressed) QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    const int left = (55 - 16) / 2 + (pressed ? 1 : 0), top = (27 - 16) / 2 + (pressed ? 1 : 0);
    expectPixels(grabImage(button), [&](int x, int y) {
      if (x >= left && x < left + 16 && y >= top && y < top + 16) {
        const unsigned g = rgbAt(glyph, x - left, y - top);
        return g == 0xFFFFFF ? face() : g;
      }
      return pressed ? sunken(x, y, 55, 27) : engraved(x, y, 55, 27);
    });
  }
}

// The transparent colour is the bottom-left pixel's, whatever it is.
TEST_F(SpeedButtonTest, TransparentColourIsTheBottomLeftPixels) {
  QImage glyph(4, 4, QImage::Format_RGB32);
  glyph.fill(QColor(Qt::white));
  glyph.setPixel(0, 3, qRgb(0, 0, 255));
  glyph.setPixel(2, 1, qRgb(0, 0, 255));
  button.setGlyph(glyph);
  const QImage image = grabImage(button);
  const int left = (55 - 4) / 2, top = (27 - 4) / 2;
  EXPECT_EQ(rgbAt(image, left + 0, top + 3), face());
  EXPECT_EQ(rgbAt(image, left + 2, top + 1), face());
  EXPECT_EQ(rgbAt(image, left + 1, top + 1), 0xFFFFFFu);
}

// Pixels holding anything but the face, inside the edges and from column `fromX` on.
QRect inkBounds(const QImage& image, int fromX = 2) {
  QRect ink;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = fromX; x < image.width() - 2; ++x)
      if (rgbAt(image, x, y) != face()) ink |= QRect(x, y, 1, 1);
  return ink;
}

TEST_F(SpeedButtonTest, GlyphStandsLeftOfTheCaptionAndThePairIsCentred) {
  button.setCaption(QStringLiteral("Play"));
  const QRect captionAlone = inkBounds(grabImage(button));
  ASSERT_TRUE(captionAlone.isValid());
  button.setGlyph(images::playGlyph());
  const QImage image = grabImage(button);
  const QRect pair = inkBounds(image);
  const int advance = QFontMetrics(button.font()).horizontalAdvance(QStringLiteral("Play"));
  const int glyphLeft = (55 - (16 + 4 + advance)) / 2;
  // The play glyph's first ink is its green column 6.
  EXPECT_EQ(pair.left(), glyphLeft + 6);
  EXPECT_EQ(rgbAt(image, glyphLeft + 6, (27 - 16) / 2), 0x008000u);
  // The caption starts 4 pixels after the glyph (it stood centred alone) and keeps its height.
  const QRect caption = inkBounds(image, glyphLeft + 16 + 4);
  EXPECT_EQ(caption, captionAlone.translated(glyphLeft + 20 - (55 - advance) / 2, 0));
}

TEST_F(SpeedButtonTest, WithoutAGlyphThereIsNoGap) {
  button.setCaption(QStringLiteral("Load"));
  const QRect ink = inkBounds(grabImage(button));
  EXPECT_LE(std::abs((ink.left() - 2) - (52 - ink.right())), 2);
}

// Mouse gestures and whether they click.
struct Gesture {
  const char* name;
  Qt::MouseButton button;
  std::vector<QPoint> movesWhileHeld;
  QPoint release;
  int clicks;
};

class Clicking : public SpeedButtonTest, public ::testing::WithParamInterface<Gesture> {};

TEST_P(Clicking, ClicksOnlyOnALeftReleaseOverTheButton) {
  const Gesture& g = GetParam();
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QTest::mousePress(&button, g.button, {}, QPoint(20, 10));
  EXPECT_EQ(button.IsPressed(), g.button == Qt::LeftButton);
  for (const QPoint& p : g.movesWhileHeld) {
    QMouseEvent move(QEvent::MouseMove, p, button.mapToGlobal(p), Qt::NoButton, g.button, {});
    QApplication::sendEvent(&button, &move);
    EXPECT_EQ(button.IsPressed(), g.button == Qt::LeftButton && button.rect().contains(p));
  }
  QTest::mouseRelease(&button, g.button, {}, g.release);
  EXPECT_FALSE(button.IsPressed());
  EXPECT_EQ(clicks, g.clicks);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, Clicking,
    ::testing::Values(Gesture{"release_over", Qt::LeftButton, {}, QPoint(30, 20), 1},
                      Gesture{"release_elsewhere", Qt::LeftButton, {QPoint(80, 10)}, QPoint(80, 10), 0},
                      Gesture{"off_and_back", Qt::LeftButton, {QPoint(60, 10), QPoint(-3, 40), QPoint(54, 26)},
                              QPoint(54, 26), 1},
                      Gesture{"right_button", Qt::RightButton, {}, QPoint(20, 10), 0},
                      Gesture{"middle_button", Qt::MiddleButton, {}, QPoint(20, 10), 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SpeedButtonTest, AClickLeavesTheFocusWhereItWas) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit(&window);
  auto* inWindow = new TMMSpeedButton(&window);
  inWindow->setMinimumSize(55, 27);
  int clicked = 0;
  inWindow->OnClick = [&](QObject*) { ++clicked; };
  layout->addWidget(edit);
  layout->addWidget(inWindow);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  QTest::mouseClick(inWindow, Qt::LeftButton);
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(SpeedButtonTest, AClickHandlerErrorGoesToTheErrorBox) {
  QStringList shown;
  Application().setErrorBoxHook([&](const QString& text, const QString&) { shown << text; });
  button.OnClick = [](QObject*) { throw EMCIDeviceError(kNoDeviceOpen); };
  QTest::mouseClick(&button, Qt::LeftButton);
  Application().setErrorBoxHook({});
  EXPECT_EQ(shown, QStringList{QStringLiteral("No MCI device open.")});
}

TEST_F(SpeedButtonTest, ShowsItsHintOnlyWhenShowHintIsOn) {
  button.setHint(QStringLiteral("Click here to empty player"));
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    QToolTip::hideText();
    button.setShowHint(on);
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), button.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&button, &help);
    EXPECT_EQ(QToolTip::isVisible(), on);
    EXPECT_EQ(QToolTip::text(), on ? button.Hint() : QString());
  }
  QToolTip::hideText();
}

}  // namespace
