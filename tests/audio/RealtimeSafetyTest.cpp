// The audio callback must never allocate, lock or call into the system. This program counts every
// allocation, lock and common system call made while the engine's callback runs, then drives the
// engine through everything it does: three decks, resampling, stops, rewinds, chaining, closing.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/engine/RealtimeScope.h"
#include "support/SoundFixtures.h"

namespace {
std::atomic<int> violations{0};
void note() {
  if (audio::inRealtimeCallback()) violations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Built only without sanitizers, which own these functions themselves.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  note();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
  note();
  return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
  note();
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) note();
  __libc_free(p);
}

// Forwards to the next definition of the same function, counting calls made from the callback.
#define NORRICK_COUNT(ret, name, params, args)                                  \
  ret name params {                                                             \
    note();                                                                     \
    static auto next = reinterpret_cast<ret(*) params>(dlsym(RTLD_NEXT, #name)); \
    return next args;                                                           \
  }
NORRICK_COUNT(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
NORRICK_COUNT(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
NORRICK_COUNT(int, pthread_cond_signal, (pthread_cond_t * c), (c))
NORRICK_COUNT(int, pthread_cond_broadcast, (pthread_cond_t * c), (c))
NORRICK_COUNT(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
NORRICK_COUNT(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n))
NORRICK_COUNT(off_t, lseek, (int fd, off_t o, int w), (fd, o, w))
NORRICK_COUNT(int, close, (int fd), (fd))
NORRICK_COUNT(int, usleep, (useconds_t us), (us))
NORRICK_COUNT(int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
NORRICK_COUNT(int, sched_yield, (), ())
}
void* operator new(std::size_t n) {
  note();
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p) note();
  __libc_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

TEST(RealtimeSafety, TheCallbackNeitherAllocatesNorLocksNorCallsTheSystem) {
  // The counter itself is live: a use inside a scope is seen.
  {
    void* (*volatile allocate)(std::size_t) = static_cast<void* (*)(std::size_t)>(&::operator new);
    void (*volatile release)(void*) noexcept = static_cast<void (*)(void*) noexcept>(&::operator delete);
    audio::RealtimeScope scope;
    release(allocate(16));
  }
  ASSERT_EQ(violations.exchange(0), 2);

  fixtures::TempFolder dir;
  const std::string a = dir.path("a.wav"), b = dir.path("b.wav"), c = dir.path("c.wav");
  fixtures::writeSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, fixtures::sine(30000, 2, 44100, 500));
  fixtures::writeSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, fixtures::sine(20000, 1, 48000, 700));
  fixtures::writeSound(c, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 6, fixtures::sine(15000, 6, 22050, 300));
  fixtures::VirtualRig rig;
  auto& engine = *rig.engine;
  std::vector<int> decks;
  for (int i = 0; i < 3; ++i) decks.push_back(engine.addDeck([](const audio::DeckEvent&) {}));
  engine.open(decks[0], a);
  engine.open(decks[1], b);
  engine.open(decks[2], c);
  engine.setChainTarget(decks[0], decks[1]);
  for (int d : decks) engine.play(d);
  rig.device().render(20000, {1, 37, 256, 480, 1000});
  engine.halt(decks[2]);
  engine.rewind(decks[1]);
  rig.device().render(2000, {256});
  engine.play(decks[1]);
  engine.play(decks[2]);
  rig.device().render(60000, {480});  // deck 0 ends and chains, the others end
  engine.close(decks[2]);
  rig.device().render(4800, {256});
  engine.undoEarlyStart(decks[1]);
  rig.device().render(4800, {256});
  // An output rendering again what it has not played yet.
  rig.device().setHeardDelay(4800);
  engine.play(decks[2]);
  rig.device().render(4800, {256});
  engine.halt(decks[2]);
  rig.device().rewrite(4800);
  rig.device().render(4800, {256});
  rig.device().setHeardDelay(0);
  // A resting output taking commands without rendering.
  rig.device().render(4800, {256});
  engine.rewind(decks[0]);
  engine.halt(decks[1]);
  rig.device().takeCommandsWhileSilent();
  engine.play(decks[0]);
  rig.device().takeCommandsWhileSilent();
  rig.device().render(4800, {256});
  EXPECT_GT(fixtures::peak(rig.device().output()), 0.1f) << "the decks did play";
  EXPECT_EQ(violations.load(), 0);
  for (int d : decks) engine.removeDeck(d);
}

}  // namespace
