// The two lock-free hand-overs between threads: a producer and a consumer on their own threads must
// see every value once, in order, whatever the interleaving.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "audio/engine/SpscQueue.h"
#include "audio/source/SampleRing.h"

namespace {

TEST(LockFreeQueue, RecordsCrossThreadsOnceAndInOrder) {
  audio::SpscQueue<std::uint64_t> queue(7);  // small, so it fills up and wraps all the time
  constexpr std::uint64_t kCount = 200000;
  std::thread producer([&] {
    // A refused push leaves i alone, so the same value is offered again until there is room.
    for (std::uint64_t i = 1; i <= kCount;)
      if (queue.push(i)) ++i;
  });
  std::uint64_t expected = 1, value = 0;
  while (expected <= kCount) {
    if (!queue.pop(value)) continue;
    ASSERT_EQ(value, expected);
    ++expected;
  }
  producer.join();
  // The producer has finished, so a value still here would be a duplicate.
  EXPECT_FALSE(queue.pop(value));
}

TEST(LockFreeQueue, FullQueueRefusesWithoutLosingWhatItHolds) {
  audio::SpscQueue<int> queue(3);
  EXPECT_TRUE(queue.push(1));
  EXPECT_TRUE(queue.push(2));
  EXPECT_TRUE(queue.push(3));
  // A refused push must neither overwrite the oldest value nor turn up later, which the pops below
  // check.
  EXPECT_FALSE(queue.push(4));
  int v = 0;
  for (int expected : {1, 2, 3}) {
    ASSERT_TRUE(queue.pop(v));
    EXPECT_EQ(v, expected);
  }
  EXPECT_FALSE(queue.pop(v));
}

TEST(SampleRing, FramesCrossThreadsIntactInChunksOfAnySize) {
  audio::SampleRing ring(101, 2);
  // Below 2^24, so each frame number is exact as a float.
  constexpr std::size_t kFrames = 300000;
  std::thread producer([&] {
    std::vector<float> chunk;
    // Chunks run from 1 to 67 frames and start over. Only the frames the ring accepted advance
    // next, so the rest of a partly written chunk is built again.
    for (std::size_t next = 0, n = 1; next < kFrames; n = n % 67 + 1) {
      chunk.clear();
      for (std::size_t i = 0; i < n && next + i < kFrames; ++i) {
        chunk.push_back(static_cast<float>(next + i));
        // The second channel is the first negated, so swapped or torn frames show up.
        chunk.push_back(-static_cast<float>(next + i));
      }
      next += ring.write(chunk.data(), chunk.size() / 2);
    }
  });
  std::vector<float> out(2 * 53);
  std::size_t seen = 0;
  // Reads cycle through 1 to 53 frames, out of step with the writes, so chunk edges keep meeting
  // the ring's end at different places.
  for (std::size_t n = 1; seen < kFrames; n = n % 53 + 1) {
    const std::size_t got = ring.read(out.data(), n);
    for (std::size_t i = 0; i < got; ++i, ++seen) {
      ASSERT_EQ(out[2 * i], static_cast<float>(seen));
      ASSERT_EQ(out[2 * i + 1], -static_cast<float>(seen));
    }
  }
  producer.join();
  EXPECT_EQ(ring.readableFrames(), 0u);
}

}  // namespace
