// The bevelled panel and frame: concentric one-pixel rings from the edge inwards, then the face, and
// the panel's caption centred on the face and cut at its edges.
#include <gtest/gtest.h>

#include <QPalette>

#include <string_view>
#include <vector>

#include "Pixels.h"
#include "components/Graphics.h"
#include "components/TMMPanel.h"

namespace {

// The two colours of a one-pixel ring. The top-right and bottom-left corners belong to
// `bottomRight`, as expectRings decides.
struct Ring {
  unsigned topLeft, bottomRight;
};

// Read when a test runs: the palette exists only once the application does.
unsigned light() { return rgbOf(systemColor(SystemColor::clBtnHighlight)); }
unsigned shadow() { return rgbOf(systemColor(SystemColor::clBtnShadow)); }

// Bevel rings from the edge inwards, written R (raised) and L (lowered): "RRRLL".
std::vector<Ring> bevels(std::string_view code) {
  std::vector<Ring> rings;
  // A raised ring is lit from the top left, a lowered one has the same two colours swapped. Any
  // letter other than R counts as lowered.
  for (const char c : code) rings.push_back(c == 'R' ? Ring{light(), shadow()} : Ring{shadow(), light()});
  return rings;
}


// What every pixel should be: ring d is the set of pixels d steps in from the nearest edge; its right
// column and bottom row (far corners included) take the bottom-right colour.
void expectRings(const QImage& image, const std::vector<Ring>& rings, unsigned face) {
  const int w = image.width(), h = image.height();
  // Counts all the wrong pixels, though only the first five are reported one by one, so a shifted
  // ring does not flood the log.
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Steps to the nearest of the four edges, 0 on the edge itself. In a 40 x 20 image pixel
      // (5,3) gives min(min(5,3), min(34,16)) = 3, so it belongs to the fourth ring, or to the
      // face if there are fewer.
      const int depth = std::min(std::min(x, y), std::min(w - 1 - x, h - 1 - y));
      unsigned expected = face;
      if (depth < static_cast<int>(rings.size())) {
        const Ring& ring = rings[static_cast<std::size_t>(depth)];
        // Ring d has its right column at w - 1 - d and its bottom row at h - 1 - d. Testing these
        // first gives them the two corners they share with the top row and left column.
        expected = (x == w - 1 - depth || y == h - 1 - depth) ? ring.bottomRight : ring.topLeft;
      }
      if (rgbAt(image, x, y) != expected && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << hex(rgbAt(image, x, y)) << ", expected "
                      << hex(expected);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The settings every bevelled component of the main window shares.
void windowDefaults(TBevel& bevel) {
  // Sets neither the kinds nor the widths of the two bevels, so a caller must set those itself.
  // Call this first: it overwrites the border and colour settings a test may want to change.
  bevel.setBorderStyle(TBorderStyle::bsNone);
  bevel.setBorderWidth(0);
  bevel.setBorderSpace(0);
  bevel.setBorderColor(systemColor(SystemColor::clBtnFace));
  bevel.setBorderSpaceColor(Qt::black);
  bevel.setOuterLightColor(systemColor(SystemColor::clBtnHighlight));
  bevel.setOuterShadowColor(systemColor(SystemColor::clBtnShadow));
  bevel.setInnerLightColor(systemColor(SystemColor::clBtnHighlight));
  bevel.setInnerShadowColor(systemColor(SystemColor::clBtnShadow));
}

// One panel to draw and the rings expected of it, in the letters bevels() reads. `name` becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct Kind {
  const char* name;
  int width, height;
  TBevelCut outer;
  int outerWidth;
  TBevelCut inner;
  int innerWidth;
  TColor face;
  const char* rings;
};

class PanelRings : public ::testing::TestWithParam<Kind> {};

TEST_P(PanelRings, DrawsTheRingsOfItsKindAroundItsFace) {
  const Kind& kind = GetParam();
  TMMPanel panel;
  panel.resize(kind.width, kind.height);
  windowDefaults(panel.Bevel());
  panel.Bevel().setBevelOuter(kind.outer);
  panel.Bevel().setBevelOuterWidth(kind.outerWidth);
  panel.Bevel().setBevelInner(kind.inner);
  panel.Bevel().setBevelInnerWidth(kind.innerWidth);
  panel.setColor(kind.face);
  // A space leaves no ink, so each pixel inside the rings must have the plain face colour.
  panel.setCaption(QStringLiteral(" "));
  // For status_lamp, a raised bevel of 3 and a lowered one of 2 give RRRLL: five rings, which
  // leave a face of 49 x 29 in the 59 x 39 panel.
  expectRings(grabImage(panel), bevels(kind.rings), rgbOf(toQColor(kind.face)));
}

// The window's panels, and a bevel of kind none with a width that must draw nothing.
INSTANTIATE_TEST_SUITE_P(
    WindowKinds, PanelRings,
    ::testing::Values(
        Kind{"deck_panel", 317, 89, TBevelCut::bvLowered, 2, TBevelCut::bvNone, 1, clSilver, "LL"},
        Kind{"label_well", 189, 33, TBevelCut::bvLowered, 2, TBevelCut::bvNone, 1, clBlack, "LL"},
        Kind{"status_lamp", 59, 39, TBevelCut::bvRaised, 3, TBevelCut::bvLowered, 2, clGray,
             "RRRLL"},
        Kind{"cart_label_empty", 147, 21, TBevelCut::bvNone, 1, TBevelCut::bvNone, 1, clBlack, ""},
        Kind{"cart_label_loaded", 147, 21, TBevelCut::bvNone, 1, TBevelCut::bvRaised, 3, clWhite,
             "RRR"},
        Kind{"none_of_width_four", 40, 20, TBevelCut::bvNone, 4, TBevelCut::bvLowered, 1, clYellow,
             "L"}),
    [](const auto& p) { return std::string(p.param.name); });

// Gives each part a colour or width that tells it from its neighbours, so that two parts drawn in
// the wrong order show up as wrong pixels.
TEST(PanelRings, TakesTheSingleLineBorderAndSpaceInTheirOrder) {
  TMMPanel panel;
  panel.resize(30, 24);
  TBevel& bevel = panel.Bevel();
  windowDefaults(bevel);
  bevel.setBorderStyle(TBorderStyle::bsSingle);
  bevel.setBevelOuter(TBevelCut::bvRaised);
  bevel.setBevelOuterWidth(2);
  bevel.setBorderWidth(2);
  bevel.setBorderColor(toQColor(clGreen));
  bevel.setBevelInner(TBevelCut::bvLowered);
  bevel.setInnerLightColor(toQColor(clYellow));
  bevel.setInnerShadowColor(toQColor(clBlue));
  bevel.setBorderSpace(1);
  bevel.setBorderSpaceColor(toQColor(clRed));
  panel.setColor(clWhite);
  const unsigned frame = rgbOf(systemColor(SystemColor::clWindowFrame));
  const unsigned green = rgbOf(toQColor(clGreen));
  // From the edge inwards: one line of window frame, two raised rings, two of green border width,
  // one lowered inner ring, one of red border space.
  std::vector<Ring> rings = {{frame, frame}};
  for (const Ring& r : bevels("RR")) rings.push_back(r);
  // The inner bevel is lowered, so its blue shadow lies at the top left and its yellow light at
  // the bottom right.
  rings.insert(rings.end(), {{green, green}, {green, green}, {0x0000FF, 0xFFFF00}, {0xFF0000, 0xFF0000}});
  expectRings(grabImage(panel), rings, 0xFFFFFF);
  // 1 + 2 + 2 + 1 + 1 = 7 pixels go on each side, so 30 x 24 leaves 16 x 10.
  EXPECT_EQ(bevel.faceRect(panel.rect()), QRect(7, 7, 16, 10));
}

// The ink of a caption: the pixels that are neither face nor ring.
QRect inkBounds(const QImage& image, const QRect& face, unsigned faceColour) {
  // Starts as a null rectangle, which adds nothing to a union. It stays null when no ink is found,
  // and isValid() then tells the caller so.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (face.contains(x, y) && rgbAt(image, x, y) != faceColour) ink |= QRect(x, y, 1, 1);
  return ink;
}

// Sets up a white panel with three raised rings: 147 x 21 less 3 on each side leaves the face
// (3,3) of 141 x 15 the tests below use. The reference returned is the panel passed in.
TMMPanel& captionPanel(TMMPanel& panel, const QString& caption) {
  panel.resize(147, 21);
  windowDefaults(panel.Bevel());
  panel.Bevel().setBevelOuter(TBevelCut::bvNone);
  panel.Bevel().setBevelInner(TBevelCut::bvRaised);
  panel.Bevel().setBevelInnerWidth(3);
  panel.setColor(clWhite);
  panel.setFontColor(clBlack);
  panel.setCaption(caption);
  return panel;
}

TEST(PanelCaption, StandsCentredOnTheFace) {
  TMMPanel small, large;
  captionPanel(small, QStringLiteral("song.wav"));
  captionPanel(large, QStringLiteral("song.wav"));
  // Resized after the set-up, which would put it back to 147 x 21. The face grows to 181 x 25.
  large.resize(187, 31);
  const QRect face(3, 3, 141, 15);
  const QRect ink = inkBounds(grabImage(small), face, 0xFFFFFF);
  ASSERT_TRUE(ink.isValid());
  // QRect's right() is the last column inside, so both gaps count blank columns alike. Two pixels
  // are allowed for an odd remainder and for the blank space glyphs carry at their sides.
  EXPECT_LE(std::abs((ink.left() - face.left()) - (face.right() - ink.right())), 2) << "not centred across";
  // A face 40 wider and 10 higher moves the caption by half of each.
  const QRect moved = inkBounds(grabImage(large), QRect(3, 3, 181, 25), 0xFFFFFF);
  // Compares the size of the ink too, so the larger face must not change how the text is drawn.
  EXPECT_EQ(moved, ink.translated(20, 5));
}

TEST(PanelCaption, WiderThanTheFaceIsCutAtBothEndsAndSparesTheRings) {
  TMMPanel panel;
  // Forty wide letters are meant to overrun 141 pixels. Ink near both edges then shows that the
  // text stays centred and loses its two ends, not just its tail.
  captionPanel(panel, QString(40, QLatin1Char('W')));
  const QImage image = grabImage(panel);
  const QRect face(3, 3, 141, 15);
  const QRect ink = inkBounds(image, face, 0xFFFFFF);
  EXPECT_LE(ink.left(), face.left() + 1);
  EXPECT_GE(ink.right(), face.right() - 1);
  // The caption draws nothing over the rings.
  QImage ringsOnly = image.copy();
  // Paints the face white in a copy, so that expectRings judges the rings alone. The loops include
  // bottom() and right(), which are the last row and column inside the face.
  for (int y = face.top(); y <= face.bottom(); ++y)
    for (int x = face.left(); x <= face.right(); ++x) ringsOnly.setPixel(x, y, 0xFFFFFFFFu);
  expectRings(ringsOnly, bevels("RRR"), 0xFFFFFF);
}

TEST(PanelCaption, IsDrawnInTheFontColourWithoutABackground) {
  TMMPanel panel;
  captionPanel(panel, QStringLiteral("Ready"));
  // Yellow and red both have no blue, so a white, grey or blue box behind the text would be seen
  // in the blue byte.
  panel.setColor(clYellow);
  panel.setFontColor(clRed);
  const QImage image = grabImage(panel);
  bool red = false;
  for (int y = 3; y < 18; ++y)
    for (int x = 3; x < 144; ++x) {
      const unsigned c = rgbAt(image, x, y);
      red = red || c == 0xFF0000;
      // Red, yellow and their anti-aliased blends carry no blue: nothing else was painted.
      EXPECT_EQ(c & 0xFF, 0u) << x << "," << y << " " << hex(c);
    }
  // Without this, a caption that was never drawn would pass the blue check on a plain yellow face.
  EXPECT_TRUE(red);
}

TEST(PanelFocus, PanelsTakeNoFocus) {
  TMMPanel panel;
  TMMBorder border;
  EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(border.focusPolicy(), Qt::NoFocus);
}

// A frame on a green parent. Qt deletes the border along with `parent`, its owner, so the raw
// pointer needs no delete.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, toQColor(clGreen));
    parent.setPalette(palette);
    // Without auto-fill the parent might not paint its palette colour, and the transparency test
    // looks for that green.
    parent.setAutoFillBackground(true);
    parent.resize(350, 397);
    border = new TMMBorder(&parent);
    windowDefaults(border->Bevel());
    border->Bevel().setBevelOuter(TBevelCut::bvRaised);
    border->Bevel().setBevelOuterWidth(5);
    border->Bevel().setBevelInner(TBevelCut::bvLowered);
    border->Bevel().setBevelInnerWidth(4);
    border->setColor(clGray);
  }
  QWidget parent;
  TMMBorder* border = nullptr;
};

TEST_F(FrameTest, DrawsRaisedFiveAndLoweredFourOverTheWholeClientArea) {
  // SetUp gives the border no size, so it must have taken this one from its parent.
  EXPECT_EQ(border->geometry(), QRect(0, 0, 350, 397));
  expectRings(grabImage(*border), bevels("RRRRRLLLL"), 0x808080);
}

TEST_F(FrameTest, FollowsItsParentsSize) {
  parent.resize(500, 420);
  // Qt holds back the resize event of a hidden widget until it is shown, so the first size is
  // checked after show(). The second resize reaches a visible parent and needs no such step.
  parent.show();
  EXPECT_EQ(border->geometry(), QRect(0, 0, 500, 420));
  parent.resize(640, 480);
  EXPECT_EQ(border->geometry(), QRect(0, 0, 640, 480));
  expectRings(grabImage(*border), bevels("RRRRRLLLL"), 0x808080);
}

TEST_F(FrameTest, TransparentFaceShowsTheParent) {
  border->setTransparent(true);
  // Grabs the parent, not the border, because the green seen through the face is painted by the
  // parent.
  const QImage image = grabImage(parent);
  EXPECT_EQ(rgbAt(image, 175, 200), 0x008000u);
  EXPECT_EQ(rgbAt(image, 0, 0), light());
  // Column 8 is the ninth and last ring, the innermost of the four lowered ones, and its left side
  // takes the shadow colour.
  EXPECT_EQ(rgbAt(image, 8, 100), shadow());  // the inner bevel is still drawn
}

}  // namespace
