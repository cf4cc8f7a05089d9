// Figures of the audio engine, printed one per line: the gap between chained sounds, the start
// latency of Play, the mixing callback's CPU use, how often the engine's threads wake while a deck
// plays beside an idle one, Open's time and memory for short and very long files, and the reader's
// throughput. Run: build/bench/engine/engine_bench [folder for the files]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/source/StreamCursor.h"
#include "components/TMediaPlayer.h"
#include "support/EventLoop.h"
#include "support/SparseWav.h"
#include "support/VirtualRig.h"

namespace {

// The clock decides whose time is counted: CLOCK_THREAD_CPUTIME_ID covers the calling thread
// alone, CLOCK_PROCESS_CPUTIME_ID the whole process. Only the difference of two readings means
// anything, and both thread readings must be taken on the same thread.
double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The second field of statm is the resident set in pages, hence the multiplication by the page
// size.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A cosine, so that the very first frame already sounds.
void writeSine(const std::string& path, int rate, int channels, long frames, double hz) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> chunk(static_cast<std::size_t>(4096 * channels));
  // Works in chunks of 4096 frames with a shorter last one: 24000 frames make five full chunks and
  // one of 3520. With `frames` at 0 the loop never runs and the file has a header and no sound,
  // which is how empty.wav is made.
  for (long at = 0; at < frames; at += 4096) {
    const long n = std::min(4096L, frames - at);
    // The phase comes from the absolute frame `at + f`, so the wave runs on unbroken from one
    // chunk to the next.
    for (long f = 0; f < n; ++f)
      for (int c = 0; c < channels; ++c)
        chunk[static_cast<std::size_t>(f * channels + c)] =
            0.5f * static_cast<float>(std::cos(2 * M_PI * hz * static_cast<double>(at + f) / rate));
    sf_writef_float(file, chunk.data(), n);
  }
  sf_close(file);
}

using Rig = fixtures::VirtualRig;

void pump(int ms) { fixtures::drainEvents(ms); }

// Renders `seconds` of output in 256-frame periods paced in real time, as a device would call it,
// with the readers and the device thread left to their own schedules. Returns the CPU time the
// rendering itself took.
double playPaced(Rig& rig, double seconds) {
  rig.control->setWaitForReaders(false);
  double callback = 0;
  const auto wall0 = std::chrono::steady_clock::now();
  // Whole periods only: 10 s give 1875 of them, 2.5 s give 468 (468.75 cut down).
  const int periods = static_cast<int>(seconds * 48000 / 256);
  for (int i = 0; i < periods; ++i) {
    // Thread time rather than wall time, so neither a wait inside render nor the work of the other
    // threads is charged to the callback.
    const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    rig.control->render(256);
    callback += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    // Each deadline is counted from wall0, not from the last wake, so a late wake does not push
    // back the periods after it. Period i is due to end at (i + 1) * 5.33 ms.
    std::this_thread::sleep_until(wall0 + std::chrono::microseconds(static_cast<long>((i + 1) * 256.0 / 48000 * 1e6)));
    // Drops the captured output about once a second (200 periods are 1.07 s) so that it does not
    // pile up; a caller therefore cannot examine the whole output afterwards.
    if (i % 200 == 0) rig.control->clearOutput();
  }
  return callback;
}

// Voluntary and involuntary switches of the whole process, the calling thread included. During
// playPaced that thread's own sleeps, up to 187.5 a second, are part of the figure.
long contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

void chainGap(const std::string& a, const std::string& b) {
  Rig rig;
  TMediaPlayer first(*rig.engine), second(*rig.engine);
  first.setFileName(QString::fromStdString(a));
  second.setFileName(QString::fromStdString(b));
  first.Open();
  second.Open();
  first.setChainTarget(&second);
  // The handler runs on this thread while events are drained, which is why the loop below pumps
  // after every period.
  first.OnNotify = [&](QObject*) { second.Play(); };
  first.Play();
  // 400 periods are 102400 frames, enough for both sounds, 48000 and 24000 frames, with room for a
  // gap.
  for (int i = 0; i < 400; ++i) {
    rig.control->render(256);
    pump(0);
  }
  pump(50);
  const auto out = rig.control->output();
  // Where B's first frames appear after A's last one (A is 48000 frames long).
  SF_INFO info{};
  SNDFILE* file = sf_open(b.c_str(), SFM_READ, &info);
  // 16 stereo frames, 32 samples, serve as the fingerprint of B's start. They are compared
  // exactly, so the search relies on the output carrying the file's samples unaltered.
  std::vector<float> head(32);
  sf_readf_float(file, head.data(), 16);
  sf_close(file);
  long found = -1;
  // Starts 1000 frames before A's end so that a B that came too early is found as well. The output
  // is interleaved stereo, hence size / 2 frames and the offset 2 * f. A match at 48000 means no
  // gap; with no match `found` stays -1.
  for (std::size_t f = 47000; f + 16 < out.size() / 2 && found < 0; ++f)
    if (std::equal(head.begin(), head.end(), out.begin() + static_cast<long>(2 * f))) found = static_cast<long>(f);
  std::printf("chained sounds: the first sound's last frame is output frame 47999, the second's first is frame %ld: "
              "%ld frames of silence between them\n",
              found, found - 48000);
}

void startLatency(const std::string& path) {
  for (int period : {64, 256, 1024}) {
    Rig rig;
    TMediaPlayer player(*rig.engine);
    player.setFileName(QString::fromStdString(path));
    player.Open();
    // Three periods go by first, so that Play meets an output already running; clearing them makes
    // frame 0 of the capture the first frame rendered after Play.
    rig.control->render(period * 3, {period});
    rig.control->clearOutput();
    player.Play();  // between two periods, as a click lands
    rig.control->render(period * 4, {period});
    const auto out = rig.control->output();
    long first = -1;
    // Either channel may sound first, so samples are scanned and the index halved to get a frame.
    // If all four periods are silent, -1 is printed.
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i] != 0.0f) {
        first = static_cast<long>(i / 2);
        break;
      }
    std::printf("play to first sample, period %4d: the file's first frame is output frame %ld of the first period "
                "after Play\n",
                period, first);
  }
}

void mixingCpu(const std::vector<std::string>& files, const char* label) {
  // Declared before the players so that it is destroyed after them: they are built on its engine.
  Rig rig(48000);
  std::vector<std::unique_ptr<TMediaPlayer>> players;
  for (const auto& f : files) {
    players.push_back(std::make_unique<TMediaPlayer>(*rig.engine));
    players.back()->setFileName(QString::fromStdString(f));
    players.back()->Open();
    players.back()->Play();
  }
  const int seconds = 10;
  // The baselines are read after Open and Play have returned, which keeps the cost of those calls
  // on this thread out of the figures.
  const double reader0 = rig.engine->readerCpuSeconds() + rig.engine->deviceThreadCpuSeconds();
  const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double callback = playPaced(rig, seconds);
  const double mainTotal = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
  // Process time less this thread's time leaves what all the other threads used, whether or not
  // the engine's own counters know them.
  const double others = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - mainTotal;
  const double reader = rig.engine->readerCpuSeconds() + rig.engine->deviceThreadCpuSeconds() - reader0;
  std::printf("(all threads but the caller's: %.3f %% of one core)\n", 100.0 * others / seconds);
  // An example: 0.01 s of callback time over 10 s is 0.1 % of a core, and spread over 1875 periods
  // 5.3 us each.
  std::printf("mixing callback, %s: %.3f %% of one core (%.1f us per 256-frame period); underruns: rings %llu, "
              "device %llu\n",
              label, 100.0 * callback / seconds, callback / (seconds * 48000.0 / 256) * 1e6,
              static_cast<unsigned long long>(rig.engine->underruns()),
              static_cast<unsigned long long>(rig.engine->deviceUnderflows()));
  std::printf("readers and device thread, %s: %.3f %% of one core\n", label, 100.0 * reader / seconds);
  for (auto& p : players) p->Close();
}

// A deck that sounds beside one that does not: the idle deck must not set how often the engine's
// threads wake.
void idleDeckWakeups(const std::string& playing, const std::string& shortFile, const std::string& empty,
                     const std::string& cutShort) {
  struct Case {
    const char* label;
    std::function<void(Rig&, int)> idle;  // leaves the second deck idle in its own way
  };
  const std::vector<Case> cases = {
      {"alone", [](Rig&, int) {}},
      {"beside a deck holding a zero-length file", [&](Rig& rig, int d) { rig.engine->open(d, empty); }},
      {"beside a deck whose sound failed",
       [&](Rig& rig, int d) {
         // Opened whole, cut short under it, then played into the cut.
         writeSine(cutShort, 48000, 2, 48000 * 3, 440);
         rig.engine->open(d, cutShort);
         // 44 bytes of header and 48000 frames of 4 bytes leave 192044 bytes: one second of sound
         // under a header that still announces three. The 2.5 s played next therefore run past the
         // cut.
         if (truncate(cutShort.c_str(), 44 + 4 * 48000) != 0) std::perror("truncate");
         rig.engine->play(d);
         playPaced(rig, 2.5);
       }},
      {"beside a sound halted 1 ms before its end",
       [&](Rig& rig, int d) {
         rig.engine->open(d, shortFile);  // 48000 frames
         rig.engine->play(d);
         // Renders 47712 frames, so 288 are left: 240 for the 5 ms fade and 48 for the last
         // millisecond. The 512 frames after the halt carry the deck past its fade.
         rig.control->render(48000 - 48 - 240, {256});  // its 5 ms fade ends 1 ms before the end
         rig.engine->halt(d);
         rig.control->render(512, {256});
       }},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case, so that no deck or counter carries over from the case before.
    Rig rig;
    const int sounding = rig.engine->addDeck([](const audio::DeckEvent&) {});
    const int idle = rig.engine->addDeck([](const audio::DeckEvent&) {});
    rig.engine->open(sounding, playing);
    c.idle(rig, idle);
    rig.engine->play(sounding);
    pump(100);
    const double seconds = 5;
    // Read only once the idle deck is in its state and the other is playing, so that the setup's
    // wakeups are not counted.
    const std::uint64_t readers0 = rig.engine->readerWakeups(), device0 = rig.engine->deviceThreadWakeups();
    const double cpu0 = rig.engine->readerCpuSeconds() + rig.engine->deviceThreadCpuSeconds();
    const long switches0 = contextSwitches();
    playPaced(rig, seconds);
    const double cpu = rig.engine->readerCpuSeconds() + rig.engine->deviceThreadCpuSeconds() - cpu0;
    std::printf("one deck playing %s: readers wake %.0f times a second, the device thread %.0f; %.0f context "
                "switches a second; readers and device thread %.3f %% of one core\n",
                c.label, static_cast<double>(rig.engine->readerWakeups() - readers0) / seconds,
                static_cast<double>(rig.engine->deviceThreadWakeups() - device0) / seconds,
                static_cast<double>(contextSwitches() - switches0) / seconds, 100.0 * cpu / seconds);
  }
}

void openCost(const std::string& label, const std::string& path) {
  Rig rig;
  TMediaPlayer warm(*rig.engine);  // the device opens on the first Open: keep it out of the figure
  warm.setFileName(QString::fromStdString(path));
  warm.Open();
  warm.Close();
  const double before = residentMiB();
  TMediaPlayer player(*rig.engine);
  player.setFileName(QString::fromStdString(path));
  QElapsedTimer t;
  t.start();
  player.Open();
  const double openMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
  const double afterOpen = residentMiB();
  player.Play();
  // Clearing after each second keeps the captured output, 384000 bytes a second as stereo floats,
  // from being mistaken for growth in the player's memory.
  for (int s = 0; s < 10; ++s) {
    rig.control->render(48000, {256});
    rig.control->clearOutput();
  }
  std::printf("%s: Open %.2f ms, length %d ms; resident memory %.1f MiB before Open, %.1f MiB after it, %.1f MiB "
              "after 10 s played\n",
              label.c_str(), openMs, player.Length(), before, afterOpen, residentMiB());
}

void readerThroughput(const std::string& path, int deviceRate, const char* label) {
  SF_INFO sf{};
  SNDFILE* probe = sf_open(path.c_str(), SFM_READ, &sf);
  sf_close(probe);
  audio::SoundFileInfo info = audio::probeSoundFile(path);
  audio::StreamCursor cursor(info, 0, deviceRate, 1);
  std::vector<float> sink(4096 * 2);
  std::size_t total = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // Each fill is followed by reads until nothing is left, so the cursor is emptied before it is
  // filled again.
  while (!cursor.drained()) {
    cursor.fill();
    std::size_t got;
    while ((got = cursor.read(sink.data(), 4096)) > 0) total += got;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // `total` counts frames at the device's rate, after any resampling, so dividing by deviceRate
  // gives seconds of sound per second of work.
  std::printf("reader throughput, %s: %.1f M frames/s (%.0f times real time)\n", label, static_cast<double>(total) / s / 1e6,
              static_cast<double>(total) / s / deviceRate);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  // Without an argument the files go into a temporary folder that is removed at exit; in a given
  // folder most of them stay.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
  auto file = [&](const char* name) { return QDir(folder).filePath(name).toStdString(); };
  // chainGap counts on exactly 48000 frames here, as idleDeckWakeups does for "one second.wav";
  // change the lengths together with those functions.
  writeSine(file("a.wav"), 48000, 2, 48000, 440);
  writeSine(file("b.wav"), 48000, 2, 24000, 660);
  writeSine(file("one second.wav"), 48000, 2, 48000, 440);
  writeSine(file("44k.wav"), 44100, 2, 44100 * 60, 440);
  writeSine(file("22k.wav"), 22050, 1, 22050 * 60, 550);
  writeSine(file("96k.wav"), 96000, 2, 96000 * 60, 660);
  writeSine(file("48k long.wav"), 48000, 2, 48000 * 120, 440);
  writeSparseWav(file("six hours.wav"), 48000, 2, 48000LL * 3600 * 6);
  writeSine(file("empty.wav"), 48000, 2, 0, 440);

  chainGap(file("a.wav"), file("b.wav"));
  startLatency(file("a.wav"));
  mixingCpu({}, "no deck open");
  mixingCpu({file("48k long.wav"), file("48k long.wav"), file("48k long.wav")}, "3 decks playing 48 kHz files on a 48 kHz device");
  mixingCpu({file("44k.wav"), file("22k.wav"), file("96k.wav")}, "3 decks playing 44.1, 22.05 and 96 kHz files on a 48 kHz device");
  // "cut short.wav" is not written above: idleDeckWakeups writes and truncates it itself.
  idleDeckWakeups(file("48k long.wav"), file("one second.wav"), file("empty.wav"), file("cut short.wav"));
  openCost("1-second WAV", file("one second.wav"));
  openCost("6-hour WAV  ", file("six hours.wav"));
  // A file of very many channels: the Load waits for a bounded part of its first second only.
  for (int channels : {255, 1024}) {
    const std::string name = std::to_string(channels) + " channels.wav";
    // 57600 frames, 1.2 s, so the file is a little longer than its first second.
    writeSine(file(name.c_str()), 48000, channels, 48000 * 6 / 5, 440);
    openCost(std::to_string(channels) + "-channel WAV", file(name.c_str()));
    // Removed at once because of its size: 1024 channels of 16 bits over 57600 frames take about
    // 112 MiB.
    QFile::remove(QString::fromStdString(file(name.c_str())));
  }
  readerThroughput(file("48k long.wav"), 48000, "48 kHz stereo 16-bit file, no resampling");
  readerThroughput(file("44k.wav"), 48000, "44.1 kHz stereo 16-bit file to 48 kHz");
  return 0;
}
