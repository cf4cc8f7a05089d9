// A long random run of an operator on a real main window over the virtual output device: every
// button of every deck, the chain boxes, open-file dialogs answered with sound files, broken files,
// missing names or Cancel, progress ticks, and time passing, with File, Exit last. After every step
// the window must show what its players' conditions say, every play request must have had exactly one
// end-of-play notification, the gauges must stay in range, and every error box must be one the action
// explains. The seed is printed; NORRICK_SOAK_STEPS and NORRICK_SOAK_SEED make longer or other runs.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "components/Exceptions.h"
#include "corpus/Corpus.h"
#include "support/ConsoleRig.h"

namespace {

unsigned long envNumber(const char* name, unsigned long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

const QString kNoDevice = kNoDeviceOpen + QLatin1Char('.');

// What a deck must show, as its actions and notifications have left it.
struct Looks {
  TColor cartColor = clBlack;
  QString cartCaption = QStringLiteral(" ");
  TColor lamp = clGray;
  QString lampCaption = QStringLiteral(" ");
  std::int32_t gaugeMax = 100;
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    files_ = {rig_.writeLevel("short.wav", 150, 0.1f), rig_.writeLevel("middle.wav", 400, 0.2f),
              rig_.writeLevel("long one.wav", 900, 0.3f)};
    for (const char* name : {"u8_mono_8k", "f64_stereo_192k", "zero_frames", "one_frame", "truncated_mid_data",
                             "text_named_wav", "zero_bytes", "no_fmt_chunk"}) {
      const auto& c = corpus::corpusCase(name);
      const QString path = folder_.filePath(QString::fromStdString(c.fileName));
      ASSERT_TRUE(corpus::writeFile(path.toStdString(), c.bytes));
      files_.push_back(path);
    }
    files_.push_back(QStringLiteral("/nonexistent/gone.wav"));
    files_.push_back(QStringLiteral("/dev/zero"));

    for (int d = 1; d <= 3; ++d) {
      TMediaPlayer* p = rig_.player(d);
      p->OnNotify = [this, d, inner = p->OnNotify](QObject* sender) { onNotify(d, sender, inner); };
    }
  }

  void onNotify(int d, QObject* sender, const std::function<void(QObject*)>& inner) {
    sample();
    if (trace_) trace_->push_back("   notification of deck " + std::to_string(d));
    const int next = d + 1;
    const bool chains = d < 3 && chainBox(next)->isChecked();
    const bool nextOpen = chains && rig_.player(next)->IsOpen();
    // Red "Stop"; then, with the next deck's box ticked, its start: green "Play", or the error
    // "No MCI device open" when it has no sound, which leaves the handler for the error box.
    looks_[d - 1].lamp = clRed;
    looks_[d - 1].lampCaption = QStringLiteral("Stop");
    if (nextOpen) {
      looks_[next - 1].lamp = clGreen;
      looks_[next - 1].lampCaption = QStringLiteral("Play");
    }
    try {
      inner(sender);
    } catch (const EMCIDeviceError& e) {
      sample();
      EXPECT_TRUE(chains && !nextOpen) << e.Message().toStdString();
      EXPECT_EQ(e.Message(), kNoDeviceOpen);
      ++handlerErrors_;  // the box that the player's guard is about to show
      throw;
    }
    sample();
    EXPECT_FALSE(chains && !nextOpen) << "a chained start into a deck without a sound raised nothing";
  }

  QCheckBox* chainBox(int deck) const { return deck == 2 ? rig_.form->CheckBox2 : rig_.form->CheckBox3; }
  TMMSpeedButton* button(int deck, int action) const {
    TMainForm& f = *rig_.form;
    TMMSpeedButton* table[5][3] = {{f.MMSpeedButton7, f.MMSpeedButton8, f.MMSpeedButton9},
                                   {f.MMSpeedButton1, f.MMSpeedButton3, f.MMSpeedButton5},
                                   {f.MMSpeedButton2, f.MMSpeedButton4, f.MMSpeedButton6},
                                   {f.MMSpeedButton10, f.MMSpeedButton11, f.MMSpeedButton12},
                                   {f.MMSpeedButton13, f.MMSpeedButton14, f.MMSpeedButton15}};
    return table[action][deck - 1];
  }

  // Notes every deck whose play request began since the last look.
  void sample() {
    for (int d = 0; d < 3; ++d) {
      const bool now = rig_.player(d + 1)->IsPlaying();
      if (now && !playing_[d]) ++requests_[d];
      playing_[d] = now;
    }
  }

  // Runs a click (or menu command) and returns the error box texts it led to itself.
  QStringList act(const std::function<void()>& action) {
    const qsizetype before = rig_.errors().size();
    const qsizetype handlerBefore = handlerErrors_;
    action();
    sample();
    QStringList texts = rig_.errors().mid(before);
    for (qsizetype i = handlerBefore; i < handlerErrors_ && !texts.isEmpty(); ++i) texts.removeLast();
    return texts;
  }

  bool balanced() const {
    for (int d = 1; d <= 3; ++d)
      if (rig_.notifications(d) + (rig_.player(d)->IsPlaying() ? 1 : 0) != requests_[d - 1]) return false;
    return true;
  }

  // Lets the notifications on their way arrive: until every ended play request has been answered,
  // or half a second has passed.
  void settle() {
    QElapsedTimer t;
    t.start();
    do {
      rig_.settle();
      sample();
      if (balanced()) return;
      QThread::usleep(300);
    } while (t.elapsed() < 500);
  }

  // Each deck's lamp as shown, then as expected: for the report of a failure.
  std::string lampsText() const {
    std::string text;
    for (int d = 1; d <= 3; ++d)
      text += " " + rig_.lamp(d)->Caption().toStdString() + "/" + looks_[d - 1].lampCaption.toStdString() +
              (rig_.player(d)->IsPlaying() ? "*" : "");
    return text;
  }

  void checkDeck(int d) {
    SCOPED_TRACE("deck " + std::to_string(d));
    TMediaPlayer* p = rig_.player(d);
    const Looks& want = looks_[d - 1];
    ASSERT_EQ(rig_.notifications(d) + (p->IsPlaying() ? 1 : 0), requests_[d - 1])
        << "play requests and end-of-play notifications do not match";
    ASSERT_EQ(rig_.cart(d)->Color(), want.cartColor);
    ASSERT_EQ(rig_.cart(d)->Caption(), want.cartCaption);
    ASSERT_EQ(rig_.cart(d)->Bevel().BevelInner(), want.cartColor == clWhite ? TBevelCut::bvRaised : TBevelCut::bvNone);
    ASSERT_EQ(rig_.lamp(d)->Color(), want.lamp);
    ASSERT_EQ(rig_.lamp(d)->Caption(), want.lampCaption);
    // A playing deck shows green "Play" and runs its timer; every other deck's timer is off.
    ASSERT_EQ(rig_.timer(d)->Enabled(), p->IsPlaying());
    if (p->IsPlaying()) {
      ASSERT_EQ(want.lamp, clGreen);
    }
    ASSERT_EQ(rig_.gauge(d)->MaxValue(), want.gaugeMax);
    ASSERT_GE(rig_.gauge(d)->Progress(), 0);
    ASSERT_LE(rig_.gauge(d)->Progress(), rig_.gauge(d)->MaxValue());
    if (p->IsOpen()) {
      ASSERT_GE(p->Position(), 0);
      ASSERT_LE(p->Position(), p->Length());
    }
  }

  // One random step of the operator, with what it must leave behind.
  void step(std::mt19937& random, std::string& what) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int d = 1 + pick(3);
    TMediaPlayer* p = rig_.player(d);
    Looks& looks = looks_[d - 1];
    const bool wasOpen = p->IsOpen();
    switch (pick(10)) {
      case 0:
      case 1: {  // Load, a file chosen (or typed) or Cancel
        std::optional<QString> answer;
        // Mostly the station's own sound files; now and then a broken one, a wrong name or Cancel.
        const int choice = pick(10);
        if (choice < 6) answer = files_[static_cast<std::size_t>(pick(3))];
        else if (choice < 9) answer = files_[static_cast<std::size_t>(pick(static_cast<int>(files_.size())))];
        what = "Load " + (answer ? answer->toStdString() : std::string("(Cancel)"));
        rig_.answerDialog(answer);
        const QStringList errors = act([&] { rig_.click(button(d, 0)); });
        if (errors.isEmpty()) {
          looks.cartColor = clWhite;
          looks.cartCaption = QFileInfo(p->FileName()).fileName();
          looks.lamp = clYellow;
          looks.lampCaption = QStringLiteral("Ready");
          looks.gaugeMax = p->Length();
        } else {
          ASSERT_EQ(errors.size(), 1) << errors.join(' ').toStdString();
          ASSERT_TRUE(errors[0].startsWith(QLatin1String("Cannot open")) ||
                      errors[0].startsWith(QLatin1String("No file name")))
              << errors[0].toStdString();
          ASSERT_FALSE(p->IsOpen());
        }
        break;
      }
      case 2:
      case 3: {
        what = "Play";
        const QStringList errors = act([&] { rig_.click(button(d, 1)); });
        ASSERT_EQ(errors, wasOpen ? QStringList{} : QStringList{kNoDevice});
        if (wasOpen) {
          looks.lamp = clGreen;
          looks.lampCaption = QStringLiteral("Play");
        }
        break;
      }
      case 4:
      case 5: {
        const int action = 2 + pick(2);
        what = action == 2 ? "Stop" : "Rew";
        ASSERT_EQ(act([&] { rig_.click(button(d, action)); }), wasOpen ? QStringList{} : QStringList{kNoDevice});
        break;
      }
      case 6: {
        what = "Clear";
        ASSERT_EQ(act([&] { rig_.click(button(d, 4)); }), QStringList{});
        ASSERT_EQ(rig_.gauge(d)->Progress(), 0);
        ASSERT_FALSE(p->IsOpen());
        looks.cartColor = clBlack;
        looks.cartCaption = QString();
        looks.lamp = clGray;
        looks.lampCaption = QString();
        break;
      }
      case 7: {
        const int box = 2 + pick(2);
        what = "chain box " + std::to_string(box);
        chainBox(box)->click();
        break;
      }
      case 8: {  // the progress timer's tick, when it runs
        what = "tick";
        if (!rig_.timer(d)->Enabled()) break;
        TMainForm& f = *rig_.form;
        ASSERT_EQ(act([&] {
                    Guarded([&] {
                      if (d == 1) f.Play1TimerTimer(f.Play1Timer);
                      if (d == 2) f.Play2TimerTimer(f.Play2Timer);
                      if (d == 3) f.Play3TimerTimer(f.Play3Timer);
                    });
                  }),
                  QStringList{});
        ASSERT_EQ(rig_.gauge(d)->Progress(), std::min(p->Position(), rig_.gauge(d)->MaxValue()));
        break;
      }
      case 9: {
        const int ms = pick(400);
        what = "time passes: " + std::to_string(ms) + " ms";
        rig_.advance(ms);
        break;
      }
    }
    what += " on deck " + std::to_string(d);
  }

  ConsoleRig rig_;
  QTemporaryDir folder_;
  std::vector<QString> files_;
  Looks looks_[3];
  int requests_[3] = {0, 0, 0};
  bool playing_[3] = {false, false, false};
  qsizetype handlerErrors_ = 0;
  std::deque<std::string>* trace_ = nullptr;
};

TEST_F(Soak, RandomOperatorNeverLeavesTheWindowOutOfStepWithThePlayers) {
  const unsigned long steps = envNumber("NORRICK_SOAK_STEPS", 5000);
  const unsigned long seed = envNumber("NORRICK_SOAK_SEED", 20240501);
  std::printf("soak: %lu steps, seed %lu\n", steps, seed);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::deque<std::string> recent;  // the last steps, for the report of a failure
  trace_ = &recent;

  auto history = [&] {
    std::string text;
    for (const auto& s : recent) text += "\n  " + s;
    return text;
  };
  for (unsigned long i = 0; i < steps; ++i) {
    std::string what;
    step(random, what);
    recent.push_back(std::to_string(i) + ": " + what + " [" + lampsText() + "]");
    if (recent.size() > 12) recent.pop_front();
    ASSERT_FALSE(HasFatalFailure()) << "at step" << history();
    settle();
    for (int d = 1; d <= 3; ++d) {
      checkDeck(d);
      ASSERT_FALSE(HasFatalFailure()) << "after step" << history();
    }
    rig_.device.clearOutput();  // only the players' state is checked here; keep memory flat
  }

  // File, Exit: every player closed, every play request answered.
  const QStringList exitErrors = act([&] { rig_.form->Exit1->trigger(); });
  EXPECT_TRUE(exitErrors.isEmpty()) << exitErrors.join(' ').toStdString();
  settle();
  for (int d = 1; d <= 3; ++d) {
    EXPECT_FALSE(rig_.player(d)->IsOpen());
    checkDeck(d);
  }
  int requests = 0;
  for (int r : requests_) requests += r;
  EXPECT_GT(requests, static_cast<int>(steps / 20)) << "the run hardly played anything";
  std::printf("soak: %d play requests, %d notifications, %lld error boxes\n", requests,
              rig_.notifications(1) + rig_.notifications(2) + rig_.notifications(3),
              static_cast<long long>(rig_.errors().size()));
}

}  // namespace
