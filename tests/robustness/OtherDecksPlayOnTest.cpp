// One deck meets every file of the corpus and every hostile path, played, stopped, rewound, cleared
// and left to end, while another deck plays the witness tone: the witness comes out untouched from
// its first frame to its last, bit for bit wherever the first deck held no sound, and its play request
// is never answered early.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "robustness/Witness.h"

namespace {

using robust::PlayerRig;

constexpr int kWindow = 960;  // 20 ms: whole turns of every tone in play

TEST(OtherDecksPlayOn, WitnessDeckIsUntouchedByEverythingTheFirstDeckMeets) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string dir = QFile::encodeName(folder.path()).toStdString();
  ASSERT_TRUE(corpus::writeCorpus(dir));
  ASSERT_TRUE(robust::writeWitness(dir + "/witness.wav", 12.0));
  QDir(folder.path()).mkdir(QStringLiteral("a-folder.wav"));

  PlayerRig rig;
  ASSERT_EQ(rig.load(2, folder.filePath("witness.wav")), QString());
  ASSERT_EQ(rig.play(2), QString());

  // What deck 1 does, step by step; after each step the output runs one window.
  std::vector<bool> deck1Closed;  // per window: deck 1 held no sound all through it
  int refusals = 0;
  auto window = [&] {
    const bool closed = !rig.player(1).IsOpen();
    rig.run(kWindow, kWindow);
    deck1Closed.push_back(closed && !rig.player(1).IsOpen());
  };
  int step = 0;
  for (const auto& c : corpus::corpusCases()) {
    if (!c.knownFault.empty()) continue;
    const QString text = rig.load(1, folder.filePath(QString::fromStdString(c.fileName)));
    if (!text.isEmpty()) ++refusals;
    window();
    if (!rig.player(1).IsOpen()) continue;
    rig.play(1);
    for (int i = 0; i < 3; ++i) window();
    switch (step++ % 4) {  // every way a play ends
      case 0: rig.attempt([&] { rig.player(1).Stop(); }); break;
      case 1: rig.attempt([&] { rig.player(1).Previous(); }); break;
      case 2: rig.player(1).Close(); break;
      case 3: break;  // runs on, or has ended already
    }
    window();
  }
  for (const char* path : {"/dev/zero", "/nonexistent/x.wav", "/etc", ""}) {
    if (!rig.load(1, QString::fromUtf8(path)).isEmpty()) ++refusals;
    window();
  }
  if (!rig.load(1, folder.filePath("a-folder.wav")).isEmpty()) ++refusals;
  window();
  PlayerRig::drain();

  const std::vector<float> out = rig.device().output();
  ASSERT_EQ(out.size(), deck1Closed.size() * kWindow * 2);
  int exactWindows = 0;
  for (std::size_t w = 0; w < deck1Closed.size(); ++w) {
    const std::size_t from = w * kWindow;
    // A sound that was closed just before fades out in the next window.
    if (deck1Closed[w] && (w == 0 || deck1Closed[w - 1])) {
      ++exactWindows;
      const long bad = robust::witnessMismatch(out, from, kWindow, 0);
      ASSERT_EQ(bad, -1) << "the witness changed at frame " << bad << " with nothing else sounding";
    } else {
      const double amplitude = robust::witnessAmplitude(out, from, kWindow);
      ASSERT_NEAR(amplitude, robust::kWitnessAmplitude, 0.03) << "the witness faltered in window " << w;
    }
  }
  EXPECT_GT(exactWindows, 10);
  EXPECT_EQ(rig.errors().size(), refusals) << "one error box per refusal, and none for anything else";
  EXPECT_GT(refusals, 10);
  EXPECT_EQ(rig.notifications(2), 0) << "the witness deck's play request was answered";
  EXPECT_TRUE(rig.player(2).IsPlaying());
}

}  // namespace
