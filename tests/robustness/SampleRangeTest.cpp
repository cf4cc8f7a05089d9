// What may leave a deck: finite samples within full scale. A float file with NaN, infinities or
// values far beyond full scale plays beside the witness, and the output is checked sample by sample:
// the bad samples come out as silence (or full scale), never as a burst, and the witness never
// changes. The resampler's overshoot on a full-scale square wave stays within full scale, and three
// loud decks together are clipped once, at the output.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "robustness/Witness.h"
#include "support/Signal.h"

namespace {

using robust::PlayerRig;

constexpr int kRate = PlayerRig::kRate;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a deck may let out of a file's sample: silence for one that is not finite, else the sample
// within full scale.
float mended(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

// A 32-bit float WAV of exactly these samples, bit for bit (NaN and infinities included).
std::string floatWave(int rate, int channels, const std::vector<float>& samples) {
  using namespace corpus;
  std::string data;
  for (float v : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    data += le32(bits);
  }
  const auto frames = static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(channels));
  return riffWave(chunk("fmt ", fmtPayload(SampleKind::F32, channels, rate)) + chunk("fact", le32(frames)) +
                  chunk("data", data));
}

struct BadSamples {
  const char* name;
  int rate;
  int channels;
  // The file's samples: silence but for what is set here.
  void (*spoil)(std::vector<float>& samples, int channels);
  std::uint64_t mended;  // samples not finite or beyond full scale
};

void PrintTo(const BadSamples& c, std::ostream* os) { *os << c.name; }

const BadSamples kBadSamples[] = {
    {"NaNBlockAndOneNaN", kRate, 2,
     [](std::vector<float>& s, int) {
       std::fill(s.begin() + 2 * 4800, s.begin() + 2 * 9600, kNaN);
       s[2 * 14400] = kNaN;
     },
     2 * 4800 + 1},
    {"InfinitiesResampled", 44100, 2,
     [](std::vector<float>& s, int) {
       for (std::size_t f = 4410; f < 8820; f += 3) s[2 * f] = kInf, s[2 * f + 1] = -kInf;
     },
     2 * 1470},
    {"OneNaNResampled", 44100, 1, [](std::vector<float>& s, int) { s[10000] = kNaN; }, 1},
    {"FarBeyondFullScale", kRate, 2,
     [](std::vector<float>& s, int) {
       s[2 * 4800] = 1e30f;
       s[2 * 4801 + 1] = -7.0f;
       s[2 * 9000] = 2.0f;
     },
     3},
};

class BadSampleFile : public ::testing::TestWithParam<BadSamples> {};

TEST_P(BadSampleFile, ComesOutFiniteAndWithinFullScaleBesideAnUntouchedWitness) {
  QTemporaryDir folder;
  const BadSamples& c = GetParam();
  const int frames = c.rate / 2;
  std::vector<float> samples(static_cast<std::size_t>(frames * c.channels), 0.0f);
  c.spoil(samples, c.channels);
  const std::string bad = folder.filePath("bad.wav").toStdString();
  const std::string witness = folder.filePath("witness.wav").toStdString();
  ASSERT_TRUE(corpus::writeFile(bad, floatWave(c.rate, c.channels, samples)));
  ASSERT_TRUE(robust::writeWitness(witness, 2.0));

  PlayerRig rig;
  ASSERT_EQ(rig.load(1, QString::fromStdString(witness)), QString());
  ASSERT_EQ(rig.load(2, QString::fromStdString(bad)), QString());
  EXPECT_EQ(rig.engine().mendedSamples(), c.mended) << "what was mended in the file, read once at Load";
  ASSERT_EQ(rig.play(1), QString());
  ASSERT_EQ(rig.play(2), QString());
  rig.run(kRate);
  PlayerRig::drain();
  EXPECT_EQ(rig.notifications(2), 1);
  EXPECT_EQ(rig.player(2).NotifyValue(), TMPNotifyValue::nvSuccessful);

  // Deck 2 adds its mended samples where it plays at the output's rate, and silence where it was
  // resampled from silence and non-finite samples alone.
  const std::vector<float> out = rig.device().output();
  ASSERT_EQ(out.size(), static_cast<std::size_t>(2 * kRate));
  for (std::size_t f = 0; f < out.size() / 2; ++f) {
    for (int side = 0; side < 2; ++side) {
      float deck2 = 0.0f;
      if (c.rate == kRate && f < static_cast<std::size_t>(frames))
        deck2 = mended(samples[f * static_cast<std::size_t>(c.channels) +
                               static_cast<std::size_t>(c.channels == 1 ? 0 : side)]);
      const float want = std::clamp(robust::witnessValue(static_cast<std::int64_t>(f)) + deck2, -1.0f, 1.0f);
      const float got = out[2 * f + static_cast<std::size_t>(side)];
      ASSERT_EQ(got, want) << "frame " << f << " side " << side;
    }
  }
  EXPECT_EQ(rig.notifications(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, BadSampleFile, ::testing::ValuesIn(kBadSamples),
                         [](const ::testing::TestParamInfo<BadSamples>& c) { return std::string(c.param.name); });

// One sample of 1e30 in a 44.1 kHz file: kept at full scale before the resampler, it comes out as a
// click of a sample or two, not as milliseconds of full-scale ringing.
TEST(FullScale, OneHugeSampleResampledIsAClickNotABurst) {
  QTemporaryDir folder;
  std::vector<float> samples(44100 / 2, 0.0f);
  samples[10000] = 1e30f;
  const std::string path = folder.filePath("huge.wav").toStdString();
  ASSERT_TRUE(corpus::writeFile(path, floatWave(44100, 1, samples)));
  PlayerRig rig;
  ASSERT_EQ(rig.load(1, QString::fromStdString(path)), QString());
  EXPECT_EQ(rig.engine().mendedSamples(), 1u);
  ASSERT_EQ(rig.play(1), QString());
  rig.run(kRate);
  const std::vector<float> out = rig.device().output();
  const auto loud = std::count_if(out.begin(), out.end(), [](float v) { return std::fabs(v) > 0.25f; });
  EXPECT_GT(loud, 0) << "the click is gone";
  EXPECT_LE(loud, 2 * 4) << "a burst: " << loud / 2 << " frames louder than a quarter of full scale";
  EXPECT_LE(fixtures::peak(out), 1.0f);
}

// A full-scale square wave at 44.1 kHz: resampled to 48 kHz its edges ring beyond full scale (the
// resampler's overshoot); what leaves the deck is kept within it, and nothing in the file needed mending.
TEST(FullScale, ResampledSquareWaveOvershootIsKeptWithinFullScale) {
  QTemporaryDir folder;
  const int rate = 44100;
  std::vector<float> square(static_cast<std::size_t>(rate / 2));
  for (std::size_t f = 0; f < square.size(); ++f) square[f] = (f / 50) % 2 == 0 ? 1.0f : -1.0f;  // 441 Hz
  const std::string path = folder.filePath("square.wav").toStdString();
  ASSERT_TRUE(corpus::writeFile(path, floatWave(rate, 1, square)));

  PlayerRig rig;
  ASSERT_EQ(rig.load(1, QString::fromStdString(path)), QString());
  EXPECT_EQ(rig.engine().mendedSamples(), 0u);
  ASSERT_EQ(rig.play(1), QString());
  rig.run(kRate);
  const std::vector<float> out = rig.device().output();
  EXPECT_LE(fixtures::peak(out), 1.0f);
  // The tops are flat at full scale where the overshoot was cut.
  const auto atFullScale = std::count_if(out.begin(), out.end(), [](float v) { return std::fabs(v) == 1.0f; });
  EXPECT_GT(atFullScale, 1000) << "no overshoot to keep within full scale";
}

// Three loud decks at once: their sum goes beyond full scale and is clipped at the output, sample by
// sample, keeping its sign (never wrapped round).
TEST(FullScale, ThreeLoudDecksAreClippedOnceAtTheOutput) {
  QTemporaryDir folder;
  const double hz[3] = {440.0, 440.0, 330.0};
  const float level[3] = {0.9f, 0.7f, 0.6f};
  std::vector<float> deck[3];
  PlayerRig rig;
  for (int d = 0; d < 3; ++d) {
    deck[d].resize(static_cast<std::size_t>(kRate));
    for (std::size_t f = 0; f < deck[d].size(); ++f)
      deck[d][f] = level[d] * static_cast<float>(std::sin(2 * std::numbers::pi * hz[d] * static_cast<double>(f) / kRate));
    const std::string path = folder.filePath(QStringLiteral("loud%1.wav").arg(d)).toStdString();
    ASSERT_TRUE(corpus::writeFile(path, floatWave(kRate, 1, deck[d])));
    ASSERT_EQ(rig.load(d + 1, QString::fromStdString(path)), QString());
  }
  for (int d = 1; d <= 3; ++d) ASSERT_EQ(rig.play(d), QString());
  rig.run(kRate / 2);
  const std::vector<float> out = rig.device().output();
  int clipped = 0;
  for (std::size_t f = 0; f < out.size() / 2; ++f) {
    const float sum = deck[0][f] + deck[1][f] + deck[2][f];
    if (std::fabs(sum) > 1.0f) ++clipped;
    ASSERT_EQ(out[2 * f], std::clamp(sum, -1.0f, 1.0f)) << "frame " << f;
    ASSERT_EQ(out[2 * f + 1], out[2 * f]) << "frame " << f;
  }
  EXPECT_GT(clipped, kRate / 10) << "the decks were not loud enough together to show the clipping";
}

}  // namespace
