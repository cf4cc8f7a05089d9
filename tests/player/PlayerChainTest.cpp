// Back to back: a sound that runs to its end starts the chained deck's sound at the very next
// frame, and the end-of-play handler's Play takes that running sound as its request.
#include "player/PlayerFixture.h"

namespace {

using fixtures::frames;

class ChainTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    pathA = soundFile("a.wav", 3000, 1);
    pathB = soundFile("b.wav", 5000, 2);
    a = openPlayer(pathA);
    b = openPlayer(pathB);
    a->setChainTarget(b.get());
  }
  // The window's end-of-play handler with the chain box ticked.
  void chainInHandler() {
    onNotify[a.get()] = [this] { b->Play(); };
  }

  std::string pathA, pathB;
  std::unique_ptr<TMediaPlayer> a, b;
};

TEST_F(ChainTest, TheNextSoundFollowsTheLastSampleWithNoGap) {
  chainInHandler();
  for (const std::vector<int>& periods : std::vector<std::vector<int>>{{37}, {256}, {1000}}) {
    notes.clear();
    rig.device().clearOutput();
    b->Previous();
    a->Play();
    render(3000 + 700, periods);  // the end of A falls inside a period
    ASSERT_TRUE(waitForNotes(1));
    EXPECT_EQ(notes[0].player, a.get());
    EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvSuccessful);
    EXPECT_TRUE(b->IsPlaying());
    render(6000, periods);
    const auto out = rig.device().output();
    auto expected = fixtures::decodeStereo(pathA);
    const auto sb = fixtures::decodeStereo(pathB);
    expected.insert(expected.end(), sb.begin(), sb.end());
    EXPECT_EQ(frames(out, 0, 8000), expected) << "period " << periods[0];
    EXPECT_EQ(fixtures::peak(frames(out, 8000, 1700)), 0.0f);
    ASSERT_TRUE(waitForNotes(2));
    EXPECT_EQ(notes[1].player, b.get()) << "B's own request is answered at its end";
    EXPECT_EQ(notes[1].reason, TMPNotifyValue::nvSuccessful);
    fixtures::drainEvents();
    EXPECT_EQ(notes.size(), 2u) << "one notification for each request";
  }
}

TEST_F(ChainTest, AChainStartThatNoRequestTakesIsUndone) {
  // The handler does not play B (its chain box was unticked meanwhile).
  render(0);
  b->Play();
  render(1000);
  b->Stop();  // part-way
  render(480);
  ASSERT_TRUE(waitForNotes(1));
  const std::int32_t where = b->Position();
  rig.device().clearOutput();
  notes.clear();
  a->Play();
  render(3000 + 100);
  ASSERT_TRUE(waitForNotes(1));
  EXPECT_EQ(notes[0].player, a.get());
  const auto after = render(4800);
  EXPECT_EQ(fixtures::peak(frames(after, 480, 4320)), 0.0f) << "silenced with a short ramp";
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_EQ(b->Position(), where) << "put back where it was";
  fixtures::drainEvents();
  EXPECT_EQ(notes.size(), 1u) << "no request, no notification";
}

TEST_F(ChainTest, TheChainedDeckStartsWhereItStood) {
  chainInHandler();
  const auto sb = fixtures::decodeStereo(pathB);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::size_t from;  // B's frame expected to follow A
  };
  const std::vector<Case> cases = {
      {"freshly loaded", [] {}, 0},
      {"played to its end", [this] { b->Play(); render(6000); }, 0},
      {"stopped part-way", [this] { b->Play(); render(2400); b->Stop(); render(480); }, 2400 + 240},
  };
  for (const auto& c : cases) {
    b->Open();
    c.prepare();
    fixtures::drainEvents();
    notes.clear();
    a->Play();
    const auto out = render(3000 + 3000);
    ASSERT_TRUE(waitForNotes(1)) << c.name;
    // After the ramp-in a resumed sound makes, B is heard from where it stood.
    const std::size_t ramp = c.from == 0 ? 0 : 480;
    EXPECT_EQ(frames(out, 3000 + ramp, 1000), frames(sb, c.from + ramp, 1000)) << c.name;
    EXPECT_GT(fixtures::peak(frames(out, 3000, 1)), 0.0f) << c.name << ": no gap";
    b->Stop();
    render(480);
  }
}

TEST_F(ChainTest, ChainIntoADeckWithoutASoundStopsThereAndIsReported) {
  chainInHandler();
  b->Close();
  a->Play();
  const auto out = render(6000);
  EXPECT_EQ(fixtures::peak(frames(out, 3000, 3000)), 0.0f) << "nothing heard after A";
  ASSERT_TRUE(waitForNotes(1));
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_EQ(errorBoxes[0], kNoDeviceOpen + ".");
  EXPECT_FALSE(b->IsPlaying());
}

TEST_F(ChainTest, CutShortEndsDoNotChainAheadOfTheHandler) {
  chainInHandler();
  a->Play();
  render(1000);
  a->Stop();
  const auto beforeHandler = render(2000);
  EXPECT_EQ(fixtures::peak(frames(beforeHandler, 480, 1520)), 0.0f) << "B does not start by itself";
  ASSERT_TRUE(waitForNotes(1));
  EXPECT_EQ(notes[0].reason, TMPNotifyValue::nvAborted);
  EXPECT_TRUE(b->IsPlaying()) << "the handler's Play starts B the ordinary way";
  EXPECT_EQ(render(2000), frames(fixtures::decodeStereo(pathB), 0, 2000));
}

}  // namespace
