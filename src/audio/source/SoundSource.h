#pragma once
// A sound file opened for reading, the same way for a deck's first open and for every reopen (Rew, Play
// at the end, a restart of the output):
//   1. the path is looked at first, so that a folder, a device, a pipe or a socket is never opened;
//   2. it is opened without waiting (O_NONBLOCK), so that a pipe swapped in meanwhile cannot hold the
//      open up, and what was opened is checked again;
//   3. libsndfile reads through that descriptor, so any path the system can open plays, however long;
//   4. a WAV header whose sizes were left at 0 by a recorder that never finished is read with the
//      data's extent taken from the file's size.
// Every call here can wait on the file's disk or share: readers only, never the window thread.
#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace audio {

class SoundSource {
 public:
  // Throws OpenError with the operator's text (naming the path and the reason).
  explicit SoundSource(const std::string& path);
  // Closes the file.
  ~SoundSource();
  SoundSource(const SoundSource&) = delete;
  SoundSource& operator=(const SoundSource&) = delete;

  // libsndfile's handle, and what it made of the header.
  sf_private_tag* file() const noexcept { return file_; }
  int channels() const noexcept { return channels_; }
  int sampleRate() const noexcept { return sampleRate_; }
  std::int64_t frames() const noexcept { return frames_; }
  int format() const noexcept { return format_; }
  // Whether a read met an error of the system (an I/O error, a share that went away), as opposed to
  // the end of the file.
  bool readFailed() const noexcept;

  struct Io;  // what libsndfile's reads go through

 private:
  std::unique_ptr<Io> io_;
  sf_private_tag* file_ = nullptr;
  int channels_ = 0;
  int sampleRate_ = 0;
  std::int64_t frames_ = 0;
  int format_ = 0;
};

}  // namespace audio
