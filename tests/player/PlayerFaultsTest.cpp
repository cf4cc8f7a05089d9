// A sound output that cannot be opened or goes away, and a file that changes under a playing deck.
#include <fstream>
#include <functional>
#include <utility>

#include "player/PlayerFixture.h"

namespace {

using fixtures::frames;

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

// The end of a device run is told to every request that ran on it, whoever meets it first: here the
// window thread, by Play or Load on another deck before the device thread has looked, while the sound
// server has already come back (so the other deck's start succeeds on a new run).
TEST_F(PlayerTest, ARunThatEndedIsToldToItsPlayingDeckWhenAnotherDeckMeetsItFirst) {
  const std::string path = soundFile("long.wav", 48000 * 3);
  const std::vector<std::pair<const char*, std::function<void(TMediaPlayer&)>>> ways = {
      {"Play on another deck", [](TMediaPlayer& other) { other.Play(); }},
      {"Load on another deck", [](TMediaPlayer& other) { other.Open(); }},
  };
  for (const auto& [name, meet] : ways) {
    notes.clear();
    errorBoxes.clear();
    auto playing = openPlayer(path);
    auto other = openPlayer(path);
    playing->Play();
    render(4800);
    rig.engine->pauseDeviceWatch(true);  // the device thread does not look: the window thread is first
    rig.device().vanish();
    rig.device().restore();
    meet(*other);
    rig.engine->pauseDeviceWatch(false);
    ASSERT_TRUE(waitForNotes(1)) << name << ": the playing deck was never told";
    fixtures::drainEvents(100);
    ASSERT_EQ(notes.size(), 1u) << name;
    EXPECT_EQ(notes[0].player, playing.get()) << name;
    EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvFailure) << name;
    EXPECT_FALSE(playing->IsPlaying()) << name;
    ASSERT_EQ(errorBoxes.size(), 1u) << name;
    EXPECT_TRUE(errorBoxes[0].contains(QStringLiteral("sound output device has gone"))) << name;
    // Play works again on the new run, from about where the deck stood.
    const std::int32_t where = playing->Position();
    EXPECT_GE(where, 100) << name;
    playing->Play();
    rig.device().clearOutput();
    render(4800);
    EXPECT_GT(fixtures::peak(rig.device().output()), 0.1f) << name;
    playing->Close();
    other->Close();
    fixtures::drainEvents();
  }
}

// A callback that stops taking commands while more are queued than its queue holds: that run is over,
// and its playing decks are told so, not left silent under a green lamp.
TEST_F(PlayerTest, AFullCommandQueueEndsTheRunAndTellsEveryPlayingDeck) {
  const std::string path = soundFile("long.wav", 48000 * 3);
  auto first = openPlayer(path);
  auto second = openPlayer(path);
  first->Play();
  second->Play();
  render(4800);
  rig.device().stall(true);
  for (int i = 0; i < 1500; ++i) second->Stop();  // a command each: more than the queue holds
  ASSERT_TRUE(fixtures::waitUntil([&] { return notesFor(first.get()) == 1; })) << "the silent deck was never told";
  fixtures::drainEvents(100);
  ASSERT_EQ(notes.size(), 2u);
  for (const auto& note : notes)
    EXPECT_EQ(note.reason, note.player == first.get() ? TMPNotifyValue::nvFailure : TMPNotifyValue::nvAborted);
  EXPECT_FALSE(first->IsPlaying());
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_TRUE(errorBoxes[0].contains(QStringLiteral("sound output device has gone")));
  rig.device().stall(false);
  const int startsBefore = rig.device().startCount();
  first->Play();
  EXPECT_EQ(rig.device().startCount(), startsBefore + 1) << "a new run";
  rig.device().clearOutput();
  render(4800);
  EXPECT_GT(fixtures::peak(rig.device().output()), 0.1f);
}

// A restart whose stream opens (and prepares the mixer) but then will not start: the decks keep
// their places in their own state until a restart succeeds.
TEST_F(PlayerTest, ARestartThatFailsHalfWayKeepsEveryDeckWhereItStood) {
  const std::string path = soundFile("long.wav", 48000 * 4);
  auto player = openPlayer(path);
  player->Play();
  render(96000);
  player->Stop();
  render(480);
  ASSERT_TRUE(waitForNotes(1));
  const std::int32_t where = player->Position();
  ASSERT_GE(where, 2000);
  rig.device().vanish();
  rig.device().restore();
  rig.device().failStartsAfterPrepare("Device unavailable");
  EXPECT_EQ(deviceErrorOf([&] { player->Play(); }), kDeviceGone);
  EXPECT_EQ(player->Position(), where) << "the failed restart lost the deck's place";
  rig.device().failStartsAfterPrepare("");
  player->Play();
  rig.device().clearOutput();
  const auto out = render(4800);
  // It goes on where it halted: after the ramp in, the file's own samples from that frame.
  const auto file = fixtures::decodeStereo(path);
  const auto from = static_cast<std::size_t>(where) * 48;
  EXPECT_EQ(frames(out, 480, 1000), frames(file, from + 480, 1000));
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
