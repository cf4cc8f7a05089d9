#pragma once
// A plain 16-bit PCM WAV file of `frames` frames of silence, written as a header and a hole, so that
// hours of sound cost no disk and no time to make.
#include <QFile>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

inline void writeSparseWav(const std::string& path, int rate, int channels, std::int64_t frames) {
  const auto blockAlign = static_cast<std::uint16_t>(2 * channels);
  const std::int64_t dataBytes = frames * blockAlign;
  // Beyond 4 GB of sound a RIFF header cannot hold the sizes: the file is an RF64 one, whose ds64
  // chunk holds them in 64 bits.
  const bool rf64 = dataBytes > 0xFFFFFFFFLL - 36;
  std::string h;
  auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto u64 = [&](std::uint64_t v) { h.append(reinterpret_cast<const char*>(&v), 8); };
  auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  if (rf64) {
    h += "RF64";
    u32(0xFFFFFFFF);
    h += "WAVEds64";
    u32(28);
    u64(static_cast<std::uint64_t>(dataBytes) + 72);  // the whole file but its first eight bytes
    u64(static_cast<std::uint64_t>(dataBytes));
    u64(static_cast<std::uint64_t>(frames));
    u32(0);
  } else {
    h += "RIFF";
    u32(static_cast<std::uint32_t>(dataBytes + 36));
    h += "WAVE";
  }
  h += "fmt ";
  u32(16);
  u16(1);  // PCM
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * blockAlign);
  u16(blockAlign);
  u16(16);
  h += "data";
  u32(rf64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(dataBytes));
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly) || f.write(h.data(), static_cast<qint64>(h.size())) != static_cast<qint64>(h.size()) ||
      !f.resize(static_cast<qint64>(h.size()) + dataBytes))
    throw std::runtime_error("cannot write " + path);
}
