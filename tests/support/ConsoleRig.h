#pragma once
// A real main window on the engine's virtual output device: the test answers the open-file dialogs
// and the error box, writes the sound files, and advances the device's clock itself, so every play,
// end and chain happens at a frame the test chose and can be found in the rendered output.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "components/TApplication.h"
#include "components/TOpenDialog.h"
#include "forms/Norrick1.h"
#include "support/VirtualRig.h"

class ConsoleRig {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kPeriod = 256;

  // The virtual device runs at `rate` frames a second.
  explicit ConsoleRig(int rate = kRate);
  ~ConsoleRig();

  // Writes a mono 16-bit WAV at the device's rate that holds `level` (a steady value, so each deck's
  // sound can be told apart sample by sample) for `ms` milliseconds; returns its path.
  QString writeLevel(const QString& name, int ms, float level);
  // Writes a WAV of silence `ms` long at `rate` without writing its samples (a sparse file).
  QString writeSilence(const QString& name, long long ms, int rate);

  // The next dialog answers: a path to confirm, or std::nullopt for Cancel.
  void answerDialog(const std::optional<QString>& answer) {
    answers_.push_back(Answer{answer.has_value(), answer.value_or(QString())});
  }
  // Loads a file into a deck (1 to 3) through its Load button.
  void load(int deck, const QString& path);

  // Advances the device clock by whole periods covering `ms`, handling the events each period brings.
  void advance(int ms);
  // Advances the device clock by exactly `frames`, in periods.
  void advanceFrames(long long frames);
  // Handles what the engine has posted so far.
  void settle();
  // Waits (bounded) until `notifications(deck)` reaches `count`; false on timeout.
  bool waitForNotifications(int deck, int count);

  // Clicks a deck's buttons the way the operator does.
  void click(TMMSpeedButton* button);

  TMediaPlayer* player(int deck) const;
  TMMPanel* lamp(int deck) const;
  TMMPanel* cart(int deck) const;
  TGauge* gauge(int deck) const;
  TTimer* timer(int deck) const;

  int notifications(int deck) const { return notified_[static_cast<size_t>(deck - 1)]; }
  const QStringList& errors() const { return errors_; }
  void clearErrors() { errors_.clear(); }

  // The rendered output, left channel, one value per frame.
  std::vector<float> rendered() const;

 private:
  std::unique_ptr<fixtures::VirtualRig> rig_;  // made first, gone last but for the window

 public:
  audio::Engine& engine;
  audio::VirtualOutputDevice::Control& device;
  std::unique_ptr<TMainForm> form;

 private:
  int rate_;
  QTemporaryDir dir_;
  struct Answer {
    bool confirmed;
    QString path;
  };
  std::deque<Answer> answers_;
  QStringList errors_;
  int notified_[3] = {0, 0, 0};
};

// Frames of `output` from `from` on that differ from `level` by more than the 16-bit step.
bool holdsLevel(const std::vector<float>& output, std::size_t from, std::size_t to, float level);
// The first frame at or after `from` that holds `level`, or output.size().
std::size_t firstFrameAt(const std::vector<float>& output, float level, std::size_t from = 0);
