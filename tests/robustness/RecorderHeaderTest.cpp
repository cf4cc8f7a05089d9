// Headers as recorders leave them. One that never finished leaves its RIFF and data sizes at 0: the
// deck plays what the file holds, with the length that says so. One that writes 0xFFFFFFFF and lets
// the file grow: the deck plays as far as the file held when it was loaded, every time, so the
// length and the playing agree.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "support/Signal.h"

namespace {

using robust::PlayerRig;
using namespace corpus;

constexpr int kRate = PlayerRig::kRate;

std::string header(std::uint32_t sizes) {
  return "RIFF" + le32(sizes) + "WAVE" + chunk("fmt ", fmtPayload(SampleKind::S16, 2, kRate)) + "data" + le32(sizes);
}

// Plays the deck's sound from where it stands to its end; returns the frames it sounded for and the
// frames rendered until its play request was answered.
struct Played {
  long sounded = 0, answeredAfter = 0;
};
Played playToTheEnd(PlayerRig& rig) {
  const int before = rig.notifications(1);
  rig.device().clearOutput();
  EXPECT_EQ(rig.play(1), QString());
  Played played;
  while (rig.notifications(1) == before && played.answeredAfter < 10 * kRate) {
    rig.run(480, 480);
    played.answeredAfter += 480;
    PlayerRig::waitUntil([&] { return rig.notifications(1) > before; }, 2);
    EXPECT_LE(rig.player(1).Position(), rig.player(1).Length()) << "the position ran past the length";
  }
  played.sounded = static_cast<long>(fixtures::soundingEnd(rig.device().output()));
  return played;
}

TEST(RecorderHeader, SizesLeftAtZeroPlayWhatTheFileHolds) {
  QTemporaryDir folder;
  const Tone tone{SampleKind::S16, kRate, 2, 2 * kRate};
  const std::string path = folder.filePath("unfinished.wav").toStdString();
  ASSERT_TRUE(writeFile(path, header(0) + toneSamples(tone)));
  PlayerRig rig;
  ASSERT_EQ(rig.load(1, QString::fromStdString(path)), QString());
  EXPECT_EQ(rig.player(1).Length(), 2000);
  const Played played = playToTheEnd(rig);
  EXPECT_EQ(rig.player(1).NotifyValue(), TMPNotifyValue::nvSuccessful);
  EXPECT_NEAR(static_cast<double>(played.sounded), 2.0 * kRate, 2.0);
  EXPECT_NEAR(static_cast<double>(played.answeredAfter), 2.0 * kRate, 480.0);
  const std::vector<float> out = rig.device().output();
  for (long f = 0; f < tone.frames; f += 97)
    ASSERT_NEAR(out[static_cast<std::size_t>(2 * f)], toneValue(0, f, kRate), toneTolerance(tone.kind)) << "frame " << f;
  EXPECT_TRUE(rig.errors().isEmpty()) << rig.errors().join('\n').toStdString();
}

TEST(RecorderHeader, AFileThatGrewSinceLoadPlaysAsFarAsItHeldThenEveryTime) {
  QTemporaryDir folder;
  const Tone second{SampleKind::S16, kRate, 2, kRate};
  const std::string path = folder.filePath("growing.wav").toStdString();
  ASSERT_TRUE(writeFile(path, header(0xFFFFFFFFu) + toneSamples(second)));
  PlayerRig rig;
  ASSERT_EQ(rig.load(1, QString::fromStdString(path)), QString());
  EXPECT_EQ(rig.player(1).Length(), 1000);
  // The recorder writes on: another second.
  std::ofstream(path, std::ios::binary | std::ios::app) << toneSamples(second);
  for (int pass = 1; pass <= 3; ++pass) {
    const Played played = playToTheEnd(rig);
    EXPECT_EQ(rig.player(1).NotifyValue(), TMPNotifyValue::nvSuccessful) << "pass " << pass;
    EXPECT_NEAR(static_cast<double>(played.sounded), kRate, 2.0) << "pass " << pass;
    EXPECT_NEAR(static_cast<double>(played.answeredAfter), kRate, 480.0) << "pass " << pass;
    if (pass == 2) rig.attempt([&] { rig.player(1).Previous(); });
  }
  EXPECT_EQ(rig.player(1).Length(), 1000);
}

}  // namespace
