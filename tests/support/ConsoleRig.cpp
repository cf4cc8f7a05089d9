/*
 * Drives a whole main window with no person and no sound card: global hooks stand in for the
 * open-file dialog and the error box, and sound moves only when a test renders the virtual device.
 * A test writes a file, loads it through a queued answer and a real button click, then advances
 * the clock; events are handled between periods, so the window reacts at a repeatable frame.
 * Afterwards the rendered samples are searched for each file's steady level.
 */
#include "support/ConsoleRig.h"

#include "support/SparseWav.h"

#include <sndfile.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

// One and a half 16-bit steps, about 0.000046, so a level still matches after rounding to 16 bits.
constexpr float kStep = 1.5f / 32768.0f;

}  // namespace

ConsoleRig::ConsoleRig(int rate)
    : rig_(std::make_unique<fixtures::VirtualRig>(rate)), engine(*rig_->engine), device(rig_->device()), rate_(rate) {
  form = std::make_unique<TMainForm>(engine);
  Application().setTitle(QStringLiteral("Norrick "));
  Application().setErrorBoxHook([this](const QString& text, const QString&) { errors_ << text; });
  TOpenDialog::setRunner([this](TOpenDialog&) -> std::optional<QString> {
    // With no answer queued, a dialog counts as cancelled, so an unexpected one can't block the
    // test.
    if (answers_.empty()) return std::nullopt;
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (!answer.confirmed) return std::nullopt;
    return answer.path;
  });
  TMediaPlayer* players[3] = {form->MediaPlayer1, form->MediaPlayer2, form->MediaPlayer3};
  for (int d = 0; d < 3; ++d) {
    // The form's own handler is kept and called after counting, so the window still reacts to each
    // notification.
    auto handler = players[d]->OnNotify;
    players[d]->OnNotify = [this, d, handler](QObject* sender) {
      ++notified_[d];
      handler(sender);
    };
  }
  form->show();
}

ConsoleRig::~ConsoleRig() {
  // The window goes before the engine it refers to; the hooks capture this rig and stay until both
  // are gone.
  form.reset();
  rig_.reset();
  TOpenDialog::setRunner({});
  Application().setErrorBoxHook({});
}

QString ConsoleRig::writeLevel(const QString& name, int ms, float level) {
  const int rate = rate_;
  const QString path = dir_.filePath(name);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error(sf_strerror(nullptr));
  // The product is taken in 64 bits and cut to whole frames: 1 ms at 44100 gives 44.
  const std::vector<float> samples(static_cast<size_t>(static_cast<long long>(ms) * rate / 1000), level);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return path;
}

QString ConsoleRig::writeSilence(const QString& name, long long ms, int rate) {
  const QString path = dir_.filePath(name);
  writeSparseWav(path.toStdString(), rate, 1, ms * rate / 1000);
  return path;
}

void ConsoleRig::load(int deck, const QString& path) {
  // Queued before the click, which opens the dialog; answers left over from earlier are used
  // first.
  answerDialog(path);
  TMMSpeedButton* loads[3] = {form->MMSpeedButton7, form->MMSpeedButton8, form->MMSpeedButton9};
  click(loads[deck - 1]);
}

void ConsoleRig::advance(int ms) {
  const long long frames = static_cast<long long>(ms) * rate_ / 1000;
  // Rounds up: 10 ms at 48000 is 480 frames, which becomes two periods, 512.
  advanceFrames((frames + kPeriod - 1) / kPeriod * kPeriod);
}

void ConsoleRig::advanceFrames(long long frames) {
  for (long long done = 0; done < frames;) {
    // The last period may be short: 600 frames render as 256, 256 and 88.
    const int n = static_cast<int>(std::min<long long>(kPeriod, frames - done));
    device.render(n);
    QCoreApplication::processEvents();
    done += n;
  }
  settle();
}

void ConsoleRig::settle() {
  engine.waitUntilBuffered(std::chrono::milliseconds(1000));
  QCoreApplication::processEvents();
}

bool ConsoleRig::waitForNotifications(int deck, int count) {
  // Gives up after about two seconds; the count runs from construction, and no sound is rendered
  // meanwhile.
  for (int i = 0; i < 400 && notifications(deck) < count; ++i) {
    QTest::qWait(5);
  }
  return notifications(deck) >= count;
}

void ConsoleRig::click(TMMSpeedButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

TMediaPlayer* ConsoleRig::player(int deck) const {
  TMediaPlayer* p[3] = {form->MediaPlayer1, form->MediaPlayer2, form->MediaPlayer3};
  return p[deck - 1];
}
TMMPanel* ConsoleRig::lamp(int deck) const {
  TMMPanel* p[3] = {form->Cart1LED, form->Cart2LED, form->Cart3LED};
  return p[deck - 1];
}
TMMPanel* ConsoleRig::cart(int deck) const {
  TMMPanel* p[3] = {form->Cart1, form->Cart2, form->Cart3};
  return p[deck - 1];
}
TGauge* ConsoleRig::gauge(int deck) const {
  TGauge* p[3] = {form->Gauge1, form->Gauge2, form->Gauge3};
  return p[deck - 1];
}
TTimer* ConsoleRig::timer(int deck) const {
  TTimer* p[3] = {form->Play1Timer, form->Play2Timer, form->Play3Timer};
  return p[deck - 1];
}

std::vector<float> ConsoleRig::rendered() const {
  const std::vector<float> stereo = device.output();
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
  return left;
}

bool holdsLevel(const std::vector<float>& output, std::size_t from, std::size_t to, float level) {
  for (std::size_t i = from; i < to && i < output.size(); ++i)
    if (std::fabs(output[i] - level) > kStep) return false;
  // Output that ends before `to` fails, even if every frame present matched.
  return to <= output.size();
}

std::size_t firstFrameAt(const std::vector<float>& output, float level, std::size_t from) {
  for (std::size_t i = from; i < output.size(); ++i)
    if (std::fabs(output[i] - level) <= kStep) return i;
  return output.size();
}
