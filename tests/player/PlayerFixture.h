#pragma once
// Deck players on one engine over a virtual device, with every notification and error box recorded.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "components/Exceptions.h"
#include "components/TApplication.h"
#include "components/TMediaPlayer.h"
#include "support/SoundFixtures.h"

class PlayerTest : public ::testing::Test {
 protected:
  struct Note {
    TMediaPlayer* player;
    TMPNotifyValue reason;
  };

  void SetUp() override {
    Application().setErrorBoxHook([this](const QString& text, const QString&) { errorBoxes.push_back(text); });
  }
  void TearDown() override { Application().setErrorBoxHook({}); }

  std::unique_ptr<TMediaPlayer> makePlayer() {
    auto player = std::make_unique<TMediaPlayer>(*rig.engine);
    TMediaPlayer* raw = player.get();
    player->OnNotify = [this, raw](QObject* sender) {
      EXPECT_EQ(sender, raw);
      notes.push_back({raw, raw->NotifyValue()});
      if (auto it = onNotify.find(raw); it != onNotify.end()) it->second();
    };
    return player;
  }
  // A file at 48 kHz (the device's rate, so the output must equal it sample for sample).
  std::string soundFile(const std::string& name, long frames, int salt = 0, int rate = 48000) {
    const std::string path = dir.path(name);
    fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, fixtures::testSignal(frames, 2, salt));
    return path;
  }
  std::unique_ptr<TMediaPlayer> openPlayer(const std::string& path) {
    auto player = makePlayer();
    player->setFileName(QString::fromStdString(path));
    player->Open();
    return player;
  }
  std::size_t notesFor(const TMediaPlayer* player) const {
    std::size_t n = 0;
    for (const auto& note : notes) n += note.player == player;
    return n;
  }
  bool waitForNotes(std::size_t count) {
    return fixtures::waitUntil([&] { return notes.size() >= count; });
  }
  std::vector<float> render(int frames, std::vector<int> periods = {256}) {
    const std::size_t before = rig.device().framesRendered();
    rig.device().render(frames, periods);
    return fixtures::frames(rig.device().output(), before, static_cast<std::size_t>(frames));
  }

  fixtures::VirtualRig rig;  // first, so that it outlives every player
  fixtures::TempFolder dir;
  std::vector<Note> notes;
  std::vector<QString> errorBoxes;
  std::map<TMediaPlayer*, std::function<void()>> onNotify;
};

// The message of the EMCIDeviceError that `action` raises, or "" when it raises none.
template <typename Action>
QString deviceErrorOf(Action&& action) {
  try {
    action();
  } catch (const EMCIDeviceError& e) {
    return e.Message();
  }
  return {};
}
