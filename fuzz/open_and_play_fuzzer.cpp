// libFuzzer target: any bytes as a sound file, handed to a deck player on the virtual output device,
// which opens it, plays it, rewinds it, plays it again and closes it. Whatever the bytes, the player
// must refuse them with its error or play them; a crash, a leak, undefined behaviour, a play request
// that is never answered, or a rendered sample that is not finite or lies beyond full scale is a
// finding.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "audio/engine/Engine.h"
#include "audio/output/VirtualOutputDevice.h"
#include "audio/source/SoundFile.h"
#include "components/Exceptions.h"
#include "components/TMediaPlayer.h"

namespace {

struct Rig {
  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<audio::VirtualOutputDevice::Control> device;
  std::unique_ptr<audio::Engine> engine;
  std::unique_ptr<TMediaPlayer> player;
  std::string path;
  int notifications = 0;
};

Rig* rig = nullptr;

// Each input gets an engine, a device and a player of its own, and they go, every thread of theirs
// joined, before the input is done: libFuzzer checks for leaks between inputs, and a reader of an
// earlier input still opening a cursor then holds what it allocates where the check cannot see it.
void startDeck() {
  auto output = std::make_unique<audio::VirtualOutputDevice>(48000);
  rig->device = std::make_unique<audio::VirtualOutputDevice::Control>(output->control());
  rig->engine = std::make_unique<audio::Engine>(std::move(output));
  rig->player = std::make_unique<TMediaPlayer>(*rig->engine);
  rig->player->OnNotify = [](QObject*) { ++rig->notifications; };
}

void endDeck() {
  rig->player.reset();
  rig->engine.reset();
  rig->device.reset();
  // What the player posted to itself went with it; nothing else is left waiting.
  QCoreApplication::processEvents();
}

void endRig() {
  if (!rig) return;
  if (rig->engine) endDeck();
  delete rig;
  rig = nullptr;
}

// Ends the input's deck on every way out of it.
struct DeckForOneInput {
  DeckForOneInput() { startDeck(); }
  ~DeckForOneInput() { endDeck(); }
  DeckForOneInput(const DeckForOneInput&) = delete;
  DeckForOneInput& operator=(const DeckForOneInput&) = delete;
};

// Lets the notifications already on their way arrive.
void pump(int expected) {
  QElapsedTimer t;
  t.start();
  while (rig->notifications < expected && t.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QThread::usleep(100);
  }
}

// Plays up to `frames` frames of output, or until the request is answered.
void playFor(int frames, int answeredAt) {
  for (int done = 0; done < frames && rig->notifications < answeredAt; done += 4800) {
    rig->device->render(4800);
    QCoreApplication::processEvents();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static int qtArgc = 1;
  static char name[] = "open_and_play_fuzzer";
  static char* qtArgv[] = {name, nullptr};
  (void)argc;
  (void)argv;
  rig = new Rig;
  rig->app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
  char folder[] = "/tmp/norrick-fuzz-XXXXXX";
  if (!::mkdtemp(folder)) std::abort();
  rig->path = std::string(folder) + "/input.wav";
  std::atexit(endRig);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(rig->path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  const DeckForOneInput deck;
  TMediaPlayer& player = *rig->player;
  player.setFileName(QString::fromStdString(rig->path));
  const int before = rig->notifications;
  try {
    player.Open();
  } catch (const EMCIDeviceError& e) {
    if (e.Message().isEmpty()) std::abort();  // a refusal always says why
    return 0;
  }
  try {
    if (player.Length() < 0) std::abort();
    player.Play();
    playFor(48000, before + 1);
    player.Previous();
    pump(before + 1);
    player.Play();
    playFor(24000, before + 2);
  } catch (const EMCIDeviceError&) {
    std::abort();  // the sound was open: nothing here may refuse
  }
  player.Close();
  pump(before + 2);
  // Two play requests, two answers: neither lost nor doubled.
  if (rig->notifications != before + 2) std::abort();
  // Whatever the file holds, what reaches the output is sound: finite and within full scale.
  for (const float sample : rig->device->output())
    if (!std::isfinite(sample) || std::fabs(sample) > 1.0f) std::abort();
  return 0;
}
