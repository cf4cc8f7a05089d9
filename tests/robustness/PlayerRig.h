#pragma once
// Three deck players on one engine over the virtual output device, with what the operator would see:
// every error box text, and every end-of-play notification of every deck. Operations run inside the
// application's guard, as a button's handler would run them.
#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "components/TApplication.h"
#include "components/TMediaPlayer.h"
#include "support/EventLoop.h"
#include "support/VirtualRig.h"

namespace robust {

class PlayerRig {
 public:
  static constexpr int kRate = 48000;

  PlayerRig() : rig_(kRate) {
    for (std::size_t d = 0; d < players_.size(); ++d) {
      players_[d] = std::make_unique<TMediaPlayer>(*rig_.engine);
      players_[d]->OnNotify = [this, d](QObject*) { ++notifications_[d]; };
    }
    Application().setErrorBoxHook([this](const QString& text, const QString&) { errors_.append(text); });
  }
  ~PlayerRig() {
    Application().setErrorBoxHook({});
    for (auto& p : players_) p.reset();
  }
  PlayerRig(const PlayerRig&) = delete;
  PlayerRig& operator=(const PlayerRig&) = delete;

  // Deck 1 to 3.
  TMediaPlayer& player(int deck) { return *players_.at(static_cast<std::size_t>(deck - 1)); }
  int notifications(int deck) const { return notifications_.at(static_cast<std::size_t>(deck - 1)); }
  audio::VirtualOutputDevice::Control& device() { return rig_.device(); }
  audio::Engine& engine() { return *rig_.engine; }

  // Runs `action` as a handler would and returns the error box text it led to ("" for none).
  QString attempt(const std::function<void()>& action) {
    const qsizetype before = errors_.size();
    Guarded(action);
    return errors_.size() > before ? errors_.mid(before).join(QLatin1Char('\n')) : QString();
  }
  QString load(int deck, const QString& path) {
    return attempt([&] {
      player(deck).setFileName(path);
      player(deck).Open();
    });
  }
  QString play(int deck) { return attempt([&] { player(deck).Play(); }); }
  const QStringList& errors() const { return errors_; }

  // Advances the output by `frames` in chunks, letting the event loop run between chunks.
  void run(int frames, int chunk = 480) {
    for (int done = 0; done < frames; done += chunk) {
      device().render(std::min(chunk, frames - done));
      QCoreApplication::processEvents();
    }
  }

  // Runs the event loop (not the output) until `done` holds; false after `ms` of real time.
  static bool waitUntil(const std::function<bool()>& done, int ms = 5000) { return fixtures::waitUntil(done, ms); }
  // Lets notifications already on their way arrive.
  static void drain(int ms = 50) { fixtures::drainEvents(ms); }

 private:
  fixtures::VirtualRig rig_;
  std::array<std::unique_ptr<TMediaPlayer>, 3> players_;
  std::array<int, 3> notifications_{};
  QStringList errors_;
};

}  // namespace robust
