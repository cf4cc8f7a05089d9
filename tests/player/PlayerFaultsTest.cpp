// A sound output that cannot be opened or goes away, and a file that changes under a playing deck.
#include <fstream>

#include "player/PlayerFixture.h"

namespace {

const QString kDeviceGone = "Cannot play: the sound output device could not be opened (Device unavailable)";

TEST_F(PlayerTest, AnOutputThatCannotOpenRefusesTheOpenWithItsReason) {
  const std::string path = soundFile("tone.wav", 4800);
  rig.device().failStarts("Device unavailable");
  auto player = makePlayer();
  player->setFileName(QString::fromStdString(path));
  EXPECT_EQ(deviceErrorOf([&] { player->Open(); }),
            "Cannot open \"" + QString::fromStdString(path) +
                "\": the sound output device could not be opened (Device unavailable)");
  EXPECT_FALSE(player->IsOpen());
  rig.device().failStarts("");
  player->Open();  // tried again
  EXPECT_TRUE(player->IsOpen());
}

TEST_F(PlayerTest, LosingTheOutputFailsEveryPendingRequestAndTheNextPlayTriesAgain) {
  const std::string path = soundFile("long.wav", 48000 * 3);
  auto first = openPlayer(path);
  auto second = openPlayer(path);
  auto idle = openPlayer(path);
  first->Play();
  second->Play();
  render(4800);
  rig.device().vanish();
  ASSERT_TRUE(waitForNotes(2));
  for (const auto& note : notes) EXPECT_EQ(note.reason, TMPNotifyValue::nvFailure);
  EXPECT_EQ(notesFor(first.get()), 1u);
  EXPECT_EQ(notesFor(second.get()), 1u);
  EXPECT_FALSE(first->IsPlaying());
  // Both decks fell silent together: one message says what happened.
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_TRUE(errorBoxes[0].contains(QStringLiteral("sound output device has gone"))) << errorBoxes[0].toStdString();

  // A Play that cannot sound says so instead of pretending.
  EXPECT_EQ(deviceErrorOf([&] { first->Play(); }), kDeviceGone);
  EXPECT_FALSE(first->IsPlaying());
  first->Stop();  // bookkeeping only: always succeeds on an open sound
  first->Previous();

  rig.device().restore();
  const int startsBefore = rig.device().startCount();
  second->Play();
  EXPECT_EQ(rig.device().startCount(), startsBefore + 1);
  EXPECT_GE(second->Position(), 100) << "it goes on from about where it was";
  rig.device().clearOutput();
  render(4800);
  EXPECT_GT(fixtures::peak(rig.device().output()), 0.1f);
  fixtures::drainEvents();
  EXPECT_EQ(notes.size(), 2u) << "the new request is not failed by the old loss";
  EXPECT_EQ(notesFor(idle.get()), 0u);
}

TEST_F(PlayerTest, CloseReturnsAtOnceOnAStalledOutput) {
  const std::string path = soundFile("long.wav", 48000);
  auto player = openPlayer(path);
  player->Play();
  render(480);
  rig.device().stall(true);
  player->Stop();
  player->Play();
  player->Previous();
  player->Close();
  EXPECT_FALSE(player->IsOpen());
  ASSERT_TRUE(waitForNotes(2));
  EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvAborted);
  EXPECT_EQ(notes[1].reason, TMPNotifyValue::nvAborted);
}

TEST_F(PlayerTest, AFileReplacedByAShorterOneEndsCleanly) {
  const std::string path = soundFile("replaced.wav", 48000 * 10, 1);
  auto player = openPlayer(path);
  player->Play();
  render(4800);
  // Rewritten in place while it plays: the deck reads on from where it was and meets the new end, short
  // of the frames the file held when it was opened: a failure, cleanly ended.
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::testSignal(48000 * 3, 2, 2));
  rig.device().clearOutput();
  render(48000 * 4);
  ASSERT_TRUE(waitForNotes(1));
  EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvFailure);
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_TRUE(errorBoxes[0].contains(QString::fromStdString(path))) << errorBoxes[0].toStdString();
  const auto out = rig.device().output();
  const long lastSounding = [&] {
    for (long f = static_cast<long>(out.size() / 2) - 1; f >= 0; --f)
      if (out[static_cast<std::size_t>(2 * f)] != 0.0f) return f;
    return -1L;
  }();
  EXPECT_GT(lastSounding, 0);
  EXPECT_LT(lastSounding, 48000 * 3) << "it ended where the new file ends";
  EXPECT_EQ(rig.engine->underruns(), 0u);
  player->Previous();
  player->Play();  // and plays again, now the shorter file, from its start
  render(4800);
  EXPECT_TRUE(player->IsPlaying());
}

}  // namespace
