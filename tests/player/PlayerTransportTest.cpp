// Play, Stop, Previous, Close and Open on a sounding deck: what is heard, where the position
// stands, and the one notification that answers each play request.
#include "player/PlayerFixture.h"

namespace {

using fixtures::frames;

TEST_F(PlayerTest, PlaySoundsAtTheNextPeriodAndRunsToTheLastSample) {
  const std::string path = soundFile("tone.wav", 10000);
  auto player = openPlayer(path);
  player->Play();
  EXPECT_TRUE(player->IsPlaying());
  // Rendering 2000 frames more than the file holds shows both the exact last sample and the
  // silence after it.
  const auto out = render(12000);
  EXPECT_EQ(frames(out, 0, 10000), fixtures::decodeStereo(path)) << "from the first frame to the last";
  EXPECT_EQ(fixtures::peak(frames(out, 10000, 2000)), 0.0f);
  ASSERT_TRUE(waitForNotes(1));
  EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvSuccessful);
  EXPECT_FALSE(player->IsPlaying());
  // A finished deck stays at its end and does not rewind by itself; the rewind happens in the next
  // Play, and shows in Position before anything is rendered.
  EXPECT_EQ(player->Position(), player->Length());

  // At the end, Play starts again from the start.
  player->Play();
  EXPECT_EQ(player->Position(), 0);
  EXPECT_EQ(frames(render(10000), 0, 10000), fixtures::decodeStereo(path));
  ASSERT_TRUE(waitForNotes(2));
  EXPECT_EQ(notes[1].reason, TMPNotifyValue::nvSuccessful);
}

TEST_F(PlayerTest, StopRampsDownAndPlayGoesOnFromTheHaltedFrame) {
  const std::string path = soundFile("long.wav", 48000);
  const auto source = fixtures::decodeStereo(path);
  auto player = openPlayer(path);
  player->Play();
  render(4800);
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  const auto afterStop = render(4800);
  // A ramp of a few milliseconds: the gain only falls, and then there is silence.
  long halted = 4800;
  float lastGain = 1.0f;
  for (std::size_t f = 0; f < 4800; ++f) {
    // Frame f of this output was frame 4800 + f of the file, so dividing the two recovers the gain
    // applied. This needs source samples that are not zero throughout the ramp.
    const float gain = afterStop[2 * f] / source[2 * (4800 + f)];
    if (gain == 0.0f) break;
    ASSERT_LE(gain, lastGain + 1e-6f) << "frame " << f;
    // Both channels must fade by the same gain, or the stereo image would shift during the ramp.
    ASSERT_NEAR(afterStop[2 * f + 1] / source[2 * (4800 + f) + 1], gain, 1e-5f);
    lastGain = gain;
    ++halted;
  }
  // At 48 frames per millisecond, the two bounds accept a ramp longer than 1 ms and shorter than
  // 10 ms.
  EXPECT_GT(halted - 4800, 48) << "a ramp, not a click";
  EXPECT_LT(halted - 4800, 48 * 10) << "no longer than a few milliseconds";
  EXPECT_EQ(fixtures::peak(frames(afterStop, static_cast<std::size_t>(halted - 4800), 4800)), 0.0f);
  // The position includes the frames heard during the ramp: a ramp of 240 frames would halt at
  // frame 5040, which is 105 ms.
  EXPECT_EQ(player->Position(), halted * 1000 / 48000);

  player->Play();
  const auto resumed = render(4800);
  // It ramps in again and then carries on exactly where it halted.
  EXPECT_EQ(frames(resumed, 480, 4320), frames(source, static_cast<std::size_t>(halted + 480), 4320));
  EXPECT_LT(std::fabs(resumed[0]), std::fabs(source[static_cast<std::size_t>(2 * halted)])) << "no click on resume";
}

TEST_F(PlayerTest, PreviousGoesBackToTheStart) {
  const std::string path = soundFile("long.wav", 48000);
  const auto source = fixtures::decodeStereo(path);
  auto player = openPlayer(path);
  player->Play();
  render(9600);
  player->Previous();
  EXPECT_EQ(player->Position(), 0);
  EXPECT_FALSE(player->IsPlaying());
  // Renders the fade-out of the old sound, which must not move the position away from the start.
  render(1000);
  EXPECT_EQ(player->Position(), 0);
  player->Play();
  // Compared from frame 0 with nothing skipped: a start from the beginning has no ramp in, unlike
  // a resume part-way.
  EXPECT_EQ(render(4800), frames(source, 0, 4800));

  // On a deck that is not playing it only moves the position.
  player->Stop();
  render(4800);
  // One answer for the play that Previous ended and one for the play that Stop ended. The Previous
  // below finds no request pending, so the count stays at two.
  ASSERT_TRUE(waitForNotes(2));
  player->Previous();
  EXPECT_EQ(player->Position(), 0);
  fixtures::drainEvents();
  EXPECT_EQ(notes.size(), 2u);
}

TEST_F(PlayerTest, EveryPlayRequestIsAnsweredOnceAfterTheCallReturns) {
  const std::string path = soundFile("tone.wav", 9600);
  struct Case {
    const char* name;
    std::function<void(TMediaPlayer&)> end;
    TMPNotifyValue reason;
  };
  const std::vector<Case> cases = {
      {"Stop", [](TMediaPlayer& p) { p.Stop(); }, TMPNotifyValue::nvAborted},
      {"Previous", [](TMediaPlayer& p) { p.Previous(); }, TMPNotifyValue::nvAborted},
      {"Close", [](TMediaPlayer& p) { p.Close(); }, TMPNotifyValue::nvAborted},
      {"Open again", [](TMediaPlayer& p) { p.Open(); }, TMPNotifyValue::nvAborted},
      {"the end of the sound", [this](TMediaPlayer&) { render(9600); }, TMPNotifyValue::nvSuccessful},
  };
  for (const auto& c : cases) {
    notes.clear();
    auto player = openPlayer(path);
    player->Play();
    render(480);
    player->Play();  // a second Play on a playing deck makes no second request
    c.end(*player);
    // Holds even for the case that renders to the end: the notification arrives only once events
    // are processed, which waitForNotes does.
    EXPECT_TRUE(notes.empty()) << c.name << ": never from inside a call";
    ASSERT_TRUE(waitForNotes(1)) << c.name;
    EXPECT_EQ(notes[0].reason, c.reason) << c.name;
    EXPECT_EQ(notes[0].player, player.get());
    render(9600);
    // The Close case leaves no open sound, and Stop would raise there.
    if (player->IsOpen()) player->Stop();  // not playing: no further request to answer
    fixtures::drainEvents();
    EXPECT_EQ(notes.size(), 1u) << c.name;
  }
}

TEST_F(PlayerTest, PlayOnAPlayingDeckPlaysOnUnderTheSameRequest) {
  const std::string path = soundFile("tone.wav", 9600);
  auto player = openPlayer(path);
  player->Play();
  auto out = render(3000);
  player->Play();
  // Gives a wrongly queued notification the chance to arrive before the check that there is none.
  fixtures::drainEvents();
  EXPECT_TRUE(notes.empty()) << "nothing superseded";
  EXPECT_TRUE(player->IsPlaying());
  // 3000 + 8000 frames pass the file's 9600, so the joined output covers the whole sound and its
  // end.
  const auto rest = render(8000);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(frames(out, 0, 9600), fixtures::decodeStereo(path)) << "no restart, no gap";
  ASSERT_TRUE(waitForNotes(1));
  EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvSuccessful);
  fixtures::drainEvents();
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(PlayerTest, ClearingOrReloadingASoundingDeckFadesItOut) {
  const std::string path = soundFile("long.wav", 48000);
  // Close and a second Open both drop the sounding file, and both must let it fade out although
  // the deck already reports position 0.
  for (bool reopen : {false, true}) {
    auto player = openPlayer(path);
    player->Play();
    render(4800);
    if (reopen) player->Open();
    else player->Close();
    const auto out = render(4800);
    EXPECT_GT(fixtures::peak(frames(out, 0, 10)), 0.0f) << "ramps, does not cut";
    EXPECT_EQ(fixtures::peak(frames(out, 480, 4320)), 0.0f) << "silent within a few milliseconds";
    EXPECT_EQ(player->IsOpen(), reopen);
    EXPECT_EQ(player->Position(), 0);
    player->Close();
  }
}

TEST_F(PlayerTest, DecksMixIntoOneOutput) {
  const std::string a = soundFile("a.wav", 4800, 1), b = soundFile("b.wav", 4800, 2);
  auto first = openPlayer(a);
  auto second = openPlayer(b);
  first->Play();
  second->Play();
  const auto out = render(4800);
  const auto sa = fixtures::decodeStereo(a), sb = fixtures::decodeStereo(b);
  // The mix is a plain sum with no scaling, checked on every interleaved sample of both channels;
  // the comparison allows for float rounding in the addition.
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], sa[i] + sb[i]) << i;
}

}  // namespace
