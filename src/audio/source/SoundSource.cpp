#include "audio/source/SoundSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/source/SoundFile.h"

namespace audio {

// libsndfile reads through these: our own descriptor at our own offset, with the few header bytes of
// an unfinished recording read as they should have been written.
struct SoundSource::Io {
  int fd = -1;
  std::int64_t size = 0;  // when it was opened
  std::int64_t offset = 0;
  std::int64_t askedTo = 0;  // the file is asked of the disk up to here (readAhead)
  int error = 0;  // of the last read that failed
  struct Patch {
    std::int64_t at = 0;
    std::uint32_t value = 0;
  };
  std::array<Patch, 2> patches{};
  int patchCount = 0;
  // While libsndfile reads the header, under the lock that guards its one error for the whole
  // process, it reads only stretches of the file fetched beforehand, so that a disk or share that
  // stalls holds up this reader alone; what it asks beyond them is noted and fetched for another try.
  struct Stretch {
    std::int64_t at = 0;
    std::vector<unsigned char> bytes;
  };
  bool fromStretches = false;
  std::vector<Stretch> stretches;
  std::int64_t fetchedBytes = 0;
  std::int64_t missedAt = -1;
  std::int64_t missedCount = 0;

  ~Io() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

using Io = SoundSource::Io;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Reads `count` bytes at `at`, as far as the file goes; records a failure of the system.
std::int64_t readAt(Io& io, unsigned char* out, std::int64_t count, std::int64_t at) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(io.fd, out + done, static_cast<std::size_t>(count - done), at + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) io.error = errno;
    if (got <= 0) break;
    done += got;
  }
  for (int i = 0; i < io.patchCount; ++i) {
    const auto& patch = io.patches[static_cast<std::size_t>(i)];
    for (int b = 0; b < 4; ++b) {
      const std::int64_t pos = patch.at + b - at;
      if (pos >= 0 && pos < done) out[pos] = static_cast<unsigned char>(patch.value >> (8 * b));
    }
  }
  return done;
}

// Asks the system to bring the next stretch of the file into its cache, without waiting for it. The
// deck's own read-ahead holds only two seconds; a disk kept busy by another program's writes (a
// recorder, a copy, a backup) can keep a read waiting for longer, and the deck would fall silent.
// What is already in the cache is read at once however busy the disk is. Renewed while half of it is
// still ahead, so that the disk always has seconds to answer.
constexpr std::int64_t kReadAheadBytes = std::int64_t{16} << 20;  // 43 s of 48 kHz float stereo
constexpr std::int64_t kReadAheadStep = std::int64_t{128} << 10;
void readAhead(Io& io, std::int64_t at) {
  if (io.askedTo - at >= kReadAheadBytes / 2 || io.askedTo >= io.size) return;
  const std::int64_t from = std::max(at, io.askedTo);
  const std::int64_t to = std::min(io.size, at + kReadAheadBytes);
  // The system reads at most its read-ahead window (commonly 128 KiB) for one request: ask in steps.
  for (std::int64_t step = from; step < to; step += kReadAheadStep)
    ::posix_fadvise(io.fd, step, std::min(kReadAheadStep, to - step), POSIX_FADV_WILLNEED);
  io.askedTo = to;
}

sf_count_t ioLength(void* user) { return static_cast<Io*>(user)->size; }

sf_count_t ioSeek(sf_count_t offset, int whence, void* user) {
  Io& io = *static_cast<Io*>(user);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io.offset : io.size;
  if (base + offset < 0) return -1;
  io.offset = base + offset;
  return io.offset;
}

// The header's read from the fetched stretches: all of it or, noting what was missed, nothing.
sf_count_t readFetched(Io& io, unsigned char* out, sf_count_t count) {
  const std::int64_t want = std::max<std::int64_t>(0, std::min<std::int64_t>(count, io.size - io.offset));
  for (const Io::Stretch& s : io.stretches) {
    const auto held = static_cast<std::int64_t>(s.bytes.size());
    if (io.offset < s.at || io.offset + want > s.at + held) continue;
    std::memcpy(out, s.bytes.data() + (io.offset - s.at), static_cast<std::size_t>(want));
    io.offset += want;
    return want;
  }
  if (want > 0 && io.missedAt < 0) io.missedAt = io.offset, io.missedCount = want;
  return 0;
}

sf_count_t ioRead(void* out, sf_count_t count, void* user) {
  Io& io = *static_cast<Io*>(user);
  if (io.fromStretches) return readFetched(io, static_cast<unsigned char*>(out), count);
  readAhead(io, io.offset);
  const std::int64_t got = readAt(io, static_cast<unsigned char*>(out), count, io.offset);
  io.offset += got;
  return got;
}

sf_count_t ioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ioTell(void* user) { return static_cast<Io*>(user)->offset; }

std::string systemReason(int err) { return std::string("it cannot be read (") + std::strerror(err) + ")"; }

// What the path or the descriptor leads to, as the operator would want it explained.
void checkKind(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) throw OpenError(cannotOpenText(path, "it is a folder, not a sound file"));
  if (!S_ISREG(st.st_mode)) throw OpenError(cannotOpenText(path, "it is not an ordinary file, so not a sound file"));
  if (st.st_size == 0) throw OpenError(cannotOpenText(path, "the file is empty, not a sound file"));
}

// A recorder that never finished leaves the RIFF and data sizes at 0: the data then runs to the end of
// the file, and the header is read as though it said so. Other headers are left to libsndfile.
void mendUnfinishedHeader(const std::string& path, Io& io) {
  constexpr std::int64_t kHeaderBytes = 64 * 1024;  // where a data chunk begins, in any file we meet
  std::array<unsigned char, 12> head{};
  if (readAt(io, head.data(), 12, 0) != 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
      std::memcmp(head.data() + 8, "WAVE", 4) != 0 || le32(head.data() + 4) != 0)
    return;
  std::int64_t pos = 12;
  std::array<unsigned char, 8> chunk{};
  while (pos < kHeaderBytes && readAt(io, chunk.data(), 8, pos) == 8) {
    const std::uint32_t size = le32(chunk.data() + 4);
    if (std::memcmp(chunk.data(), "data", 4) != 0) {
      pos += 8 + std::int64_t{size} + (size & 1);
      continue;
    }
    if (size != 0) return;
    const std::int64_t extent = io.size - (pos + 8);
    if (extent <= 0) {
      throw OpenError(cannotOpenText(path, "it holds no sound (its header was never finished and no sound follows it)"));
    }
    const auto clip = [](std::int64_t v) { return static_cast<std::uint32_t>(std::min<std::int64_t>(v, 0xFFFFFFFF)); };
    io.patches[0] = {4, clip(io.size - 8)};
    io.patches[1] = {pos + 4, clip(extent)};
    io.patchCount = 2;
    return;
  }
}

// Reads `count` bytes at `at` (as far as the file goes) into a stretch of its own, outside any lock.
void fetch(Io& io, std::int64_t at, std::int64_t count) {
  at = std::clamp<std::int64_t>(at, 0, io.size);
  count = std::min(count, io.size - at);
  if (count <= 0) return;
  Io::Stretch stretch{at, std::vector<unsigned char>(static_cast<std::size_t>(count))};
  stretch.bytes.resize(static_cast<std::size_t>(readAt(io, stretch.bytes.data(), count, at)));
  io.fetchedBytes += static_cast<std::int64_t>(stretch.bytes.size());
  io.stretches.push_back(std::move(stretch));
}

// libsndfile tells why an open failed only in one error for the whole process, which another
// reader's failing open can overwrite before it is read. Opens are taken one at a time under this
// lock, each reading only what was fetched before (no disk under the lock), and the reason is read
// before the lock is let go. An open that wants more than this of its file before it knows what
// the file is opens without the lock; its reason may then be another file's, at worst.
std::mutex openLock;
constexpr std::int64_t kFirstFetch = 64 * 1024;
constexpr std::int64_t kMostFetched = std::int64_t{64} << 20;

SNDFILE* openOneAtATime(Io& io, SF_INFO& info, std::string& why) {
  SF_VIRTUAL_IO calls{ioLength, ioSeek, ioRead, ioWrite, ioTell};
  fetch(io, 0, kFirstFetch);
  fetch(io, io.size - kFirstFetch / 4, kFirstFetch / 4);  // where tags and trailing chunks lie
  for (std::int64_t more = kFirstFetch; io.error == 0 && io.fetchedBytes <= kMostFetched; more *= 2) {
    {
      std::lock_guard lock(openLock);
      io.fromStretches = true;
      io.missedAt = -1;
      io.offset = 0;
      info = SF_INFO{};
      SNDFILE* file = sf_open_virtual(&calls, SFM_READ, &info, &io);
      io.fromStretches = false;
      if (io.missedAt < 0) {
        if (!file) why = sf_strerror(nullptr);
        io.stretches.clear();  // from here on libsndfile reads the file itself, from where it stands
        return file;
      }
      if (file) sf_close(file);  // made of a header read in part: tried again with what it missed
    }
    fetch(io, io.missedAt, std::max(io.missedCount, more));
  }
  io.stretches.clear();
  io.offset = 0;
  if (io.error != 0) return nullptr;
  info = SF_INFO{};
  SNDFILE* file = sf_open_virtual(&calls, SFM_READ, &info, &io);
  if (!file) why = sf_strerror(nullptr);
  return file;
}

std::string withoutFullStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

SoundSource::SoundSource(const std::string& path) : io_(std::make_unique<Io>()) {
  if (path.empty()) throw OpenError("No file name given to open");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw OpenError(cannotOpenText(path, "the file does not exist"));
    throw OpenError(cannotOpenText(path, systemReason(errno)));
  }
  checkKind(path, st);
  // Something else may have taken the name since: a pipe opened this way does not wait for a writer.
  io_->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (io_->fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw OpenError(cannotOpenText(path, "the file does not exist"));
    throw OpenError(cannotOpenText(path, systemReason(errno)));
  }
  if (::fstat(io_->fd, &st) != 0) throw OpenError(cannotOpenText(path, systemReason(errno)));
  checkKind(path, st);
  ::fcntl(io_->fd, F_SETFL, ::fcntl(io_->fd, F_GETFL) & ~O_NONBLOCK);
  io_->size = st.st_size;
  mendUnfinishedHeader(path, *io_);

  SF_INFO info{};
  std::string why;
  file_ = openOneAtATime(*io_, info, why);
  if (!file_) {
    if (io_->error != 0) throw OpenError(cannotOpenText(path, systemReason(io_->error)));
    why = withoutFullStop(why);
    // The library's internal texts mean nothing to an operator: its header describes no real sound.
    if (why.rfind("Internal error", 0) == 0) why = "its header describes no sound";
    throw OpenError(cannotOpenText(path, "not a sound file that can be played (" + why + ")"));
  }
  channels_ = info.channels;
  sampleRate_ = info.samplerate;
  frames_ = std::max<sf_count_t>(0, info.frames);
  format_ = info.format;
}

SoundSource::~SoundSource() {
  if (file_) sf_close(file_);
}

bool SoundSource::readFailed() const noexcept { return io_->error != 0; }

}  // namespace audio
