#include "desktop/PathProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/FileNames.h"

namespace pathprobe {
namespace {

using Clock = std::chrono::steady_clock;

// An answer stands for this long: the window thread touches the path right after it was answered.
constexpr auto kAnswerStands = std::chrono::seconds(1);

// What is known of the file systems, shared with the looking threads. It is never destroyed: a thread
// held in a share may come back from it at any time, even after the program's end has begun.
struct Knowledge {
  std::mutex mutex;
  std::condition_variable answered;
  struct FileSystem {
    bool looking = false;
    Clock::time_point since;
    quint64 askedBy = 0;  // the look that asked
  };
  QHash<QString, FileSystem> fileSystems;  // by mount point
  QHash<QString, Clock::time_point> answers;  // by path, when its look came back
  quint64 turns = 0;
};

Knowledge& knowledge() {
  static auto* k = new Knowledge;
  return *k;
}

// The mount points, as /proc/self/mountinfo writes them (its fifth field, blanks and backslashes
// escaped as octal).
QStringList mountPoints() {
  QStringList points;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field, point;
    for (int i = 0; i < 5 && fields >> field; ++i) point = field;
    QByteArray bytes;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        const std::string octal = point.substr(i + 1, 3);
        if (octal.find_first_not_of("01234567") == std::string::npos) {
          bytes += static_cast<char>(std::stoi(octal, nullptr, 8));
          i += 3;
          continue;
        }
      }
      bytes += point[i];
    }
    if (!bytes.isEmpty()) points << fileNameFromBytes(bytes);
  }
  return points;
}

bool within(const QString& path, const QString& folder) {
  return folder == QLatin1String("/") || path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString parentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The mount point of the file system that `path` is on, as written.
QString fileSystemOf(const QString& path, const QStringList& points) {
  QString best = QStringLiteral("/");
  for (const QString& point : points)
    if (within(path, point) && point.size() > best.size()) best = point;
  return best;
}

// On a thread of its own: what Qt asks of the path, its status and its folder's longest name.
void lookNow(const QString& path, const QString& fileSystem) {
  const QByteArray bytes = fileNameToBytes(path);
  const QByteArray folder = fileNameToBytes(parentOf(path));
  try {
    std::thread([bytes, folder, path, fileSystem] {
      struct stat st {};
      ::stat(bytes.constData(), &st);
      ::pathconf(folder.constData(), _PC_NAME_MAX);
      Knowledge& k = knowledge();
      std::lock_guard lock(k.mutex);
      k.fileSystems[fileSystem].looking = false;
      k.answers[path] = Clock::now();
      k.answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to look with: the file system stays asked, and counts as silent once its time is up.
  }
}

}  // namespace

Look look(const QString& path, Reach reach, std::chrono::milliseconds wait) {
  const QString target = QDir::cleanPath(path);
  const QStringList points = mountPoints();
  // The mount points Qt's chooser meets in the folders it lists, shallow first, then the path itself.
  QStringList paths;
  for (const QString& point : points) {
    if (point == QLatin1String("/") || paths.contains(point)) continue;
    const QString folder = parentOf(point);
    if ((reach == Reach::Folder && folder == target) || (reach == Reach::Completion && within(target, folder)))
      paths << point;
  }
  std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.count('/') < b.count('/'); });
  if (!paths.contains(target)) paths << target;
  std::vector<QString> fileSystems;
  for (const QString& p : paths) fileSystems.push_back(fileSystemOf(p, points));

  Knowledge& k = knowledge();
  const auto deadline = Clock::now() + wait;
  // A short wait is for a file system that answers at once: one that was asked already and has not
  // answered yet is not waited for, so that each keystroke on a share that stopped answering is not
  // held up again.
  const bool waitForEarlierLooks = wait >= kSilentAfter;
  std::unique_lock lock(k.mutex);
  const quint64 turn = ++k.turns;
  // Answers that no longer stand are forgotten, so that typing does not pile them up.
  for (auto it = k.answers.begin(); it != k.answers.end();)
    it = Clock::now() - *it >= kAnswerStands ? k.answers.erase(it) : std::next(it);
  for (;;) {
    const auto now = Clock::now();
    bool all = true, askedEarlier = false;
    auto wake = deadline;
    for (qsizetype i = 0; i < paths.size(); ++i) {
      const auto answer = k.answers.constFind(paths[i]);
      if (answer != k.answers.constEnd() && now - *answer < kAnswerStands) continue;
      all = false;
      Knowledge::FileSystem& fs = k.fileSystems[fileSystems[static_cast<std::size_t>(i)]];
      if (!fs.looking) {
        fs.looking = true;
        fs.since = now;
        fs.askedBy = turn;
        lookNow(paths[i], fileSystems[static_cast<std::size_t>(i)]);
      } else if (now - fs.since >= kSilentAfter) {
        return {Answer::Silent, paths[i]};
      } else if (fs.askedBy != turn) {
        askedEarlier = true;
      }
      wake = std::min(wake, fs.since + kSilentAfter);
    }
    if (all) return {};
    if (now >= deadline || (askedEarlier && !waitForEarlierLooks)) return {Answer::Waiting, QString()};
    k.answered.wait_until(lock, wake);
  }
}

}  // namespace pathprobe
