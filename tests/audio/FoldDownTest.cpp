// Every channel of a file reaches the stereo output on its own side: a file with a distinct tone on
// each channel is played through the engine, and each tone is looked for on the left and right.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/SoundFixtures.h"

namespace {

// Serves as both the file's rate and the device's, so the tones are measured at the rate they were
// written.
constexpr int kRate = 48000;
constexpr long kFrames = kRate / 2;
// Low enough that the channels cannot clip together: eight tones peaking at once reach 8 * 0.1 =
// 0.8, under the 1.0 checked at the end.
constexpr float kToneLevel = 0.1f;

// The front three under the names libsndfile writes and reads in a WAVE channel mask.
enum Speaker : int {
  FL = SF_CHANNEL_MAP_LEFT,
  FR = SF_CHANNEL_MAP_RIGHT,
  FC = SF_CHANNEL_MAP_CENTER,
  LFE = SF_CHANNEL_MAP_LFE,
  BL = SF_CHANNEL_MAP_REAR_LEFT,
  BR = SF_CHANNEL_MAP_REAR_RIGHT,
  BC = SF_CHANNEL_MAP_REAR_CENTER,
  SL = SF_CHANNEL_MAP_SIDE_LEFT,
  SR = SF_CHANNEL_MAP_SIDE_RIGHT,
  FLC = SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
  FRC = SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
  MONO = SF_CHANNEL_MAP_MONO,
};

// With a mask, the speakers are what the file itself declares. Without one, they are what the
// engine has to assume from the channel count alone, and nothing in the file says so.
struct Layout {
  const char* name;
  std::vector<int> speakers;  // where each channel's speaker stands
  bool mask;                  // written into the file (WAVE_FORMAT_EXTENSIBLE), or left to the count
};

// Whole turns in the window measured, 300 Hz apart: no tone leaks into another's measurement.
double toneOf(int channel) { return 400.0 + 300.0 * channel; }

// Returns void because the ASSERT macros leave the function with a plain return.
void writeLayout(const std::string& path, const Layout& layout) {
  const int channels = static_cast<int>(layout.speakers.size());
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = (layout.mask ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  if (layout.mask) {
    // A copy, since sf_command takes a pointer to non-const data and the layout is const.
    std::vector<int> map = layout.speakers;
    // The size is in bytes, one int per channel, and the map has to be set before the first
    // samples are written.
    ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))),
              SF_TRUE)
        << layout.name;
  }
  std::vector<float> samples(static_cast<std::size_t>(kFrames * channels));
  // Samples are interleaved: with 6 channels, frame 1 of channel 2 lands at index 1 * 6 + 2 = 8.
  for (long f = 0; f < kFrames; ++f)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(f * channels + c)] =
          kToneLevel * static_cast<float>(std::sin(2 * M_PI * toneOf(c) * static_cast<double>(f) / kRate));
  sf_writef_float(file, samples.data(), kFrames);
  // Closing completes the header, so it must happen before the engine opens the path.
  sf_close(file);
}

// FC, BC, LFE and MONO are in neither this set nor the next; the test's branches tell them apart.
bool leftOnly(int s) { return s == FL || s == BL || s == SL || s == FLC; }
bool rightOnly(int s) { return s == FR || s == BR || s == SR || s == FRC; }
bool front(int s) { return s == FL || s == FR; }

TEST(FoldDown, EveryChannelIsHeardOnItsOwnSideTheCentreOnBothTheLowFrequencyNowhere) {
  // The same count can mean different speakers: three channels are FL, FR, FC without a mask, but
  // FL, FR, LFE in the masked 2.1. Likewise 7.1 and 7.1 wide differ only in their last pair.
  const std::vector<Layout> layouts = {
      {"mono", {MONO}, false},
      {"stereo", {FL, FR}, false},
      {"stereo with a mask", {FL, FR}, true},
      {"3.0 without a mask", {FL, FR, FC}, false},
      {"2.1 with a mask", {FL, FR, LFE}, true},
      {"quad without a mask", {FL, FR, BL, BR}, false},
      {"quad with a mask", {FL, FR, BL, BR}, true},
      {"LCRS with a mask", {FL, FR, FC, BC}, true},
      {"5.0 without a mask", {FL, FR, FC, BL, BR}, false},
      {"5.0 with a mask", {FL, FR, FC, BL, BR}, true},
      {"5.1 without a mask", {FL, FR, FC, LFE, BL, BR}, false},
      {"5.1 (side) with a mask", {FL, FR, FC, LFE, SL, SR}, true},
      {"6.1 without a mask", {FL, FR, FC, LFE, BC, SL, SR}, false},
      {"6.1 with a mask", {FL, FR, FC, LFE, BC, SL, SR}, true},
      {"7.1 without a mask", {FL, FR, FC, LFE, BL, BR, SL, SR}, false},
      {"7.1 wide with a mask", {FL, FR, FC, LFE, BL, BR, FLC, FRC}, true},
  };
  fixtures::TempFolder dir;
  for (const auto& layout : layouts) {
    const std::string path = dir.path(std::string(layout.name) + ".wav");
    writeLayout(path, layout);
    // A new rig for each layout, so the output holds nothing of the file before.
    fixtures::VirtualRig rig(kRate);
    const int deck = rig.engine->addDeck([](const audio::DeckEvent&) {});
    rig.engine->open(deck, path);
    rig.engine->play(deck);
    rig.device().render(static_cast<int>(kFrames), {256});
    const auto out = rig.device().output();

    // Frames 4800 to 14400 of the 24000 rendered, clear of both ends. In these 0.2 s the 400 Hz
    // tone makes 80 whole turns and each 300 Hz step adds 60.
    const std::size_t from = kRate / 10, count = kRate / 5;
    auto level = [&](int c, fixtures::Side side) { return fixtures::amplitudeAt(out, side, from, count, toneOf(c), kRate); };
    // The fold may turn a whole layout down, so the other channels are compared with this and not
    // with kToneLevel. It stays 0 for mono, whose branch never uses it.
    double frontLevel = 0;  // the scale of the whole fold, read off a front channel
    // The louder side is the front channel's own. The last front channel wins, here FR, so FL is
    // later held to FR's level too.
    for (std::size_t c = 0; c < layout.speakers.size(); ++c)
      if (front(layout.speakers[c])) frontLevel = std::max(level(int(c), fixtures::kLeft), level(int(c), fixtures::kRight));

    for (std::size_t i = 0; i < layout.speakers.size(); ++i) {
      const int c = static_cast<int>(i), s = layout.speakers[i];
      const double left = level(c, fixtures::kLeft), right = level(c, fixtures::kRight);
      const std::string what = std::string(layout.name) + ", channel " + std::to_string(c + 1);
      if (s == MONO) {
        EXPECT_NEAR(left, kToneLevel, 0.002) << what << ": mono sounds as it is on both sides";
        EXPECT_NEAR(right, kToneLevel, 0.002) << what;
      } else if (s == LFE) {
        EXPECT_LT(std::max(left, right), 0.001) << what << ": the low-frequency channel is left out";
      } else if (leftOnly(s) || rightOnly(s)) {
        const double own = leftOnly(s) ? left : right, other = leftOnly(s) ? right : left;
        EXPECT_GT(own, 0.01) << what << " is not heard on its side";
        EXPECT_LT(other, 0.001) << what << " is heard on the other side";
        // With a front level of 0.1, a back or side channel should measure 0.0707, give or take
        // 0.0021.
        const double want = front(s) ? frontLevel : frontLevel * M_SQRT1_2;
        EXPECT_NEAR(own, want, want * 0.03) << what << ": front as it is, the others at -3 dB";
      } else {  // a centre
        // Needed before the comparison of sides, which two silent sides would pass.
        EXPECT_GT(left, 0.01) << what;
        EXPECT_NEAR(left, right, left * 0.02) << what << ": a centre sounds on both sides alike";
        EXPECT_NEAR(left, frontLevel * M_SQRT1_2, frontLevel * 0.03) << what << ": at -3 dB";
      }
    }
    EXPECT_LE(fixtures::peak(out), 1.0f) << layout.name;
  }
}

}  // namespace
