// The gauge: how its values behave, when it redraws, and how bar and percentage look.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <cstdint>
#include <limits>

#include "Pixels.h"
#include "components/Exceptions.h"
#include "components/TGauge.h"
#include "desktop/Fonts.h"

namespace {

// A maximum and an assigned progress, with the progress and percentage the gauge must then report.
struct Values {
  const char* name;
  std::int32_t max;
  std::int32_t progress;  // assigned
  std::int32_t storedProgress;
  int percent;
};

class GaugeValues : public ::testing::TestWithParam<Values> {};

TEST_P(GaugeValues, ClampsAndComputesTheWholePercentage) {
  const Values& v = GetParam();
  TGauge gauge;
  // The maximum comes first: progress is clamped when assigned, so 1234 set against the default
  // maximum of 100 would be cut.
  gauge.setMaxValue(v.max);
  gauge.setProgress(v.progress);
  EXPECT_EQ(gauge.Progress(), v.storedProgress);
  EXPECT_EQ(gauge.PercentDone(), v.percent);
}

// Percentages are cut, not rounded: 1234 of 5000 is 24.68 and gives 24, and 4999 gives 99, so 100
// appears only at the end. 21599999 * 100 no longer fits in 32 signed bits, so the product needs a
// wider type. With a maximum of 0, progress is clamped to 0 and the answer is 0 instead of a
// division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, GaugeValues,
    ::testing::Values(Values{"short_sound_early", 5000, 1234, 1234, 24},
                      Values{"short_sound_just_before_end", 5000, 4999, 4999, 99},
                      Values{"short_sound_at_end", 5000, 5000, 5000, 100},
                      Values{"six_hours_without_overflow", 21600000, 21599999, 21599999, 99},
                      Values{"largest_range", std::numeric_limits<std::int32_t>::max(),
                             std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max() - 1,
                             99},
                      Values{"empty_range", 0, 1234, 0, 0},
                      Values{"beyond_the_end", 5000, 7000, 5000, 100},
                      Values{"negative", 5000, -20, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(GaugeMaxValue, BelowTheMinimumIsRefusedWithTheRangeInItsMessage) {
  TGauge gauge;
  gauge.setProgress(40);
  try {
    gauge.setMaxValue(-1);
    FAIL() << "accepted a maximum below the minimum";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Value must be between 1 and 2147483647"));
  }
  // A refused maximum leaves both values as they were, here the default 100 and the 40 set above.
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Progress(), 40);
  gauge.setMaxValue(0);  // equal to the minimum is accepted
  EXPECT_EQ(gauge.MaxValue(), 0);
  EXPECT_EQ(gauge.PercentDone(), 0);
}

TEST(GaugeMaxValue, LowersProgressAboveItAndKeepsProgressBelowIt) {
  TGauge gauge;
  gauge.setMaxValue(60000);
  gauge.setProgress(30000);
  gauge.setMaxValue(90000);
  // Raising the maximum leaves progress alone and changes just the percentage: 30000 of 90000 is
  // 33.3, cut to 33.
  EXPECT_EQ(gauge.Progress(), 30000);
  EXPECT_EQ(gauge.PercentDone(), 33);
  gauge.setMaxValue(5000);
  EXPECT_EQ(gauge.Progress(), 5000);
  EXPECT_EQ(gauge.PercentDone(), 100);
}

class GaugeRedraws : public ::testing::Test {
 protected:
  void SetUp() override {
    gauge.resize(317, 13);
    gauge.show();
    // A hidden widget is not painted, so redraws can be counted only once the window is exposed.
    // The events run next clear the first paints out of the way, so that they are not counted in a
    // test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    QCoreApplication::processEvents();
  }
  // Redraws caused by the call, which must draw before it returns.
  template <typename Call>
  int redrawsOf(Call call) {
    // No events are processed between the two readings, so a redraw merely queued for later would
    // count as 0.
    const int before = gauge.RedrawCount();
    call();
    return gauge.RedrawCount() - before;
  }
  TGauge gauge;
};

TEST_F(GaugeRedraws, OnlyWhenTheWholePercentageChanges) {
  // One percent of 60000 is 600, so progress up to 599 still reads 0 %.
  gauge.setMaxValue(60000);
  EXPECT_EQ(redrawsOf([&] { gauge.setProgress(100); }), 0);   // 0 %
  EXPECT_EQ(redrawsOf([&] { gauge.setProgress(500); }), 0);   // still 0 %
  EXPECT_EQ(redrawsOf([&] { gauge.setProgress(600); }), 1);   // 1 %
  EXPECT_EQ(redrawsOf([&] { gauge.setProgress(600); }), 0);   // unchanged
  EXPECT_EQ(redrawsOf([&] { gauge.setProgress(99999); }), 1); // clamped to 100 %
  EXPECT_EQ(redrawsOf([&] { gauge.setProgress(70000); }), 0); // clamps to the same value
}

TEST_F(GaugeRedraws, AMaximumChangeAlwaysRedrawsAndAnEqualOneNever) {
  // Progress is 0 throughout, so the percentage cannot be what causes this redraw: the new maximum
  // does.
  EXPECT_EQ(redrawsOf([&] { gauge.setMaxValue(200); }), 1);  // 0 % before and after
  EXPECT_EQ(redrawsOf([&] { gauge.setMaxValue(200); }), 0);
  EXPECT_EQ(redrawsOf([&] {
              try {
                gauge.setMaxValue(-5);
              } catch (const EInvalidOperation&) {
              }
            }),
            0);
}

// A play sampled every 100 ms redraws once per percent, whatever the sound's length.
TEST_F(GaugeRedraws, AboutAHundredTimesForAFullSweepOfAnyLength) {
  for (const std::int32_t length : {60000, 3600000, 21600000}) {
    SCOPED_TRACE(length);
    // Reset outside the counted call, along with the new maximum, so their own redraws are left
    // out and each sweep starts from 0 %.
    gauge.setProgress(0);
    gauge.setMaxValue(length);
    int assignments = 0;
    const int redraws = redrawsOf([&] {
      for (std::int32_t position = 100; position <= length; position += 100, ++assignments)
        gauge.setProgress(position);
    });
    // The steps from 0 to 100 make 100 changes, not 101, as 0 % is already on show. A length of
    // 60000 takes 600 assignments, six for each percent; 21600000 takes 216000 and must redraw no
    // more often.
    EXPECT_EQ(redraws, 100);
    EXPECT_EQ(assignments, length / 100);
  }
}

// Bar and text of a 317 x 13 gauge, red on black as in the window.
class GaugeLook : public ::testing::Test {
 protected:
  // With a maximum of 1000, at() reaches each whole percentage exactly, as ten times its number.
  void SetUp() override {
    gauge.resize(317, 13);
    gauge.setForeColor(clRed);
    gauge.setBackColor(clBlack);
    gauge.setFont(fonts::sansSerif(11));
    gauge.setMaxValue(1000);
  }
  QImage at(int percent) {
    gauge.setProgress(percent * 10);
    return grabImage(gauge);
  }
  TGauge gauge;
};

TEST_F(GaugeLook, BarEndsBeforeColumnTruncOfWidthLessOneTimesPercent) {
  gauge.setShowText(false);
  for (const int percent : {0, 1, 37, 50, 99, 100}) {
    SCOPED_TRACE(percent);
    const QImage image = at(percent);
    // The bar fills columns 1 to end - 1. At 37 % 316 * 37 / 100 is 116.92, cut to 116, so the
    // last red column is 115; at 100 % the end is 316, the frame's own column.
    const int end = 316 * percent / 100;
    int wrong = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 317; ++x) {
        const bool frame = x == 0 || y == 0 || x == 316 || y == 12;
        // The frame is decided first, since column 0 also lies below `end` and would otherwise be
        // expected red.
        const unsigned expected = frame ? 0x000000 : (x < end ? 0xFF0000 : 0x000000);
        if (rgbAt(image, x, y) != expected) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Text edges are anti-aliased, so each pixel is a blend of the text colour and what lies under it:
// over the black back a grey (white text), over the red bar a mix of red and cyan 0x00FFFF.
struct TextColours {
  // The `text` flags say that clearly inked pixels were seen in that area, the `foreign` ones that
  // some pixel there was no blend of the two colours allowed.
  bool textOverBack = false, textOverBar = false, foreignOverBack = false, foreignOverBar = false;
};

TextColours textColours(const QImage& image, int barEnd) {
  TextColours seen;
  for (int y = 1; y < 12; ++y)
    for (int x = 1; x < 316; ++x) {
      const unsigned c = rgbAt(image, x, y);
      const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
      if (x < barEnd) {
        // Text covering a share a of a red pixel gives red 255 * (1 - a) and green and blue 255 *
        // a each, so red and green add up to 255. Two levels are allowed for rounding.
        if (g != b || std::abs(r + g - 255) > 2) seen.foreignOverBar = true;
        // Green above half strength means the text covers more than half the pixel, so a faint
        // edge does not count as text.
        if (g > 0x80) seen.textOverBar = true;
      } else {
        if (r != g || g != b) seen.foreignOverBack = true;
        if (g > 0x80) seen.textOverBack = true;
      }
    }
  return seen;
}

TEST_F(GaugeLook, TextIsWhiteOverTheBackAndTheInverseOfTheForeColourOverTheBar) {
  struct Case {
    int percent;
    bool overBack, overBar;
  };
  // The text stands around column 158. At 0 % there is no bar under it, at 50 % the bar ends at
  // 158 and splits it, and at 100 % the bar fills all the inside.
  for (const Case c : {Case{0, true, false}, Case{50, true, true}, Case{100, false, true}}) {
    SCOPED_TRACE(c.percent);
    const QImage image = at(c.percent);
    const TextColours seen = textColours(image, 316 * c.percent / 100);
    EXPECT_EQ(seen.textOverBack, c.overBack);
    EXPECT_EQ(seen.textOverBar, c.overBar);
    EXPECT_FALSE(seen.foreignOverBar);
    EXPECT_FALSE(seen.foreignOverBack);
    // The text must not run into the frame's top and bottom rows, which textColours leaves out.
    for (int x = 0; x < 317; ++x) {
      EXPECT_EQ(rgbAt(image, x, 0), 0u);
      EXPECT_EQ(rgbAt(image, x, 12), 0u);
    }
  }
}

TEST_F(GaugeLook, TextReadsTheWholePercentageCentred) {
  // The same text drawn by hand into a picture of the empty gauge must match the gauge's own.
  const QImage image = at(37);
  QImage expected(317, 13, QImage::Format_RGB32);
  expected.fill(Qt::black);
  {
    // The inner scope ends the painter, so drawing is finished before the pictures are compared.
    QPainter p(&expected);
    p.fillRect(QRect(1, 1, 116 - 1, 11), QColor(0xFF, 0, 0));
    p.setFont(gauge.font());
    // Only text right of the bar is drawn here. That is enough because at 37 % the bar stops at
    // column 115, left of the short centred text, so no inverted part is needed.
    p.setClipRect(QRect(116, 1, 316 - 116, 11));
    p.setPen(Qt::white);
    // Centres in the whole 317 x 13 gauge, not in the clipped part, which would move the text to
    // the right.
    p.drawText(QRect(0, 0, 317, 13), Qt::AlignCenter, QStringLiteral("37%"));
  }
  EXPECT_EQ(image, expected);
}

}  // namespace
