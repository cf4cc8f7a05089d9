// The program's engine and deck players on the machine's default sound output, as the window drives
// them: loads DECKS decks with FILE, plays them all if asked, and keeps going for SECONDS while the
// event loop runs; prints the output's own underflows at the end. The caller measures the CPU time.
// Run: sound_bench DECKS SECONDS FILE [play]
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/Engine.h"
#include "components/TMediaPlayer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: sound_bench DECKS SECONDS FILE [play]\n");
    return 2;
  }
  const int decks = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const bool play = argc > 4 && std::string(argv[4]) == "play";
  audio::Engine engine(audio::makeDefaultOutputDevice());
  std::vector<std::unique_ptr<TMediaPlayer>> players;
  for (int d = 0; d < decks; ++d) {
    players.push_back(std::make_unique<TMediaPlayer>(engine));
    players.back()->setFileName(QString::fromLocal8Bit(argv[3]));
    players.back()->Open();
  }
  if (play)
    for (auto& p : players) p->Play();
  std::printf("ready\n");
  std::fflush(stdout);
  // The event loop sleeps until something comes, as the window's does.
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  std::printf("device underflows %llu, ring underruns %llu\n",
              static_cast<unsigned long long>(engine.deviceUnderflows()),
              static_cast<unsigned long long>(engine.underruns()));
  return 0;
}
