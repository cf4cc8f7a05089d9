// How a file's channels land on the stereo output.
#include <gtest/gtest.h>

#include <vector>

#include "audio/ChannelMap.h"

namespace {

struct MapCase {
  const char* name;
  int channels;
  std::vector<float> frame;  // one source frame
  float left, right;
};

TEST(ChannelMap, FoldsEveryLayoutOntoStereoWithoutClipping) {
  const float h = 0.70710678f;
  // The weights of one side add up to one, so full scale stays full scale: 1 / (1 + 2 × 0.7071) is
  // about 0.414. With all channels at 1, left gets 0.414 + 0.293 + 0.293 = 1.0, while the centre
  // alone gives 0.293 on both sides.
  const float s51 = 1.0f / (1.0f + 2 * h);  // 5.1: left gets L, C and Ls
  const std::vector<MapCase> cases = {
      {"mono goes to both sides", 1, {0.5f}, 0.5f, 0.5f},
      {"stereo stays as it is", 2, {0.25f, -0.75f}, 0.25f, -0.75f},
      {"5.1 shares the centre and surrounds, drops the LFE", 6, {1, 0, 0, 1, 0, 0}, s51, 0.0f},
      {"5.1 centre on both sides", 6, {0, 0, 1, 0, 0, 0}, h * s51, h * s51},
      {"5.1 LFE alone is silent", 6, {0, 0, 0, 1, 0, 0}, 0.0f, 0.0f},
      {"5.1 at full scale stays within full scale", 6, {1, 1, 1, 1, 1, 1}, 1.0f, 1.0f},
      {"quad: rear right to the right side", 4, {0, 0, 0, 1}, 0.0f, h / (1 + h)},
  };
  for (const auto& c : cases) {
    audio::ChannelMap map(c.channels);
    // Starts at 9, far outside full scale, so a side that apply() leaves unwritten fails even
    // where silence is expected.
    float out[2] = {9, 9};
    map.apply(c.frame.data(), out, 1);
    EXPECT_NEAR(out[0], c.left, 1e-5f) << c.name;
    EXPECT_NEAR(out[1], c.right, 1e-5f) << c.name;
  }
}

}  // namespace
