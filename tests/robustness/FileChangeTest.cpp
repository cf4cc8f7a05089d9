// Files that change under a playing deck: cut short, deleted, replaced or overwritten while the
// deck plays, or swapped for a named pipe under a loaded one. The deck plays what it can, its play
// request is answered exactly once, nothing hangs, and the witness on another deck plays on untouched.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "robustness/Witness.h"

namespace {

using robust::PlayerRig;

constexpr int kRate = PlayerRig::kRate;
constexpr int kSeconds = 5;
constexpr long kHeader = 44;  // of a plain 16-bit file
constexpr int kWindow = 960;

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

struct Change {
  const char* name;
  std::function<void(const std::string& path, const std::string& folder)> apply;
  // The deck keeps reading the file it opened: a new file under the same name changes nothing for it.
  bool wholeSoundPlays;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const Change kChanges[] = {
    {"TruncatedToOneSecond", [](const std::string& p, const std::string&) {
       ASSERT_EQ(::truncate(p.c_str(), kHeader + kRate * 4), 0);
     }, false},
    {"TruncatedToNothing", [](const std::string& p, const std::string&) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); },
     false},
    {"Deleted", [](const std::string& p, const std::string&) { ASSERT_EQ(::unlink(p.c_str()), 0); }, true},
    {"ReplacedByText", [](const std::string& p, const std::string& folder) {
       ASSERT_TRUE(corpus::writeFile(folder + "/new.txt", "not a sound any more\n"));
       ASSERT_EQ(std::rename((folder + "/new.txt").c_str(), p.c_str()), 0);
     }, true},
    {"ReplacedByOtherFormat", [](const std::string& p, const std::string& folder) {
       ASSERT_TRUE(corpus::writeFile(folder + "/new.wav", corpus::corpusCase("u8_mono_8k").bytes));
       ASSERT_EQ(std::rename((folder + "/new.wav").c_str(), p.c_str()), 0);
     }, true},
    {"OverwrittenInPlace", [](const std::string& p, const std::string&) {
       const int fd = ::open(p.c_str(), O_WRONLY);
       ASSERT_GE(fd, 0);
       // Loud, with room beside it for the witness: the decks' sum is clipped at the output.
       const std::string junk(kRate * 4 * kSeconds, '\x3f');
       ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
       ::close(fd);
     }, true},
};

class ChangingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    dir_ = local(folder_.path());
    path_ = dir_ + "/changing.wav";
    ASSERT_TRUE(corpus::writeFile(path_, corpus::soundFile({corpus::SampleKind::S16, kRate, 2, kRate * kSeconds})));
    ASSERT_TRUE(robust::writeWitness(dir_ + "/witness.wav", kSeconds * 3));
    ASSERT_EQ(rig_.load(2, QString::fromStdString(dir_ + "/witness.wav")), QString());
    ASSERT_EQ(rig_.load(1, QString::fromStdString(path_)), QString());
    ASSERT_EQ(rig_.play(2), QString());
  }

  // Runs the output until deck 1's request is answered or `seconds` have played; returns the frames.
  long runUntilAnswered(int seconds) {
    long frames = 0;
    const int before = rig_.notifications(1);
    while (rig_.notifications(1) == before && frames < static_cast<long>(seconds) * kRate) {
      rig_.run(kWindow, kWindow);
      frames += kWindow;
      PlayerRig::waitUntil([&] { return rig_.notifications(1) > before; }, 2);
    }
    PlayerRig::waitUntil([&] { return rig_.notifications(1) > before; }, 2000);
    return frames;
  }

  // One past the last frame in which deck 1 sounded: the output less the witness, which is exact.
  long deck1End() {
    std::vector<float> rest = rig_.device().output();
    for (std::size_t f = 0; f < rest.size() / 2; ++f) {
      const float w = robust::witnessValue(static_cast<std::int64_t>(f));
      rest[2 * f] -= w;
      rest[2 * f + 1] -= w;
    }
    return static_cast<long>(fixtures::soundingEnd(rest));
  }

  void expectWitnessUntouched() {
    const std::vector<float> out = rig_.device().output();
    for (std::size_t from = 0; from + kWindow <= out.size() / 2; from += kWindow)
      ASSERT_NEAR(robust::witnessAmplitude(out, from, kWindow), robust::kWitnessAmplitude, 0.03)
          << "the witness faltered at frame " << from;
    EXPECT_EQ(rig_.notifications(2), 0);
  }

  QTemporaryDir folder_;
  std::string dir_, path_;
  PlayerRig rig_;
};

class FileChange : public ChangingFile, public ::testing::WithParamInterface<Change> {};

TEST_P(FileChange, WhilePlayingTheDeckPlaysWhatItCanAndEndsOnce) {
  ASSERT_EQ(rig_.play(1), QString());
  rig_.run(kRate / 2, kWindow);
  GetParam().apply(path_, dir_);

  runUntilAnswered(kSeconds + 2);
  PlayerRig::drain();
  EXPECT_EQ(rig_.notifications(1), 1) << "the play request was not answered exactly once";
  // A file cut short is told in the error box; one whose name now leads elsewhere changes nothing.
  EXPECT_EQ(rig_.errors().size(), GetParam().wholeSoundPlays ? 0 : 1) << rig_.errors().join('\n').toStdString();
  // It played on past the change, as far as what it had read, or to the end of the file it opened.
  const long end = deck1End();
  EXPECT_GT(end, kRate / 2);
  if (GetParam().wholeSoundPlays) {
    EXPECT_NEAR(static_cast<double>(end), kRate * kSeconds, 1.0);
  }
  EXPECT_LE(end, kRate * kSeconds);
  expectWitnessUntouched();
}

// A file cut short under the deck ends its play as a failure, not as a sound that ran to its end:
// the frames it was opened with never came. The operator is told which file it was.
class CutShort : public FileChange {};

TEST_P(CutShort, EndsWithAFailureNotificationAndSaysSo) {
  ASSERT_EQ(rig_.play(1), QString());
  rig_.run(kRate / 2, kWindow);
  GetParam().apply(path_, dir_);
  runUntilAnswered(kSeconds + 2);
  PlayerRig::drain();
  ASSERT_EQ(rig_.notifications(1), 1);
  EXPECT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvFailure);
  ASSERT_EQ(rig_.errors().size(), 1);
  EXPECT_TRUE(rig_.errors()[0].contains(QString::fromStdString(path_))) << rig_.errors()[0].toStdString();
  expectWitnessUntouched();
}

// The gauge takes the deck's position: a play that failed leaves it where the sound stopped, not at
// the end, and so does the failed play of Rew and Play on what is left of the file.
TEST_P(CutShort, LeavesThePositionWhereTheSoundStopped) {
  ASSERT_EQ(rig_.play(1), QString());
  rig_.run(kRate / 2, kWindow);
  GetParam().apply(path_, dir_);
  runUntilAnswered(kSeconds + 2);
  PlayerRig::drain();
  ASSERT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvFailure);
  const long stoppedMs = deck1End() * 1000 / kRate;
  EXPECT_GT(stoppedMs, 500);
  EXPECT_NEAR(rig_.player(1).Position(), static_cast<double>(stoppedMs), 25) << "of " << rig_.player(1).Length() << " ms";

  rig_.attempt([&] { rig_.player(1).Previous(); });
  ASSERT_EQ(rig_.play(1), QString());
  runUntilAnswered(kSeconds + 2);
  PlayerRig::drain();
  ASSERT_EQ(rig_.notifications(1), 2);
  EXPECT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvFailure);
  EXPECT_LT(rig_.player(1).Position(), rig_.player(1).Length()) << "the failed replay shows its sound played out";
}

INSTANTIATE_TEST_SUITE_P(Truncations, CutShort, ::testing::Values(kChanges[0], kChanges[1]),
                         [](const ::testing::TestParamInfo<Change>& c) { return std::string(c.param.name); });

TEST_P(FileChange, AfterTheChangeTheNextPlayIsAnsweredAndTheWindowGoesOn) {
  ASSERT_EQ(rig_.play(1), QString());
  rig_.run(kRate / 2, kWindow);
  GetParam().apply(path_, dir_);
  // Back to the start, which reads the file anew, and play it again.
  rig_.attempt([&] { rig_.player(1).Previous(); });
  PlayerRig::waitUntil([&] { return rig_.notifications(1) == 1; });
  const QString played = rig_.play(1);
  if (played.isEmpty()) {
    runUntilAnswered(kSeconds + 2);
    PlayerRig::drain();
    EXPECT_EQ(rig_.notifications(1), 2) << "the second play request was not answered exactly once";
  }
  // Whatever became of the file, the deck can be cleared and loaded with a sound file again.
  rig_.player(1).Close();
  const std::string fresh = dir_ + "/fresh.wav";
  ASSERT_TRUE(corpus::writeFile(fresh, corpus::corpusCase("s16_stereo_48k").bytes));
  EXPECT_EQ(rig_.load(1, QString::fromStdString(fresh)), QString());
  EXPECT_EQ(rig_.play(1), QString());
  runUntilAnswered(2);
  expectWitnessUntouched();
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& c) { return std::string(c.param.name); });

// A named pipe put in place of a loaded deck's file. The reopen of Rew, or of Play at the end, makes
// every check of the first open: the pipe is refused at once, never opened to wait for a writer, and
// the play request it was made for ends as a failure that names the file.
struct Reopen {
  const char* name;
  bool playToTheEndFirst;  // Play at the end reopens; otherwise Rew does
};

void PrintTo(const Reopen& c, std::ostream* os) { *os << c.name; }

class SwappedPipe : public ChangingFile, public ::testing::WithParamInterface<Reopen> {};

TEST_P(SwappedPipe, IsRefusedAtTheReopenWithoutWaitingAndThePlayEndsAsAFailure) {
  const auto swap = [&] {
    const std::string pipe = dir_ + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ASSERT_EQ(std::rename(pipe.c_str(), path_.c_str()), 0);
  };
  if (GetParam().playToTheEndFirst) {
    // Swapped while it plays: the file it opened plays to its end, and the start it then makes ready
    // for the next Play meets the pipe.
    ASSERT_EQ(rig_.play(1), QString());
    rig_.run(kRate / 2, kWindow);
    swap();
    runUntilAnswered(kSeconds + 2);
    ASSERT_EQ(rig_.notifications(1), 1);
    ASSERT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvSuccessful);
  } else {
    swap();
  }
  // Should anything wait on the pipe for a writer, one comes after a while, so that the test fails
  // instead of hanging.
  std::atomic<bool> done{false}, hadToRelease{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done) return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      hadToRelease = true;
      ::close(fd);
    }
  });

  const int before = rig_.notifications(1);
  QElapsedTimer t;
  t.start();
  if (!GetParam().playToTheEndFirst) {
    EXPECT_EQ(rig_.attempt([&] { rig_.player(1).Previous(); }), QString());
  }
  const QString played = rig_.play(1);
  EXPECT_LT(t.elapsed(), 3000);
  // A writer finds no reader at the pipe: nothing holds it open, waiting.
  const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_LT(writer, 0) << "a reader waits on the pipe";
  if (writer >= 0) ::close(writer);

  EXPECT_EQ(played, QString());
  runUntilAnswered(2);
  PlayerRig::drain();
  EXPECT_EQ(rig_.notifications(1), before + 1) << "the play request was not answered exactly once";
  EXPECT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvFailure);
  ASSERT_EQ(rig_.errors().size(), 1);
  EXPECT_TRUE(rig_.errors()[0].contains(QString::fromStdString(path_))) << rig_.errors()[0].toStdString();
  EXPECT_TRUE(rig_.errors()[0].contains(QLatin1String("could not be read on"))) << rig_.errors()[0].toStdString();
  done = true;
  watchdog.join();
  EXPECT_FALSE(hadToRelease) << "the reopen waited on the pipe for a writer";
  expectWitnessUntouched();
}

INSTANTIATE_TEST_SUITE_P(Reopens, SwappedPipe,
                         ::testing::Values(Reopen{"Rew", false}, Reopen{"PlayAtTheEnd", true}),
                         [](const ::testing::TestParamInfo<Reopen>& c) { return std::string(c.param.name); });

}  // namespace
