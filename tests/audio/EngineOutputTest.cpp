// What the engine puts out, sample by sample, on a virtual device.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "support/SoundFixtures.h"

namespace {

using fixtures::frames;

class EngineOutput : public ::testing::Test {
 protected:
  // Adds a deck that records its events in the fixture, opens the file on it and returns the
  // deck's number. It does not start it, so a test can still set up readers or the device before
  // play(). The callback captures the fixture and appends under the same mutex that eventCount()
  // takes, so a test may poll the count while events arrive.
  int openDeck(const std::string& path) {
    const int deck = rig.engine->addDeck([this](const audio::DeckEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back(e);
    });
    rig.engine->open(deck, path);
    return deck;
  }
  std::size_t eventCount() {
    std::lock_guard lock(mutex);
    return events.size();
  }

  fixtures::VirtualRig rig;
  fixtures::TempFolder dir;
  std::mutex mutex;
  std::vector<audio::DeckEvent> events;
};

TEST_F(EngineOutput, OutputIsTheFileWhateverTheDevicePeriod) {
  const std::string path = dir.path("signal.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::testSignal(20000, 2));
  const auto expected = fixtures::decodeStereo(path);
  // The last plan mixes sizes within one render, so period boundaries fall at irregular places in
  // the file; one frame at a time is the other extreme.
  const std::vector<std::vector<int>> periodPlans = {{1}, {37}, {256}, {480}, {1000}, {1, 37, 256, 480, 1000, 3, 999}};
  for (const auto& plan : periodPlans) {
    // A fresh rig for each plan: the deck starts at frame 0 and the recorded output holds nothing
    // from the plan before.
    fixtures::VirtualRig local;
    const int deck = local.engine->addDeck([](const audio::DeckEvent&) {});
    local.engine->open(deck, path);
    local.engine->play(deck);
    // 3000 frames more than the file's 20000, so that the silence after its end is recorded too.
    // Output is interleaved stereo, hence two samples a frame below.
    local.device().render(23000, plan);
    const auto out = local.device().output();
    ASSERT_EQ(out.size(), 23000u * 2);
    // Exact equality is fair here: the file holds floats at the device's own rate, so nothing is
    // converted on the way.
    EXPECT_EQ(frames(out, 0, 20000), expected) << "first period " << plan.front();
    EXPECT_EQ(fixtures::peak(frames(out, 20000, 3000)), 0.0f) << "after the end, first period " << plan.front();
  }
}

TEST_F(EngineOutput, ResamplingKeepsLengthPitchAndPosition) {
  const std::string path = dir.path("sine44.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, fixtures::sine(44100, 1, 44100, 1000.0));
  const int deck = openDeck(path);
  EXPECT_EQ(rig.engine->lengthMs(deck), 1000);
  rig.engine->play(deck);
  // 24000 frames at 48 kHz are half a second, so the position must read 500 ms of the source
  // although the file itself runs at 44.1 kHz.
  rig.device().render(24000, {256});
  EXPECT_EQ(rig.engine->positionMs(deck), 500);
  // Goes to frame 54000, past the converted end at 48000; the position must stop at the length and
  // not count the silence.
  rig.device().render(30000, {256});
  EXPECT_EQ(rig.engine->positionMs(deck), 1000);
  const auto out = rig.device().output();
  // The same tone at the device's rate: compare with an ideal 1 kHz sine at 48 kHz, away from the
  // edges where the resampler's filter rings in and out.
  const auto ideal = fixtures::sine(48000, 2, 48000, 1000.0);
  // Normalised correlation: dot / sqrt(a * b) is 1 when both signals have the same shape, whatever
  // their level. A wrong pitch or a shift in time pulls it down, which a comparison of peaks would
  // not show.
  double dot = 0, a = 0, b = 0;
  for (std::size_t i = 2 * 2000; i < 2 * 46000; ++i) {
    dot += out[i] * ideal[i];
    a += out[i] * out[i];
    b += ideal[i] * ideal[i];
  }
  EXPECT_GT(dot / std::sqrt(a * b), 0.999);
  // Looks from 100 frames past the end and allows a small residue, since the resampler's filter
  // may ring a little beyond the last frame.
  EXPECT_LT(fixtures::peak(frames(out, 48100, 5000)), 1e-3f) << "sound after the converted end";
  EXPECT_TRUE(fixtures::waitUntil([&] { return eventCount() == 1; }));
}

TEST_F(EngineOutput, OpenReturnsWithTheFirstSecondBuffered) {
  const std::string path = dir.path("long.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::testSignal(48000 * 3, 2));
  const int deck = openDeck(path);
  rig.engine->pauseReaders(true);  // nothing more arrives: only what open() buffered can play
  // The readers stand still, so the render must go on without waiting for them.
  rig.device().setWaitForReaders(false);
  rig.engine->play(deck);
  rig.device().render(48000, {256});
  EXPECT_EQ(rig.engine->underruns(), 0u);
  EXPECT_EQ(rig.device().output(), frames(fixtures::decodeStereo(path), 0, 48000));
}

TEST_F(EngineOutput, StalledReaderGivesSilenceAndAnUnderrunThenResumesInPlace) {
  const std::string path = dir.path("long.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::testSignal(48000 * 6, 2));
  const auto expected = fixtures::decodeStereo(path);
  const int deck = openDeck(path);
  // Filling the buffers before the readers pause makes the dry point depend on what is buffered,
  // not on how far a reader happened to get.
  ASSERT_TRUE(rig.engine->waitUntilBuffered(std::chrono::seconds(2)));
  rig.engine->pauseReaders(true);
  rig.device().setWaitForReaders(false);
  rig.engine->play(deck);
  rig.device().render(48000 * 3, {256});
  auto out = rig.device().output();
  // Searches backwards for the last frame whose left sample is not zero; the frame after it begins
  // the silence that lasts to the end. Gives 0 if nothing sounded at all.
  const long silentFrom = [&] {
    for (long f = static_cast<long>(out.size() / 2) - 1; f >= 0; --f)
      if (out[static_cast<std::size_t>(2 * f)] != 0.0f) return f + 1;
    return 0L;
  }();
  ASSERT_GT(silentFrom, 48000) << "at least the first second plays";
  // The file lasts 6 s and 3 s are rendered, so silence before that point comes from missing data
  // and not from the end of the file.
  ASSERT_LT(silentFrom, 48000 * 3) << "the ring ran dry";
  EXPECT_EQ(frames(out, 0, static_cast<std::size_t>(silentFrom)), frames(expected, 0, static_cast<std::size_t>(silentFrom)));
  EXPECT_GT(rig.engine->underruns(), 0u);
  const std::int32_t stuckAt = rig.engine->positionMs(deck);
  // The position counts file frames played, not the silence put out meanwhile: a deck that ran dry
  // at frame 72000 stays at 1500 ms.
  EXPECT_EQ(stuckAt, silentFrom * 1000 / 48000);

  rig.engine->pauseReaders(false);
  rig.device().setWaitForReaders(true);
  // Emptied so that frame 0 of the output is the first one after the stall. It must match the file
  // at silentFrom: no frame skipped to make up for the lost time, none repeated.
  rig.device().clearOutput();
  rig.device().render(24000, {256});
  EXPECT_EQ(rig.device().output(), frames(expected, static_cast<std::size_t>(silentFrom), 24000));
}

}  // namespace

// A resting output (one that asks for no periods while nothing sounds) takes the commands that
// change nothing audible without rendering, so it queues no silence ahead of the next sound; what
// sounds makes it play again, and no command taken that way is lost.
TEST_F(EngineOutput, ARestingOutputTakesSilentCommandsWithoutRenderingAndWakesForSound) {
  const std::string one = dir.path("one.wav"), two = dir.path("two.wav");
  fixtures::writeSound(one, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::testSignal(4800, 2));
  fixtures::writeSound(two, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::testSignal(4800, 2, 1));
  const auto expected = fixtures::decodeStereo(one);
  const int a = openDeck(one), b = openDeck(two);
  auto& engine = *rig.engine;
  auto& device = rig.device();
  device.render(256);
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> silent = {
      {"a Load of a resting deck", [&] { engine.open(b, two); }},
      {"a Rew of a resting deck", [&] { engine.rewind(b); }},
      {"a Stop of a resting deck", [&] { engine.halt(a); }},
      {"a chain box ticked", [&] { engine.setChainTarget(a, b); }},
      {"a Clear of a resting deck", [&] { engine.close(b); }},
  };
  for (const Case& c : silent) {
    c.act();
    // Taken after the command and before the device handles it, so a single frame rendered by
    // takeCommandsWhileSilent() shows up.
    const std::size_t before = device.framesRendered();
    EXPECT_TRUE(device.takeCommandsWhileSilent()) << c.what << " woke the output";
    EXPECT_EQ(device.framesRendered(), before) << c.what;
  }
  engine.play(a);
  // False means the output has to play again. The Play has been taken by then, so the render below
  // checks that it still takes effect.
  EXPECT_FALSE(device.takeCommandsWhileSilent()) << "a Play left the output resting";
  device.clearOutput();
  device.render(4800 + 256, {256});
  const auto out = device.output();
  EXPECT_EQ(frames(out, 0, 4800), expected) << "the Play taken while resting sounds from the first frame";
}

// An output that can rewrite what it has not played yet (a sound server's queue) has what the decks
// do heard at once: the queued frames are rendered again with the command in force from the first
// frame not yet heard, and the sound that goes on is the same sample for sample across the seam.
TEST_F(EngineOutput, ACommandOnASoundingOutputIsRenderedAgainWhereItIsNotHeardYet) {
  constexpr int kQueue = 4800, kRamp = 240;  // 100 ms queued; a stop fades over 5 ms
  const std::string one = dir.path("one.wav"), two = dir.path("two.wav");
  fixtures::writeSound(one, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::sine(48000, 2, 48000, 440, 0.3f));
  fixtures::writeSound(two, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, fixtures::sine(48000, 2, 48000, 660, 0.3f));
  const auto first = fixtures::decodeStereo(one), second = fixtures::decodeStereo(two);
  // The two flags say what must sound from the seam on: whether the first deck continues and
  // whether the second begins there.
  struct Case {
    const char* what;
    std::function<void(audio::Engine&, int a, int b)> act;
    bool firstGoesOn, secondStarts;
  };
  const std::vector<Case> cases = {
      {"Play beside", [](audio::Engine& e, int, int b) { e.play(b); }, true, true},
      {"Stop", [](audio::Engine& e, int a, int) { e.halt(a); }, false, false},
      {"Rew", [](audio::Engine& e, int a, int) { e.rewind(a); }, false, false},
      {"Clear", [](audio::Engine& e, int a, int) { e.close(a); }, false, false},
  };
  for (const Case& c : cases) {
    fixtures::VirtualRig local;
    auto& device = local.device();
    device.setHeardDelay(kQueue);
    const int a = local.engine->addDeck([](const audio::DeckEvent&) {});
    const int b = local.engine->addDeck([](const audio::DeckEvent&) {});
    local.engine->open(a, one);
    local.engine->open(b, two);
    device.clearOutput();
    local.engine->play(a);
    device.render(9600, {256});
    c.act(*local.engine, a, b);
    // The number of frames rendered again. It may fall short of the queue by less than two periods
    // of 256, but must not exceed it, since older frames have been heard already.
    const int again = device.rewrite(kQueue);
    EXPECT_GT(again, kQueue - 2 * 256) << c.what << ": not rendered again from where it is heard";
    EXPECT_LE(again, kQueue) << c.what << ": rendered again what was heard already";
    device.render(9600, {256});
    const auto out = device.output();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(2 * 19200)) << c.what;
    // The first frame rendered again. With all 4800 redone it is 9600 - 4800 = 4800; the output
    // still totals 19200 frames because the redone ones replace the old.
    const std::size_t seam = static_cast<std::size_t>(9600 - again);
    EXPECT_EQ(frames(out, 0, seam), frames(first, 0, seam)) << c.what << ": what was heard changed";
    std::vector<float> expected(out.size(), 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::size_t f = i / 2;
      if (f < seam || c.firstGoesOn) expected[i] += first[i];
      // The second deck starts at its own frame 0 at the seam. With the seam at 4800, output frame
      // 5000 takes frame 200 of the second file; the factor 2 turns frames into samples.
      if (f >= seam && c.secondStarts) expected[i] += second[i - 2 * seam];
    }
    if (c.firstGoesOn) {
      for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << c.what << " at frame " << i / 2;
    } else {
      // Faded out over the ramp from the seam on, then silent.
      const std::size_t quiet = seam + kRamp + 1;
      EXPECT_LT(fixtures::peak(frames(out, quiet, 19200 - quiet)), 1e-6f) << c.what << ": still heard after the ramp";
      // The first 8 frames after the seam must still sound: the fade begins there at an audible
      // level and does not drop straight to silence.
      EXPECT_GT(fixtures::peak(frames(out, seam, 8)), 0.05f) << c.what << ": cut before the seam";
    }
  }
}
