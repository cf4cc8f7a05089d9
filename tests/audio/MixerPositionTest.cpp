// The position a playing deck publishes (what its gauge shows): where the file has got to, in whole
// milliseconds, for any length of file at any file and device rate the engine accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "audio/engine/Mixer.h"
#include "audio/source/StreamCursor.h"
#include "support/SoundFixtures.h"
#include "support/SparseWav.h"

namespace {

struct PositionCase {
  const char* name;
  int fileRate;
  int deviceRate;
  std::int64_t hours;
  std::int64_t startSecondsBeforeEnd;  // where the play starts, as after a Stop near the end
};

const PositionCase kCases[] = {
    {"CdOnAStudioDeviceAtTheStart", 44100, 48000, 1, 3600},
    {"CdOnAStudioDeviceNearTheEnd", 44100, 48000, 1, 10},
    {"SixHoursAtTheHighestRateOnSuchADevice", 768000, 768000, 6, 10},
    {"SixHoursAtTheHighestRateOnAStudioDevice", 768000, 48000, 6, 10},
    {"SixHoursOfCdOnTheHighestRateDevice", 44100, 768000, 6, 10},
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class PlayingPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PlayingPosition, IsWhereTheFileHasGotTo) {
  const PositionCase& c = GetParam();
  fixtures::TempFolder dir;
  const std::string path = dir.path("long.wav");
  const std::int64_t frames = c.hours * 3600 * c.fileRate;
  writeSparseWav(path, c.fileRate, 1, frames);
  const audio::SoundFileInfo info = audio::probeSoundFile(path);
  ASSERT_EQ(info.frames, frames);
  const std::int64_t startFrame = frames - c.startSecondsBeforeEnd * c.fileRate;

  audio::SpscQueue<audio::MixerCommand> commands(64);
  audio::SpscQueue<audio::MixerEvent> events(audio::Mixer::kEventReserve);
  audio::Mixer mixer(commands, events);
  mixer.reset(c.deviceRate);
  audio::StreamCursor cursor(info, startFrame, c.deviceRate, 1);
  cursor.fill();
  ASSERT_TRUE(commands.push(audio::MixerCommand::load(0, &cursor, 1, false)));
  ASSERT_TRUE(commands.push(audio::MixerCommand::start(0)));

  constexpr int kPeriod = 1024;
  std::vector<float> out(kPeriod * 2);
  std::int64_t rendered = 0;
  for (int period = 0; period < 8; ++period) {
    mixer.render(out.data(), kPeriod);
    rendered += kPeriod;
    // Exactly: the start in source frames plus what was played, as source time, rounded down; one
    // millisecond of slack for where the resampler stands.
    const double exactMs =
        (static_cast<double>(startFrame) + static_cast<double>(rendered) * c.fileRate / c.deviceRate) * 1000.0 / c.fileRate;
    const std::int32_t ms = mixer.publishedPosition(0).ms;
    EXPECT_GE(ms, static_cast<std::int64_t>(exactMs) - 1) << "after " << rendered << " device frames";
    EXPECT_LE(ms, static_cast<std::int64_t>(exactMs)) << "after " << rendered << " device frames";
    EXPECT_LE(ms, info.lengthMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlayingPosition, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
