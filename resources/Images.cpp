#include "resources/Images.h"

#include <array>
#include <string_view>

// Every picture is drawn pixel by pixel from its recipe in the standard 16-colour palette, so the
// same pixels come out on every machine. The lettering comes from the bitmaps below, never from a font.
namespace images {
namespace {

// The standard 16 colours, in their usual order.
enum Colour : uchar {
  Black, Maroon, Green, Olive, Navy, Purple, Teal, Silver,
  Gray, Red, Lime, Yellow, Blue, Fuchsia, Aqua, White
};

const QList<QRgb>& palette16() {
  static const QList<QRgb> colours = {
      qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00),
      qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80), qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0),
      qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
      qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF)};
  return colours;
}

QImage canvas(int size, Colour ground) {
  QImage image(size, size, QImage::Format_Indexed8);
  image.setColorTable(palette16());
  image.fill(ground);
  return image;
}

void span(QImage& image, int x0, int x1, int y, Colour c) {
  for (int x = x0; x <= x1; ++x) image.setPixel(x, y, c);
}

// Red on and above the diagonal from the top-left corner, white below it.
void diagonal(QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, x >= y ? Red : White);
}

// A letter: rows of '#' (ink) and '.' (nothing), all rows of one width.
using Letter = std::array<std::string_view, 10>;

// Ten rows high, one-pixel strokes; lower-case letters stand on the same last row.
constexpr Letter kN = {"#....#", "##...#", "#.#..#", "#.#..#", "#.#..#",
                       "#..#.#", "#..#.#", "#..#.#", "#...##", "#....#"};
constexpr Letter kR = {"#####..", "#....#.", "#.....#", "#.....#", "#....#.",
                       "#####..", "#..#...", "#...#..", "#....#.", "#.....#"};
constexpr Letter kSmallO = {"......", "......", "......", ".####.", "#....#",
                            "#....#", "#....#", "#....#", "#....#", ".####."};
constexpr Letter kSmallR = {".....", ".....", ".....", "#.###", "##...",
                            "#....", "#....", "#....", "#....", "#...."};
constexpr Letter kSmallI = {".", "#", ".", "#", "#", "#", "#", "#", "#", "#"};
constexpr Letter kSmallC = {".....", ".....", ".....", ".####", "#....",
                            "#....", "#....", "#....", "#....", ".####"};
constexpr Letter kSmallK = {"#....", "#....", "#....", "#...#", "#..#.",
                            "#.#..", "##...", "#.#..", "#..#.", "#...#"};

int letterWidth(const Letter& letter) { return static_cast<int>(letter[0].size()); }

void stamp(QImage& image, const Letter& letter, int left, int top) {
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < letterWidth(letter); ++col)
      if (letter[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == '#')
        image.setPixel(left + col, top + row, Black);
}

}  // namespace

// Rows 0 to 7 grow a green run from column 6 with a black pixel at its tip; rows 8 to 15 mirror them.
QImage playGlyph() {
  QImage image = canvas(16, White);
  for (int r = 0; r < 8; ++r) {
    for (const int y : {r, 15 - r}) {
      span(image, 6, 6 + r, y, Green);
      image.setPixel(7 + r, y, Black);
    }
  }
  return image;
}

QImage stopGlyph() {
  QImage image = canvas(16, White);
  for (int y = 2; y <= 13; ++y) span(image, 2, 13, y, Red);
  for (int y = 3; y <= 14; ++y) image.setPixel(14, y, Black);
  span(image, 3, 14, 14, Black);
  return image;
}

QImage rewGlyph() {
  QImage image = canvas(16, White);
  for (int k = 0; k <= 5; ++k) {
    span(image, 1 + k, 6, 7 - k, Blue);
    span(image, 1 + k, 6, 7 + k, Blue);
  }
  for (int y = 2; y <= 12; ++y) span(image, 9, 10, y, Blue);
  return image;
}

// The product's initials over rows 11 to 20: the first on the white side, the second mostly on red.
QImage applicationIcon() {
  QImage image = canvas(32, White);
  diagonal(image);
  stamp(image, kN, 5, 11);
  stamp(image, kR, 17, 11);
  return image;
}

// Framed in black; the product name centred across the middle.
QImage aboutPicture() {
  QImage image = canvas(64, White);
  diagonal(image);
  for (int i = 0; i < 64; ++i) {
    image.setPixel(i, 0, Black);
    image.setPixel(i, 63, Black);
    image.setPixel(0, i, Black);
    image.setPixel(63, i, Black);
  }
  const std::array<const Letter*, 7> name = {&kN, &kSmallO, &kSmallR, &kSmallR, &kSmallI, &kSmallC, &kSmallK};
  int width = static_cast<int>(name.size()) - 1;  // one blank column between letters
  for (const Letter* letter : name) width += letterWidth(*letter);
  int left = (64 - width) / 2;
  for (const Letter* letter : name) {
    stamp(image, *letter, left, 27);
    left += letterWidth(*letter) + 1;
  }
  return image;
}

}  // namespace images
