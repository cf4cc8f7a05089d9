#pragma once
// The program's pictures, made from their pixel recipes in the standard 16-colour palette.
#include <QImage>

namespace images {
QImage playGlyph();        // 16 x 16, a green triangle pointing right with a black edge
QImage stopGlyph();        // 16 x 16, a red square with a black shadow
QImage rewGlyph();         // 16 x 16, a blue triangle pointing left and a bar
QImage applicationIcon();  // 32 x 32, red above the diagonal, white below, two black letters
QImage aboutPicture();     // 64 x 64, framed, red above the diagonal, the product name across it
}  // namespace images
