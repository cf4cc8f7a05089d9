// The window's font: found by name, and with the 13-pixel line the layout counts on.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "components/Pixels.h"
#include "desktop/Fonts.h"

namespace {

TEST(Fonts, ElevenPixelTextHasAThirteenPixelLineInTheNamedFamily) {
  for (const bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    const QFont font = fonts::sansSerif(11, bold);
    // QFontInfo describes the font really in use, not the one asked for, so a silent substitution
    // shows up here.
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(fonts::kFamily)) << "not installed, or replaced";
    EXPECT_EQ(QFontInfo(font).pixelSize(), 11);
    EXPECT_EQ(QFontInfo(font).bold(), bold);
    // The height is ascent plus descent, without the leading between lines.
    EXPECT_EQ(QFontMetrics(font).height(), 13);
  }
}

TEST(Fonts, BoldItalicHeadingsComeFromTheSameFamily) {
  // Checks family and style at both sizes, as a family lacking this style could be substituted;
  // line height is not checked here.
  for (const int size : {13, 16}) {
    const QFontInfo info(fonts::sansSerif(size, true, true));
    EXPECT_EQ(info.family(), QString::fromLatin1(fonts::kFamily));
    EXPECT_TRUE(info.bold());
    EXPECT_TRUE(info.italic());
  }
}

}  // namespace
