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
  const auto dataBytes = static_cast<std::uint32_t>(frames * blockAlign);
  std::string h = "RIFF";
  auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  u32(dataBytes + 36);
  h += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * blockAlign);
  u16(blockAlign);
  u16(16);
  h += "data";
  u32(dataBytes);
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly) || f.write(h.data(), static_cast<qint64>(h.size())) != static_cast<qint64>(h.size()) ||
      !f.resize(static_cast<qint64>(h.size()) + dataBytes))
    throw std::runtime_error("cannot write " + path);
}
