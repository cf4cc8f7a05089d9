// The reason a refused file is given is that file's own, even while another deck's reader refuses
// another file for another reason at the same moment: libsndfile keeps one error for the whole
// process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "audio/source/SoundFile.h"
#include "support/SoundFixtures.h"

namespace {

std::string le(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the refusal of `path` says, or "" when it opened.
std::string refusal(const std::string& path) {
  try {
    audio::probeSoundFile(path);
    return "";
  } catch (const audio::OpenError& e) {
    return e.what();
  }
}

TEST(RefusalReason, TwoReadersRefusingAtOnceEachGiveTheirOwnFilesReason) {
  fixtures::TempFolder dir;
  // Bytes that are no sound format at all, and a WAV header with no channels.
  const std::string garbage = dir.path("notes.wav"), noChannels = dir.path("no channels.wav");
  write(garbage, std::string(4096, 'x'));
  const std::string fmt = le(1, 2) + le(0, 2) + le(48000, 4) + le(0, 4) + le(0, 2) + le(16, 2);
  const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(4000, 4) + std::string(4000, '\0');
  write(noChannels, "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);

  const std::string garbageWhy = refusal(garbage), noChannelsWhy = refusal(noChannels);
  ASSERT_FALSE(garbageWhy.empty());
  ASSERT_FALSE(noChannelsWhy.empty());
  ASSERT_NE(garbageWhy, noChannelsWhy) << "the two files must be refused for different reasons";

  constexpr int kRounds = 3000;
  struct Reader {
    std::string path, why, firstWrong;
    int wrong = 0;
  };
  Reader readers[2] = {{garbage, garbageWhy, "", 0}, {noChannels, noChannelsWhy, "", 0}};
  std::atomic<bool> go{false};
  auto refuseOver = [&](Reader* r) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      const std::string got = refusal(r->path);
      if (got != r->why && r->wrong++ == 0) r->firstWrong = got;
    }
  };
  std::thread a(refuseOver, &readers[0]), b(refuseOver, &readers[1]);
  go.store(true);
  a.join();
  b.join();
  for (const Reader& r : readers)
    EXPECT_EQ(r.wrong, 0) << "of " << kRounds << " refusals of " << r.path << ", " << r.wrong
                          << " gave another reason, the first: \"" << r.firstWrong << "\"";
}

}  // namespace
