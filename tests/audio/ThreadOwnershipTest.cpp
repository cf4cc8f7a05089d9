// Which thread does what: the window thread makes a deck's cursors but never opens or frees one (a
// file on a share can take its time to open or close), the deck's reader does both. This program
// counts, by thread, the calls that only a cursor makes: setting up and tearing down a resampler.
#include <dlfcn.h>
#include <soxr.h>

#include <atomic>
#include <thread>

#include "support/SoundFixtures.h"

namespace {
std::thread::id windowThread;
std::atomic<int> created{0}, createdOnWindow{0}, deleted{0}, deletedOnWindow{0};
}  // namespace

extern "C" {
soxr_t soxr_create(double in, double out, unsigned channels, soxr_error_t* error, soxr_io_spec_t const* io,
                   soxr_quality_spec_t const* quality, soxr_runtime_spec_t const* runtime) {
  created.fetch_add(1);
  if (std::this_thread::get_id() == windowThread) createdOnWindow.fetch_add(1);
  static auto next = reinterpret_cast<decltype(&soxr_create)>(dlsym(RTLD_NEXT, "soxr_create"));
  return next(in, out, channels, error, io, quality, runtime);
}
void soxr_delete(soxr_t resampler) {
  deleted.fetch_add(1);
  if (std::this_thread::get_id() == windowThread) deletedOnWindow.fetch_add(1);
  static auto next = reinterpret_cast<decltype(&soxr_delete)>(dlsym(RTLD_NEXT, "soxr_delete"));
  next(resampler);
}
}

namespace {

TEST(ThreadOwnership, TheWindowThreadNeitherOpensNorFreesACursor) {
  windowThread = std::this_thread::get_id();
  fixtures::TempFolder dir;
  const std::string path = dir.path("44k.wav");
  fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, fixtures::sine(44100, 2, 44100, 440));
  {
    fixtures::VirtualRig rig(48000);
    auto& engine = *rig.engine;
    const int deck = engine.addDeck([](const audio::DeckEvent&) {});
    engine.open(deck, path);
    engine.play(deck);
    rig.device().render(9600, {256});
    engine.rewind(deck);
    engine.play(deck);
    rig.device().render(9600, {256});
    engine.halt(deck);
    rig.device().render(960, {256});
    // The device goes and comes back: the deck is rebuilt on the new run, the old cursors go.
    rig.device().vanish();
    rig.device().restore();
    engine.play(deck);
    rig.device().render(9600, {256});
    // Closed while no device runs, and opened again.
    rig.device().vanish();
    engine.close(deck);
    rig.device().restore();
    engine.open(deck, path);
    engine.close(deck);
    rig.device().render(960, {256});
    engine.removeDeck(deck);
  }
  EXPECT_GE(created.load(), 4) << "the counter did not see the cursors";
  EXPECT_GE(deleted.load(), 4);
  EXPECT_EQ(createdOnWindow.load(), 0) << "a cursor was opened on the window thread";
  EXPECT_EQ(deletedOnWindow.load(), 0) << "a cursor was freed on the window thread";
}

}  // namespace
