// Paths that are not plain sound files, handed to a deck player as the open-file dialog would hand
// them: each is refused at once with a message naming it and the reason (a named pipe never blocks
// the window), and a sound file under an awkward name plays like any other. Meanwhile the other decks
// play on untouched.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "components/Exceptions.h"
#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "robustness/Witness.h"

namespace {

using robust::PlayerRig;

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A short sound file that plays: the corpus's plain 16-bit stereo one.
bool writeSound(const QString& path) { return corpus::writeFile(local(path), corpus::corpusCase("s16_stereo_48k").bytes); }

// While alive, file access of this thread is checked as an ordinary user's, even when the tests run as
// root (whose file rights come back when it ends).
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::getuid() == 0) ::setfsuid(65534);
  }
  ~AsOrdinaryUser() {
    if (::getuid() == 0) ::setfsuid(0);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
};

struct HostilePath {
  const char* name;
  std::function<QString(const QString& folder)> make;  // makes the path in `folder` and returns it
  const char* reason;                                  // key words of the refusal
  bool asOrdinaryUser = false;
};

void PrintTo(const HostilePath& c, std::ostream* os) { *os << c.name; }

const HostilePath kHostilePaths[] = {
    {"Folder", [](const QString& d) { QDir(d).mkdir("show.wav"); return d + "/show.wav"; }, "folder"},
    {"Missing", [](const QString& d) { return d + "/not-there.wav"; }, "does not exist"},
    {"DanglingLink",
     [](const QString& d) {
       QFile::link(d + "/gone.wav", d + "/dangling.wav");
       return d + "/dangling.wav";
     },
     "does not exist"},
    {"FileUsedAsFolder",
     [](const QString& d) {
       writeSound(d + "/plain.wav");
       return d + "/plain.wav/inner.wav";
     },
     "does not exist"},
    {"NoReadPermission",
     [](const QString& d) {
       writeSound(d + "/locked.wav");
       QFile::setPermissions(d + "/locked.wav", QFile::WriteOwner);
       return d + "/locked.wav";
     },
     "cannot be read", true},
    {"NamedPipe",
     [](const QString& d) {
       ::mkfifo(local(d + "/pipe.wav").c_str(), 0644);
       return d + "/pipe.wav";
     },
     "not an ordinary file"},
    {"DeviceFile", [](const QString&) { return QStringLiteral("/dev/zero"); }, "not an ordinary file"},
    {"Socket",
     [](const QString& d) {
       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = local(d + "/socket.wav");
       path.copy(address.sun_path, sizeof(address.sun_path) - 1);
       ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
       ::close(fd);
       return d + "/socket.wav";
     },
     "not an ordinary file"},
    {"SymbolicLinkLoop",
     [](const QString& d) {
       QFile::link(d + "/loop-b.wav", d + "/loop-a.wav");
       QFile::link(d + "/loop-a.wav", d + "/loop-b.wav");
       return d + "/loop-a.wav";
     },
     "cannot be read"},
    {"NameTooLong", [](const QString& d) { return d + "/" + QString(300, 'n') + ".wav"; }, "cannot be read"},
    {"PathTooLong", [](const QString& d) { return d + QString("/deep").repeated(1200) + "/x.wav"; }, "cannot be read"},
};

class HostilePathTest : public ::testing::TestWithParam<HostilePath> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Open to everyone, so that only the file's own rights decide.
    QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  }
  QTemporaryDir folder_;
  PlayerRig rig_;
};

TEST_P(HostilePathTest, IsRefusedAtOnceNamingThePathAndTheReason) {
  const QString path = GetParam().make(folder_.path());

  // Should the open ever wait on a pipe, a writer comes after a while and lets it go, so the test
  // fails instead of hanging.
  std::atomic<bool> returned{false}, hadToRelease{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 100 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (returned) return;
    const int fd = ::open(local(path).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      hadToRelease = true;
      ::close(fd);
    }
  });
  QString text;
  {
    std::optional<AsOrdinaryUser> user;
    if (GetParam().asOrdinaryUser) user.emplace();
    text = rig_.load(1, path);
  }
  returned = true;
  watchdog.join();
  EXPECT_FALSE(hadToRelease) << "the open waited on the path";

  ASSERT_FALSE(text.isEmpty()) << "the open went through";
  EXPECT_TRUE(text.contains(path.left(200))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String(GetParam().reason), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_FALSE(rig_.player(1).IsOpen());
  EXPECT_EQ(rig_.play(1), kNoDeviceOpen + QLatin1Char('.'));
}

INSTANTIATE_TEST_SUITE_P(Paths, HostilePathTest, ::testing::ValuesIn(kHostilePaths),
                         [](const ::testing::TestParamInfo<HostilePath>& c) { return std::string(c.param.name); });

TEST(HostilePathEmpty, NoNameIsRefusedAsNamingNothing) {
  PlayerRig rig;
  const QString text = rig.load(1, QString());
  EXPECT_TRUE(text.contains(QLatin1String("no file name"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_FALSE(rig.player(1).IsOpen());
}

// Loads the sound file at `path` into deck 1 of a rig of its own and plays it: it must load whole,
// play to its last frame and end as a file ends.
void expectPlaysToItsEnd(const QString& path) {
  PlayerRig rig;
  ASSERT_EQ(rig.load(1, path), QString());
  EXPECT_EQ(rig.player(1).Length(), 200);
  ASSERT_EQ(rig.play(1), QString());
  rig.run(9600 + 960);
  EXPECT_TRUE(PlayerRig::waitUntil([&] { return rig.notifications(1) == 1; }));
  EXPECT_EQ(rig.player(1).NotifyValue(), TMPNotifyValue::nvSuccessful);
  EXPECT_EQ(fixtures::soundingEnd(rig.device().output()), 9600u);
}

// Names a station's disk really holds: each file plays to its end like any other.
class AwkwardName : public ::testing::TestWithParam<const char*> {};

TEST_P(AwkwardName, PlaysLikeAnyOtherFile) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QString::fromUtf8(GetParam()));
  ASSERT_TRUE(writeSound(path));
  expectPlaysToItsEnd(path);
}

INSTANTIATE_TEST_SUITE_P(Names, AwkwardName,
                         ::testing::Values("with spaces .wav", "it's \"quoted\".wav", "a:b:c.wav", "C:\\audio\\x.wav",
                                           "Übergang – café ñ 日本.wav", "new\nline.wav", "-leading-dash.wav",
                                           "#1 100% $HOME *?.wav", ".hidden.WAV", "no extension"),
                         [](const ::testing::TestParamInfo<const char*>& c) { return "Name" + std::to_string(c.index); });

// Paths of any length the system can open play: the file library is handed the descriptor, not the
// path, and has no limit of its own to add. A path the system cannot open gets the system's reason.
struct LongPath {
  const char* name;
  std::size_t bytes;
  bool opens;
};

void PrintTo(const LongPath& c, std::ostream* os) { *os << c.name; }

// Writes a sound file whose full path is exactly `bytes` long, in folders of 200 bytes' names, made
// one below the other so that the system's own limit on a path never stands in the way.
std::string writeAtPathOf(const std::string& base, std::size_t bytes) {
  std::string path = base;
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  while (bytes - path.size() > 260) {
    const std::string name(200, 'd');
    ::mkdirat(dir, name.c_str(), 0755);
    const int inner = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = inner;
    path += "/" + name;
  }
  const std::string name = std::string(bytes - path.size() - 5, 'f') + ".wav";
  const std::string bytesOfSound = corpus::corpusCase("s16_stereo_48k").bytes;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written = fd >= 0 && ::write(fd, bytesOfSound.data(), bytesOfSound.size()) ==
                                      static_cast<ssize_t>(bytesOfSound.size());
  if (fd >= 0) ::close(fd);
  ::close(dir);
  path += "/" + name;
  return written && path.size() == bytes ? path : std::string();
}

// Removes what `dir` holds, however deep, one folder at a time.
void emptyFolder(int dir) {
  DIR* listing = ::fdopendir(::dup(dir));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
    const int inner = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (inner < 0) continue;
    emptyFolder(inner);
    ::close(inner);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

class LongPathTest : public ::testing::TestWithParam<LongPath> {
 protected:
  void TearDown() override {
    const int dir = ::open(local(folder.path()).c_str(), O_RDONLY | O_DIRECTORY);
    emptyFolder(dir);
    ::close(dir);
  }
  QTemporaryDir folder;
};

TEST_P(LongPathTest, PlaysWhereTheSystemOpensItAndGivesTheSystemsReasonWhereNot) {
  const std::string path = writeAtPathOf(local(folder.path()), GetParam().bytes);
  ASSERT_FALSE(path.empty()) << "could not write the file";
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(fd >= 0, GetParam().opens) << "the system itself " << (fd >= 0 ? "opens" : "refuses") << " the path";
  if (fd >= 0) ::close(fd);
  if (!GetParam().opens) {
    PlayerRig rig;
    const QString text = rig.load(1, QString::fromStdString(path));
    EXPECT_TRUE(text.contains(QLatin1String("it cannot be read (File name too long)"))) << text.toStdString();
    EXPECT_FALSE(rig.player(1).IsOpen());
    return;
  }
  expectPlaysToItsEnd(QString::fromStdString(path));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest,
                         ::testing::Values(LongPath{"Bytes1023", 1023, true}, LongPath{"Bytes1024", 1024, true},
                                           LongPath{"Bytes2000", 2000, true}, LongPath{"Bytes4095", 4095, true},
                                           LongPath{"Bytes4096", 4096, false}),
                         [](const ::testing::TestParamInfo<LongPath>& c) { return std::string(c.param.name); });

TEST(HostilePathLink, LinkToASoundFilePlays) {
  QTemporaryDir folder;
  ASSERT_TRUE(writeSound(folder.filePath("real.wav")));
  ASSERT_TRUE(QFile::link(folder.filePath("real.wav"), folder.filePath("link.wav")));
  expectPlaysToItsEnd(folder.filePath("link.wav"));
}

}  // namespace
