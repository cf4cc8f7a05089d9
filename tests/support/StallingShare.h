#pragma once
// A file share of the test's own that stops answering when told to: the stalling_share program (a
// FUSE file system in a process of its own) serves a backing folder at a mount point, and while the
// share is stalled every request to it waits in the kernel, exactly as requests to a network share
// wait while its server is gone. Where FUSE cannot be used (no /dev/fuse, no right to mount), the
// share says why and the test skips.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fixtures {

class StallingShare {
 public:
  // Uncached: every request reaches the share (a network share). Cached: what the kernel has read
  // stays in its page cache (a local disk), so only reads of what is not cached yet wait.
  enum class Caching { Uncached, Cached };

  // `program`: the stalling_share binary; `folder`: an empty folder of the test's own, in which the
  // share keeps its mount point and its control files; `backing`: the folder it serves.
  StallingShare(const std::string& program, const std::string& folder, const std::string& backing,
                Caching caching = Caching::Uncached)
      : mount_(folder + "/share"), control_(folder + "/control") {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse to mount a FUSE file system with";
      return;
    }
    ::mkdir(mount_.c_str(), 0755);
    ::mkdir(control_.c_str(), 0755);
    const std::string log = control_ + "/log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // auto_unmount: the mount goes with the program, however the program ends.
    std::vector<const char*> argv{program.c_str()};
    if (caching == Caching::Cached) argv.push_back("--cached");
    for (const char* arg : {backing.c_str(), control_.c_str(), mount_.c_str(), "-o", "auto_unmount"}) argv.push_back(arg);
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      why_ = "cannot start " + program;
      return;
    }
    for (int i = 0; i < 500 && !mounted(); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_ = "the FUSE file system could not be mounted here: " + slurp(log);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!mounted()) why_ = "the FUSE file system did not come up within 5 s: " + slurp(log);
  }

  ~StallingShare() {
    answer();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::kill(pid_, 0) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (mounted()) ::umount2(mount_.c_str(), MNT_DETACH);
  }
  StallingShare(const StallingShare&) = delete;
  StallingShare& operator=(const StallingShare&) = delete;

  // Empty when the share is up; otherwise why it is not.
  const std::string& whyNot() const { return why_; }
  // A file of the backing folder, as seen through the share.
  std::string path(const std::string& name) const { return mount_ + "/" + name; }

  // Every request waits from now on, until answer().
  void stall() { std::ofstream(control_ + "/stall").put('\n'); }
  void answer() { ::unlink((control_ + "/stall").c_str()); }
  // How many requests are waiting right now.
  int waiting() const {
    std::istringstream in(slurp(control_ + "/held"));
    int now = 0;
    in >> now;
    return now;
  }

 private:
  bool mounted() const {
    struct stat inside {}, outside {};
    return ::stat(mount_.c_str(), &inside) == 0 && ::stat((mount_ + "/..").c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string mount_, control_, why_;
  pid_t pid_ = -1;
};

}  // namespace fixtures
