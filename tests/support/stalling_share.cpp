// A file share that stops answering when told to: a read-only FUSE file system serving the files of a
// backing folder, whose every request waits while a file named "stall" exists in a control folder,
// as a network share's requests wait while its server is gone. While requests wait, the control
// folder's "held" file says how many: "<waiting now> <waited in all>".
//
// A waiting request gives up only when the kernel interrupts it, which it does
// when the waiting process is killed, as it ends: the way network shares' clients let a process that
// is ending go (NFS and SMB waits are killable). Without it the kernel would hold the ending process
// until the share answered.
//
// With --cached the kernel keeps what it has read in its page cache, as it does for a local disk:
// then only reads of what is not cached yet wait, as reads from a disk busy with others' writes do.
// Usage: stalling_share [--cached] BACKING CONTROL MOUNTPOINT [FUSE OPTIONS...]   (runs in the foreground;
// SIGTERM unmounts and ends it)
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string backing, control;
bool cached = false;  // --cached
std::mutex heldMutex;
int heldNow = 0, heldTotal = 0;

void writeHeld() {
  const std::string tmp = control + "/held.tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fprintf(f, "%d %d\n", heldNow, heldTotal);
    std::fclose(f);
    std::rename(tmp.c_str(), (control + "/held").c_str());
  }
}

// Every request passes here first; false when it was interrupted while it waited.
bool answerWhenTold() {
  const std::string stall = control + "/stall";
  if (::access(stall.c_str(), F_OK) != 0) return true;
  {
    std::lock_guard lock(heldMutex);
    ++heldNow;
    ++heldTotal;
    writeHeld();
  }
  while (::access(stall.c_str(), F_OK) == 0 && !fuse_interrupted())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard lock(heldMutex);
  --heldNow;
  writeHeld();
  return !fuse_interrupted();
}

std::string real(const char* path) { return backing + path; }

void* fsInit(fuse_conn_info* conn, fuse_config* config) {
  if (cached) {
    // What was read stays in the page cache, and nothing read from it asks the share again.
    config->direct_io = 0;
    config->kernel_cache = 1;
    config->attr_timeout = 3600;
    config->entry_timeout = 3600;
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
  } else {
    // Nothing cached in the kernel: every stat and every read is a request that can wait.
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
  }
  // A request the kernel interrupts (its process is being killed) is told so: fuse_interrupted().
  config->intr = 1;
  config->intr_signal = SIGUSR1;
  return nullptr;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info*) {
  if (!answerWhenTold()) return -EINTR;
  return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int fsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (!answerWhenTold()) return -EINTR;
  DIR* dir = ::opendir(real(path).c_str());
  if (!dir) return -errno;
  while (dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  ::closedir(dir);
  return 0;
}

int fsOpen(const char* path, fuse_file_info* info) {
  if (!answerWhenTold()) return -EINTR;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(real(path).c_str(), O_RDONLY);
  if (fd < 0) return -errno;
  info->fh = static_cast<std::uint64_t>(fd);
  info->direct_io = cached ? 0 : 1;
  info->keep_cache = cached ? 1 : 0;
  return 0;
}

int fsRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  if (!answerWhenTold()) return -EINTR;
  const ssize_t got = ::pread(static_cast<int>(info->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int fsRelease(const char*, fuse_file_info* info) {
  answerWhenTold();  // the file is closed either way
  ::close(static_cast<int>(info->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  if (argc > 1 && std::strcmp(argv[1], "--cached") == 0) {
    cached = true;
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--cached] BACKING CONTROL MOUNTPOINT [FUSE OPTIONS...]\n", program);
    return 2;
  }
  backing = argv[1];
  control = argv[2];
  writeHeld();
  fuse_operations ops{};
  ops.init = fsInit;
  ops.getattr = fsGetattr;
  ops.readdir = fsReaddir;
  ops.open = fsOpen;
  ops.read = fsRead;
  ops.release = fsRelease;
  std::vector<char*> args{const_cast<char*>(program), const_cast<char*>("-f"), argv[3]};
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
