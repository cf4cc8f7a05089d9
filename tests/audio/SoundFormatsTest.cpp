// Every kind of file the library reads plays out exactly as the library decodes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/SoundFixtures.h"

namespace {

// One row of the table below. `format` joins a container and an encoding in one libsndfile value,
// and `name` becomes part of the file's name, so it must hold no character a path cannot.
struct FormatCase {
  const char* name;
  int format;
  int channels;
};

TEST(SoundFormats, EveryReadableFlavourPlaysAsDecodedToItsLastSample) {
  fixtures::TempFolder dir;
  const std::vector<FormatCase> cases = {
      {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2},        {"s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
      {"s16 mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},  {"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
      {"s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},       {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
      {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2},    {"ima adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2},
      {"ms adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2}, {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2},
      {"a-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1},       {"extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2},
      {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2},     {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},     {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2},
      {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2},
  };
  constexpr long kFrames = 12345;
  for (const auto& c : cases) {
    const std::string path = dir.path(std::string(c.name) + ".snd");
    fixtures::writeSound(path, c.format, 48000, c.channels, fixtures::sine(kFrames, c.channels, 48000, 440.0));
    // The reference is what the written file decodes to, not the sine: lossy encodings change the
    // samples, and block encodings may pad the end. It is interleaved stereo, for the mono rows
    // too, hence the halving of its size where frames are meant.
    const auto expected = fixtures::decodeStereo(path);
    ASSERT_FALSE(expected.empty()) << c.name;
    fixtures::VirtualRig rig;
    const int deck = rig.engine->addDeck([](const audio::DeckEvent&) {});
    rig.engine->open(deck, path);
    EXPECT_EQ(rig.engine->lengthMs(deck), audio::framesToMs(static_cast<long>(expected.size() / 2), 48000)) << c.name;
    rig.engine->play(deck);
    // Runs 500 frames past the end, so the checks below see both the last sample and the silence
    // after it.
    rig.device().render(static_cast<int>(expected.size() / 2) + 500, {256});
    const auto out = rig.device().output();
    EXPECT_EQ(fixtures::frames(out, 0, expected.size() / 2), expected) << c.name;
    EXPECT_EQ(fixtures::peak(fixtures::frames(out, expected.size() / 2, 500)), 0.0f) << c.name;
    EXPECT_EQ(rig.engine->positionMs(deck), rig.engine->lengthMs(deck)) << c.name;
  }
}

TEST(SoundFormats, BroadcastWaveWithItsExtraChunkPlays) {
  fixtures::TempFolder dir;
  const std::string path = dir.path("bwf.wav");
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  SF_BROADCAST_INFO bext{};
  std::strcpy(bext.description, "station ident");
  std::strcpy(bext.originator, "tests");
  // libsndfile puts this chunk into the header only if it is set before audio is written, so the
  // call must come ahead of the samples.
  ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
  const auto samples = fixtures::testSignal(4800, 2);
  sf_writef_float(file, samples.data(), 4800);
  // Closing completes the header, so it must come before the engine opens the file.
  sf_close(file);

  fixtures::VirtualRig rig;
  const int deck = rig.engine->addDeck([](const audio::DeckEvent&) {});
  rig.engine->open(deck, path);
  EXPECT_EQ(rig.engine->lengthMs(deck), 100);
  rig.engine->play(deck);
  rig.device().render(4800, {480});
  EXPECT_EQ(rig.device().output(), fixtures::decodeStereo(path));
}

// An RF64 header for `frames` of 16-bit stereo at 48 kHz; the data itself is a hole in the file.
void writeSparseRf64(const std::string& path, std::uint64_t frames) {
  // Two channels of two bytes each make four bytes a frame.
  const std::uint64_t dataBytes = frames * 4;
  std::string h;
  // These helpers append a number as it lies in memory, which gives the format's little-endian
  // order on a little-endian machine.
  auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto u64 = [&](std::uint64_t v) { h.append(reinterpret_cast<const char*>(&v), 8); };
  auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  h += "RF64";
  // All ones in a 32-bit size field send the reader to the 64-bit sizes in the ds64 chunk.
  u32(0xFFFFFFFF);
  h += "WAVE";
  h += "ds64";
  // The chunk's length: three 64-bit fields and one of 32 bits, 3 * 8 + 4.
  u32(28);
  u64(dataBytes + 72 - 8);  // the whole file less its first eight bytes
  u64(dataBytes);
  u64(frames);
  u32(0);
  h += "fmt ";
  u32(16);
  // Tag 1 is plain PCM. Channels, rate, bytes per second, bytes per frame and bits per sample
  // follow, and must agree with the four bytes a frame used above.
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  h += "data";
  u32(0xFFFFFFFF);
  std::ofstream(path, std::ios::binary) << h;
  // The stream above is a temporary, closed at the end of its statement, so the header is written
  // before the file is stretched. The added range reads as zeros. A failed ASSERT leaves this
  // helper, not the test that called it.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(h.size() + dataBytes)), 0);
}

TEST(SoundFormats, Rf64BeyondFourGibibytesOpensWithItsFullLength) {
  fixtures::TempFolder dir;
  const std::string path = dir.path("huge.rf64.wav");
  const std::uint64_t frames = 48000ull * 3600 * 7;  // seven hours: 4.8 GB of data
  writeSparseRf64(path, frames);
  fixtures::VirtualRig rig;
  const int deck = rig.engine->addDeck([](const audio::DeckEvent&) {});
  rig.engine->open(deck, path);
  // 1,209,600,000 frames take 4,838,400,000 bytes, more than 32 bits can count. A size cut to 32
  // bits would leave 543,432,704 bytes, about 47 minutes instead of seven hours.
  EXPECT_EQ(rig.engine->lengthMs(deck), 7 * 3600 * 1000);
  rig.engine->play(deck);
  rig.device().render(4800, {256});
  EXPECT_EQ(rig.engine->positionMs(deck), 100);
}

}  // namespace
