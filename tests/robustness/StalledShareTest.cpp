// A file share that stops answering under one deck while another deck plays from the local disk: a
// FUSE file system of the test's own holds every request for as long as the test says. The local deck
// plays on untouched, the stalled deck's play ends once, as a failure, with one message naming its
// file; every button answers within the player's bounded waits, and the engine (as the program at
// exit) ends at once with a reader stuck in the share. Served as a local disk is (its reads kept in the
// system's cache), the same file system stands for a disk busy with another program's writes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/TOpenDialog.h"
#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "robustness/Witness.h"
#include "support/StallingShare.h"

namespace {

using robust::PlayerRig;

constexpr int kRate = PlayerRig::kRate;
constexpr int kWindow = 960;
// Longer than any wait of the player (two seconds at most), far shorter than a frozen window.
constexpr qint64 kBoundMs = 5000;

// How many descriptors of this process are open on files under `folder` (its path ending in '/').
int filesOpenOn(const std::string& folder) {
  int open = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  while (const dirent* entry = ::readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(folder, 0) == 0) ++open;
  }
  ::closedir(fds);
  return open;
}

class StalledShare : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    const std::string dir = folder_.path().toStdString();
    ASSERT_EQ(::mkdir((dir + "/backing").c_str(), 0755), 0);
    const std::string sound = corpus::soundFile({corpus::SampleKind::S16, kRate, 2, kRate * 10});
    ASSERT_TRUE(corpus::writeFile(dir + "/backing/cart.wav", sound));
    ASSERT_TRUE(corpus::writeFile(dir + "/backing/other.wav", sound));
    ASSERT_TRUE(corpus::writeFile(dir + "/local.wav", corpus::corpusCase("s16_stereo_48k").bytes));
    witness_ = QString::fromStdString(dir + "/witness.wav");
    local_ = QString::fromStdString(dir + "/local.wav");
    ASSERT_TRUE(robust::writeWitness(witness_.toStdString(), 30.0));
    share_ = std::make_unique<fixtures::StallingShare>(NORRICK_STALLING_SHARE, dir, dir + "/backing", caching());
    if (!share_->whyNot().empty()) GTEST_SKIP() << "no FUSE file system here: " << share_->whyNot();
    onShare_ = QString::fromStdString(share_->path("cart.wav"));
    // Should anything wait on the share for good, it answers again after a while, so that the test
    // fails instead of hanging.
    watchdog_ = std::thread([this] {
      for (int i = 0; i < 400 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!done_) {
        hadToAnswer_ = true;
        share_->answer();
      }
    });
    rig_ = std::make_unique<PlayerRig>();
  }

  virtual fixtures::StallingShare::Caching caching() const { return fixtures::StallingShare::Caching::Uncached; }

  void TearDown() override {
    rig_.reset();
    done_ = true;
    if (watchdog_.joinable()) watchdog_.join();
    EXPECT_FALSE(hadToAnswer_) << "something waited on the stalled share until the test gave up";
    share_.reset();
  }

  // Runs an operation as its button would and returns the error box text; fails the test when it
  // took longer than the bound.
  QString timed(const char* what, const std::function<void()>& action) {
    QElapsedTimer t;
    t.start();
    const QString text = rig_->attempt(action);
    EXPECT_LT(t.elapsed(), kBoundMs) << what << " waited " << t.elapsed() << " ms on the stalled share";
    return text;
  }
  QString load(int deck, const QString& path) {
    return timed("Load", [&] {
      rig_->player(deck).setFileName(path);
      rig_->player(deck).Open();
    });
  }

  // The witness on deck 1 and the share's file on deck 2, both playing; then the share stalls, and the
  // output runs until deck 2's reader is held in it.
  void playBothThenStall() {
    ASSERT_EQ(load(1, witness_), QString());
    ASSERT_EQ(load(2, onShare_), QString());
    ASSERT_EQ(rig_->play(1), QString());
    ASSERT_EQ(rig_->play(2), QString());
    rig_->run(kRate / 2, kWindow);
    share_->stall();
    for (int i = 0; i < 100 && share_->waiting() == 0; ++i) rig_->run(kWindow, kWindow);
    ASSERT_GT(share_->waiting(), 0) << "deck 2's reader never reached the share";
  }

  void expectWitnessPlayedOn() {
    const std::vector<float> out = rig_->device().output();
    for (std::size_t from = 0; from + kWindow <= out.size() / 2; from += kWindow)
      ASSERT_NEAR(robust::witnessAmplitude(out, from, kWindow), robust::kWitnessAmplitude, 0.03)
          << "the witness faltered at frame " << from;
    EXPECT_EQ(rig_->notifications(1), 0) << "the witness deck's play request was answered";
    EXPECT_TRUE(rig_->player(1).IsPlaying());
  }

  QTemporaryDir folder_;
  QString witness_, local_, onShare_;
  std::unique_ptr<fixtures::StallingShare> share_;
  std::unique_ptr<PlayerRig> rig_;
  std::thread watchdog_;
  std::atomic<bool> done_{false}, hadToAnswer_{false};
};

TEST_F(StalledShare, EndsOnlyItsOwnDeckAsAFailureAndSaysSoOnce) {
  playBothThenStall();
  // Deck 2 plays out what it had read ahead, runs dry, and its play ends there.
  for (int frames = 0; rig_->notifications(2) == 0 && frames < 10 * kRate; frames += kWindow) {
    rig_->run(kWindow, kWindow);
    PlayerRig::waitUntil([&] { return rig_->notifications(2) > 0; }, 2);
  }
  EXPECT_GT(share_->waiting(), 0) << "the share answered meanwhile";
  rig_->run(kRate, kWindow);
  PlayerRig::drain();
  ASSERT_EQ(rig_->notifications(2), 1);
  EXPECT_EQ(rig_->player(2).NotifyValue(), TMPNotifyValue::nvFailure);
  ASSERT_EQ(rig_->errors().size(), 1) << rig_->errors().join('\n').toStdString();
  EXPECT_EQ(rig_->errors()[0], QStringLiteral("Playing stopped: \"%1\" could not be read on (its disk or file "
                                              "server stopped answering).")
                                   .arg(onShare_));

  // From the moment deck 2 fell silent the output is the witness, sample for sample.
  const std::vector<float> out = rig_->device().output();
  std::vector<float> rest = out;
  for (std::size_t f = 0; f < rest.size() / 2; ++f) {
    rest[2 * f] -= robust::witnessValue(static_cast<std::int64_t>(f));
    rest[2 * f + 1] -= robust::witnessValue(static_cast<std::int64_t>(f));
  }
  const std::size_t silentFrom = fixtures::soundingEnd(rest);
  EXPECT_GT(silentFrom, static_cast<std::size_t>(kRate)) << "deck 2 played what it had read ahead";
  EXPECT_EQ(robust::witnessMismatch(out, silentFrom, out.size() / 2 - silentFrom, 0), -1);
  expectWitnessPlayedOn();
}

TEST_F(StalledShare, EveryButtonAnswersWithinTheBoundedWaits) {
  playBothThenStall();
  // The deck on the share: back to the start and play again; then a Load of another file from the
  // share on deck 3, which is refused; then the deck cleared and given a local file.
  timed("Rew", [&] { rig_->player(2).Previous(); });
  rig_->run(kWindow, kWindow);
  timed("Play", [&] { rig_->player(2).Play(); });
  rig_->run(kWindow, kWindow);
  const QString refused = load(3, QString::fromStdString(share_->path("other.wav")));
  EXPECT_TRUE(refused.contains(QLatin1String("did not answer within 2 s"))) << refused.toStdString();
  EXPECT_FALSE(rig_->player(3).IsOpen());
  timed("Clear", [&] { rig_->player(2).Close(); });
  EXPECT_EQ(load(2, local_), QString()) << "a local file on the deck whose share stalled";
  EXPECT_EQ(timed("Play", [&] { rig_->player(2).Play(); }), QString());
  rig_->run(kRate / 2, kWindow);
  EXPECT_TRUE(PlayerRig::waitUntil([&] { return rig_->player(2).NotifyValue() == TMPNotifyValue::nvSuccessful &&
                                                !rig_->player(2).IsPlaying(); }))
      << "the local file did not play to its end";
  for (int i = 0; i < 20; ++i) {
    timed("Stop", [&] { rig_->player(1).Stop(); });
    timed("Play", [&] { rig_->player(1).Play(); });
  }
  EXPECT_GT(share_->waiting(), 0) << "the share answered meanwhile";
}

// The deck whose share stalled has run dry and failed: its gauge stays where it fell silent, and the
// operator's next Play, Rew and Play are answered at once, not after the player's two-second wait for
// a start that the share will not give. Each of them takes microseconds when it waits for nothing.
TEST_F(StalledShare, AfterItsPlayFailedNeitherPlayNorRewWaitsOnTheShare) {
  playBothThenStall();
  for (int frames = 0; rig_->notifications(2) == 0 && frames < 10 * kRate; frames += kWindow) {
    rig_->run(kWindow, kWindow);
    PlayerRig::waitUntil([&] { return rig_->notifications(2) > 0; }, 2);
  }
  PlayerRig::drain();
  ASSERT_EQ(rig_->notifications(2), 1);
  ASSERT_EQ(rig_->player(2).NotifyValue(), TMPNotifyValue::nvFailure);
  const std::vector<float> out = rig_->device().output();
  std::vector<float> rest = out;
  for (std::size_t f = 0; f < rest.size() / 2; ++f) {
    rest[2 * f] -= robust::witnessValue(static_cast<std::int64_t>(f));
    rest[2 * f + 1] -= robust::witnessValue(static_cast<std::int64_t>(f));
  }
  const auto silentMs = static_cast<long>(fixtures::soundingEnd(rest) * 1000 / kRate);
  EXPECT_NEAR(rig_->player(2).Position(), static_cast<double>(silentMs), 25) << "of " << rig_->player(2).Length() << " ms";

  const auto answeredAtOnce = [&](const char* what, const std::function<void()>& action) {
    QElapsedTimer t;
    t.start();
    const QString text = rig_->attempt(action);
    EXPECT_LT(t.elapsed(), 1000) << what << " waited " << t.elapsed() << " ms on the stalled share";
    return text;
  };
  EXPECT_EQ(answeredAtOnce("Play", [&] { rig_->player(2).Play(); }), QString());
  rig_->run(kWindow, kWindow);
  answeredAtOnce("Rew", [&] { rig_->player(2).Previous(); });
  EXPECT_EQ(answeredAtOnce("Play", [&] { rig_->player(2).Play(); }), QString());
  // Still stalled: that play too ends as a failure, once it has waited its two seconds dry.
  for (int frames = 0; rig_->notifications(2) < 3 && frames < 10 * kRate; frames += kWindow) {
    rig_->run(kWindow, kWindow);
    PlayerRig::waitUntil([&] { return rig_->notifications(2) >= 3; }, 2);
  }
  PlayerRig::drain();
  EXPECT_EQ(rig_->notifications(2), 3);
  EXPECT_EQ(rig_->player(2).NotifyValue(), TMPNotifyValue::nvFailure);
  EXPECT_GT(share_->waiting(), 0) << "the share answered meanwhile";
  expectWitnessPlayedOn();
}

// The chooser proposes the last file chosen: when that file's folder is on a share that has stopped
// answering, the chooser still comes up within the program's bound of 2 s (at its initial folder),
// and the operator is told that the folder did not answer. Before, the window waited in the share
// until it answered again.
TEST_F(StalledShare, TheChooserComesUpAtOnceWhenItsLastFolderIsOnTheStalledShare) {
  // A local initial folder beside the share, not the one that holds its mount point: Qt's own
  // listing of that one would hold its file-information thread in the stalled share.
  const QString initial = folder_.filePath(QStringLiteral("audio"));
  ASSERT_TRUE(QDir().mkpath(initial));
  TOpenDialog dialog;
  dialog.setInitialDir(initial);
  dialog.setFileName(onShare_);
  share_->stall();
  QElapsedTimer t;
  qint64 shownAfter = -1;
  QTimer::singleShot(0, [&] {
    shownAfter = t.elapsed();
    if (QWidget* chooser = QApplication::activeModalWidget()) chooser->close();
  });
  QString told;
  t.start();
  told = rig_->attempt([&] { EXPECT_FALSE(dialog.Execute()); });
  ASSERT_GE(shownAfter, 0) << "the chooser never came up";
  EXPECT_LT(shownAfter, kBoundMs) << "the chooser came up " << shownAfter << " ms after Load";
  EXPECT_TRUE(told.contains(QLatin1String("did not answer within 2 s"))) << told.toStdString();
  EXPECT_EQ(dialog.FileName(), onShare_) << "Cancel keeps the last choice";
}

// The output comes back after it went away while the share had stalled: the Play that opens it again
// waits for its own deck's start only, not for the deck whose reader is held in the share.
TEST_F(StalledShare, APlayThatOpensTheOutputAgainWaitsForNoOtherDeck) {
  playBothThenStall();
  rig_->device().vanish();
  ASSERT_TRUE(PlayerRig::waitUntil([&] { return rig_->notifications(1) == 1; })) << "deck 1 was not told";
  rig_->device().restore();
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(rig_->attempt([&] { rig_->player(1).Play(); }), QString());
  // Its own start comes from the local disk in milliseconds; the stalled deck would have held it 2 s.
  EXPECT_LT(t.elapsed(), 1000) << "the Play waited " << t.elapsed() << " ms for the stalled deck";
  rig_->run(kRate / 2, kWindow);
  EXPECT_TRUE(rig_->player(1).IsPlaying());
  EXPECT_GT(share_->waiting(), 0) << "the share answered meanwhile";
}

TEST_F(StalledShare, TheEngineEndsAtOnceWithReadersStuckInTheShare) {
  playBothThenStall();
  // One more reader held in a header read.
  load(3, QString::fromStdString(share_->path("other.wav")));
  QElapsedTimer t;
  t.start();
  rig_.reset();
  EXPECT_LT(t.elapsed(), kBoundMs) << "the engine waited on its readers stuck in the share";
  // The share answers again: the readers let go of come back from the share and end by themselves
  // (the sanitizers would see anything they touched that had gone with the engine).
  share_->answer();
  EXPECT_TRUE(PlayerRig::waitUntil([&] { return filesOpenOn(share_->path("")) == 0; }, kBoundMs))
      << "a reader let go of never came back from the share: " << filesOpenOn(share_->path("")) << " files still open";
}

// The share's folder served as a local disk is: what the system has read stays in its cache, and only
// reads of what is not cached yet wait, as reads do on a disk that another program's writes keep busy.
class SlowDisk : public StalledShare {
 protected:
  fixtures::StallingShare::Caching caching() const override { return fixtures::StallingShare::Caching::Cached; }

  // How much of the file the system's cache holds (nothing is read to find out).
  static double cachedFraction(const QString& path) {
    const int fd = ::open(path.toStdString().c_str(), O_RDONLY);
    if (fd < 0) return 0;
    struct stat st {};
    double fraction = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident(static_cast<std::size_t>((st.st_size + page - 1) / page));
        if (::mincore(map, static_cast<std::size_t>(st.st_size), resident.data()) == 0) {
          std::size_t held = 0;
          for (unsigned char r : resident) held += r & 1;
          fraction = double(held) / double(resident.size());
        }
        ::munmap(map, static_cast<std::size_t>(st.st_size));
      }
    }
    ::close(fd);
    return fraction;
  }
};

// A cart loaded and playing, then the disk keeps the deck's reads waiting for twice as long as the deck
// holds read ahead: the whole file was asked of the disk from the start, so the wait is not heard.
TEST_F(SlowDisk, AWaitLongerThanTheDeckReadsAheadIsNotHeard) {
  ASSERT_EQ(load(2, onShare_), QString());
  ASSERT_EQ(rig_->play(2), QString());
  rig_->run(kRate / 2, kWindow);
  // Lets what was asked of the disk arrive; where nothing more was asked this only ends the wait.
  PlayerRig::waitUntil([&] { return cachedFraction(onShare_) == 1.0; }, 3000);
  share_->stall();
  rig_->run(4 * kRate, kWindow);
  PlayerRig::drain();
  const std::vector<float> out = rig_->device().output();
  share_->answer();
  EXPECT_EQ(rig_->notifications(2), 0) << "the deck's play ended while the disk kept it waiting";
  EXPECT_TRUE(rig_->errors().isEmpty()) << rig_->errors().join('\n').toStdString();
  for (std::size_t from = 0; from + kWindow <= out.size() / 2; from += kWindow) {
    const std::vector<float> window(out.begin() + 2 * from, out.begin() + 2 * (from + kWindow));
    ASSERT_GT(fixtures::peak(window), 0.1f) << "the deck fell silent at frame " << from << " while the disk waited";
  }
}

}  // namespace
