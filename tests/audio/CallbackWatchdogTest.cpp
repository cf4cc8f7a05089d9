// The watchdog that ends a run whose output stopped calling back: it must end a silent one, and it
// must never end a healthy one that merely rested, whatever moment another thread looks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "audio/output/CallbackWatchdog.h"

namespace {

using audio::CallbackWatchdog;

constexpr std::int64_t kMs = 1000000;

// A clock the test moves by hand. Each reading may run a liveness check, as another thread could
// at that very moment.
struct FakeClock {
  static inline std::int64_t now = 0;
  static inline const CallbackWatchdog* lookFrom = nullptr;  // the watchdog checked during a reading
  static inline int checks = 0, failedChecks = 0;
  static std::int64_t read() noexcept {
    if (const CallbackWatchdog* dog = lookFrom) {
      lookFrom = nullptr;  // one check, and none from inside it
      ++checks;
      if (!dog->stillCalled()) ++failedChecks;
    }
    return now;
  }
  static void reset() { now = 1000 * kMs, lookFrom = nullptr, checks = failedChecks = 0; }
};

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override { FakeClock::reset(); }
  CallbackWatchdog dog{&FakeClock::read};
};

TEST_F(Watchdog, EndsAnOutputWhoseCallbackStopsAndKeepsOneThatIsCalled) {
  dog.restart();
  for (int i = 0; i < 40; ++i) {  // two seconds of callbacks every 50 ms
    FakeClock::now += 50 * kMs;
    dog.called();
    EXPECT_TRUE(dog.stillCalled()) << "at callback " << i;
  }
  FakeClock::now += 1400 * kMs;
  EXPECT_TRUE(dog.stillCalled()) << "1.4 s without a callback is not yet a loss";
  FakeClock::now += 200 * kMs;
  EXPECT_FALSE(dog.stillCalled()) << "1.6 s without a callback is";
}

TEST_F(Watchdog, ARestOfAnyLengthIsNoLossAndTheWatchResumesOnWaking) {
  dog.restart();
  dog.called();
  EXPECT_TRUE(dog.stillCalled());
  dog.rest();
  FakeClock::now += 60000 * kMs;  // a minute of rest: no callback on purpose
  EXPECT_TRUE(dog.stillCalled());
  dog.wake();
  EXPECT_FALSE(dog.resting());
  FakeClock::now += 1400 * kMs;
  EXPECT_TRUE(dog.stillCalled()) << "the silence counts from the waking, not from the last callback";
  FakeClock::now += 200 * kMs;
  EXPECT_FALSE(dog.stillCalled()) << "an output that woke and never called back is gone";
}

TEST_F(Watchdog, ACheckFromAnotherThreadWhileItWakesFromALongRestFindsItAlive) {
  dog.restart();
  dog.called();
  dog.stillCalled();
  dog.rest();
  FakeClock::now += 2000 * kMs;  // longer than the limit
  FakeClock::lookFrom = &dog;    // the window thread looks while the output wakes
  dog.wake();
  ASSERT_EQ(FakeClock::checks, 1) << "waking reads the clock";
  EXPECT_EQ(FakeClock::failedChecks, 0) << "a look in the middle of waking ended a healthy run";
  EXPECT_TRUE(dog.stillCalled());
}

}  // namespace
