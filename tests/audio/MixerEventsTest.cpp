// The callback's events are its only way to tell that a sound ended or that a cursor may be freed:
// however long whoever drains them stalls, none may be lost.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "audio/engine/Mixer.h"
#include "audio/source/StreamCursor.h"
#include "support/SoundFixtures.h"

namespace {

constexpr int kRate = 48000;

TEST(MixerEvents, AStalledConsumerLosesNoEndAndNoRetirement) {
  fixtures::TempFolder dir;
  const std::string path = dir.path("short.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, fixtures::testSignal(480, 2));
  const audio::SoundFileInfo info = audio::probeSoundFile(path);

  audio::SpscQueue<audio::MixerCommand> commands(4096);
  audio::SpscQueue<audio::MixerEvent> events(audio::Mixer::kEventReserve);  // the least it may hold
  audio::Mixer mixer(commands, events);
  mixer.reset(kRate);

  // Every deck is loaded and started five times over, all queued at once: each new cursor replaces
  // (and retires) the last, and the last one plays to its end.
  constexpr int kRounds = 5;
  std::vector<std::unique_ptr<audio::StreamCursor>> cursors;
  std::map<std::uint64_t, int> deckOf;
  std::vector<std::uint64_t> lastOf(audio::kMaxDecks);
  std::uint64_t id = 1;
  for (int round = 0; round < kRounds; ++round) {
    for (int d = 0; d < audio::kMaxDecks; ++d) {
      cursors.push_back(std::make_unique<audio::StreamCursor>(info, 0, kRate, id));
      cursors.back()->fill();
      deckOf[id] = d;
      lastOf[static_cast<std::size_t>(d)] = id++;
      ASSERT_TRUE(commands.push(audio::MixerCommand::load(d, cursors.back().get(), static_cast<std::uint32_t>(round + 1), false)));
      ASSERT_TRUE(commands.push(audio::MixerCommand::start(d)));
    }
  }

  // The consumer drains only now and then, and the callback keeps coming meanwhile.
  std::map<std::uint64_t, int> ended, retired;
  std::vector<float> out(256 * 2);
  for (int period = 0; period < 4000; ++period) {
    mixer.render(out.data(), 256);
    if (period % 50 != 49) continue;
    audio::MixerEvent event;
    while (events.pop(event)) {
      EXPECT_EQ(deckOf.at(event.cursorId), event.deck);
      ++(event.kind == audio::MixerEvent::Kind::Retired ? retired : ended)[event.cursorId];
    }
  }
  EXPECT_FALSE(commands.waiting()) << "every command was applied in the end";
  for (const auto& [cursor, deck] : deckOf) {
    const bool last = lastOf[static_cast<std::size_t>(deck)] == cursor;
    EXPECT_EQ(retired[cursor], last ? 0 : 1) << "cursor " << cursor << " of deck " << deck;
    EXPECT_LE(ended[cursor], 1) << "cursor " << cursor;
    if (last) {
      EXPECT_EQ(ended[cursor], 1) << "the end of deck " << deck << "'s last sound was lost";
    }
  }
}

// Stop on a deck whose file stopped coming (its ring dry, its reader held up): the deck halts there
// and then, not two seconds later as a play that ran dry, and no longer counts as sounding.
TEST(MixerEvents, AHaltOnADryRingHaltsAtOnce) {
  fixtures::TempFolder dir;
  const std::string path = dir.path("long.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, fixtures::testSignal(kRate, 2));
  audio::SpscQueue<audio::MixerCommand> commands(64);
  audio::SpscQueue<audio::MixerEvent> events(audio::Mixer::kEventReserve);
  audio::Mixer mixer(commands, events);
  mixer.reset(kRate);
  // Never filled: nothing has come from its file yet, and its reader has not given up on it.
  audio::StreamCursor cursor(audio::probeSoundFile(path), 0, kRate, 1);
  ASSERT_TRUE(commands.push(audio::MixerCommand::load(0, &cursor, 1, false)));
  ASSERT_TRUE(commands.push(audio::MixerCommand::start(0)));
  std::vector<float> out(1024 * 2);
  for (int period = 0; period < 10; ++period) mixer.render(out.data(), 1024);
  ASSERT_TRUE(commands.push(audio::MixerCommand::halt(0)));
  for (int period = 0; period < 3 * kRate / 1024; ++period) mixer.render(out.data(), 1024);
  audio::MixerEvent event;
  while (events.pop(event))
    EXPECT_EQ(event.kind, audio::MixerEvent::Kind::Retired) << "the halted deck's play was ended, as kind "
                                                            << static_cast<int>(event.kind);
  EXPECT_FALSE(mixer.activity(0).sounding) << "the halted deck still counts as sounding";
}

}  // namespace
