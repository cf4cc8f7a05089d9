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

// An output that tells, after each write, when what it has written runs out by its server's timing:
// requests every 25 ms that keep 100 ms written ahead.
class ServerPacedWatchdog : public Watchdog {
 protected:
  static constexpr std::int64_t kQueueNs = 100 * kMs;
  // The server asks, the output writes up to a full queue again.
  void request() {
    dog.called();
    dog.written(FakeClock::now + kQueueNs);
  }
  void playFor(int requests) {
    for (int i = 0; i < requests; ++i) {
      FakeClock::now += 25 * kMs;
      request();
      ASSERT_TRUE(dog.stillCalled()) << "at request " << i;
    }
  }
  // Milliseconds from the last request until the first check that finds the server gone (checked
  // every 10 ms, as the device thread does while a deck sounds), or -1 within two seconds.
  int noticedAfterMs() {
    for (int ms = 10; ms <= 2000; ms += 10) {
      FakeClock::now += 10 * kMs;
      if (!dog.stillCalled()) return ms;
    }
    return -1;
  }
};

TEST_F(ServerPacedWatchdog, AServerThatStopsAskingIsFoundOnceItsQueueRanOutAndTheMarginPassed) {
  dog.restart();
  request();
  ASSERT_NO_FATAL_FAILURE(playFor(40));
  // The queue lasts 100 ms from the last request; the margin is 300 ms past it.
  const int noticed = noticedAfterMs();
  EXPECT_GT(noticed, 100 + 300 - 10);
  EXPECT_LE(noticed, 100 + 300 + 10);
}

TEST_F(ServerPacedWatchdog, AServerThatCameLateOnceIsGivenTwiceThatLatenessAfterItsQueueRunsOut) {
  // Each case: how late past the end of the queue the server's late request came, and how long after
  // its last request it is then found out.
  struct Case {
    int lateMs;
    int noticedAfterMs;
  };
  for (const Case c : {Case{0, 400}, Case{150, 400}, Case{200, 500}, Case{290, 680}}) {
    SCOPED_TRACE(testing::Message() << "once " << c.lateMs << " ms late");
    FakeClock::reset();
    CallbackWatchdog paced{&FakeClock::read};
    paced.restart();
    paced.called();
    paced.written(FakeClock::now + kQueueNs);
    FakeClock::now += kQueueNs + c.lateMs * kMs;  // the queue ran dry, and the server came late
    EXPECT_TRUE(paced.stillCalled()) << "a late request within the margin must not end the play";
    paced.called();
    paced.written(FakeClock::now + kQueueNs);
    EXPECT_TRUE(paced.stillCalled());
    int noticed = -1;
    for (int ms = 10; ms <= 2000 && noticed < 0; ms += 10) {
      FakeClock::now += 10 * kMs;
      if (!paced.stillCalled()) noticed = ms;
    }
    EXPECT_GT(noticed, c.noticedAfterMs - 10);
    EXPECT_LE(noticed, c.noticedAfterMs + 10);
  }
}

TEST_F(ServerPacedWatchdog, NeverLaterThanTheLastResortAndNotWatchedByTheQueueUntilTheFirstWrite) {
  dog.restart();
  // Started, and no request yet: only the last resort watches.
  FakeClock::now += 1400 * kMs;
  EXPECT_TRUE(dog.stillCalled());
  FakeClock::now += 200 * kMs;
  EXPECT_FALSE(dog.stillCalled());

  // A server that came very late once gets no more than the last resort's 1.5 s.
  dog.restart();
  request();
  FakeClock::now += kQueueNs + 1000 * kMs;
  dog.called();
  dog.written(FakeClock::now + kQueueNs);
  EXPECT_TRUE(dog.stillCalled());
  FakeClock::now += 1400 * kMs;
  EXPECT_TRUE(dog.stillCalled());
  FakeClock::now += 200 * kMs;
  EXPECT_FALSE(dog.stillCalled());
}

TEST_F(ServerPacedWatchdog, ARestLongerThanTheQueueIsNoLossAndTheQueueIsWatchedAgainFromTheFirstWriteAfterIt) {
  dog.restart();
  ASSERT_NO_FATAL_FAILURE(playFor(8));
  dog.rest();
  FakeClock::now += 60000 * kMs;  // what was written ran out a minute ago, on purpose
  EXPECT_TRUE(dog.stillCalled());
  dog.wake();
  EXPECT_TRUE(dog.stillCalled()) << "what ran out during the rest counts for nothing";
  FakeClock::now += 1000 * kMs;
  EXPECT_TRUE(dog.stillCalled()) << "nothing written since the waking: only the last resort watches";
  dog.wake();
  dog.written(FakeClock::now + kQueueNs);  // the waking writes a whole queue at once
  const int noticed = noticedAfterMs();
  EXPECT_GT(noticed, 390) << "a server that never asks after the waking is found by its queue";
  EXPECT_LE(noticed, 410);
}

}  // namespace
