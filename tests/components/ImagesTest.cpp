// The program's pictures, pixel by pixel from their recipes, all in the standard 16 colours.
#include <gtest/gtest.h>

#include <QSet>

#include <array>
#include <string_view>

#include "Pixels.h"
#include "resources/Images.h"

namespace {

// The glyphs as drawn by hand: . white, G dark green, K black, R red, B blue.
using Art = std::array<std::string_view, 16>;

// Row 0 is the top and each string is 16 characters wide, so a character's index is its x. The
// triangle's flat side stands in column 6, and rows 7 and 8 are the widest, with the black edge at
// column 14.
constexpr Art kPlay = {"......GK........", "......GGK.......", "......GGGK......", "......GGGGK.....",
                       "......GGGGGK....", "......GGGGGGK...", "......GGGGGGGK..", "......GGGGGGGGK.",
                       "......GGGGGGGGK.", "......GGGGGGGK..", "......GGGGGGK...", "......GGGGGK....",
                       "......GGGGK.....", "......GGGK......", "......GGK.......", "......GK........"};
// The red square fills columns and rows 2 to 13. Its black shadow lies one pixel right and down:
// column 14 from row 3, and row 14 from column 3.
constexpr Art kStop = {"................", "................", "..RRRRRRRRRRRR..", "..RRRRRRRRRRRRK.",
                       "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.",
                       "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.",
                       "..RRRRRRRRRRRRK.", "..RRRRRRRRRRRRK.", "...KKKKKKKKKKKK.", "................"};
// The tip is at column 1 in row 7 and the bar fills columns 9 and 10. Two blank rows above and
// three below put the shape half a pixel above centre.
constexpr Art kRew = {"................", "................", "......B..BB.....", ".....BB..BB.....",
                      "....BBB..BB.....", "...BBBB..BB.....", "..BBBBB..BB.....", ".BBBBBB..BB.....",
                      "..BBBBB..BB.....", "...BBBB..BB.....", "....BBB..BB.....", ".....BB..BB.....",
                      "......B..BB.....", "................", "................", "................"};

// Gives 0xRRGGBB without alpha, the form rgbAt returns. Any letter not listed counts as white, so
// a mistyped character in a drawing would silently ask for a white pixel.
unsigned colourOf(char c) {
  switch (c) {
    case 'G': return 0x008000;
    case 'K': return 0x000000;
    case 'R': return 0xFF0000;
    case 'B': return 0x0000FF;
    default: return 0xFFFFFF;
  }
}

const QSet<unsigned>& standardColours() {
  static const QSet<unsigned> colours = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                         0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return colours;
}

// ASSERT_TRUE returns from this helper at the first wrong pixel, which keeps the output short; the
// calling test still runs on.
void expectStandardColours(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ASSERT_TRUE(standardColours().contains(rgbAt(image, x, y))) << x << "," << y;
}

struct Glyph {
  const char* name;
  // Held as a function, so the picture is made inside the running test and not while the suite is
  // being registered.
  QImage (*make)();
  const Art* art;
};

class Glyphs : public ::testing::TestWithParam<Glyph> {};

TEST_P(Glyphs, MatchTheirRecipeEveryPixel) {
  const QImage image = GetParam().make();
  // Must stop the test on a wrong size, as the loops below read all 16 by 16 pixels.
  ASSERT_EQ(image.size(), QSize(16, 16));
  const Art& art = *GetParam().art;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(rgbAt(image, x, y), colourOf(art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]))
          << GetParam().name << " at " << x << "," << y;
  // The speed button takes the bottom-left pixel's colour as transparent, so this corner decides
  // what disappears from the glyph.
  EXPECT_EQ(rgbAt(image, 0, 15), 0xFFFFFFu) << "the transparent corner is white";
  expectStandardColours(image);
}

INSTANTIATE_TEST_SUITE_P(All, Glyphs,
                         ::testing::Values(Glyph{"play", images::playGlyph, &kPlay},
                                           Glyph{"stop", images::stopGlyph, &kStop},
                                           Glyph{"rew", images::rewGlyph, &kRew}),
                         [](const auto& p) { return std::string(p.param.name); });

// Red on and above the diagonal, white below, except black lettering inside the given boxes; each
// box is filled out by its letter: ink on its first and last row and column.
void expectDiagonalWithLettering(const QImage& image, const std::vector<QRect>& boxes, int frame) {
  // A default QRect is null, and uniting it with a pixel gives just that pixel. A box that
  // receives no ink stays null and fails the last comparison.
  std::vector<QRect> ink(boxes.size());
  // Width serves for both directions, so the image must be square; the callers check its size
  // first.
  const int n = image.width();
  for (int y = frame; y < n - frame; ++y)
    for (int x = frame; x < n - frame; ++x) {
      const unsigned c = rgbAt(image, x, y);
      if (c == 0x000000) {
        bool inBox = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
          if (boxes[i].contains(x, y)) {
            inBox = true;
            ink[i] |= QRect(x, y, 1, 1);
          }
        EXPECT_TRUE(inBox) << "stray ink at " << x << "," << y;
      } else {
        // The diagonal itself is red: (5,5) must be red, (5,6) white.
        EXPECT_EQ(c, x >= y ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
      }
    }
  for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(ink[i], boxes[i]) << "letter " << i;
}

// One-pixel strokes: no 2 x 2 square of ink anywhere.
void expectThinStrokes(const QImage& image) {
  for (int y = 0; y + 1 < image.height(); ++y)
    for (int x = 0; x + 1 < image.width(); ++x) {
      // Three inked pixels of a square may form a corner; only the fourth makes the stroke thick.
      const bool square = rgbAt(image, x, y) == 0 && rgbAt(image, x + 1, y) == 0 &&
                          rgbAt(image, x, y + 1) == 0 && rgbAt(image, x + 1, y + 1) == 0;
      EXPECT_FALSE(square) << "thick stroke at " << x << "," << y;
    }
}

TEST(Icon, DiagonalGroundWithTwoTenPixelInitials) {
  const QImage icon = images::applicationIcon();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  // Needs its own check because rgbAt masks alpha off, so no pixel comparison would notice it.
  EXPECT_FALSE(icon.hasAlphaChannel());
  expectStandardColours(icon);
  // The first on the white side, the second over columns 17 to 23.
  const QRect first(QPoint(5, 11), QPoint(10, 20)), second(QPoint(17, 11), QPoint(23, 20));
  expectDiagonalWithLettering(icon, {first, second}, 0);
  expectThinStrokes(icon);
  int redUnderSecond = 0, whiteUnderSecond = 0;
  // Counts by position, not by pixel colour: rows 11 to 17 give 49 on the red side, rows 18 to 20
  // give 6, 5 and 4, so 64 of 70.
  for (int y = 11; y <= 20; ++y)
    for (int x = 17; x <= 23; ++x) (x >= y ? redUnderSecond : whiteUnderSecond)++;
  EXPECT_GT(redUnderSecond, whiteUnderSecond);
  for (int y = 11; y <= 20; ++y)
    for (int x = 5; x <= 10; ++x) EXPECT_LT(x, y) << "the first letter's box reaches the red side";
}

TEST(AboutPicture, FramedDiagonalWithTheNameAcrossTheMiddle) {
  const QImage picture = images::aboutPicture();
  ASSERT_EQ(picture.size(), QSize(64, 64));
  expectStandardColours(picture);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(rgbAt(picture, i, 0), 0u);
    EXPECT_EQ(rgbAt(picture, i, 63), 0u);
    EXPECT_EQ(rgbAt(picture, 0, i), 0u);
    EXPECT_EQ(rgbAt(picture, 63, i), 0u);
  }
  // The lettering: ten rows high, centred on the middle, over both colours.
  QRect ink;
  int overRed = 0, overWhite = 0;
  // Leaves out the black frame, which would otherwise stretch the ink's bounds to the whole
  // picture.
  for (int y = 1; y < 63; ++y)
    for (int x = 1; x < 63; ++x)
      if (rgbAt(picture, x, y) == 0) {
        ink |= QRect(x, y, 1, 1);
        (x >= y ? overRed : overWhite)++;
      }
  EXPECT_EQ(ink.height(), 10);
  // QRect::center rounds down here: ten rows from 27 to 36 give 31, and a shift of one row either
  // way still passes.
  EXPECT_LE(std::abs(ink.center().y() - 31), 1);
  // Compares the free columns between ink and frame on each side. Ink from 10 to 52 leaves 9 and
  // 10, which passes, since an odd remainder cannot be split evenly.
  EXPECT_LE(std::abs((ink.left() - 1) - (62 - ink.right())), 1) << "not centred across";
  EXPECT_GT(ink.width(), 30);
  EXPECT_GT(overRed, 0);
  EXPECT_GT(overWhite, 0);
  // The box is the ink just measured, so what this call tests is the red and white ground around
  // the letters. Frame 1 keeps the border from counting as stray ink.
  expectDiagonalWithLettering(picture, {ink}, 1);
  // Covers the frame as well, so lettering that ran along it would fail as a thick stroke.
  expectThinStrokes(picture);
}

}  // namespace
