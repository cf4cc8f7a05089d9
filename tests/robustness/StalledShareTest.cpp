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

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/GuardedChooser.h"
#include "components/TOpenDialog.h"
#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "robustness/Witness.h"
#include "support/EventLoop.h"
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

// The longest the window thread went without running its events, measured by a timer of its own
// that ticks every 20 ms from start() on.
class WindowPulse {
 public:
  void start() {
    since_.start();
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart());
    });
    tick_.start(20);
  }
  qint64 longestGapMs() { return std::max(longest_, since_.elapsed()); }

 private:
  QTimer tick_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

// Runs `answer` on the real chooser once it is up, from within its own event loop.
void whenTheChooserIsUp(const std::function<void(QFileDialog&, QLineEdit&)>& answer) {
  QTimer::singleShot(0, [answer] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* name = chooser ? chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
      ADD_FAILURE() << "no chooser with a file-name field came up";
      if (chooser) chooser->reject();
      return;
    }
    // The operator's keys reach the name field of the active chooser.
    chooser->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(chooser, 2000));
    name->setFocus();
    answer(*chooser, *name);
  });
}

// The operator types the path of a file on the share that stopped answering into the chooser's name
// field, then presses Return, then types a local file's path instead. The window answers throughout;
// the error box says once, after 2 s, that the share's folder did not answer, and again when Open is
// refused; the local file is then chosen as ever. Before, the window waited in the share from the
// keystroke that reached it until the share answered.
TEST_F(StalledShare, TypingAPathOnTheStalledShareKeepsTheWindowAnsweringAndTellsIt) {
  const QString initial = folder_.filePath(QStringLiteral("audio"));
  ASSERT_TRUE(QDir().mkpath(initial));
  TOpenDialog dialog;
  dialog.setInitialDir(initial);
  share_->stall();
  const QString silentFolder = QStringLiteral("The folder \"%1\" did not answer within 2 s").arg(QString::fromStdString(share_->path("")).chopped(1));
  WindowPulse pulse;
  qint64 typingGap = -1, refusedGap = -1;
  int toldWhileTyping = -1, heldWhileTyping = -1;
  bool stillUpAfterRefusal = false;
  whenTheChooserIsUp([&](QFileDialog& chooser, QLineEdit& name) {
    pulse.start();
    QTest::keyClicks(&name, onShare_);
    QTest::keyClick(&name, Qt::Key_Tab);
    fixtures::waitUntil([&] { return rig_->errors().size() > 0; }, 5000);
    fixtures::drainEvents(500);
    typingGap = pulse.longestGapMs();
    toldWhileTyping = static_cast<int>(rig_->errors().size());
    heldWhileTyping = share_->waiting();
    QTest::keyClick(&name, Qt::Key_Return);
    fixtures::drainEvents(200);
    refusedGap = pulse.longestGapMs();
    stillUpAfterRefusal = chooser.isVisible();
    // The operator clicks into the name field again.
    chooser.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&chooser, 2000));
    name.setFocus();
    name.selectAll();
    QTest::keyClicks(&name, local_);
    QTest::keyClick(&name, Qt::Key_Return);
    if (chooser.isVisible()) chooser.reject();
  });
  bool chosen = false;
  const QString told = rig_->attempt([&] { chosen = dialog.Execute(); });
  EXPECT_GE(typingGap, 0) << "the chooser never came up";
  EXPECT_LT(typingGap, 1000) << "the window did not answer for " << typingGap << " ms while the path was typed";
  EXPECT_LT(refusedGap, 2500) << "Open on the silent path held the window " << refusedGap << " ms";
  EXPECT_EQ(toldWhileTyping, 1) << told.toStdString();
  EXPECT_EQ(heldWhileTyping, 1) << "requests held in the share after typing its path, key by key";
  const QStringList messages = told.split(QLatin1Char('\n'));
  EXPECT_EQ(messages.size(), 2) << told.toStdString();
  for (const QString& message : messages) EXPECT_TRUE(message.startsWith(silentFolder)) << message.toStdString();
  EXPECT_TRUE(stillUpAfterRefusal) << "Open on the silent path was not refused";
  EXPECT_TRUE(chosen) << "the local path typed afterwards was not chosen";
  EXPECT_EQ(dialog.FileName(), local_);
  EXPECT_GT(share_->waiting(), 0) << "the share answered meanwhile";
}

// Open on a typed folder that holds the share's mount point while the share does not answer: Qt would
// list that folder and ask about the mount point on its one file-information thread, held there from
// then on, so that no folder would be listed any more. Open is refused, naming the share's folder, and
// another folder typed afterwards opens with its files listed. Before, the chooser opened the folder
// and listed nothing more, that folder or any other, until the share answered.
TEST_F(StalledShare, OpenOnATypedFolderThatHoldsTheStalledShareIsRefusedAndOtherFoldersList) {
  const QString initial = folder_.filePath(QStringLiteral("audio"));
  const QString other = folder_.filePath(QStringLiteral("other"));
  ASSERT_TRUE(QDir().mkpath(initial));
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(corpus::writeFile((other + QStringLiteral("/jingle.wav")).toStdString(), "RIFF"));
  TOpenDialog dialog;
  dialog.setInitialDir(initial);
  share_->stall();
  QString shownAfterRefusal;
  bool listedOther = false;
  int held = -1;
  whenTheChooserIsUp([&](QFileDialog& chooser, QLineEdit& name) {
    QTest::keyClicks(&name, folder_.path());
    QTest::keyClick(&name, Qt::Key_Return);
    shownAfterRefusal = chooser.directory().absolutePath();
    chooser.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&chooser, 2000));
    name.setFocus();
    name.selectAll();
    QTest::keyClicks(&name, other);
    QTest::keyClick(&name, Qt::Key_Return);
    auto* files = chooser.findChild<QFileSystemModel*>();
    listedOther = files && fixtures::waitUntil([&] {
      const QModelIndex folder = files->index(other);
      return chooser.directory().absolutePath() == other && files->rowCount(folder) == 1 &&
             files->index(0, 0, folder).data().toString() == QLatin1String("jingle.wav");
    }, 5000);
    held = share_->waiting();
    chooser.reject();
  });
  const QString told = rig_->attempt([&] { EXPECT_FALSE(dialog.Execute()); });
  EXPECT_EQ(told, QStringLiteral("The folder \"%1\" did not answer within 2 s (its disk or file server stopped "
                                 "answering).")
                      .arg(QString::fromStdString(share_->path("")).chopped(1)));
  EXPECT_EQ(shownAfterRefusal, initial) << "Open on the folder that holds the stalled share was not refused";
  EXPECT_TRUE(listedOther) << "the chooser listed no other folder";
  EXPECT_EQ(held, 1) << "requests held in the share";
}

// The chooser lists the folder that holds the share's mount point; the share stops answering, and a
// file written into that folder makes Qt's chooser list it again, its file-information thread now held
// in the share. Cancel, and the end of the dialog (as at the program's exit) does not wait for that
// thread. Before, it waited until the share answered.
TEST_F(StalledShare, TheEndOfAChooserHeldInTheStalledShareDoesNotWaitForIt) {
  auto dialog = std::make_unique<TOpenDialog>();
  dialog->setInitialDir(folder_.path());
  bool held = false;
  whenTheChooserIsUp([&](QFileDialog& chooser, QLineEdit&) {
    auto* files = chooser.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    const QModelIndex folder = files->index(folder_.path());
    fixtures::waitUntil([&] { return files->rowCount(folder) >= 3; }, 5000);
    share_->stall();
    ASSERT_TRUE(corpus::writeFile(folder_.filePath(QStringLiteral("new.wav")).toStdString(), "RIFF"));
    held = fixtures::waitUntil([&] { return share_->waiting() > 0; }, 5000);
    chooser.reject();
  });
  EXPECT_FALSE(dialog->Execute());
  ASSERT_TRUE(held) << "Qt's chooser never looked into the stalled share";
  QElapsedTimer t;
  t.start();
  dialog.reset();
  EXPECT_LT(t.elapsed(), 1000) << "the chooser's end waited " << t.elapsed() << " ms for its thread held in the share";
  EXPECT_GT(share_->waiting(), 0) << "the share answered meanwhile";
}

// The ways the operator moves the chooser to another folder by a click or a key: each is asked to go
// to `folder`, a folder listed in the chooser (or in its side bar, or behind Back).
struct FolderMove {
  const char* name;
  void (*go)(QFileDialog& chooser, const QString& folder);
};

// The view the chooser shows its folder in (the list or the details).
QAbstractItemView* shownView(QFileDialog& chooser) {
  for (const char* name : {"treeView", "listView"})
    if (auto* view = chooser.findChild<QAbstractItemView*>(QLatin1String(name)); view && view->isVisible()) return view;
  return nullptr;
}

void doubleClickInTheList(QFileDialog& chooser, const QString& folder) {
  QAbstractItemView* view = shownView(chooser);
  auto* files = chooser.findChild<QFileSystemModel*>();
  ASSERT_TRUE(view && files);
  const QModelIndex item = files->index(folder);
  ASSERT_TRUE(item.isValid()) << folder.toStdString() << " is not in the chooser's list";
  view->scrollTo(item);
  const QPoint at = view->visualRect(item).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void clickInTheSideBar(QFileDialog& chooser, const QString& folder) {
  auto* sidebar = chooser.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
  ASSERT_NE(sidebar, nullptr);
  for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
    const QModelIndex item = sidebar->model()->index(row, 0);
    if (item.data(Qt::UserRole + 1).toUrl() != QUrl::fromLocalFile(folder)) continue;
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(item).center());
    return;
  }
  ADD_FAILURE() << folder.toStdString() << " is not in the side bar";
}

void clickBack(QFileDialog& chooser, const QString&) {
  auto* back = chooser.findChild<QToolButton*>(QStringLiteral("backButton"));
  ASSERT_TRUE(back && back->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton);
}

void clickForward(QFileDialog& chooser, const QString&) {
  auto* forward = chooser.findChild<QToolButton*>(QStringLiteral("forwardButton"));
  ASSERT_TRUE(forward && forward->isEnabled());
  QTest::mouseClick(forward, Qt::LeftButton);
}

// The look-in box lists the folders on the way to the chooser's and those it went to before.
void chooseInTheLookInBox(QFileDialog& chooser, const QString& folder) {
  auto* lookIn = chooser.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
  ASSERT_NE(lookIn, nullptr);
  lookIn->showPopup();
  QAbstractItemView* popup = lookIn->view();
  for (int row = 0; row < lookIn->count(); ++row) {
    if (lookIn->itemData(row, Qt::UserRole + 1).toUrl() != QUrl::fromLocalFile(folder)) continue;
    const QModelIndex item = lookIn->model()->index(row, lookIn->modelColumn(), lookIn->rootModelIndex());
    popup->scrollTo(item);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(item).center());
    return;
  }
  lookIn->hidePopup();
  ADD_FAILURE() << folder.toStdString() << " is not in the look-in box";
}

void backspaceInTheList(QFileDialog& chooser, const QString&) {
  QAbstractItemView* view = shownView(chooser);
  ASSERT_NE(view, nullptr);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Backspace);
}

class StalledShareFolderMove : public StalledShare, public ::testing::WithParamInterface<FolderMove> {};

// The chooser shows the folder that holds the share's mount point (or a folder in the share, for
// Parent), the share stops answering, and the operator goes to the share's folder by a click or a
// key. The window keeps answering, the error box names the share's folder once, the chooser stays
// where it was, and a local folder double-clicked afterwards is entered and listed. Before, the
// window waited in the share until it answered again.
TEST_P(StalledShareFolderMove, GoingToTheStalledShareKeepsTheWindowAnsweringAndTellsIt) {
  const FolderMove way = GetParam();
  // Parent and the look-in box go from a folder in the share to the share's own.
  const bool toParent = way.go == &backspaceInTheList || way.go == &chooseInTheLookInBox;
  const QString share = QString::fromStdString(share_->path("")).chopped(1);
  const QString inShare = share + QStringLiteral("/sub");
  const QString other = folder_.filePath(QStringLiteral("other"));
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("backing/sub"))));
  ASSERT_TRUE(corpus::writeFile((other + QStringLiteral("/jingle.wav")).toStdString(), "RIFF"));
  TOpenDialog dialog;
  dialog.setInitialDir(folder_.path());
  WindowPulse pulse;
  qint64 gap = -1;
  QString stayedAt, listedAt;
  int toldAfterMove = -1;
  bool listedOther = false;
  whenTheChooserIsUp([&](QFileDialog& chooser, QLineEdit&) {
    auto* files = chooser.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    const auto listed = [&](const QString& folder, int atLeast) {
      return fixtures::waitUntil([&] {
        return chooser.directory().absolutePath() == folder && files->rowCount(files->index(folder)) >= atLeast;
      }, 5000);
    };
    chooser.setSidebarUrls({QUrl::fromLocalFile(share), QUrl::fromLocalFile(other)});
    const QString from = toParent ? inShare : folder_.path();
    if (way.go == &clickBack || way.go == &clickForward) {  // the share's folder behind Back, or ahead
      chooser.setDirectory(share);
      ASSERT_TRUE(listed(share, 2));
    }
    if (way.go == &clickForward) {
      clickBack(chooser, from);
    } else {
      chooser.setDirectory(from);
    }
    ASSERT_TRUE(listed(from, toParent ? 0 : 3));
    // The share's last answer counts for a second: the operator clicks after that.
    fixtures::drainEvents(1200);
    share_->stall();
    pulse.start();
    way.go(chooser, share);
    fixtures::waitUntil([&] { return !rig_->errors().empty(); }, 5000);
    fixtures::drainEvents(300);
    gap = pulse.longestGapMs();
    toldAfterMove = static_cast<int>(rig_->errors().size());
    stayedAt = chooser.directory().absolutePath();
    if (toParent) {  // back out of the share by the side bar, which lists the folder beside it
      clickInTheSideBar(chooser, other);
    } else {
      doubleClickInTheList(chooser, other);
    }
    listedOther = fixtures::waitUntil([&] {
      const QModelIndex folder = files->index(other);
      return chooser.directory().absolutePath() == other && files->rowCount(folder) == 1 &&
             files->index(0, 0, folder).data().toString() == QLatin1String("jingle.wav");
    }, 5000);
    listedAt = chooser.directory().absolutePath();
    chooser.reject();
  });
  const QString told = rig_->attempt([&] { EXPECT_FALSE(dialog.Execute()); });
  EXPECT_GE(gap, 0) << "the chooser never came up";
  EXPECT_LT(gap, 1000) << "the window did not answer for " << gap << " ms after " << way.name;
  EXPECT_EQ(toldAfterMove, 1) << told.toStdString();
  EXPECT_EQ(told.toStdString(), (GuardedChooser::silentFolderText(share) + QLatin1Char('.')).toStdString());
  EXPECT_EQ(stayedAt.toStdString(), (toParent ? inShare : folder_.path()).toStdString())
      << "the chooser did not stay where it was";
  EXPECT_TRUE(listedOther) << "a local folder entered afterwards was not listed; the chooser is at "
                           << listedAt.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ClicksAndKeys, StalledShareFolderMove,
                         ::testing::Values(FolderMove{"DoubleClickInTheList", &doubleClickInTheList},
                                           FolderMove{"ClickInTheSideBar", &clickInTheSideBar},
                                           FolderMove{"Back", &clickBack},
                                           FolderMove{"Forward", &clickForward},
                                           FolderMove{"LookInBox", &chooseInTheLookInBox},
                                           FolderMove{"BackspaceForParent", &backspaceInTheList}),
                         [](const ::testing::TestParamInfo<FolderMove>& way) { return std::string(way.param.name); });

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
