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

// The reader fills a ring in steps so that a deck's start is told as soon as its first part is read:
// a step must go on exactly where the last one stopped, through the fold-down and the resampler, so
// the sound is the same sample for sample as one filled at once.
struct StepCase {
  const char* name;
  int fileRate;
  int channels;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class FillInSteps : public ::testing::TestWithParam<StepCase> {};

std::vector<float> playThrough(audio::StreamCursor& cursor, std::size_t step, std::size_t* firstFill) {
  std::vector<float> out, part(4096 * 2);
  *firstFill = 0;
  for (int round = 0; round < 100000 && !cursor.drained(); ++round) {
    const std::size_t added = cursor.fill(step);
    if (round == 0) *firstFill = added;
    while (const std::size_t got = cursor.read(part.data(), 4096))
      out.insert(out.end(), part.begin(), part.begin() + static_cast<long>(got * 2));
  }
  EXPECT_TRUE(cursor.drained());
  return out;
}

TEST_P(FillInSteps, GiveTheSameSoundAsOneFill) {
  const StepCase& c = GetParam();
  fixtures::TempFolder dir;
  const std::string path = dir.path("steps.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.fileRate, c.channels,
                       fixtures::testSignal(c.fileRate * 3, c.channels));
  const audio::SoundFileInfo info = audio::probeSoundFile(path);
  constexpr int kDeviceRate = 48000;
  constexpr std::size_t kStep = 300;

  audio::StreamCursor whole(info, 0, kDeviceRate, 1), stepped(info, 0, kDeviceRate, 2);
  std::size_t wholeFirst = 0, steppedFirst = 0;
  const std::vector<float> once = playThrough(whole, SIZE_MAX, &wholeFirst);
  const std::vector<float> inSteps = playThrough(stepped, kStep, &steppedFirst);
  EXPECT_GT(wholeFirst, 4 * kStep) << "the fixture needs a ring that holds many steps";
  EXPECT_LT(steppedFirst, wholeFirst) << "a step filled the whole ring";
  EXPECT_NEAR(static_cast<double>(once.size()), 2.0 * 3 * kDeviceRate, 2.0 * 64);
  ASSERT_EQ(inSteps.size(), once.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < once.size(); ++i) differ += once[i] != inSteps[i];
  EXPECT_EQ(differ, 0u) << "of " << once.size() << " samples";
}

INSTANTIATE_TEST_SUITE_P(Files, FillInSteps,
                         ::testing::Values(StepCase{"StereoAtTheDeviceRate", 48000, 2},
                                           StepCase{"SixChannelsResampledUp", 44100, 6},
                                           StepCase{"MonoResampledDown", 96000, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
