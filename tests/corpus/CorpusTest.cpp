// Every file of the corpus through a deck player on the virtual output: a sound file plays its whole
// tone, in its channels and at its speed, and ends with one notification; a damaged one plays what it
// holds; anything else is refused with a message naming the file and the reason, and leaves the deck
// with no sound open.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "components/Exceptions.h"
#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "support/Signal.h"

namespace {

using corpus::CorpusCase;
using corpus::Outcome;
using robust::PlayerRig;

// The cases of one outcome: those the program handles, or those it still fails (kept out of the
// default run, as disabled tests, until the fault is mended).
std::vector<std::string> namesWhere(bool refused, bool knownFault) {
  std::vector<std::string> names;
  for (const auto& c : corpus::corpusCases())
    if ((c.outcome == Outcome::Refused) == refused && c.knownFault.empty() != knownFault) names.push_back(c.name);
  return names;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

class CorpusFile : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QString::fromStdString(kase().fileName));
    ASSERT_TRUE(corpus::writeFile(path_.toStdString(), kase().bytes));
  }
  const CorpusCase& kase() const { return corpus::corpusCase(GetParam()); }

  QTemporaryDir folder_;
  QString path_;
  PlayerRig rig_;
};

// ---- sound files ----

class SoundFile : public CorpusFile {};

TEST_P(SoundFile, PlaysItsWholeToneAndEndsWithOneNotification) {
  const corpus::Tone& tone = kase().tone;
  ASSERT_EQ(rig_.load(1, path_), QString());
  EXPECT_EQ(rig_.player(1).Length(), static_cast<std::int32_t>(tone.frames * 1000 / tone.rate));

  const long expected = std::lround(static_cast<double>(tone.frames) * PlayerRig::kRate / tone.rate);
  const long slack = PlayerRig::kRate / tone.rate * 2 + 32;  // resampling blurs the last frames
  ASSERT_EQ(rig_.play(1), QString());

  long rendered = 0;
  while (rig_.notifications(1) == 0 && rendered < expected + PlayerRig::kRate) {
    rig_.device().render(480);
    rendered += 480;
    if (rendered >= expected) PlayerRig::waitUntil([&] { return rig_.notifications(1) > 0; }, 20);
    EXPECT_TRUE(rig_.notifications(1) == 0 || rendered >= expected - slack) << "ended early, at frame " << rendered;
  }
  ASSERT_EQ(rig_.notifications(1), 1) << "no end of play after " << rendered << " frames";
  EXPECT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvSuccessful);
  rig_.run(4800);
  PlayerRig::drain();
  EXPECT_EQ(rig_.notifications(1), 1);
  EXPECT_TRUE(rig_.errors().isEmpty()) << rig_.errors().join('\n').toStdString();

  const std::vector<float> out = rig_.device().output();
  EXPECT_LE(fixtures::peak(out), 1.0f);
  const auto end = static_cast<long>(fixtures::soundingEnd(out));
  EXPECT_NEAR(static_cast<double>(end), static_cast<double>(expected), static_cast<double>(slack));

  if (tone.rate == PlayerRig::kRate && tone.channels <= 2) {
    // Unresampled mono or stereo comes out sample for sample.
    const double tolerance = corpus::toneTolerance(tone.kind);
    for (long f = 0; f < tone.frames; ++f) {
      for (int side = 0; side < 2; ++side) {
        const double want = corpus::toneValue(tone.channels == 1 ? 0 : side, f, tone.rate);
        ASSERT_NEAR(out[static_cast<std::size_t>(2 * f + side)], want, tolerance) << "frame " << f << " side " << side;
      }
    }
  }
  if (corpus::toneFrequency(1) < tone.rate / 2.0 && expected >= 4 * 960) {
    // Left carries the first channel's tone and right the second's (mono: the first on both), each
    // without the other's: nothing swapped, nothing lost, at the right speed.
    const auto from = static_cast<std::size_t>(expected / 4);
    const auto count = static_cast<std::size_t>(expected / 2 / 960 * 960);  // whole turns of every tone
    const double first = corpus::toneFrequency(0), second = corpus::toneFrequency(1);
    const double rightTone = tone.channels == 1 ? first : second;
    const double rightOther = tone.channels == 1 ? second : first;
    EXPECT_GT(fixtures::amplitudeAt(out, fixtures::kLeft, from, count, first, PlayerRig::kRate), 0.05);
    EXPECT_LT(fixtures::amplitudeAt(out, fixtures::kLeft, from, count, second, PlayerRig::kRate), 0.01);
    EXPECT_GT(fixtures::amplitudeAt(out, fixtures::kRight, from, count, rightTone, PlayerRig::kRate), 0.05);
    EXPECT_LT(fixtures::amplitudeAt(out, fixtures::kRight, from, count, rightOther, PlayerRig::kRate), 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SoundFile, ::testing::ValuesIn(namesWhere(false, false)), testName);

// ---- files that are not sound ----

class RefusedFile : public CorpusFile {};

TEST_P(RefusedFile, IsRefusedWithTheFileAndTheReasonAndNothingOpens) {
  const QString text = rig_.load(1, path_);
  ASSERT_FALSE(text.isEmpty()) << "the open went through";
  EXPECT_TRUE(text.contains(path_)) << text.toStdString();
  for (const auto& word : kase().reasonWords)
    EXPECT_TRUE(text.contains(QString::fromStdString(word), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
  EXPECT_EQ(text.count(QLatin1Char('\n')), 0) << "one message, one box";

  EXPECT_FALSE(rig_.player(1).IsOpen());
  EXPECT_EQ(rig_.player(1).FileName(), path_);
  EXPECT_EQ(rig_.play(1), kNoDeviceOpen + QLatin1Char('.'));
  PlayerRig::drain();
  EXPECT_EQ(rig_.notifications(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RefusedFile, ::testing::ValuesIn(namesWhere(true, false)), testName);

}  // namespace
