#pragma once
// What a private sound server's null sink plays, recorded from its monitor by parecord (float32
// stereo at 48 kHz), and where sound begins and ends in such a recording.
#include <QFileInfo>
#include <QProcess>
#include <signal.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"
#include "support/SoundFixtures.h"
#include "support/TiedProcess.h"

namespace fixtures {

class SinkRecorder {
 public:
  SinkRecorder(const PrivateSoundServer& server, const QString& path) : path_(path) {
    recorder_.setProcessEnvironment(server.environment());
    tieToThisProcess(recorder_);
  }
  ~SinkRecorder() { stop(); }

  // Starts recording and waits (bounded) until the recording is really being written.
  bool start() {
    recorder_.start("parecord", {"--device=test_sink.monitor", "--rate=48000", "--channels=2", "--format=float32le",
                                 "--latency-msec=10", "--file-format=wav", path_});
    return recorder_.waitForStarted(3000) && waitUntil([&] { return frames() > 48000 / 5; }, 5000);
  }
  // Frames written so far.
  long frames() const { return static_cast<long>((QFileInfo(path_).size() - 44) / 8); }
  // Ends the recording; returns it, interleaved stereo.
  std::vector<float> stop() {
    if (recorder_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(recorder_.processId()), SIGINT);
      if (!recorder_.waitForFinished(5000)) recorder_.kill();
    }
    return decodeStereo(path_.toStdString());
  }

 private:
  QString path_;
  QProcess recorder_;
};

inline constexpr float kHeardLevel = 0.05f;

// The first frame at or after `from` whose left sample is louder than kHeardLevel, or -1.
inline long firstHeard(const std::vector<float>& stereo, long from, long to = -1) {
  const long n = static_cast<long>(stereo.size() / 2);
  if (to < 0 || to > n) to = n;
  for (long f = std::max(0L, from); f < to; ++f)
    if (std::fabs(stereo[static_cast<std::size_t>(2 * f)]) > kHeardLevel) return f;
  return -1;
}

// The frame after the last one at or after `from` (and before `to`) that is louder than kHeardLevel,
// or -1.
inline long endHeard(const std::vector<float>& stereo, long from, long to = -1) {
  const long n = static_cast<long>(stereo.size() / 2);
  if (to < 0 || to > n) to = n;
  for (long f = to - 1; f >= std::max(0L, from); --f)
    if (std::fabs(stereo[static_cast<std::size_t>(2 * f)]) > kHeardLevel) return f + 1;
  return -1;
}

}  // namespace fixtures
